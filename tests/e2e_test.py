"""End-to-end tests of the morvalen program: one test per row of the table in
e2e_cases.py, run with pytest (options in conftest.py).

Every row runs the real program in a fresh temporary directory and checks its
exit status, its standard error (exactly; the timestamp of a fatal report must
be the local time of the run, and a Windows program's description of the error
must be the system's own for the code the row names), that standard output
stays empty, and what became of morvalen.go; under the fault helper, how
many calls the fault altered. Expected file contents come from the model in
e2e_model.py, not from the program. A program that writes far past what the
row expects, or runs past its time, is stopped, and its row fails.
e2e_runner_test.py shows that each of these comparisons reports a difference.

A row written so that it cannot test what it says fails as that row. A row
the build cannot run is skipped only when its build declares it
(e2e_builds.py), and every run checks every declared build's declarations
against the table, and that some such build runs each row. A row that needs
what this run lacks is skipped, naming the need and how to provide it, when
the need is the host's (root, a locale) or the build is `plain`; it fails
where the machine is provisioned for the need (MORVALEN_REQUIRED_NEEDS,
e2e_needs.py), and where the run lacks what its declared build provides.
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
import e2e_needs
from e2e_builds import DECLARED, skip_problems
from e2e_model import OUTPUT, as_bytes, describe_difference, usage

# The longest a row may run before it is stopped: natively, far more than any row takes (under a
# second with the sanitizers); under a runner, more for Wine's start, which alone can take seconds.
CASE_SECONDS = 10
CASE_SECONDS_UNDER_RUNNER = 20
# What a row reads of each of the program's streams: far more than any message it prints.
STREAM_KEPT = 1 << 20
# How often a running program's output is looked at.
WATCH_SECONDS = 0.01


# ---------------------------------------------------------------------------
# The model, the builds and the run agree with each other.


@pytest.mark.parametrize("name, titled", [(n.encode(), t.encode()) for n, t in e2e_model.TITLE_EXAMPLES.items()]
                         + [(n, t.encode()) for n, t in e2e_model.INVALID_UTF8_EXAMPLES.items()])
def test_model_word_rule(name, titled):
    assert e2e_model.title(name) == titled


@pytest.mark.parametrize("build", sorted(DECLARED))
def test_declared_skips(build):
    """The rows each build declares skipped are exactly the rows it cannot run, for every declared
    build, whichever this run is; and no row it skips is skipped by every declared build."""
    problems = skip_problems(DECLARED[build], rows.CASES)
    if problems:
        pytest.fail("\n".join(problems), pytrace=False)


def test_run_provides_what_its_build_declares(cfg):
    differences = cfg.build_differences()
    if differences:
        pytest.fail("\n".join(differences), pytrace=False)


def require(what, needs, cfg):
    """Returns when this run has all of `needs`, which the test of `what` needs. Else the test is
    skipped, naming what it lacks; or fails, where the machine is provisioned for a need it lacks,
    or the run lacks a need its declared build provides."""
    missing = needs - cfg.provides
    of_build = sorted((need for need in missing if need.of == e2e_needs.BUILD), key=str)
    if of_build and cfg.build.declared:
        pytest.fail(f"this run lacks what {what} needs, which build {cfg.build.name} provides: "
                    + "; ".join(f"{need}: {need.hint}" for need in of_build), pytrace=False)
    if missing:
        reason, fails = e2e_needs.unmet(what, missing, cfg.required)
        if fails:
            pytest.fail(reason, pytrace=False)
        pytest.skip(reason)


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


@pytest.mark.parametrize("case", [pytest.param(case, id=case.id) for case in rows.CASES])
def test_row(case, cfg):
    if case.problems:
        pytest.fail(f"the row {case.name!r} is miswritten:\n" + "\n".join(case.problems), pytrace=False)
    skip_problem = cfg.build.declared and cfg.build.skip_problem(case)
    if skip_problem:
        pytest.fail(skip_problem, pytrace=False)
    if case.id in cfg.build.skips:
        pytest.skip(f"{case.id}: {cfg.build.skips[case.id]}")
    require(f"{case.id!r} ({case.name})", case.needs(), cfg)
    root = tempfile.mkdtemp(dir=cfg.base)
    try:
        problems = check_case(case, cfg, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if problems:
        pytest.fail(f"{case.name}:\n" + "\n".join(problems), pytrace=False)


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

    report = None
    if case.fault:  # beside the row's directory, which must hold only what the row expects
        fd, report = tempfile.mkstemp(prefix="fault-report-", dir=cfg.base)
        os.close(fd)
    argv0, cmd, kw = command_for(case, cfg, report)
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
        status, stdout, stderr = run_program(case, cmd, cwd, env, kw, cfg,
                                             Watched(os.path.join(d, OUTPUT), output_bound(case, before)))
        elapsed, finished = time.monotonic() - t0, local_now(case.env.get("TZ"))
        if report:
            with open(report, "rb") as f:
                problems += check_alterations(case.fault, f.read())
    finally:
        if holder:
            problems += stop_holder(holder)
        if report:
            os.remove(report)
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
            want = want.message.encode() + usage(argv0)
        if case.stderr_terminal and cfg.wine:
            want = as_console_shows(want)
        if stderr != want:
            problems.append(f"stderr {stderr[:600]!r}, expected {want[:600]!r}")

    problems += check_file(case, d, before)
    if case.check:
        problems += [f"the row's check: {problem}" for problem in case.check(d)]
    if case.max_seconds is not None:
        start_up = cfg.start_up_seconds(lambda: time_help(cfg))
        if elapsed >= case.max_seconds + start_up:
            problems.append(f"took {elapsed:.2f} s, limit {case.max_seconds} s beyond a start-up of "
                            f"{start_up:.2f} s")
    return problems


def command_for(case, cfg, report=None):
    """argv[0] as the program sees it, the command that starts it, and Popen's extra arguments.
    `report` is where the fault helper says how many calls it altered."""
    # POSIX passes the bytes on as they are; Windows takes text, which Python hands over as UTF-16.
    args = [as_bytes(a) if os.name == "posix" else os.fsdecode(as_bytes(a)) for a in case.args]
    if case.as_nobody:
        argv0 = cfg.binary_for_nobody()
        return argv0, ["setpriv", f"--reuid={rows.NOBODY}", f"--regid={rows.NOBODY}", "--clear-groups"] \
            + cfg.runner_for_nobody() + [argv0] + args, {}
    if case.fault:
        fault = case.fault
        return cfg.program_name, [cfg.fail_syscall, fault.call, fault.outcome, fault.when(), OUTPUT, report,
                                  cfg.binary] + args, {}
    if case.empty_argv:
        return "", [cfg.exec_empty_argv, cfg.binary], {}  # Linux passes "" when the vector is empty
    if case.argv0 is not None:
        if cfg.qemu:
            return case.argv0, cfg.runner + ["-0", case.argv0, cfg.binary] + args, {}
        return case.argv0, [case.argv0] + args, {"executable": cfg.binary}
    return cfg.program_name, cfg.runner + [cfg.binary] + args, {}


class Watched:
    """The file a running program must not write far past: the row's morvalen.go."""

    def __init__(self, path, bound):
        self.path, self.bound = path, bound

    def overrun(self):
        try:
            size = os.stat(self.path).st_size
        except OSError:
            return None
        if size <= self.bound:
            return None
        return (f"wrote {size} bytes of {OUTPUT}, far past the {self.bound} the row allows (twice what it expects, "
                f"and 1 MiB more): stopped")


