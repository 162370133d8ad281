#!/usr/bin/env python3
"""Checks the Windows .zip as a user gets it.

    windows_zip_test.py --zip PATH --version V --licence LICENSE [--notices FILE] [--runner CMD]

The archive must unpack to exactly bin/morvalen.exe, LICENSE.txt (the project's LICENSE),
THIRD-PARTY-NOTICES.txt when --notices names the build's (the same bytes, with CRLF) and
README.txt (which shows the //go:generate line and describes the options in prose, with no line
laid out like one of the usage listing's); the program in it must keep its version
information and manifest (the packaging strips it), and, started through the runner (Wine), write
the same morvalen.go for -package=queue -types=int as the end-to-end model says.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import e2e_model  # noqa: E402  (the model of morvalen.go)
import windows_resources_test  # noqa: E402

EXPECTED_FILES = {"bin/morvalen.exe", "LICENSE.txt", "README.txt"}
# Beside them, in a build that writes the third-party notices (the one scripts/release packages).
NOTICES = "THIRD-PARTY-NOTICES.txt"

# A line as -h lays out an option ("  -package string"), which a reader takes for the program's
# own listing, whatever description follows it there: -h prints none.
USAGE_LINE = re.compile(rb"^[ \t]+--?[A-Za-z][A-Za-z0-9_-]*[ \t]+string\b.*", re.MULTILINE)


def check_contents(archive, licence, notices):
    problems = []
    files = {i.filename for i in archive.infolist() if not i.is_dir()}
    expected = EXPECTED_FILES | ({NOTICES} if notices else set())
    if files != expected:
        problems.append(f"files {sorted(files)}, expected {sorted(expected)}")
    names = set(archive.namelist())
    if "LICENSE.txt" in names:
        with open(licence, "rb") as f:
            if archive.read("LICENSE.txt") != f.read():
                problems.append(f"LICENSE.txt differs from {licence}")
    if notices and NOTICES in names:
        # The notices written from this build's own link map, as Windows' editors read them.
        text = archive.read(NOTICES)
        with open(notices, "rb") as f:
            if text != f.read():
                problems.append(f"{NOTICES} differs from {notices}")
        if text.count(b"\n") != text.count(b"\r\n") or not text.endswith(b"\r\n"):
            problems.append(f"{NOTICES} has a line that does not end with CRLF")
    if "README.txt" in names:
        readme = archive.read("README.txt")
        if b"//go:generate morvalen " not in readme:
            problems.append("README.txt shows no //go:generate line")
        for line in USAGE_LINE.finditer(readme):
            problems.append(f"README.txt lays out a line like the usage listing's:"
                            f" {line.group().decode()!r}")
    return problems


def check_run(exe, runner):
    """Runs the unpacked program in an empty directory; its output must be the model's."""
    problems = []
    with tempfile.TemporaryDirectory() as d:
        proc = subprocess.run(runner + [exe, "-package=queue", "-types=int"], cwd=d, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if proc.returncode != 0 or proc.stdout or proc.stderr:
            problems.append(f"exit status {proc.returncode}, stdout {proc.stdout[:200]!r},"
                            f" stderr {proc.stderr[:200]!r}; expected 0 and nothing")
        path = os.path.join(d, e2e_model.OUTPUT)
        if not os.path.exists(path):
            return problems + [f"no {e2e_model.OUTPUT} written"]
        with open(path, "rb") as f:
            got = f.read()
        want = e2e_model.model(package="queue", types="int")
        # The documented size of this output, so that the model is held to it as well.
        assert (len(want), want.count(b"\n")) == (376, 24), (len(want), want.count(b"\n"))
        if got != want:
            problems.append(f"{e2e_model.OUTPUT}: {e2e_model.describe_difference(got, want)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--zip", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--licence", required=True)
    parser.add_argument("--notices", help=f"the build's {NOTICES}, which the archive must then hold")
    parser.add_argument("--runner", default="", help="command prefix, e.g. wine")
    args = parser.parse_args()
    with zipfile.ZipFile(args.zip) as archive, tempfile.TemporaryDirectory() as d:
        problems = check_contents(archive, args.licence, args.notices)
        if "bin/morvalen.exe" in archive.namelist():
            archive.extractall(d)
            exe = os.path.join(d, "bin", "morvalen.exe")
            problems += windows_resources_test.check_exe(exe, args.version)
            problems += check_run(exe, shlex.split(args.runner))
    for p in problems:
        print(f"FAIL {args.zip}: {p}")
    if not problems:
        print(f"{args.zip}: {sorted(archive.namelist())}; the program runs and writes the expected file")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
