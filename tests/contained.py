#!/usr/bin/env python3
"""Runs one test command so that a runaway program fails the test instead of
filling the disk or hanging the machine, and leaves nothing behind:

    contained.py SECONDS COMMAND [ARG...]

What is bounded, and how:
- File sizes: every file the command and the processes it starts write is
  limited to FILE_SIZE_LIMIT (RLIMIT_FSIZE), far above any file the tests
  expect (the largest is under 7 MB). SIGXFSZ is ignored, so a write past the
  limit fails with "File too large" and the test says so in its own words; a
  child that restores the signal's default is killed by it instead, and the
  test sees that. No core files are written.
- Output: the command's standard output and error go to an unnamed file, so
  they are bounded by the same limit; the first OUTPUT_SHOWN bytes are then
  passed on.
- Time: after SECONDS the command's process group is stopped and the test
  fails, saying so. ctest's own TIMEOUT stands behind this as a backstop.
- Leftovers: the command gets a TMPDIR of its own, a fresh directory under
  the caller's, and whatever it writes there is removed when it ends. Before
  that, however the run ends (the command exits, its time runs out, this
  script is sent SIGTERM, SIGINT or SIGHUP, or fails itself), the command's
  process group is sent SIGTERM, then SIGKILL after GRACE_SECONDS; and on
  Linux so is any process that escaped the group but still works inside that
  directory (Wine's server, which makes its own session, lives there) once it
  has had STRAGGLER_SECONDS to end on its own.
Memory is not bounded: the sanitizers and Wine reserve far more address
space than they use, so an address-space limit would break them. On Windows
itself (the CI workflow's native Windows job) nothing bounds file sizes, and
the command's process tree is ended with taskkill instead of signals; time,
output and TMPDIR are bounded as above.

The exit status is the command's (77, ctest's skip, passes through), or 1 when
it was killed by the time limit, by a signal, or this script was stopped.
"""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FILE_SIZE_LIMIT = 32 * 1024 * 1024
OUTPUT_SHOWN = 1024 * 1024
GRACE_SECONDS = 2
STRAGGLER_SECONDS = 10
POSIX = os.name == "posix"
# The signals that ask this script to end; SIGHUP is POSIX only, SIGBREAK (Ctrl-Break) Windows only.
STOP_SIGNALS = [getattr(signal, name) for name in ("SIGTERM", "SIGINT", "SIGHUP", "SIGBREAK")
                if hasattr(signal, name)]


class Stopped(Exception):
    """This script was sent a signal that asks it to end."""


def on_signal(number, _frame):
    raise Stopped(signal.Signals(number).name)


def limit_child():
    import resource

    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    for number in STOP_SIGNALS:
        signal.signal(number, signal.SIG_DFL)
    # This script held them back while it started the child (stop_signals_held); the command
    # takes them.
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOP_SIGNALS)


@contextlib.contextmanager
def stop_signals_held():
    """The stop signals held back inside the block, and taken when it ends: raised inside
    subprocess.Popen, or before its result is kept, one would leave the command running with
    nothing to stop it."""
    if not POSIX:
        yield
        return
    held = signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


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


def signal_group(group, number):
    try:
        os.killpg(group, number)
        return True
    except ProcessLookupError:
        return False


def group_alive(group):
    return signal_group(group, 0)


def stop_group(child):
    """SIGTERM to every process of the child's group, then SIGKILL to what is left after the
    grace. The child is reaped meanwhile: a zombie still counts as a member of its group. On
    Windows, taskkill ends the child and the processes it started."""
    if not POSIX:
        if child.poll() is None:
            subprocess.run(["taskkill", "/T", "/F", "/PID", str(child.pid)], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        child.wait()
        return
    if not signal_group(child.pid, signal.SIGTERM):
        return
    deadline = time.monotonic() + GRACE_SECONDS
    while time.monotonic() < deadline:
        child.poll()
        if not group_alive(child.pid):
            return
        time.sleep(0.05)
    signal_group(child.pid, signal.SIGKILL)


def processes_inside(directory):
    """The processes (Linux: by /proc) whose working directory lies inside the directory."""
    if not os.path.isdir("/proc/self"):
        return []
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            cwd = os.readlink(f"/proc/{entry}/cwd")
        except OSError:
            continue
        if cwd == directory or cwd.startswith(directory + os.sep):
            found.append(int(entry))
    return found


def stop_stragglers(directory, patience):
    """Waits up to `patience` seconds for processes still working in the directory to end (Wine's
    server ends a few seconds after its last client), then stops them as stop_group does."""
    deadline = time.monotonic() + patience
    while processes_inside(directory) and time.monotonic() < deadline:
        time.sleep(0.1)
    for number in (signal.SIGTERM, signal.SIGKILL):
        left = processes_inside(directory)
        for pid in left:
            try:
                os.kill(pid, number)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + GRACE_SECONDS
        while left and processes_inside(directory) and time.monotonic() < deadline:
            time.sleep(0.05)


def run(seconds, command, directory):
    """Runs the command to its end or its time limit; returns the exit status to give."""
    environment = dict(os.environ, TMPDIR=directory)
    child = None
    with tempfile.TemporaryFile(dir=directory) as output:
        try:
            # A group of its own, to be stopped as a whole; the limits on POSIX.
            group = (dict(start_new_session=True, preexec_fn=limit_child) if POSIX
                     else dict(creationflags=subprocess.CREATE_NEW_PROCESS_GROUP))
            with stop_signals_held():
                child = subprocess.Popen(command, stdout=output, stderr=subprocess.STDOUT, env=environment,
                                         **group)
            try:
                child.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                stop_group(child)
                child.wait()
                pass_on_output(output)
                say(f"FAIL: still running after {seconds} s; stopped with all it started")
                return 1
            stop_group(child)  # what it left running in the background
        except Stopped as stop:
            # Signals may come again while the group stops; the first one is enough.
            for number in STOP_SIGNALS:
                signal.signal(number, signal.SIG_IGN)
            if child is not None:
                stop_group(child)
                child.wait()
            pass_on_output(output)
            say(f"FAIL: stopped by {stop}; stopped the command with all it started")
            return 1
        pass_on_output(output)
    if child.returncode >= 0:
        return child.returncode
    name = signal.Signals(-child.returncode).name
    hint = f" (a file grew past the {FILE_SIZE_LIMIT >> 20} MiB limit)" if name == "SIGXFSZ" else ""
    say(f"FAIL: killed by {name}{hint}")
    return 1


def main():
    if len(sys.argv) < 3 or not sys.argv[1].isdigit():
        sys.exit(f"usage: {sys.argv[0]} SECONDS COMMAND [ARG...]")
    seconds, command = int(sys.argv[1]), sys.argv[2:]
    for number in STOP_SIGNALS:
        signal.signal(number, on_signal)
    directory = tempfile.mkdtemp(prefix="morvalen-contained-")
    # Searchable by others: some tests run the program as an unprivileged user inside it.
    os.chmod(directory, 0o711)
    status = 1
    try:
        status = run(seconds, command, directory)
    except Stopped as stop:  # before the command started, or while its output was passed on
        say(f"FAIL: stopped by {stop}")
    finally:
        for number in STOP_SIGNALS:
            signal.signal(number, signal.SIG_IGN)
        stop_stragglers(directory, STRAGGLER_SECONDS)
        shutil.rmtree(directory, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