def output_bound(case, before):
    """Twice the larger of the file the row expects and the one it plants, and 1 MiB more."""
    expected = len(case.file) if isinstance(case.file, bytes) else 0
    planted = before[OUTPUT]["size"] if OUTPUT in before else 0
    return 2 * max(expected, planted) + (1 << 20)


class Stopped(Exception):
    """The program was stopped before it ended by itself."""


class Reader:
    """A pipe or terminal the program writes one of its streams to, and what came of it so far."""

    def __init__(self, name, fd, terminal):
        self.name, self.fd, self.terminal = name, fd, terminal
        self.chunks, self.done = [], False

    def read_some(self):
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            raise
        except OSError:  # EIO: the last writer closed the terminal
            data = b""
        self.chunks.append(data)
        self.done = not data

    def read_available(self):
        """What a pipe holds now, without waiting for others (Wine's session) that may hold it open."""
        os.set_blocking(self.fd, False)
        while not self.done:
            try:
                self.read_some()
            except BlockingIOError:
                break

    def size(self):
        return sum(map(len, self.chunks))


def run_program(case, cmd, cwd, env, kw, cfg, watched):
    """Runs the program; returns its exit status, standard output and standard error.

    Both streams go to unnamed files, which the test run's file size limit bounds. A row that
    limits the program's file sizes gets pipes instead, since the limit would stop writes to a
    file, and a pseudo-terminal as standard error is read as the program writes it. Meanwhile the
    program is stopped, and the row fails, when it writes far past the file the row expects, more
    than STREAM_KEPT on a stream, or runs past its time: a runaway fails its row at once."""
    # Only POSIX rows get pipes or a terminal: Windows cannot wait on a pipe with select().
    pipes = case.limits_file_size()
    with contextlib.ExitStack() as stack:
        readers, files, child_ends = [], {}, []

        def stream(name, terminal=False):
            if terminal or pipes:
                ours, theirs = open_terminal() if terminal else os.pipe()
                stack.callback(os.close, ours)
                child_ends.append(theirs)
                readers.append(Reader(name, ours, terminal))
                return theirs
            files[name] = stack.enter_context(tempfile.TemporaryFile(dir=cfg.base))
            return files[name].fileno()

        if case.stdout_to:
            stdout = os.open(case.stdout_to, os.O_WRONLY | os.O_CLOEXEC)
            child_ends.append(stdout)
        else:
            stdout = stream("standard output")
        stderr = stream("standard error", terminal=case.stderr_terminal)
        if os.name == "posix":
            kw = dict(kw, process_group=0)  # to be stopped with whatever it starts
        try:
            proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                    **kw)
        finally:
            for fd in child_ends:
                os.close(fd)
        stopped = None
        try:
            watch(proc, readers, files, watched, CASE_SECONDS_UNDER_RUNNER if cfg.runner else CASE_SECONDS)
        except Stopped as reason:
            stopped = reason
            stop(proc)  # and whatever of its group still holds a stream, had it ended itself
        finally:
            if proc.poll() is None:
                stop(proc)
        if stopped:
            pytest.fail(f"{case.name}: {stopped}", pytrace=False)
        got = {reader.name: b"".join(reader.chunks) for reader in readers}
        for name, file in files.items():
            file.seek(0)
            got[name] = file.read()
        return proc.returncode, got.get("standard output", b""), got["standard error"]


