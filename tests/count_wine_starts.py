#!/usr/bin/env python3
"""Counts the starts of a Windows program under Wine that are lost: the program
ends with status 1 and prints nothing, without having run. A tool for looking
into Wine's starts, not a test that ctest runs.

    python3 tests/count_wine_starts.py --exe PATH --mode MODE --starts N
        [--prefix DIR] [--holder PATH] [--winedebug CHANNELS]
        [--heap-over-shared-data] [ARG...]

Each start runs the program the way the end-to-end table does, in a fresh
directory, standard input from /dev/null, standard output and error to files:
`env WINEPREFIX=PREFIX WINEDEBUG=-all wine PATH ARG...`. ARG... defaults to
`-types=int -package=queue`, which writes morvalen.go and prints nothing; a
start counts as good when it ends with status 0, prints nothing and leaves
morvalen.go. Any other outcome is shown, with env's process id (the same
through the execs of Wine's script and loader, for matching what an LD_PRELOAD
library logged) and the time it ended; the lost ones (status 1, nothing on
either stream, no morvalen.go) are counted on their own.

MODE says what runs around each start:
  persistent  one wineserver for all the starts, made to stay (`wineserver -p`)
              before the first and stopped (`wineserver -k`) after the last
  held        as persistent, and the hold-open helper (--holder, mode
              `nothing`) runs throughout, as the end-to-end table keeps it
  fresh       no wineserver before each start: the start makes a new session,
              whose server ends after it (`wineserver -w` waits for that)
  successive  no server kept: each start follows the previous one at once, so
              it meets the previous session while that one ends

Why starts are lost: Wine maps its shared user data at 0x7ffe0000. Without
Wine's preloader (Debian's wine64-preloader), nothing keeps that page free
while the loader starts, and ASLR places the loader's 132 KiB heap anywhere in
the GiB above it at 0x7d000000: about one start in 8,000, the heap covers the
page, the mapping fails and the start ends with status 1, reporting it only
under WINEDEBUG=err+virtual ("failed to map the shared user data"), which -all
hides. --heap-over-shared-data makes every start meet that: it runs each start
under `setarch -R` with an LD_PRELOAD library (built here with cc) that grows
the heap over the page before Wine's loader runs. Without the preloader every
start is then lost; with it, none.

The run is contained: everything it writes, Wine's server directory
included, lies under a TMPDIR of its own (under the caller's TMPDIR), removed
at the end; so is the Wine prefix unless --prefix names one (made with
`wineboot --init` if it does not exist; never use a build tree's prefix while
others test with it). Its wineserver is stopped at the end, however the run
ends. A start that runs past 60 s is stopped and counted as hung.

The report ends with one line: `STARTS starts, LOST lost, OTHER other
failures, SECONDS s (MODE)`; the exit status is 0 when every start was good.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

START_SECONDS = 60
SHOWN = 300
# A library that grows the heap over the page where Wine maps its shared user data, as ASLR now and then
# places it.
HEAP_OVER_SHARED_DATA = r"""
#include <stdint.h>
#include <unistd.h>
__attribute__((constructor)) static void grow_heap_over_shared_user_data(void) {
  if ((uintptr_t)sbrk(0) < 0x7ffe0000) brk((void*)0x7ffe2000);
}
"""


class Stopped(Exception):
    pass


def on_signal(number, _frame):
    raise Stopped(signal.Signals(number).name)


class Wine:
    """Wine's commands with this run's prefix and TMPDIR (Debian's Wine keeps its server directory
    under TMPDIR, so every command of the run must have the same one)."""

    def __init__(self, prefix, tmpdir, debug):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG=debug, TMPDIR=tmpdir)
        self.prefix = prefix
        self.debug = debug
        self.start_env = self.env
        self.start_prefix = []

    def put_heap_over_shared_data(self, tmpdir):
        """Makes each start's heap cover the page of the shared user data (no ASLR, so the heap starts
        below it, and a library that grows it)."""
        source, library = os.path.join(tmpdir, "heap.c"), os.path.join(tmpdir, "heap.so")
        with open(source, "w") as f:
            f.write(HEAP_OVER_SHARED_DATA)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", library, source], check=True)
        self.start_env = dict(self.env, LD_PRELOAD=library)
        self.start_prefix = ["setarch", "-R"]

    def command(self, *args):
        return ["env", f"WINEPREFIX={self.prefix}", f"WINEDEBUG={self.debug}", "wine", *args]

    def server(self, option):
        subprocess.run(["wineserver", option], env=self.env, stdin=subprocess.DEVNULL, check=False,
                       timeout=START_SECONDS)


def start_once(wine, exe, args, directory):
    """Runs the program once in the directory; returns (status, stdout, stderr, wrote, seconds, pid)."""
    with open(os.path.join(directory, ".stdout"), "w+b") as out, \
            open(os.path.join(directory, ".stderr"), "w+b") as err:
        began = time.monotonic()
        with subprocess.Popen(wine.start_prefix + wine.command(exe, *args), cwd=directory, env=wine.start_env,
                              stdin=subprocess.DEVNULL, stdout=out, stderr=err) as start:
            try:
                status = start.wait(timeout=START_SECONDS)
            except subprocess.TimeoutExpired:
                start.kill()
                status = "hung"
        seconds = time.monotonic() - began
        out.seek(0)
        err.seek(0)
        wrote = os.path.exists(os.path.join(directory, "morvalen.go"))
        return status, out.read(), err.read(), wrote, seconds, start.pid


def server_running(tmpdir):
    """Whether a wineserver socket of this run exists."""
    for root, _dirs, files in os.walk(tmpdir):
        if "socket" in files and os.path.basename(root).startswith("server-"):
            return True
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="the Windows program (morvalen.exe)")
    parser.add_argument("--mode", required=True, choices=["persistent", "held", "fresh", "successive"])
    parser.add_argument("--starts", type=int, required=True)
    parser.add_argument("--prefix", help="the Wine prefix (default: a new one inside the run's TMPDIR)")
    parser.add_argument("--holder", help="hold_open_windows.exe, for --mode held")
    parser.add_argument("--winedebug", default="-all",
                        help="WINEDEBUG for the starts; -all,err+all shows the errors Wine reports, which -all hides")
    parser.add_argument("--heap-over-shared-data", action="store_true",
                        help="make every start's heap cover the page where Wine maps its shared user data")
    parser.add_argument("args", nargs="*", default=["-types=int", "-package=queue"])
    options = parser.parse_args()
    if options.mode == "held" and not options.holder:
        parser.error("--mode held needs --holder")
    exe = os.path.abspath(options.exe)

    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)
    tmpdir = tempfile.mkdtemp(prefix="count-wine-starts-")
    prefix = os.path.abspath(options.prefix) if options.prefix else os.path.join(tmpdir, "prefix")
    wine = Wine(prefix, tmpdir, options.winedebug)
    holder = None
    lost = other = done = 0
    began = time.monotonic()
    try:
        if options.heap_over_shared_data:
            wine.put_heap_over_shared_data(tmpdir)
        if not os.path.isdir(prefix):
            subprocess.run(wine.command("wineboot", "--init"), env=wine.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=300)
            wine.server("-w")
        if options.mode in ("persistent", "held"):
            wine.server("-p")
        if options.mode == "held":
            holder = subprocess.Popen(wine.command(os.path.abspath(options.holder), "nothing"), cwd=tmpdir,
                                      env=wine.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            if holder.stdout.readline() != b"ready\n":
                raise RuntimeError("the hold-open helper did not get ready")
        print(f"{options.starts} starts of {exe} {' '.join(options.args)} ({options.mode}), prefix {prefix}",
              flush=True)
        began = time.monotonic()
        for number in range(1, options.starts + 1):
            if options.mode == "fresh":
                wine.server("-w")
            had_server = server_running(tmpdir)
            directory = tempfile.mkdtemp(dir=tmpdir, prefix="start-")
            status, out, err, wrote, seconds, pid = start_once(wine, exe, options.args, directory)
            done = number
            good = status == 0 and not out and not err and wrote
            if not good:
                is_lost = status == 1 and not out and not err and not wrote
                lost += is_lost
                other += not is_lost
                print(f"start {number}: {'LOST' if is_lost else 'FAILED'}: status {status} after {seconds:.3f} s "
                      f"(pid {pid}, ended {time.time():.3f}), server {'up' if had_server else 'not up'} before it, "
                      f"morvalen.go {'written' if wrote else 'not written'}, stdout {out[:SHOWN]!r}, "
                      f"stderr {err[:SHOWN]!r}", flush=True)
            shutil.rmtree(directory, ignore_errors=True)
            if number % 100 == 0:
                print(f"... {number} starts, {lost} lost, {other} other failures, "
                      f"{time.monotonic() - began:.0f} s", flush=True)
    except Stopped as stop:
        print(f"stopped by {stop}", flush=True)
        other += 1
    finally:
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(number, signal.SIG_IGN)
        if holder:
            holder.stdin.close()
            holder.wait(timeout=START_SECONDS)
        wine.server("-k")
        wine.server("-w")
        shutil.rmtree(tmpdir, ignore_errors=True)
    print(f"{done} starts, {lost} lost, {other} other failures, {time.monotonic() - began:.0f} s ({options.mode})")
    return 0 if done == options.starts and lost == other == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
