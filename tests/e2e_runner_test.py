"""The end-to-end runner's own test: for each comparison e2e_test.py makes of a
row's run, a stand-in program that differs from what its row expects there and
nowhere else, and the runner must report that one difference, naming it.

A stand-in is a few lines of Python run by this Python in place of the
program, through the runner's own check_case: a comparison that the runner
dropped or weakened lets its stand-in through, and its case here fails. The
fault helper's cases run the stand-in under the real helper, where the build
has it. ctest runs this beside the table in every build's end_to_end.
"""

import dataclasses
import os
import re
import shutil
import sys
import tempfile
import textwrap

import pytest

import e2e_cases as rows
import e2e_test as runner
from e2e_model import OUTPUT
from e2e_needs import Need

# What the rows here expect of morvalen.go, unless they say otherwise.
FILE = b"package main\n\n// one\n"
# A file the fault helper's stand-ins write in two writes when the first is cut to 1,000 bytes.
FILE_OF_1500 = b"x" * 1499 + b"\n"


@dataclasses.dataclass
class Bite:
    comparison: str  # what the runner compares, as this test's id and failure name it
    does: str  # what the stand-in does wrong
    program: str  # the stand-in: Python, run in the row's directory
    row: rows.Case  # what the row expects
    says: str  # a regular expression the runner's one problem must match; None: no problem
    watch_seconds: float = None  # the runner's time limit on a run, when it must be shorter
    needs: frozenset = frozenset()  # of the build


def row(**kw):
    """A row that expects FILE, status 0 and nothing printed, unless kw says otherwise."""
    return rows.Case("stand-in", [], **{"file": FILE, **kw})


def unchanged_row():
    """A row whose directory, a planted morvalen.go in it, must stay exactly as it was."""
    return row(file=rows.DIRECTORY_UNCHANGED, setup=rows.plant_sentinel)


def fatal_row(operation="write", text="No space left on device", **kw):
    kw.setdefault("file", rows.DIRECTORY_UNCHANGED)
    return row(status=1, stderr=rows.Fatal(operation, text), **kw)


def writes(content):
    return f"open({OUTPUT!r}, 'wb').write({content!r})"


def reports(operation, text, hours=0):
    """Prints a fatal report stamped with the local time `hours` off, and exits with status 1."""
    return (f"stamp = time.strftime('%Y/%m/%d %H:%M:%S ', time.localtime(time.time() + {hours} * 3600))\n"
            f"sys.stderr.write(stamp + {f'{operation} {OUTPUT}: {text}'!r} + '\\n')\n"
            f"sys.exit(1)")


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


