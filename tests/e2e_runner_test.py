"""The end-to-end runner's own test: for each comparison e2e_test.py makes of a
row's run, a stand-in program that differs from what its row expects there and
nowhere else, and the runner must report that one difference, naming it.

A stand-in is a few lines of Python run by this Python in place of the
program, through the runner's own check_case: a comparison that the runner
dropped or weakened lets its stand-in through, and its case here fails. So a
stand-in keeps equal all that a coarser comparison would look at; the rule for
each kind of comparison is beside the table. The
fault helper's cases run the stand-in under the real helper, where the build
has it. ctest runs this beside the table in every build's end_to_end.

Then what the table makes of a row its run cannot run, one case per
judgement: a need missing skips the row, naming it, or fails it where the
machine is provisioned for the need; a build's declared skip stays a skip.
"""

import dataclasses
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import typing
from xml.etree import ElementTree

import pytest

import e2e_builds
import e2e_cases as rows
import e2e_needs
import e2e_test as runner
from e2e_model import OUTPUT
from e2e_needs import Need

# What the rows here expect of morvalen.go, unless they say otherwise: lines enough that one in the
# middle is neither the first nor the last.
FILE = b"package main\n\n// one\n// two\n"
LINE_FEEDS = FILE.count(b"\n")
# A file the fault helper's stand-ins write in two writes when the first is cut to 1,000 bytes.
FILE_OF_1500 = b"x" * 1499 + b"\n"
# What a row expects on standard error, when it expects some.
SAID = b"first\nsecond\nthird\n"
NO_SPACE = "No space left on device"


@dataclasses.dataclass
class Bite:
    comparison: str  # what the runner compares, as this test's id and failure name it
    does: str  # what the stand-in does wrong
    program: str  # the stand-in: Python, run in the row's directory
    row: rows.Case  # what the row expects
    # The runner's problems, one regular expression each, in the order it reports them (a single
    # expression: one problem; None: no problem).
    says: typing.Union[str, tuple, None]
    watch_seconds: float = None  # the runner's time limit on a run, when it must be shorter
    needs: frozenset = frozenset()  # of the build
    # For a comparison of bytes: (what the stand-in gives, what its row expects in its place).
    gives: tuple = None
    past_the_end: bool = False  # it gives all the row expects and more (see below)


def row(**kw):
    """A row that expects FILE, status 0 and nothing printed, unless kw says otherwise."""
    return rows.Case("stand-in", [], **{"file": FILE, **kw})


def unchanged_row(**kw):
    """A row whose directory, a planted morvalen.go in it, must stay exactly as it was."""
    return row(**{"file": rows.DIRECTORY_UNCHANGED, "setup": rows.plant_sentinel, **kw})


def fatal_row(operation="write", text=NO_SPACE, **kw):
    kw.setdefault("file", rows.DIRECTORY_UNCHANGED)
    return row(status=1, stderr=rows.Fatal(operation, text), **kw)


def plant(name, content=b""):
    """A row's setup: the file `name`, holding `content`, in its directory."""
    def setup(d):
        with open(os.path.join(d, name), "wb") as f:
            f.write(content)
    return setup


def writes(content):
    return f"open({OUTPUT!r}, 'wb').write({content!r})"


def prints(content):
    """Writes the bytes on standard error as they are."""
    return f"sys.stderr.buffer.write({content!r})"


def report_line(operation, text):
    """A fatal report's line with its timestamp's fields left for strftime() to fill in. Each field
    has a fixed width, so two of these of equal length give reports of equal length."""
    return f"%Y/%m/%d %H:%M:%S {operation} {OUTPUT}: {text}\n".encode()


def reports(line, outside_window=False):
    """Prints a report_line stamped with the local time, and exits with status 1. Outside the
    window: 5 s off, past the runner's 2 s of slack and the second the stamp leaves out, early or
    late as keeps the stamp in the minute it is in."""
    off = "5 if time.localtime(now).tm_sec < 30 else -5" if outside_window else "0"
    return textwrap.dedent(f"""\
        now = time.time()
        off = {off}
        sys.stderr.write(time.strftime({line.decode()!r}, time.localtime(now + off)))
        sys.exit(1)""")


