# SPDX-FileCopyrightText: morvalen authors
# SPDX-License-Identifier: MIT
"""scripts/lib/build_depends.py on small control files written for the test: the packages a
build installs, as a build daemon's resolver picks them, under build profiles and architecture
restrictions, with alternatives; a control file it cannot read is refused, naming the fault.

    /usr/bin/python3 -m pytest tests/build_depends_test.py
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULE = os.path.join(ROOT, "scripts", "lib", "build_depends.py")
sys.path.insert(0, os.path.dirname(MODULE))
import build_depends  # noqa: E402


def write(path, text):
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def control(build_depends_field, more=""):
    return (f"Source: example\n# a comment, as the project's fixture has\nBuild-Depends: {build_depends_field}\n"
            f"{more}\nPackage: example\nArchitecture: any\n")


@pytest.mark.parametrize("field, arch, profiles, expected", [
    # Versions are dpkg-checkbuilddeps' to check; an architecture qualifier names the same package.
    ("debhelper-compat (= 13), cmake (>= 3.25), python3:any, g++:native", "amd64", [],
     ["cmake", "debhelper-compat", "g++", "python3"]),
    # <!nocheck> is wanted unless the profile is active, <nocheck> only when it is.
    ("gtest, go <!nocheck>, fake-tests <nocheck>", "amd64", [], ["go", "gtest"]),
    ("gtest, go <!nocheck>, fake-tests <nocheck>", "amd64", ["nocheck"], ["fake-tests", "gtest"]),
    # Terms in one <...> must all hold; one of several <...> <...> is enough.
    ("plain <!nocheck !cross>, either <nocheck> <cross>", "amd64", ["cross"], ["either"]),
    ("plain <!nocheck !cross>, either <nocheck> <cross>", "amd64", [], ["plain"]),
    # [list] holds where one architecture matches, [!list] where none does, wildcards as dpkg has them.
    ("x86 [amd64 i386], not-x86 [!amd64 !i386], linux [linux-any], arm [any-arm64]", "amd64", [],
     ["linux", "x86"]),
    ("x86 [amd64 i386], not-x86 [!amd64 !i386], linux [linux-any], arm [any-arm64]", "arm64", [],
     ["arm", "linux", "not-x86"]),
    # The first alternative that holds for the build, as sbuild takes it.
    ("first | second, only-arm [arm64] | fallback, fake <nocheck> | real", "amd64", [],
     ["fallback", "first", "real"]),
    # Empty entries (a comma at the end) ask for nothing.
    ("one,\n two,\n", "amd64", [], ["one", "two"]),
])
def test_packages(field, arch, profiles, expected):
    if "-any" in field:
        assert shutil.which("dpkg-architecture"), "dpkg-architecture is missing: install dpkg-dev (scripts/provision)"
    assert build_depends.packages(control(field), arch, profiles) == expected


def test_all_three_fields():
    text = control("any-arch", "Build-Depends-Arch: amd64-only [amd64]\nBuild-Depends-Indep: tests <!nocheck>")
    assert build_depends.packages(text, "amd64") == ["amd64-only", "any-arch", "tests"]
    assert build_depends.packages(text, "arm64", ["nocheck"]) == ["any-arch"]


@pytest.mark.parametrize("text, fault", [
    ("Package: example\nArchitecture: any\n", "no source paragraph"),
    (control("good, bad [amd64"), "cannot read the relation 'bad [amd64'"),
    (control("good, Bad_Name"), "cannot read the relation 'Bad_Name'"),
])
def test_unreadable(text, fault):
    with pytest.raises(build_depends.ControlError, match=re.escape(fault)):
        build_depends.packages(text, "amd64")


def test_command():
    with tempfile.TemporaryDirectory() as directory:
        check_command(os.path.join(directory, "control"))


def check_command(path):
    write(path, control("second, first <!nocheck>"))
    result = subprocess.run(["/usr/bin/python3", "-B", MODULE, "--arch", "amd64", path],
                            stdout=subprocess.PIPE, text=True, check=True)
    assert result.stdout == "first\nsecond\n"
    result = subprocess.run(["/usr/bin/python3", "-B", MODULE, "--arch", "amd64", "--profiles", "nocheck", path],
                            stdout=subprocess.PIPE, text=True, check=True)
    assert result.stdout == "second\n"
    write(path, "Package: example\n")
    result = subprocess.run(["/usr/bin/python3", "-B", MODULE, "--arch", "amd64", path],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert (result.returncode, result.stdout) == (1, "")
    assert f"{path}: no source paragraph" in result.stderr