BITES = [
    Bite("nothing", "does what the row expects", writes(FILE), row(), None),
    Bite("exit status", "exits with status 3", writes(FILE) + "\nsys.exit(3)", row(), r"^exit status 3, expected 0"),
    Bite("standard output empty", "prints a line on standard output", writes(FILE) + "\nprint('x')", row(),
         r"^standard output not empty: b'x\\n'"),
    Bite("standard error exactly", "prints one line feed more", writes(FILE) + "\nsys.stderr.write('said\\n\\n')",
         row(stderr=b"said\n"), r"^stderr b'said\\n\\n', expected b'said\\n'"),
    Bite("the fatal report's fields", "reports an open where the row expects a write",
         reports("open", "No space left on device"), fatal_row(),
         r"^fatal report b'.* open morvalen\.go: No space left on device\\n', expected a timestamp then "
         r"b'write morvalen\.go: No space left on device'"),
    Bite("the fatal report's time window", "stamps its report an hour early",
         reports("write", "No space left on device", hours=-1), fatal_row(),
         r"^fatal report's timestamp .* is not the local time of the run"),
    Bite("morvalen.go's bytes", "writes one letter wrong", writes(FILE.replace(b"main", b"mair")), row(),
         r"^morvalen\.go: 21 bytes as expected; first difference at 11: b'r"),
    Bite("morvalen.go present", "writes no morvalen.go", "pass", row(), r"^morvalen\.go missing or not a file"),
    Bite("morvalen.go's size and line feeds", "writes the bytes of a row that documents one byte more",
         writes(FILE), row(size=(22, 3)), r"^morvalen\.go: \(21, 3\) \(bytes, line feeds\), expected \(22, 3\)"),
    Bite("no carriage return", "writes the carriage return its row expects", writes(b"package main\r\n"),
         row(file=b"package main\r\n"), r"^morvalen\.go contains a carriage return"),
    Bite("no unexpected files", "writes another file too", writes(FILE) + "\nopen('other', 'wb')", row(),
         r"^unexpected new files: \['other'\]"),
    # The directory, in every field the runner looks at. A file's size cannot change without its
    # bytes, nor a link's target without its inode, so those have no case of their own.
    Bite("the directory's entries", "makes a file", "open('other', 'wb')", unchanged_row(),
         r"^directory changed: other added$"),
    Bite("the directory's inodes", "replaces morvalen.go with a copy of the same bytes, mode and times",
         f"import shutil\nshutil.copy2({OUTPUT!r}, 'copy')\nos.replace('copy', {OUTPUT!r})", unchanged_row(),
         r"^directory changed: morvalen\.go's inode \d+ -> \d+$"),
    Bite("the directory's modes", "flips the owner's write permission of morvalen.go",
         f"os.chmod({OUTPUT!r}, os.stat({OUTPUT!r}).st_mode ^ 0o200)", unchanged_row(),
         r"^directory changed: morvalen\.go's mode '0o100\d+' -> '0o100\d+'$"),
    Bite("the directory's times", "sets the time of morvalen.go a second back",
         f"st = os.stat({OUTPUT!r})\nos.utime({OUTPUT!r}, ns=(st.st_atime_ns, st.st_mtime_ns - 10**9))",
         unchanged_row(), r"^directory changed: morvalen\.go's mtime \d+ -> \d+$"),
    Bite("the directory's bytes", "changes one letter of morvalen.go and sets its time back",
         f"st = os.stat({OUTPUT!r})\nopen({OUTPUT!r}, 'r+b').write(b'S')\n"
         f"os.utime({OUTPUT!r}, ns=(st.st_atime_ns, st.st_mtime_ns))", unchanged_row(),
         r"^directory changed: morvalen\.go's bytes b'sentinel: .*' -> b'Sentinel: .*'$"),
    Bite("the row's own check", "leaves what the row's check finds wrong", writes(FILE),
         row(check=lambda d: ["what the check found"]), r"^the row's check: what the check found$"),
    Bite("the time limit", "takes two seconds", writes(FILE) + "\ntime.sleep(2)", row(max_seconds=0.5),
         r"^took \d+\.\d\d s, limit 0\.5 s beyond a start-up"),
    # The watch on a runaway stops the run and fails the row at once.
    Bite("the watch on morvalen.go", "writes 4 MiB more of it", writes(FILE + b"x" * (4 << 20)), row(),
         r"wrote \d+ bytes of morvalen\.go, far past the \d+ the row allows .*: stopped$"),
    Bite("the watch on the streams", "writes 2 MiB on standard error",
         writes(FILE) + "\nsys.stderr.write('x' * (2 << 20))", row(),
         r"more than 1048576 bytes on standard error: stopped$"),
    Bite("the watch on the time", "runs for a minute", writes(FILE) + "\ntime.sleep(60)", row(),
         r"still running after 1 s: stopped$", watch_seconds=1),
    # The fault helper's count of the calls it altered.
    Bite("a fault from the nth on, on more than one call",
         "writes a file whose second write fits in the 1,000 bytes, so one write alone is cut short",
         write_loop(FILE_OF_1500),
         row(file=FILE_OF_1500, fault=rows.Fault("write", "short:1000", 1, and_later=True, of=FILE_OF_1500)),
         r"^the fault helper altered 1 of 2 write calls, but a fault from call 1 on \(short:1000\) must alter "
         r"more than one", needs=frozenset({Need.FAULT_HELPER})),
    Bite("a failed write, on one call", "makes its failed write again before it reports the failure",
         WRITE_AGAIN + "\n" + reports("write", "Input/output error"),
         fatal_row(text="Input/output error", file=b"", fault=rows.Fault("write", "EIO", 1, and_later=True, of=FILE)),
         r"^the fault helper altered 2 of 2 write calls, expected exactly one$", needs=frozenset({Need.FAULT_HELPER})),
]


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


@pytest.mark.parametrize("bite", [pytest.param(bite, id=rows.row_id(bite.comparison)) for bite in BITES])
def test_runner_reports(bite, cfg, monkeypatch):
    assert not bite.row.problems, f"the stand-in's row is miswritten: {bite.row.problems}"
    undeclared = bite.needs - cfg.build.provides
    if undeclared:
        pytest.skip(f"{bite.comparison}: build {cfg.build.name} does not provide {', '.join(map(str, undeclared))}")
    missing = bite.needs - cfg.provides
    if missing:
        pytest.fail("this run lacks " + "; ".join(f"{need}: {need.hint}" for need in missing), pytrace=False)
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
    if bite.says is None:
        if problems:
            pytest.fail(f"the runner finds fault with a stand-in that {bite.does}: {problems}", pytrace=False)
    elif len(problems) != 1 or not re.search(bite.says, problems[0]):
        pytest.fail(f"the runner does not report {bite.comparison} alone: for a stand-in that {bite.does} it "
                    f"reported {problems}, expected one problem matching {bite.says!r}", pytrace=False)
