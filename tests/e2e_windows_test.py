#!/usr/bin/env python3
"""End-to-end checks of the Windows build of morvalen, run under Wine.

    e2e_windows_test.py --binary morvalen.exe --runner "wine"

What only the Windows build can get wrong: line ends (no CR may appear in the
file or on standard error), text crossing the system's UTF-16 interfaces (the
command line, the working directory, error descriptions), and the system's
own error text in a fatal report. Every case runs in a fresh temporary
directory; expected file contents come from the small model below.
"""

import argparse
import dataclasses
import datetime
import os
import re
import shlex
import subprocess
import sys
import tempfile
import traceback
import typing

OUTPUT = "morvalen.go"
USAGE_LISTING = b'  -package string\n    \t (default "main")\n  -types string\n    \t\n'


def block(t: bytes, wrapper: bytes) -> bytes:
    w = wrapper + b"SmartChannel"
    return (
        b"\n\ntype " + w + b" struct {\n\tsmartChannel\n}\n"
        b"func (sc " + w + b") Send(msg " + t + b") error {\n"
        b"\treturn sc.smartChannel.Send(msg)\n}\n"
        b"func (sc " + w + b") Receive() (" + t + b", bool) {\n"
        b"\tif msg, ok := sc.smartChannel.Receive(); ok {\n"
        b"\t\tresult, ok := msg.(" + t + b")\n"
        b"\t\treturn result, ok\n"
        b"\t} else {\n"
        b"\t\tvar result " + t + b"\n"
        b"\t\treturn result, ok\n"
        b"\t}\n}\n"
    )


def model(package: str, types: typing.List[typing.Tuple[str, str]]) -> bytes:
    """The file for a package and (type name, its name under the word rule) pairs."""
    header = b"\n// Code generated DO NOT EDIT\n\npackage " + package.encode() + b"\n\n"
    return header + b"".join(block(t.encode(), w.encode()) for t, w in types) + b"\n\n"


# Names that leave the ASCII range, with what the word rule makes of them: a
# title-cased letter after a separator (ǆ to ǅ, é to É), letters without case,
# a letter from outside the Basic Multilingual Plane (a surrogate pair in
# UTF-16), and the ideographic space, which separates words.
NON_ASCII_TYPES = [
    ("élan", "Élan"),
    ("ǆx.ǆ", "ǅx.ǅ"),
    ("名前", "名前"),
    ("x_é", "X_é"),
    ("𝒜bc", "𝒜bc"),
    ("a\u3000b", "A\u3000B"),
    ("map[string]ünit", "Map[String]Ünit"),
]
NON_ASCII_PACKAGE = "paquet_é名𝒜"


def types_arg(types):
    return "-types=" + ",".join(t for t, _ in types)


# ---------------------------------------------------------------------------
# The table.


@dataclasses.dataclass(frozen=True)
class Usage:
    """An optional message line, then the usage listing naming the program."""

    message: bytes = b""


@dataclasses.dataclass(frozen=True)
class Fatal:
    """One line: local time, "<operation> morvalen.go: ", then the system's text."""

    operation: str


@dataclasses.dataclass
class Case:
    name: str
    args: list
    status: int = 0
    stderr: typing.Any = b""  # bytes exactly, Usage or Fatal
    file: typing.Optional[bytes] = None  # what morvalen.go must hold; None: must not be a file
    directory: str = ""  # run in this subdirectory (made first) of the case's directory
    output_is_directory: bool = False


CASES = [
    Case("plain run", ["-types=int,string"], file=model("main", [("int", "Int"), ("string", "String")])),
    Case("non-ASCII package and type names", ["-package=" + NON_ASCII_PACKAGE, types_arg(NON_ASCII_TYPES)],
         file=model(NON_ASCII_PACKAGE, NON_ASCII_TYPES)),
    Case("non-ASCII working directory", ["-types=int"], file=model("main", [("int", "Int")]),
         directory="répertoire ü 名前 𝒜"),
    Case("non-ASCII names in a non-ASCII working directory",
         ["-package=" + NON_ASCII_PACKAGE, types_arg(NON_ASCII_TYPES)],
         file=model(NON_ASCII_PACKAGE, NON_ASCII_TYPES), directory="é"),
    Case("help", ["-h"], status=2, stderr=Usage()),
    Case("non-ASCII unknown option", ["-ünbekannt=名"], status=2,
         stderr=Usage("flag provided but not defined: -ünbekannt\n".encode())),
    Case("non-ASCII bad flag syntax", ["---é"], status=2, stderr=Usage("bad flag syntax: ---é\n".encode())),
    Case("output is a directory", [], status=1, stderr=Fatal("open"), output_is_directory=True),
    Case("output is a directory, in a non-ASCII working directory", ["-types=é"], status=1,
         stderr=Fatal("open"), output_is_directory=True, directory="ü"),
]