def write_loop(content):
    """Writes the content as a program's write loop does, going on with what each write left."""
    return textwrap.dedent(f"""\
        fd = os.open({OUTPUT!r}, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
        data = {content!r}
        while data:
            data = data[os.write(fd, data):]
        os.close(fd)""")


# Makes its one write a second time when the first fails, and lets the failure stand after that.
WRITE_AGAIN = textwrap.dedent(f"""\
    fd = os.open({OUTPUT!r}, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
    for attempt in range(2):
        try:
            os.write(fd, {FILE!r})
            break
        except OSError:
            pass""")

# Moves the time of morvalen.go by the least step the file system keeps, within its second.
WITHIN_ITS_SECOND = textwrap.dedent(f"""\
    st = os.stat({OUTPUT!r})
    for step in (1, 100, 1000, 10**6):
        toward_the_middle = step if st.st_mtime_ns % 10**9 < 5 * 10**8 else -step
        os.utime({OUTPUT!r}, ns=(st.st_atime_ns, st.st_mtime_ns + toward_the_middle))
        if os.stat({OUTPUT!r}).st_mtime_ns != st.st_mtime_ns:
            break""")

# What the stand-ins give in place of what their rows expect: one letter changed, in the middle.
FILE_WRONG = FILE.replace(b"one", b"owe")
SAID_WRONG = SAID.replace(b"second", b"secomd")
SAID_MORE = SAID + b"\n"
REPORT, REPORT_WRONG = report_line("write", NO_SPACE), report_line("close", NO_SPACE)
# The bytes the bound of the watch on morvalen.go allows a row that expects FILE: twice FILE, and 1 MiB.
FILE_BOUND = 2 * len(FILE) + (1 << 20)