def watch(proc, readers, files, watched, seconds):
    """Reads the program's pipes and terminal until it ends, and stops it (raising Stopped) when it
    overruns its file, its streams or its time. Once it has ended, a pipe is read as far as it holds
    (Wine's session may hold it open), a terminal until no process holds it any more (EIO)."""
    deadline = time.monotonic() + seconds
    while True:
        ended = proc.poll() is not None
        waiting = [r for r in readers if not r.done and (r.terminal or not ended)]
        if waiting:
            for fd in select.select([r.fd for r in waiting], [], [], WATCH_SECONDS)[0]:
                next(r for r in waiting if r.fd == fd).read_some()
        elif not ended:
            with contextlib.suppress(subprocess.TimeoutExpired):
                proc.wait(WATCH_SECONDS)
        overrun = watched.overrun()
        if overrun:
            raise Stopped(overrun)
        sizes = [(r.name, r.size()) for r in readers] + [(n, os.fstat(f.fileno()).st_size) for n, f in files.items()]
        for name, size in sizes:
            if size > STREAM_KEPT:
                raise Stopped(f"more than {STREAM_KEPT} bytes on {name}: stopped")
        if time.monotonic() > deadline:
            what = "still running" if proc.poll() is None else "its terminal still open"
            raise Stopped(f"{what} after {seconds} s: stopped")
        if ended and not waiting:
            for reader in readers:
                if not reader.terminal:
                    reader.read_available()
            return


