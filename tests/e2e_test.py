"""End-to-end tests of the morvalen program: one test per row of the table in
e2e_cases.py, run with pytest (options in conftest.py).

Every row runs the real program in a fresh temporary directory and checks its
exit status, its standard error (exactly; the timestamp of a fatal report must
be the local time of the run, and a Windows program's description of the error
must be the system's own for the code the row names), that standard output
stays empty, and what became of morvalen.go. Expected file contents come from
the model in e2e_model.py, not from the program.

A row the build and host cannot run is skipped only when its build declares it
(DECLARED_SKIPS); otherwise it fails, saying what is missing and how to provide
it. A declared row that could run fails too.
"""

import contextlib
import datetime
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import time

import pytest

import e2e_cases as rows
import e2e_model
from e2e_model import OUTPUT, USAGE_LISTING, as_bytes, describe_difference

# The longest a row may run (Wine's start alone can take a few seconds) before it is killed.
CASE_SECONDS = 20
# What a row reads of each of the program's streams: far more than any message it prints.
STREAM_KEPT = 1 << 20


# ---------------------------------------------------------------------------
# The model agrees with the documented examples of the word rule.


@pytest.mark.parametrize("name, titled", [(n.encode(), t.encode()) for n, t in e2e_model.TITLE_EXAMPLES.items()]
                         + [(n, t.encode()) for n, t in e2e_model.INVALID_UTF8_EXAMPLES.items()])
def test_model_word_rule(name, titled):
    assert e2e_model.title(name) == titled


def test_declared_skips_name_rows():
    """A declared skip names a row of the table, with a reason."""
    names = {case.name for case in rows.CASES}
    for build, skips in rows.DECLARED_SKIPS.items():
        for name, reason in skips.items():
            assert name in names, f"build {build} declares a skip of {name!r}, which is no row of the table"
            assert reason, f"build {build} declares a skip of {name!r} without a reason"


# ---------------------------------------------------------------------------
# The rows.


@pytest.fixture(scope="session", autouse=True)
def wine_session(cfg):
    """Under Wine, one session for the whole table, kept up by the hold-open helper. The processes
    of a session that a row's program started would hold its streams open, and the row would wait
    for the session to end (some 3 s) before it could read them to the end. And a limit set in a
    row's child holds for whatever Wine starts from it: started under a file size limit, the
    wineserver cannot save the registry (or crashes at once, with the limit 0)."""
    session = start_holder(cfg, "nothing", cfg.base) if cfg.wine and cfg.hold_open else None
    yield
    if session:
        problems = stop_holder(session)
        assert not problems, problems