# Each stand-in differs from its row in what its comparison looks at, and keeps equal all that a
# coarser comparison, put in that one's place by a hasty change, would look at: such a change lets
# the stand-in through, and its case fails. A comparison added to the runner gets a stand-in of
# the same kind:
# - of bytes (standard error, the fatal report, morvalen.go's bytes, the directory's bytes): as
#   many bytes and as many lines as the row expects, one letter changed in the middle: in neither
#   the first line nor the last (of a single line, neither its first byte nor its last), so that
#   a comparison by length, by lines, or by the first or last line sees nothing. `gives` holds the
#   two, and test_bytes_stand_ins checks them. What the program writes gets one stand-in more,
#   "..., to its end", that gives all the row expects and one line feed more: a comparison of a
#   prefix, or of whether the output holds what the row expects, sees nothing there.
# - of a set or a sequence (unexpected files, the directory's entries): as many entries as the
#   row expects, one of them another.
# - of a time: just past what the comparison allows, within the same second where it is finer
#   than that (the directory's times, the time limit, the watch on the time), within the same
#   minute where it allows seconds (the fatal report's window).
# - of a number (exit status, the watches' bounds, the fault helper's count): one past what the
#   comparison allows, or a failure where the row expects another failure.
# - of a pair (morvalen.go's documented size and line feeds): a stand-in for each, the other kept.
BITES = [
    Bite("nothing", "does what the row expects", writes(FILE), row(), None),
    Bite("exit status", "exits with status 2 where its row expects another failure", writes(FILE) + "\nsys.exit(2)",
         row(status=1), r"^exit status 2, expected 1"),
    Bite("standard output empty", "prints a line on standard output", writes(FILE) + "\nprint('x')", row(),
         r"^standard output not empty: b'x\\n'"),
    Bite("standard error exactly", "prints one letter wrong in the middle line of three",
         writes(FILE) + "\n" + prints(SAID_WRONG), row(stderr=SAID),
         "^stderr " + re.escape(f"{SAID_WRONG!r}, expected {SAID!r}") + "$", gives=(SAID_WRONG, SAID)),
    Bite("standard error exactly, to its end", "prints one line feed more",
         writes(FILE) + "\n" + prints(SAID_MORE), row(stderr=SAID),
         "^stderr " + re.escape(f"{SAID_MORE!r}, expected {SAID!r}") + "$", gives=(SAID_MORE, SAID),
         past_the_end=True),
    Bite("the fatal report's fields", "reports a close where the row expects a write", reports(REPORT_WRONG),
         fatal_row(), r"^fatal report b'.* close morvalen\.go: No space left on device\\n', expected a timestamp "
         r"then b'write morvalen\.go: No space left on device'", gives=(REPORT_WRONG, REPORT)),
    Bite("the fatal report's fields, to its end", "reports the row's line, then one line feed more",
         reports(REPORT + b"\n"), fatal_row(),
         r"^fatal report b'.* write morvalen\.go: No space left on device\\n\\n', expected a timestamp",
         gives=(REPORT + b"\n", REPORT), past_the_end=True),
    Bite("the fatal report's time window", "stamps its report 5 s off the time, in the same minute",
         reports(REPORT, outside_window=True), fatal_row(),
         r"^fatal report's timestamp .* is not the local time of the run"),
    Bite("morvalen.go's bytes", "writes one letter wrong in a middle line", writes(FILE_WRONG), row(),
         rf"^morvalen\.go: {len(FILE)} bytes as expected; first difference at {FILE.index(b'one') + 1}: b'we",
         gives=(FILE_WRONG, FILE)),
    Bite("morvalen.go's bytes, to its end", "writes one line feed more", writes(FILE + b"\n"), row(),
         rf"^morvalen\.go: {len(FILE) + 1} bytes, expected {len(FILE)}; first difference at {len(FILE)}: b'\\n'",
         gives=(FILE + b"\n", FILE), past_the_end=True),
    Bite("morvalen.go present", "writes no morvalen.go", "pass", row(), r"^morvalen\.go missing or not a file"),
    Bite("morvalen.go's size", "writes the bytes of a row that documents one byte more, as many line feeds",
         writes(FILE), row(size=(len(FILE) + 1, LINE_FEEDS)),
         rf"^morvalen\.go: \({len(FILE)}, {LINE_FEEDS}\) \(bytes, line feeds\), "
         rf"expected \({len(FILE) + 1}, {LINE_FEEDS}\)"),
    Bite("morvalen.go's line feeds", "writes the bytes of a row that documents one line feed more, as many bytes",
         writes(FILE), row(size=(len(FILE), LINE_FEEDS + 1)),
         rf"^morvalen\.go: \({len(FILE)}, {LINE_FEEDS}\) \(bytes, line feeds\), "
         rf"expected \({len(FILE)}, {LINE_FEEDS + 1}\)"),
    Bite("no carriage return", "writes the carriage return its row expects", writes(b"package main\r\n"),
         row(file=b"package main\r\n"), r"^morvalen\.go contains a carriage return"),
    Bite("no unexpected files", "moves a file that was there to another name, so the directory holds as many",
         writes(FILE) + "\nos.replace('kept', 'other')", row(setup=plant("kept")),
         r"^unexpected new files: \['other'\]$"),
    # The directory, in every field the runner looks at. A file's size cannot change without its
    # bytes, nor a link's target without its inode, so those have no case of their own.
    Bite("the directory's entries", "moves morvalen.go to another name, so the directory holds as many",
         f"os.replace({OUTPUT!r}, 'other')", unchanged_row(),
         (r"^directory changed: other added$", r"^directory changed: morvalen\.go removed$")),
    Bite("the directory's inodes", "replaces morvalen.go with a copy of the same bytes, mode and times",
         f"import shutil\nshutil.copy2({OUTPUT!r}, 'copy')\nos.replace('copy', {OUTPUT!r})", unchanged_row(),
         r"^directory changed: morvalen\.go's inode \d+ -> \d+$"),
    Bite("the directory's modes", "flips the owner's write permission of morvalen.go",
         f"os.chmod({OUTPUT!r}, os.stat({OUTPUT!r}).st_mode ^ 0o200)", unchanged_row(),
         r"^directory changed: morvalen\.go's mode '0o100\d+' -> '0o100\d+'$"),
    Bite("the directory's times", "moves the time of morvalen.go within its second", WITHIN_ITS_SECOND,
         unchanged_row(), r"^directory changed: morvalen\.go's mtime \d+ -> \d+$"),
    Bite("the directory's bytes", "changes one letter in a middle line of morvalen.go and sets its time back",
         f"st = os.stat({OUTPUT!r})\nopen({OUTPUT!r}, 'r+b').write({FILE_WRONG!r})\n"
         f"os.utime({OUTPUT!r}, ns=(st.st_atime_ns, st.st_mtime_ns))", unchanged_row(setup=plant(OUTPUT, FILE)),
         "^directory changed: morvalen\\.go's bytes " + re.escape(f"{FILE!r} -> {FILE_WRONG!r}") + "$",
         gives=(FILE_WRONG, FILE)),
    Bite("the row's own check", "leaves what the row's check finds wrong", writes(FILE),
         row(check=lambda d: ["what the check found"]), r"^the row's check: what the check found$"),
    Bite("the time limit", "takes 0.4 s where its row allows 0.2 s", writes(FILE) + "\ntime.sleep(0.4)",
         row(max_seconds=0.2), r"^took \d+\.\d\d s, limit 0\.2 s beyond a start-up"),
    # The watch on a runaway stops the run and fails the row at once.
    Bite("the watch on morvalen.go", "writes one byte past the watch's bound",
         writes(FILE + b"x" * (FILE_BOUND + 1 - len(FILE))), row(),
         rf"wrote {FILE_BOUND + 1} bytes of morvalen\.go, far past the {FILE_BOUND} the row allows "
         r".*: stopped$"),
    Bite("the watch on the streams", "writes one byte past 1 MiB on standard error",
         writes(FILE) + "\nsys.stderr.write('x' * ((1 << 20) + 1))", row(),
         r"more than 1048576 bytes on standard error: stopped$"),
    Bite("the watch on the time", "runs for 1.5 s", writes(FILE) + "\ntime.sleep(1.5)", row(),
         r"still running after 1 s: stopped$", watch_seconds=1),
    # The fault helper's count of the calls it altered.
    Bite("a fault from the nth on, on more than one call",
         "writes a file whose second write fits in the 1,000 bytes, so one write alone is cut short",
         write_loop(FILE_OF_1500),
         row(file=FILE_OF_1500, fault=rows.Fault("write", "short:1000", 1, and_later=True, of=FILE_OF_1500)),
         r"^the fault helper altered 1 of 2 write calls, but a fault from call 1 on \(short:1000\) must alter "
         r"more than one", needs=frozenset({Need.FAULT_HELPER})),
    Bite("a failed write, on one call", "makes its failed write again before it reports the failure",
         WRITE_AGAIN + "\n" + reports(report_line("write", "Input/output error")),
         fatal_row(text="Input/output error", file=b"", fault=rows.Fault("write", "EIO", 1, and_later=True, of=FILE)),
         r"^the fault helper altered 2 of 2 write calls, expected exactly one$", needs=frozenset({Need.FAULT_HELPER})),
]


