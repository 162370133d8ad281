package queue

import (
	"errors"
	"io/fs"
	"testing"
	"time"
)

// typedChannel is what every wrapper in morvalen.go offers for its element
// type T.
type typedChannel[T any] interface {
	Send(msg T) error
	Receive() (T, bool)
}

// wrapperCase checks one wrapper: value must come back typed, foreign (a
// value of another type, sent through the untyped channel) must not.
type wrapperCase struct {
	name string
	run  func(t *testing.T)
}

func caseFor[T any](name string, wrap func(smartChannel) typedChannel[T], value T, foreign interface{}) wrapperCase {
	// Compared as interface values: error is not comparable as a type
	// argument before Go 1.20.
	same := func(a, b T) bool { return interface{}(a) == interface{}(b) }
	return wrapperCase{name, func(t *testing.T) {
		var zero T

		t.Run("round trip", func(t *testing.T) {
			w := wrap(newSmartChannel(1))
			if err := w.Send(value); err != nil {
				t.Fatalf("Send(%#v) = %v", value, err)
			}
			got, ok := w.Receive()
			if !ok || !same(got, value) {
				t.Errorf("Receive() = %#v, %v; want %#v, true", got, ok, value)
			}
		})

		t.Run("other type", func(t *testing.T) {
			sc := newSmartChannel(2)
			w := wrap(sc)
			if err := sc.Send(foreign); err != nil {
				t.Fatal(err)
			}
			if err := w.Send(value); err != nil {
				t.Fatal(err)
			}
			got, ok := w.Receive()
			if ok || !same(got, zero) {
				t.Errorf("Receive() of %T = %#v, %v; want %#v, false", foreign, got, ok, zero)
			}
			// The mismatched value is used up; the next one is still there.
			got, ok = w.Receive()
			if !ok || !same(got, value) {
				t.Errorf("second Receive() = %#v, %v; want %#v, true", got, ok, value)
			}
		})

		t.Run("empty", func(t *testing.T) {
			got, ok := wrap(newSmartChannel(1)).Receive()
			if ok || !same(got, zero) {
				t.Errorf("Receive() = %#v, %v; want %#v, false", got, ok, zero)
			}
		})

		t.Run("full", func(t *testing.T) {
			w := wrap(newSmartChannel(1))
			if err := w.Send(value); err != nil {
				t.Fatal(err)
			}
			if err := w.Send(value); !errors.Is(err, ErrFull) {
				t.Errorf("Send on a full channel = %v; want %v", err, ErrFull)
			}
		})
	}}
}

func TestWrappers(t *testing.T) {
	cases := []wrapperCase{
		caseFor("int", func(sc smartChannel) typedChannel[int] { return IntSmartChannel{sc} },
			42, int64(42)),
		caseFor("string", func(sc smartChannel) typedChannel[string] { return StringSmartChannel{sc} },
			"hello", []byte("hello")),
		caseFor("job", func(sc smartChannel) typedChannel[job] { return JobSmartChannel{sc} },
			job{ID: 7, Name: "index"}, &job{ID: 7, Name: "index"}),
		caseFor("error", func(sc smartChannel) typedChannel[error] { return ErrorSmartChannel{sc} },
			fs.ErrNotExist, "file does not exist"),
		caseFor("queue_item", func(sc smartChannel) typedChannel[queue_item] { return Queue_itemSmartChannel{sc} },
			queue_item{Position: 3}, job{ID: 3}),
		// duration is an alias: the wrapper takes and gives time.Duration
		// itself, and an int64 of the same value is another type.
		caseFor("duration", func(sc smartChannel) typedChannel[time.Duration] { return DurationSmartChannel{sc} },
			90*time.Second, int64(90*time.Second)),
	}
	for _, c := range cases {
		t.Run(c.name, c.run)
	}
}

// Wrappers of different element types made from one smartChannel share its
// queue: each value comes out in order, typed by whichever wrapper asks.
func TestWrappersShareChannel(t *testing.T) {
	sc := newSmartChannel(3)
	ints, names, errs := IntSmartChannel{sc}, StringSmartChannel{sc}, ErrorSmartChannel{sc}
	pathErr := &fs.PathError{Op: "open", Path: "x", Err: fs.ErrPermission}
	if err := ints.Send(1); err != nil {
		t.Fatal(err)
	}
	if err := names.Send("two"); err != nil {
		t.Fatal(err)
	}
	if err := sc.Send(pathErr); err != nil {
		t.Fatal(err)
	}
	if got, ok := ints.Receive(); !ok || got != 1 {
		t.Errorf("ints.Receive() = %v, %v; want 1, true", got, ok)
	}
	if got, ok := names.Receive(); !ok || got != "two" {
		t.Errorf("names.Receive() = %q, %v; want \"two\", true", got, ok)
	}
	// A concrete type that implements error comes back through the error
	// wrapper.
	if got, ok := errs.Receive(); !ok || got != error(pathErr) {
		t.Errorf("errs.Receive() = %v, %v; want %v, true", got, ok, pathErr)
	}
	if _, ok := sc.Receive(); ok {
		t.Error("channel not empty after three receives")
	}
}