@pytest.mark.parametrize("case", rows.CASES, ids=[case.name for case in rows.CASES])
def test_row(case, cfg):
    missing = case.needs() - cfg.provides
    declared = cfg.declared_skips.get(case.name)
    if declared and not missing:
        pytest.fail(f"build {cfg.build} declares {case.name!r} skipped ({declared}), but the build and this "
                    f"host provide all it needs: take it off the build's list in DECLARED_SKIPS")
    if missing and not declared:
        lacking = "; ".join(f"{need}: {rows.HOW_TO_PROVIDE[need]}" for need in sorted(missing))
        pytest.fail(f"build {cfg.build} cannot run {case.name!r} on this host and does not declare it "
                    f"skipped; it needs {lacking}")
    if missing:
        pytest.skip(f"declared for {cfg.build}: {declared}")
    root = tempfile.mkdtemp(dir=cfg.base)
    try:
        problems = check_case(case, cfg, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    assert not problems, "\n".join(problems)


# ---------------------------------------------------------------------------
# Running a row.


def check_case(case, cfg, d):
    if case.directory:
        d = os.path.join(d, case.directory)
        os.mkdir(d)
    if case.setup:
        case.setup(d)
    before = snapshot(d)
    cwd = d
    in_child = list(case.in_child)
    if case.cwd_removed:
        cwd = os.path.join(d, "gone")
        os.mkdir(cwd)
        in_child.append(lambda: os.rmdir(os.getcwd()))

    argv0, cmd, kw = command_for(case, cfg)
    # No threads run in this process, so the child may run Python before exec.
    if in_child:
        kw["preexec_fn"] = lambda: [f() for f in in_child]
    if case.umask is not None:
        kw["umask"] = case.umask
    env = dict(os.environ)
    for k, v in case.env.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v

    problems = []
    holder = start_holder(cfg, case.held_by, d) if case.held_by else None
    try:
        started, t0 = local_now(case.env.get("TZ")), time.monotonic()
        status, stdout, stderr = run_program(case, cmd, cwd, env, kw, cfg)
        elapsed, finished = time.monotonic() - t0, local_now(case.env.get("TZ"))
    finally:
        if holder:
            problems += stop_holder(holder)
    if case.stderr_terminal and cfg.wine:
        stderr = WINE_CONSOLE_ADDITIONS.sub(b"", stderr)

    if status != case.status:
        problems.append(f"exit status {status}, expected {case.status}; standard error {stderr[:600]!r}")
        if status == -signal.SIGXFSZ:
            problems.append("killed by SIGXFSZ: it wrote a file past the test run's file size limit")
    if stdout:
        problems.append(f"standard output not empty: {stdout[:200]!r}")
    if isinstance(case.stderr, rows.Fatal):
        problems += check_fatal(case.stderr, stderr, started, finished, cfg)
    else:
        want = case.stderr
        if isinstance(want, rows.Usage):
            want = (want.message + f"Usage of {argv0}:\n" + USAGE_LISTING).encode()
        if case.stderr_terminal and cfg.wine:
            want = as_console_shows(want)
        if stderr != want:
            problems.append(f"stderr {stderr[:600]!r}, expected {want[:600]!r}")

    problems += check_file(case, d, before)
    if case.check:
        problems += case.check(d)
    if case.max_seconds is not None:
        start_up = cfg.start_up_seconds(lambda: time_help(cfg))
        if elapsed >= case.max_seconds + start_up:
            problems.append(f"took {elapsed:.2f} s, limit {case.max_seconds} s beyond a start-up of "
                            f"{start_up:.2f} s")
    return problems


def command_for(case, cfg):
    """argv[0] as the program sees it, the command that starts it, and Popen's extra arguments."""
    # POSIX passes the bytes on as they are; Windows takes text, which Python hands over as UTF-16.
    args = [as_bytes(a) if os.name == "posix" else os.fsdecode(as_bytes(a)) for a in case.args]
    if case.as_nobody:
        argv0 = cfg.binary_for_nobody()
        return argv0, ["setpriv", f"--reuid={rows.NOBODY}", f"--regid={rows.NOBODY}", "--clear-groups"] \
            + cfg.runner + [argv0] + args, {}
    if case.fail_syscall:
        call, outcome, when = case.fail_syscall
        return cfg.program_name, [cfg.fail_syscall, call, outcome, when, OUTPUT, cfg.binary] + args, {}
    if case.empty_argv:
        return "", [cfg.exec_empty_argv, cfg.binary], {}  # Linux passes "" when the vector is empty
    if case.argv0 is not None:
        if cfg.qemu:
            return case.argv0, cfg.runner + ["-0", case.argv0, cfg.binary] + args, {}
        return case.argv0, [case.argv0] + args, {"executable": cfg.binary}
    return cfg.program_name, cfg.runner + [cfg.binary] + args, {}


def run_program(case, cmd, cwd, env, kw, cfg):
    """Runs the program; returns its exit status, standard output and standard error. Both streams
    go to unnamed files, which the test run's file size limit bounds; a pseudo-terminal as standard
    error is read here as the program writes it. A row that limits the program's file sizes gets
    pipes instead, read once it has ended: what it prints fits in a pipe's buffer many times over,
    and a program that wrote on would wait for room until its time ran out."""
    if case.stderr_terminal:
        return run_on_terminal(cmd, cwd, env, kw, case, cfg)
    if case.limits_file_size():
        return run_on_pipes(cmd, cwd, env, kw)
    with tempfile.TemporaryFile(dir=cfg.base) as out, tempfile.TemporaryFile(dir=cfg.base) as err:
        with standard_output(case, out.fileno()) as stdout:
            status = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=err,
                                    timeout=CASE_SECONDS, **kw).returncode
        return status, read_kept(out, "standard output"), read_kept(err, "standard error")