def bite_params(bites):
    return [pytest.param(bite, id=rows.row_id(bite.comparison)) for bite in bites]


@pytest.mark.parametrize("bite", bite_params([bite for bite in BITES if bite.gives]))
def test_bytes_stand_ins(bite):
    """A bytes stand-in gives as many bytes and lines as its row expects, and differs in the middle;
    one past the end gives all its row expects and a line feed more."""
    given, expected = bite.gives
    if bite.past_the_end:
        assert given == expected + b"\n"
        return
    assert given != expected
    assert (len(given), given.count(b"\n")) == (len(expected), expected.count(b"\n"))
    lines, expected_lines = given.splitlines(keepends=True), expected.splitlines(keepends=True)
    if len(expected_lines) > 2:
        assert (lines[0], lines[-1]) == (expected_lines[0], expected_lines[-1])
    else:
        assert (given[0], given[-1]) == (expected[0], expected[-1])


class StandInRun:
    """What the runner takes of a run's configuration, for a stand-in that this Python runs."""

    def __init__(self, program, base, fail_syscall):
        self.binary = self.program_name = program
        self.runner = [sys.executable]
        self.base = base
        self.fail_syscall = fail_syscall  # which starts the stand-in itself, by its #! line
        self.wine = self.windows = self.qemu = False

    def start_up_seconds(self, run):
        return 0.0  # a stand-in's start counts toward its time


