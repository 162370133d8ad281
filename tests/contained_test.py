"""What contained.py promises, tried on commands that misbehave on purpose: a
command past its time is stopped with everything it started, a file cannot
grow past the limit the tests are meant to run under, and the command's
TMPDIR is gone afterwards, however the command ended. POSIX only.

    python3 -m pytest tests/contained_test.py
"""

import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

import pytest

CONTAINED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "contained.py")
# The limit the tests are meant to run under (tests/limits_in_force.c holds the same figure).
MEANT_FILE_SIZE_LIMIT = 32 * 1024 * 1024
# contained.py's grace between SIGTERM and SIGKILL, and what a loaded machine may add.
GRACE_SECONDS, SLACK_SECONDS = 2, 3


@pytest.fixture
def scratch():
    """A directory of the test's own outside the command's TMPDIR, removed at the end."""
    with tempfile.TemporaryDirectory(prefix="morvalen-contained-test-") as d:
        yield d


def contained(seconds, script, scratch, **kw):
    """Runs a Python script through contained.py; returns its status, output and seconds taken."""
    t0 = time.monotonic()
    proc = subprocess.run([sys.executable, CONTAINED, str(seconds), sys.executable, "-c", textwrap.dedent(script)],
                          cwd=scratch, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=seconds + GRACE_SECONDS + 60, **kw)
    return proc.returncode, proc.stdout.decode(errors="replace"), time.monotonic() - t0


def alive(pid, marker=None):
    """Whether PID runs, and is the process the test started: its command line holds MARKER, when
    given (on a busy machine a PID that ended is soon another process's)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is not running: its parent (contained.py's group) is gone or not reaping it.
    if os.path.isdir("/proc/self"):
        try:
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command_line = f.read().replace(b"\0", b" ").decode(errors="replace")
        except FileNotFoundError:
            return False
    else:
        state, _, command_line = subprocess.run(["ps", "-o", "stat=,command=", "-p", str(pid)],
                                                stdout=subprocess.PIPE).stdout.decode().strip().partition(" ")
    return bool(state) and not state.startswith("Z") and (marker is None or marker in command_line)


def test_time_limit_stops_the_command_and_all_it_started(scratch):
    # The command starts a child that ignores SIGTERM, notes both pids and TMPDIR, then waits.
    status, output, took = contained(2, """
        import os, signal, subprocess, sys, time
        child = subprocess.Popen([sys.executable, "-c",
            "import signal, time; signal.signal(signal.SIGTERM, signal.SIG_IGN); time.sleep(300)"])
        with open("pids", "w") as f:
            f.write(f"{os.getpid()} {child.pid} {os.environ['TMPDIR']}")
        time.sleep(300)
    """, scratch)
    assert status == 1, output
    assert "contained.py: FAIL: still running after 2 s; stopped with all it started" in output
    assert took < 2 + GRACE_SECONDS + SLACK_SECONDS, f"took {took:.1f} s"
    with open(os.path.join(scratch, "pids")) as f:
        command, child, tmpdir = f.read().split()
    for pid in (command, child):
        assert not alive(int(pid), "time.sleep(300)"), f"process {pid} outlived the command's time"
    assert not os.path.exists(tmpdir), f"the command's TMPDIR {tmpdir} is left"


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=lambda s: s.name)
def test_stopping_contained_stops_the_command(scratch, stop):
    proc = subprocess.Popen([sys.executable, CONTAINED, "60", sys.executable, "-c",
                             "import os, time; open('started', 'w').write(str(os.getpid())); time.sleep(300)"],
                            cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        started = os.path.join(scratch, "started")
        deadline = time.monotonic() + 30
        while not (os.path.exists(started) and os.path.getsize(started)) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(started) as f:
            command = int(f.read())
        proc.send_signal(stop)
        output = proc.communicate(timeout=GRACE_SECONDS + SLACK_SECONDS)[0].decode()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 1, output
    assert f"FAIL: stopped by {stop.name}" in output
    assert not alive(command)


def children_of(pid):
    """The pids of a process's children, as Linux's /proc lists them (none once it has ended)."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(child) for child in f.read().split()]
    except FileNotFoundError:
        return []


def test_a_stop_while_the_command_starts_stops_it(scratch):
    # The stop comes as soon as contained.py has forked the command, while it is still starting
    # it: a stop taken before contained.py has kept hold of the command would leave it running.
    if not os.path.isdir("/proc/self"):
        pytest.skip("needs Linux's /proc, to see the moment contained.py forks the command")
    for attempt, stop in enumerate([signal.SIGTERM, signal.SIGINT, signal.SIGHUP] * 2):
        proc = subprocess.Popen([sys.executable, CONTAINED, "60", sys.executable, "-c", "import time; time.sleep(300)"],
                                cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        command = None
        try:
            deadline = time.monotonic() + 30
            while command is None and proc.poll() is None and time.monotonic() < deadline:
                command = next(iter(children_of(proc.pid)), None)
            assert command is not None, "contained.py started no command"
            proc.send_signal(stop)
            output = proc.communicate(timeout=GRACE_SECONDS + SLACK_SECONDS)[0].decode()
            assert proc.returncode == 1, output
            assert f"FAIL: stopped by {stop.name}" in output
            assert not alive(command), f"attempt {attempt}: the command outlived contained.py:\n{output}"
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if command is not None and alive(command):
                os.kill(command, signal.SIGKILL)


def test_a_file_cannot_grow_past_the_limit(scratch):
    status, output, _ = contained(30, """
        import errno, os
        written = 0
        with open(os.path.join(os.environ["TMPDIR"], "runaway"), "wb", buffering=0) as f:
            try:
                while written < 64 << 20:
                    written += f.write(b"x" * 65536)
            except OSError as e:
                print("stopped at", written, errno.errorcode.get(e.errno, e.errno))
    """, scratch)
    assert status == 0, output
    assert f"stopped at {MEANT_FILE_SIZE_LIMIT} EFBIG" in output, output


def test_output_is_bounded(scratch):
    status, output, _ = contained(30, """
        import sys
        for _ in range(4 << 10):
            sys.stdout.write("y" * 1023 + "\\n")
    """, scratch)
    assert status == 0
    assert output.endswith(f"contained.py: {3 << 20} more bytes of output not shown\n"), output[-200:]
