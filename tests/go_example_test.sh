#!/usr/bin/env bash
# Builds and tests the Go example against a freshly generated morvalen.go:
#   go_example_test.sh MORVALEN EXAMPLE_DIR WORK_DIR
# Copies EXAMPLE_DIR (without any morvalen.go left there) to WORK_DIR/queue,
# runs the example's own //go:generate line with MORVALEN first on the PATH,
# then `go vet` and `go test`. Go runs offline, with its caches under WORK_DIR.
# A missing Go toolchain is a failure: this test is the proof that the
# generated code compiles and behaves.
set -euo pipefail

# GNU realpath (-m, for a directory not made yet): Linux only; 77 tells ctest the test was skipped.
if [[ $(uname -s) != Linux ]]; then
  echo "SKIP: needs GNU realpath (Linux only)"
  exit 77
fi
if (($# != 3)); then
  echo "usage: $0 MORVALEN EXAMPLE_DIR WORK_DIR" >&2
  exit 2
fi
morvalen=$(realpath "$1")
example=$2
work=$(realpath -m "$3")

if ! command -v go >/dev/null; then
  echo "FAIL: go not found on PATH (install Debian's golang-go)" >&2
  exit 1
fi

rm -rf "${work:?}/queue" "${work:?}/bin"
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
