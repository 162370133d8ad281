// Package queue passes work items between goroutines through bounded
// channels. Its smartChannel carries values of any type; the typed wrappers
// in morvalen.go, written by morvalen, give each element type its own Send
// and Receive.
package queue

//go:generate morvalen -package=$GOPACKAGE -types=int,string,job,error,queue_item,duration,jobRef

import (
	"errors"
	"time"
)

// ErrFull is returned by Send when the channel already holds as many values
// as it can.
var ErrFull = errors.New("queue: channel is full")

// smartChannel is a bounded channel of values of any type. Neither Send nor
// Receive blocks. Copies share the same underlying channel, so wrappers of
// different element types can be made from one smartChannel.
type smartChannel struct {
	ch chan interface{}
}

func newSmartChannel(capacity int) smartChannel {
	return smartChannel{ch: make(chan interface{}, capacity)}
}

// Send queues v, or returns ErrFull when there is no room.
func (sc smartChannel) Send(v interface{}) error {
	select {
	case sc.ch <- v:
		return nil
	default:
		return ErrFull
	}
}

// Receive takes the oldest value; ok is false when the channel is empty.
func (sc smartChannel) Receive() (interface{}, bool) {
	select {
	case v := <-sc.ch:
		return v, true
	default:
		return nil, false
	}
}

// job is a unit of work.
type job struct {
	ID   int
	Name string
}

// duration is time.Duration under a name of this package. morvalen makes a
// wrapper only for a type name that is a single identifier: time.Duration
// itself would give the wrapper name Time.DurationSmartChannel, which does
// not compile. Through the alias, DurationSmartChannel carries time.Duration
// values.
type duration = time.Duration

// jobRef is *job under a name of this package: *job itself would give the
// wrapper name *JobSmartChannel, which does not compile. A wrapper of a
// pointer type carries nil: a nil *job sent through JobRefSmartChannel comes
// back as nil and true, where a nil error sent through ErrorSmartChannel
// comes back as nil and false, as from an empty channel.
type jobRef = *job

// queue_item is an entry of a work list; its name keeps the underscore to
// show how morvalen names the wrapper (Queue_itemSmartChannel).
type queue_item struct {
	Position int
}