@pytest.mark.parametrize("bite", bite_params(BITES))
def test_runner_reports(bite, cfg, monkeypatch):
    assert not bite.row.problems, f"the stand-in's row is miswritten: {bite.row.problems}"
    undeclared = bite.needs - cfg.build.provides
    if undeclared and cfg.build.declared:
        pytest.skip(f"{bite.comparison}: build {cfg.build.name} does not provide {', '.join(map(str, undeclared))}")
    runner.require(f"the stand-in for {bite.comparison}", bite.needs, cfg)
    if bite.watch_seconds:
        monkeypatch.setattr(runner, "CASE_SECONDS", bite.watch_seconds)
        monkeypatch.setattr(runner, "CASE_SECONDS_UNDER_RUNNER", bite.watch_seconds)
    base = tempfile.mkdtemp(dir=cfg.base)
    try:
        program = os.path.join(base, "stand_in.py")
        with open(program, "w", encoding="utf-8") as f:
            f.write(f"#!{sys.executable}\nimport os, sys, time\n{bite.program}\n")
        os.chmod(program, 0o755)
        directory = os.path.join(base, "row")
        os.mkdir(directory)
        try:
            problems = runner.check_case(bite.row, StandInRun(program, base, cfg.fail_syscall), directory)
        except pytest.fail.Exception as stopped:
            problems = [str(stopped)]
    finally:
        shutil.rmtree(base, ignore_errors=True)
    says = () if bite.says is None else (bite.says,) if isinstance(bite.says, str) else bite.says
    if not says:
        if problems:
            pytest.fail(f"the runner finds fault with a stand-in that {bite.does}: {problems}", pytrace=False)
    elif len(problems) != len(says) or not all(map(re.search, says, problems)):
        pytest.fail(f"the runner does not report {bite.comparison} alone: for a stand-in that {bite.does} it "
                    f"reported {problems}, expected problems matching {list(says)!r}", pytrace=False)


# ---------------------------------------------------------------------------
# What the table makes of a row that its run cannot run: the table itself, run by pytest on a few
# rows, for a build, on a host taken to lack some needs (--host-lacks), with the needs the machine
# is provisioned for (MORVALEN_REQUIRED_NEEDS), and the outcome it reports for each row. The
# program given is no program: a row that runs it, where it ought to have been skipped or failed
# before, fails with another reason.

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e_test.py")


@dataclasses.dataclass(frozen=True)
class TableRun:
    build: str
    lacks: tuple = ()  # what the host is taken to lack
    required: str = ""  # MORVALEN_REQUIRED_NEEDS


@dataclasses.dataclass(frozen=True)
class Judgement:
    judgement: str  # what the table must make of the row, as this test's id names it
    run: TableRun
    row: str  # the row's id
    outcome: str  # "skipped" or "failed"
    # A regular expression the reason must match, anywhere in it: pytest's report puts its own word
    # before a failure's reason or not, by its version (Debian 13's pytest 8.3 says "Failed: ", 12's 7.2 not).
    says: str
    needs: frozenset = frozenset()  # of this run's build, to set the case up