# ---------------------------------------------------------------------------
# The runner.

# The system's text: one line, not empty, no carriage return anywhere.
FATAL = re.compile(rb"(\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) (\w+) morvalen\.go: ([^\r\n]+)\n")


def check_fatal(expected, got, started, finished):
    m = FATAL.fullmatch(got)
    if not m:
        return [f"stderr {got!r}, expected one line: timestamp, '{expected.operation} {OUTPUT}: ', a description"]
    problems = []
    if m.group(7).decode() != expected.operation:
        problems.append(f"operation {m.group(7)!r}, expected {expected.operation!r}")
    stamp = datetime.datetime(*map(int, m.groups()[:6]))
    slack = datetime.timedelta(seconds=2)
    if not started - slack <= stamp <= finished + slack:
        problems.append(f"timestamp {stamp} is not the local time of the run ({started:%H:%M:%S}..{finished:%H:%M:%S})")
    return problems


def program_name(runner, binary):
    """The name the program finds first on its command line: Wine passes the Windows path."""
    proc = subprocess.run(runner + ["winepath", "-w", binary], stdout=subprocess.PIPE, check=True)
    return proc.stdout.rstrip(b"\r\n")


def run_case(case, runner, binary, name, base):
    d = tempfile.mkdtemp(dir=base)
    cwd = os.path.join(d, case.directory) if case.directory else d
    os.makedirs(cwd, exist_ok=True)
    path = os.path.join(cwd, OUTPUT)
    if case.output_is_directory:
        os.mkdir(path)

    started = datetime.datetime.now()
    proc = subprocess.run(runner + [binary] + case.args, cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    finished = datetime.datetime.now()

    problems = []
    if proc.returncode != case.status:
        problems.append(f"exit status {proc.returncode}, expected {case.status}")
    if proc.stdout:
        problems.append(f"standard output not empty: {proc.stdout[:200]!r}")
    if b"\r" in proc.stderr:
        problems.append(f"carriage return on standard error: {proc.stderr[:300]!r}")
    if isinstance(case.stderr, Fatal):
        problems += check_fatal(case.stderr, proc.stderr, started, finished)
    else:
        want = case.stderr
        if isinstance(want, Usage):
            want = want.message + b"Usage of " + name + b":\n" + USAGE_LISTING
        if proc.stderr != want:
            problems.append(f"stderr {proc.stderr[:600]!r}, expected {want[:600]!r}")

    if case.file is not None:
        if not os.path.isfile(path):
            problems.append(f"{OUTPUT} missing or not a file")
        else:
            with open(path, "rb") as f:
                got = f.read()
            if b"\r" in got:
                problems.append(f"{OUTPUT} contains a carriage return")
            if got != case.file:
                i = next((i for i, (a, b) in enumerate(zip(got, case.file)) if a != b),
                         min(len(got), len(case.file)))
                problems.append(f"{OUTPUT}: {len(got)} bytes, expected {len(case.file)}; first difference at {i}: "
                                f"{got[i:i + 40]!r} vs {case.file[i:i + 40]!r}")
    elif case.output_is_directory:
        if not os.path.isdir(path) or os.listdir(path):
            problems.append(f"{OUTPUT} is no longer an empty directory")
    elif os.path.lexists(path):
        problems.append(f"{OUTPUT} was created")
    left = set(os.listdir(cwd)) - {OUTPUT}
    if left:
        problems.append(f"unexpected new files: {sorted(left)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runner", required=True, help="command prefix that runs Windows programs, e.g. wine")
    parser.add_argument("-k", dest="only", help="run only cases whose name contains this")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.path.isfile(binary):
        parser.error(f"no program at {binary}")
    runner = shlex.split(args.runner)
    name = program_name(runner, binary)

    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="morvalen-e2e-windows-") as base:
        for case in CASES:
            if args.only and args.only not in case.name:
                continue
            try:
                problems = run_case(case, runner, binary, name, base)
            except Exception:
                problems = ["the test itself raised:\n" + traceback.format_exc()]
            if problems:
                failed += 1
                print(f"FAIL {case.name} (args {case.args!r:.200})")
                for p in problems:
                    print(f"    {p}")
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