@contextlib.contextmanager
def standard_output(case, default):
    """The program's standard output: the row's path, opened for it, or the default descriptor."""
    if not case.stdout_to:
        yield default
        return
    fd = os.open(case.stdout_to, os.O_WRONLY | os.O_CLOEXEC)
    try:
        yield fd
    finally:
        os.close(fd)


def run_on_pipes(cmd, cwd, env, kw):
    out_read, out_write = os.pipe()
    err_read, err_write = os.pipe()
    try:
        try:
            status = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out_write,
                                    stderr=err_write, timeout=CASE_SECONDS, **kw).returncode
        finally:
            os.close(out_write)
            os.close(err_write)
        return status, read_available(out_read), read_available(err_read)
    finally:
        os.close(out_read)
        os.close(err_read)


def read_available(fd):
    """What a pipe holds now, without waiting for others (Wine's session) that may hold it open."""
    os.set_blocking(fd, False)
    chunks = []
    while True:
        try:
            data = os.read(fd, 65536)
        except BlockingIOError:
            break
        if not data:
            break
        chunks.append(data)
    return b"".join(chunks)


def read_kept(file, name):
    file.seek(0)
    data = file.read(STREAM_KEPT + 1)
    if len(data) > STREAM_KEPT:
        raise AssertionError(f"more than {STREAM_KEPT} bytes on {name}")
    return data


def run_on_terminal(cmd, cwd, env, kw, case, cfg):
    """Runs the program with a pseudo-terminal as standard error and reads the terminal until no
    process holds it any more (EIO), the program's time runs out or it wrote too much."""
    master, slave = open_terminal()
    with tempfile.TemporaryFile(dir=cfg.base) as out, standard_output(case, out.fileno()) as stdout:
        try:
            proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=slave,
                                    **kw)
        finally:
            os.close(slave)
        try:
            terminal = read_terminal(master)
            status = proc.wait(timeout=CASE_SECONDS)
        finally:
            os.close(master)
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        return status, read_kept(out, "standard output"), terminal


def read_terminal(master):
    chunks, kept = [], 0
    deadline = time.monotonic() + CASE_SECONDS
    while time.monotonic() < deadline:
        if not select.select([master], [], [], 0.1)[0]:
            continue
        try:
            data = os.read(master, 65536)
        except OSError:  # EIO: the last writer closed the terminal
            return b"".join(chunks)
        if not data:
            return b"".join(chunks)
        chunks.append(data)
        kept += len(data)
        if kept > STREAM_KEPT:
            raise AssertionError(f"more than {STREAM_KEPT} bytes on the terminal")
    raise AssertionError(f"the terminal stayed open {CASE_SECONDS} s")


def time_help(cfg):
    """Seconds one run of the program with -h takes."""
    with tempfile.TemporaryDirectory(dir=cfg.base) as d, tempfile.TemporaryFile(dir=cfg.base) as listing:
        t0 = time.monotonic()
        subprocess.run(cfg.runner + [cfg.binary, "-h"], cwd=d, stdin=subprocess.DEVNULL, stdout=listing,
                       stderr=listing, timeout=CASE_SECONDS)
        return time.monotonic() - t0


def check_file(case, d, before):
    problems = []
    path = os.path.join(d, OUTPUT)
    if isinstance(case.file, bytes):
        if not os.path.isfile(path):
            return [f"{OUTPUT} missing or not a file"]
        with open(path, "rb") as f:
            got = f.read()
        if got != case.file:
            problems.append(f"{OUTPUT}: " + describe_difference(got, case.file))
        size = (len(got), got.count(b"\n"))
        if case.size and size != case.size:
            problems.append(f"{OUTPUT}: {size} (bytes, line feeds), expected {case.size}")
        if b"\r" in got:
            problems.append(f"{OUTPUT} contains a carriage return")
        extra = set(os.listdir(d)) - set(before) - {OUTPUT}
        if extra:
            problems.append(f"unexpected new files: {sorted(extra)}")
    elif isinstance(case.file, rows.Untouched):
        after = snapshot(d)
        if after != before:
            problems.append(f"directory changed: {before!r:.300} -> {after!r:.300}")
    return problems