def stop(proc):
    """Kills the program, and on POSIX its process group: the fault helper's child, say."""
    if os.name == "posix":
        with contextlib.suppress(ProcessLookupError):
            os.killpg(proc.pid, signal.SIGKILL)
    else:
        proc.kill()
    proc.wait()


def time_help(cfg):
    """Seconds one run of the program with -h takes."""
    with tempfile.TemporaryDirectory(dir=cfg.base) as d, tempfile.TemporaryFile(dir=cfg.base) as listing:
        t0 = time.monotonic()
        subprocess.run(cfg.runner + [cfg.binary, "-h"], cwd=d, stdin=subprocess.DEVNULL, stdout=listing,
                       stderr=listing, timeout=CASE_SECONDS_UNDER_RUNNER)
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
    elif case.file is rows.DIRECTORY_UNCHANGED:
        problems += directory_changes(before, snapshot(d))
    return problems


def snapshot(d):
    """Everything observable about the directory's entries, field by field."""
    entries = {}
    for name in sorted(os.listdir(d)):
        path = os.path.join(d, name)
        st = os.lstat(path)
        entry = {"inode": st.st_ino, "mode": oct(st.st_mode), "size": st.st_size, "mtime": st.st_mtime_ns}
        if stat.S_ISREG(st.st_mode):
            with open(path, "rb") as f:
                entry["bytes"] = f.read()
        elif stat.S_ISLNK(st.st_mode):
            entry["link target"] = os.readlink(path)
        entries[name] = entry
    return entries


def directory_changes(before, after):
    """Each entry added or removed, and each field of an entry that changed."""
    problems = [f"directory changed: {name} added" for name in sorted(set(after) - set(before))]
    problems += [f"directory changed: {name} removed" for name in sorted(set(before) - set(after))]
    for name in sorted(set(before) & set(after)):
        for field in sorted(set(before[name]) | set(after[name])):
            was, now = before[name].get(field), after[name].get(field)
            if was != now:
                problems.append(f"directory changed: {name}'s {field} {was!r:.100} -> {now!r:.100}")
    return problems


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
        return [f"fatal report {got[:300]!r}, expected a timestamp then {want!r}"]
    stamp = datetime.datetime(*map(int, m.groups()))
    slack = datetime.timedelta(seconds=2)
    if not started - slack <= stamp <= finished + slack:
        return [f"fatal report's timestamp {stamp} is not the local time of the run "
                f"({started:%H:%M:%S}..{finished:%H:%M:%S})"]
    return []


def check_alterations(fault, report):
    """The fault helper's count of the calls it altered. A short write from the nth on must cut
    more than one write short: the rest of a write cut short is cut short again while it is longer
    than K. Any other fault alters one call: the nth alone, or a failed write, which ends the run
    (one more altered would be a write made again after it failed)."""
    m = re.fullmatch(rb"altered (\d+) of (\d+)\n", report)
    if not m:
        return [f"the fault helper's report {report[:200]!r}, expected \"altered A of C\""]
    altered, calls = int(m[1]), int(m[2])
    if fault.and_later and fault.outcome.startswith("short:"):
        if altered < 2:
            return [f"the fault helper altered {altered} of {calls} {fault.call} calls, but a fault from call "
                    f"{fault.nth} on ({fault.outcome}) must alter more than one: the row tests no repeated fault"]
    elif altered != 1:
        return [f"the fault helper altered {altered} of {calls} {fault.call} calls, expected exactly one"]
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
