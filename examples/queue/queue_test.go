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
		// jobRef is an alias of *job: the wrapper carries pointers, and a
		// job value is another type.
		caseFor("jobRef", func(sc smartChannel) typedChannel[*job] { return JobRefSmartChannel{sc} },
			&job{ID: 8, Name: "link"}, job{ID: 8, Name: "link"}),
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

// errNone stands for "no error" where a nil error cannot be sent.
var errNone = errors.New("queue: no error")

// A nil sent through the wrapper of an interface type comes back as nil and
// false, because the type assertion of a nil interface value fails; it is
// used up, and the result is the same as from an empty channel. A sentinel
// value, or a wrapper of a pointer type, carries "nothing" through.
func TestNilValues(t *testing.T) {
	t.Run("nil error is used up and reads as empty", func(t *testing.T) {
		errs := ErrorSmartChannel{newSmartChannel(2)}
		if err := errs.Send(nil); err != nil {
			t.Fatalf("Send(nil) = %v", err)
		}
		if err := errs.Send(ErrFull); err != nil {
			t.Fatal(err)
		}
		if got, ok := errs.Receive(); ok || got != nil {
			t.Errorf("Receive() of a nil error = %v, %v; want <nil>, false", got, ok)
		}
		if got, ok := errs.Receive(); !ok || got != ErrFull {
			t.Errorf("Receive() after the nil = %v, %v; want %v, true", got, ok, ErrFull)
		}
		if got, ok := errs.Receive(); ok || got != nil {
			t.Errorf("Receive() of an empty channel = %v, %v; want <nil>, false", got, ok)
		}
	})

	t.Run("sentinel in place of nil", func(t *testing.T) {
		errs := ErrorSmartChannel{newSmartChannel(1)}
		if err := errs.Send(errNone); err != nil {
			t.Fatal(err)
		}
		if got, ok := errs.Receive(); !ok || got != errNone {
			t.Errorf("Receive() = %v, %v; want %v, true", got, ok, errNone)
		}
	})

	t.Run("nil pointer through an alias", func(t *testing.T) {
		jobs := JobRefSmartChannel{newSmartChannel(1)}
		if err := jobs.Send(nil); err != nil {
			t.Fatalf("Send(nil) = %v", err)
		}
		if got, ok := jobs.Receive(); !ok || got != nil {
			t.Errorf("Receive() of a nil *job = %v, %v; want <nil>, true", got, ok)
		}
	})
}
