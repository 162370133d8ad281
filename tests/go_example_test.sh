#!/usr/bin/env bash
# Builds and tests the Go example against a freshly generated morvalen.go:
#   go_example_test.sh MORVALEN EXAMPLE_DIR WORK_DIR
# Copies EXAMPLE_DIR (without any morvalen.go left there) to WORK_DIR/queue,
# runs the example's own //go:generate line through `go generate` with MORVALEN
# first on the PATH (so $GOPACKAGE in the line is filled in as for a user),
# then `go vet` and `go test`. Go runs offline, with its caches under WORK_DIR.
# The example lists an alias of time.Duration: its tests show that the way
# round for a qualified type name compiles and carries values. It also lists
# an alias of *job: its tests show what the documents say of nil values, that
# a nil error sent through a wrapper comes back as nil and false, used up,
# and a nil pointer as nil and true.
# This test is the proof that the generated code compiles and behaves:
# without a Go toolchain it is skipped (exit status 77, ctest's
# SKIP_RETURN_CODE), naming the need GO and its Debian package, and it fails
# instead where the machine is provisioned for Go (GO in
# MORVALEN_REQUIRED_NEEDS, as scripts/test-all sets it; tests/e2e_needs.py
# names the needs).
# Plain bash 3.2 and POSIX tools, so it runs wherever the portable build does.
set -euo pipefail

if (($# != 3)); then
  echo "usage: $0 MORVALEN EXAMPLE_DIR WORK_DIR" >&2
  exit 2
fi
# PATH made absolute, without asking that it exist (WORK_DIR is made below).
absolute() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s/%s\n' "$PWD" "$1" ;;
  esac
}
morvalen=$(absolute "$1")
example=$2
work=$(absolute "$3")

. "$(dirname "$0")/missing_need.sh"
command -v go >/dev/null || missing_need GO "the Go toolchain" "go not found on PATH" "install Go (on Debian golang-go)"

# What the run makes under WORK_DIR goes when it ends, passed or failed.
cleanup() {
  # Go makes its module cache read-only.
  [[ ! -d $work/gopath ]] || chmod -R u+w "$work/gopath"
  rm -rf "${work:?}/queue" "${work:?}/bin" "${work:?}/gocache" "${work:?}/gopath"
  rmdir "$work" 2>/dev/null || true
}
trap cleanup EXIT
cleanup
mkdir -p "$work/queue" "$work/bin"
cp -R "$example/." "$work/queue/"
rm -f "$work/queue/morvalen.go"
ln -s "$morvalen" "$work/bin/morvalen"

export PATH="$work/bin:$PATH"
export GOFLAGS=-mod=mod GOPROXY=off GOTOOLCHAIN=local GOTELEMETRY=off GOENV=off
export GOCACHE="$work/gocache" GOPATH="$work/gopath" GOMODCACHE="$work/gopath/pkg/mod"
export CGO_ENABLED=0

cd "$work/queue"
go version
go generate ./...
if [[ ! -s morvalen.go ]]; then
  echo "FAIL: go generate did not write morvalen.go" >&2
  exit 1
fi
go vet ./...
go test -count=1 -v ./...