PLAIN = TableRun("plain", lacks=("ROOT", "TURKISH_LOCALE"))
PLAIN_PROVISIONED = dataclasses.replace(PLAIN, required="TURKISH_LOCALE,FAULT_HELPER")
# Provisioned for every need but the one it lacks, the Windows program's among them.
LINUX_AMD64 = TableRun("linux-amd64", lacks=("TURKISH_LOCALE",),
                       required=",".join(sorted(e2e_needs.NAMES - {"TURKISH_LOCALE"})))
ROOT_SAYS = (r"'no-permission-to-create' .* needs what this run lacks: .*ROOT \(root and setpriv\): "
             r"run the tests as root")
LOCALE_SAYS = r"needs what this run lacks: .*TURKISH_LOCALE \(the tr_TR\.UTF-8 locale\): make the locale"

JUDGEMENTS = [
    Judgement("a host's need missing skips, naming it", PLAIN, "no-permission-to-create", "skipped", ROOT_SAYS),
    Judgement("the locale missing skips, naming it", PLAIN, "LC_ALL-tr_TR.UTF-8", "skipped", LOCALE_SAYS),
    Judgement("a need missing that the machine is provisioned for fails", PLAIN_PROVISIONED, "LC_ALL-tr_TR.UTF-8",
              "failed", r"this machine is provisioned for TURKISH_LOCALE \(MORVALEN_REQUIRED_NEEDS\), but this run "
              r"lacks what 'LC_ALL-tr_TR\.UTF-8' .* needs: .*TURKISH_LOCALE"),
    Judgement("a need missing still skips where the machine is provisioned for others", PLAIN_PROVISIONED,
              "no-permission-to-create", "skipped", ROOT_SAYS),
    Judgement("a plain build's need missing skips, naming it", PLAIN, "close-fails", "skipped",
              r"'close-fails' .* needs what this run lacks: FAULT_HELPER \(the fault helper\)"),
    Judgement("a plain build's need missing fails where the machine is provisioned for it", PLAIN_PROVISIONED,
              "close-fails", "failed", r"this machine is provisioned for FAULT_HELPER"),
    Judgement("a host's need missing skips under a declared build", LINUX_AMD64, "LC_ALL-tr_TR.UTF-8", "skipped",
              LOCALE_SAYS, needs=frozenset({Need.LOCALE_FROM_ENVIRONMENT})),
    Judgement("a declared build's need missing fails", LINUX_AMD64, "close-fails", "failed",
              r"this run lacks what 'close-fails' .* needs, which build linux-amd64 provides: FAULT_HELPER"),
    Judgement("a declared skip stays a skip, whatever the machine is provisioned for", LINUX_AMD64,
              "hidden-file-rewritten-in-place", "skipped",
              r"hidden-file-rewritten-in-place: the row needs a Windows program"),
]


@pytest.fixture(scope="module")
def table_outcomes(cfg):
    """Runs the table for each TableRun of the judgements, on their rows, all side by side; returns
    each run's outcomes: row id -> (outcome, reason), as pytest's JUnit report gives them."""
    never_run = os.path.join(cfg.base, "not-a-program")
    with open(never_run, "w") as f:
        f.write("not a program: a row that runs it fails\n")
    runs = list(dict.fromkeys(j.run for j in JUDGEMENTS))
    started = [start_table(run, sorted({j.row for j in JUDGEMENTS if j.run == run}), never_run,
                           os.path.join(cfg.base, f"table-{index}.xml")) for index, run in enumerate(runs)]
    try:
        return dict(zip(runs, map(table_outcome, started)))
    finally:
        for proc, report in started:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if os.path.exists(report):
                os.remove(report)