def snapshot(d):
    """Everything observable about the directory's entries."""
    entries = {}
    for name in sorted(os.listdir(d)):
        path = os.path.join(d, name)
        st = os.lstat(path)
        entry = (st.st_ino, st.st_mode, st.st_size, st.st_mtime_ns)
        if stat.S_ISREG(st.st_mode):
            with open(path, "rb") as f:
                entry += (f.read(),)
        elif stat.S_ISLNK(st.st_mode):
            entry += (os.readlink(path),)
        entries[name] = entry
    return entries


STAMP = rb"(\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) "


def local_now(tz):
    if tz is None:  # the zone of this process, which the child inherits
        return datetime.datetime.now()
    import zoneinfo

    return datetime.datetime.now(zoneinfo.ZoneInfo(tz)).replace(tzinfo=None)


def check_fatal(expected, got, started, finished, cfg):
    """The fatal report: the local time of the run, the operation and the file, and the system's
    description of the error (for a Windows program, of the Windows code the row names)."""
    if cfg.windows:
        if expected.windows is None:
            return [f"the row names no Windows error code for {expected.text!r}"]
        text = cfg.windows_description(expected.windows)
    else:
        text = expected.text
    want = f"{expected.operation} {OUTPUT}: {text}".encode()
    m = re.fullmatch(STAMP + re.escape(want) + rb"\n", got)
    if not m:
        return [f"stderr {got[:300]!r}, expected a timestamp then {want!r}"]
    stamp = datetime.datetime(*map(int, m.groups()))
    slack = datetime.timedelta(seconds=2)
    if not started - slack <= stamp <= finished + slack:
        return [f"timestamp {stamp} is not the local time of the run ({started:%H:%M:%S}..{finished:%H:%M:%S})"]
    return []


# What Wine's console adds when it draws on a terminal: the cursor hidden while it draws, CR LF
# line ends, and ESC [K where it clears the rest of a line. The program itself writes none of these.
WINE_CONSOLE_ADDITIONS = re.compile(rb"\x1b\[\?25[lh]|\x1b\[K|\r(?=\n)")


def as_console_shows(text: bytes) -> bytes:
    """The text as a console's screen holds it: tabs moved on to the next of the stops every eight
    columns, and no blanks at the end of a line (blank cells of the screen, which are not sent)."""
    lines = text.decode("utf-8").split("\n")
    return "\n".join(line.expandtabs(8).rstrip(" ") for line in lines).encode("utf-8")


def open_terminal():
    """A pseudo-terminal (master, slave) that adds nothing to the text (raw: no CR before LF),
    wide enough that no line wraps."""
    import fcntl
    import pty
    import struct
    import termios
    import tty

    master, slave = pty.openpty()
    tty.setraw(slave)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
    return master, slave


# ---------------------------------------------------------------------------
# The hold-open helper.


def start_holder(cfg, mode, d):
    """Starts the hold-open helper in d and waits until it holds what the mode says."""
    args = [mode] if mode == "nothing" else [mode, OUTPUT]
    # Its standard error goes to a file: should it be the one to start Wine's session, the session's
    # processes inherit its streams, and a pipe would stay open until they end.
    log = tempfile.TemporaryFile(dir=cfg.base)
    holder = subprocess.Popen(cfg.runner + [cfg.hold_open] + args, cwd=d, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=log)
    holder.log = log
    if wait_for_line(holder, b"ready\n", 60):
        return holder
    problems = stop_holder(holder)
    raise RuntimeError(f"the hold-open helper ({mode}) did not get ready: {problems}")


def wait_for_line(proc, line, seconds):
    """Whether the process writes the line first on its standard output within the time. Windows
    cannot wait on a pipe with select(); there the helper's own time limit (two minutes) bounds a
    plain read."""
    if os.name == "nt":
        return proc.stdout.readline() == line
    deadline = time.monotonic() + seconds
    while proc.poll() is None and time.monotonic() < deadline:
        if select.select([proc.stdout], [], [], 0.1)[0]:
            return proc.stdout.readline() == line
    return False


def stop_holder(holder):
    """Lets the helper go; returns what went wrong with it."""
    holder.stdin.close()
    holder.stdout.close()
    try:
        status = holder.wait(timeout=60)
    except subprocess.TimeoutExpired:
        holder.kill()
        holder.wait()
        status = "killed after a minute"
    holder.log.seek(0)
    said = holder.log.read()
    holder.log.close()
    return [] if status == 0 and not said else [f"the hold-open helper ended with status {status}: {said!r}"]
