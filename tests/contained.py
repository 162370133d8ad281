#!/usr/bin/env python3
"""Runs one test command so that a runaway program fails the test instead of
filling the disk, the memory or the time of the machine:

    contained.py SECONDS COMMAND [ARG...]

- Every file the command and the processes it starts write is limited to
  FILE_SIZE_LIMIT (RLIMIT_FSIZE), far above any file the tests expect (the
  largest is under 7 MB). SIGXFSZ is ignored, so a write past the limit fails
  with "File too large" and the test says so in its own words; a child that
  restores the signal's default (Python's subprocess does) is killed by it
  instead, and the test sees that. No core files are written.
- Its standard output and error go to an unnamed file under TMPDIR, so they
  are bounded by the same limit; the first OUTPUT_SHOWN bytes are then passed
  on. The command keeps the TMPDIR it was given: Wine keeps its server's
  directory there, and two Wine sessions on one prefix must find each other.
- After SECONDS its whole process group is killed and the test fails, saying
  so. ctest's own TIMEOUT stands behind this as a backstop.

The exit status is the command's (77, ctest's skip, passes through), or 1 when
it was killed by the time limit or by a signal.
"""

import os
import resource
import signal
import subprocess
import sys
import tempfile

FILE_SIZE_LIMIT = 32 * 1024 * 1024
OUTPUT_SHOWN = 1024 * 1024


def limit_child():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def say(text):
    sys.stdout.buffer.write(f"contained.py: {text}\n".encode())
    sys.stdout.flush()


def pass_on_output(output):
    output.seek(0)
    shown = output.read(OUTPUT_SHOWN)
    sys.stdout.buffer.write(shown)
    sys.stdout.flush()
    rest = output.seek(0, os.SEEK_END) - len(shown)
    if rest > 0:
        say(f"{rest} more bytes of output not shown")


def main():
    if len(sys.argv) < 3 or not sys.argv[1].isdigit():
        sys.exit(f"usage: {sys.argv[0]} SECONDS COMMAND [ARG...]")
    seconds, command = int(sys.argv[1]), sys.argv[2:]
    with tempfile.TemporaryFile() as output:
        child = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT,
                                 start_new_session=True, preexec_fn=limit_child)
        try:
            child.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            pass_on_output(output)
            say(f"FAIL: still running after {seconds} s; killed with all it started")
            return 1
        pass_on_output(output)
    if child.returncode >= 0:
        return child.returncode
    name = signal.Signals(-child.returncode).name
    hint = f" (a file grew past the {FILE_SIZE_LIMIT >> 20} MiB limit)" if name == "SIGXFSZ" else ""
    say(f"FAIL: killed by {name}{hint}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