def start_table(run, row_ids, binary, report):
    env = dict(os.environ, MORVALEN_REQUIRED_NEEDS=run.required)
    proc = subprocess.Popen([sys.executable, "-B", "-m", "pytest", "-p", "no:cacheprovider", "-q",
                             f"--junitxml={report}", *[f"{TABLE}::test_row[{row_id}]" for row_id in row_ids],
                             "--build", run.build, "--binary", binary, *[f"--host-lacks={n}" for n in run.lacks]],
                            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return proc, report


def table_outcome(started, seconds=120):
    proc, report = started
    said = proc.communicate(timeout=seconds)[0].decode(errors="replace")
    try:
        cases = list(ElementTree.parse(report).getroot().iter("testcase"))
    except (OSError, ElementTree.ParseError):
        return {None: f"the table wrote no report (status {proc.returncode}): {said[-2000:]}"}
    outcomes = {}
    for case in cases:
        row_id = re.fullmatch(r"test_row\[(.*)\]", case.get("name"))[1]
        ended = [(kind, element.get("message")) for kind in ("skipped", "failure", "error")
                 for element in case.iter(kind)]
        kind, reason = ended[0] if ended else ("passed", "")
        outcomes[row_id] = {"failure": "failed"}.get(kind, kind), reason
    return outcomes


@pytest.mark.parametrize("judgement", [pytest.param(j, id=rows.row_id(j.judgement)) for j in JUDGEMENTS])
def test_table_judges(judgement, cfg, table_outcomes):
    undeclared = judgement.needs - cfg.build.provides
    if undeclared and cfg.build.declared:
        pytest.skip(f"{judgement.judgement}: build {cfg.build.name} does not provide "
                    f"{', '.join(map(str, undeclared))}")
    runner.require(f"the case {judgement.judgement!r}", judgement.needs, cfg)
    outcomes = table_outcomes[judgement.run]
    if None in outcomes:
        pytest.fail(outcomes[None], pytrace=False)
    outcome, reason = outcomes.get(judgement.row, ("not run", ""))
    if outcome != judgement.outcome or not re.search(judgement.says, reason or ""):
        pytest.fail(f"the table does not judge so that {judgement.judgement}: with --build {judgement.run.build}"
                    f"{''.join(' --host-lacks=' + n for n in judgement.run.lacks)} and MORVALEN_REQUIRED_NEEDS="
                    f"{judgement.run.required!r}, row {judgement.row} {outcome}: {reason!r}; expected it "
                    f"{judgement.outcome}, saying {judgement.says!r}", pytrace=False)


def test_unknown_required_need_stops_the_run(cfg):
    """A name in MORVALEN_REQUIRED_NEEDS that is no need's (a misspelt one would let the skips of the
    need it meant through) stops the run before any test, naming it."""
    env = dict(os.environ, MORVALEN_REQUIRED_NEEDS="ROOT,TURKISH-LOCALE")
    proc = subprocess.run([sys.executable, "-B", "-m", "pytest", "-p", "no:cacheprovider", "-q",
                           f"{TABLE}::test_row[LC_ALL-tr_TR.UTF-8]", "--build", "plain", "--binary", TABLE],
                          env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=120)
    said = proc.stdout.decode()
    assert proc.returncode == pytest.ExitCode.USAGE_ERROR, said
    assert "MORVALEN_REQUIRED_NEEDS names TURKISH-LOCALE, which are no needs" in said


def test_a_row_no_declared_build_runs_is_reported():
    """A row that every declared build skips tests nothing anywhere, and is reported so, though the
    build `plain`, which declares nothing, would run it on a host that has what it needs."""
    case = rows.Case("Windows only", [], file=FILE, requires=frozenset({Need.WINDOWS}))
    builds = {name: e2e_builds.Build(name, frozenset(), {case.id: "no Windows program"}) for name in ("one", "other")}
    builds["plain"] = e2e_builds.BUILDS["plain"]
    problems = e2e_builds.skip_problems(builds["one"], [case], builds)
    assert problems == [f"no build runs 'Windows-only' (Windows only): every declared build declares it skipped "
                        f"(one: no Windows program), so it tests nothing anywhere; provide what it needs in a "
                        f"build, or take the row out"]
