# SPDX-FileCopyrightText: morvalen authors
# SPDX-License-Identifier: MIT
"""scripts/lib/works_record.py on small records written for the test: a record that its readers
cannot take is refused with the file and the fault named; the works a program holds leave out one
it only refers to; the shell's list of required sources names each once.

    /usr/bin/python3 -m pytest tests/works_record_test.py
"""

import copy
import json
import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULE = os.path.join(ROOT, "scripts", "lib", "works_record.py")
sys.path.insert(0, os.path.dirname(MODULE))
import works_record  # noqa: E402

GLIBC = {
    "kind": "linked", "name": "GNU C Library", "licence": "LGPL-2.1+", "spdx": "LGPL-2.1-or-later",
    "source_required": True, "copyright": ["1991-2022 Free Software Foundation, Inc."],
    "files": ["/usr/lib/x86_64-linux-gnu/crti.o", "/usr/lib/x86_64-linux-gnu/libc.so"],
    "packages": [{"name": "libc6-dev", "version": "2.36-9+deb12u14", "architecture": "amd64",
                  "files": ["/usr/lib/x86_64-linux-gnu/crti.o", "/usr/lib/x86_64-linux-gnu/libc.so"]}],
    "sources": [{"name": "glibc", "version": "2.36-9+deb12u14"}],
}
# A work the program only refers to: the linker read its shared library for the name to load.
REFERRED = dict(GLIBC, name="math library", source_required=True,
                files=["/lib/x86_64-linux-gnu/libm.so.6"],
                sources=[{"name": "glibc", "version": "2.36-9+deb12u14"}])
UNICODE = {
    "kind": "source", "name": "morvalen/unicode_data.h", "licence": "Unicode-DFS-2016",
    "spdx": "Unicode-DFS-2016", "source_required": False, "copyright": ["1991-2022 Unicode, Inc."],
    "files": ["morvalen/unicode_data.h"], "packages": [], "sources": [],
}
RECORD = {
    "program": "morvalen", "version": "0.1.0",
    "compiled": [{"path": "morvalen/main.cpp", "spdx": "MIT"},
                 {"path": "morvalen/unicode_data.h", "spdx": "MIT AND Unicode-DFS-2016"}],
    "works": [GLIBC, REFERRED, UNICODE],
}


def write(directory, record, name="works.json"):
    path = os.path.join(directory, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(record if isinstance(record, str) else json.dumps(record))
    return path


def changed(change):
    record = copy.deepcopy(RECORD)
    change(record)
    return record


@pytest.mark.parametrize("record, fault", [
    pytest.param("{", "Expecting", id="not-json"),
    pytest.param(changed(lambda r: r.pop("compiled")), "not a record of works: 'compiled' is missing",
                 id="no-compiled"),
    pytest.param(changed(lambda r: r["works"][2].pop("licence")),
                 "work 'morvalen/unicode_data.h' has no 'licence'", id="work-without-licence"),
    pytest.param(changed(lambda r: r["works"][2].update(kind="vendored")),
                 "work 'morvalen/unicode_data.h' is of unknown kind 'vendored'", id="unknown-kind"),
    pytest.param(changed(lambda r: r["works"][0].update(packages=[])),
                 "linked work 'GNU C Library' names no Debian package", id="linked-without-package"),
    pytest.param(changed(lambda r: r["works"][1].update(name="GNU C Library")),
                 "two works have one name", id="two-works-one-name"),
])
def test_a_record_its_readers_cannot_take_is_refused(tmp_path, record, fault):
    path = write(tmp_path, record)
    with pytest.raises(works_record.RecordError) as refused:
        works_record.load(path)
    assert str(refused.value).startswith(f"{path}: ")
    assert fault in str(refused.value)


def test_a_missing_record_is_refused_naming_it(tmp_path):
    path = os.path.join(tmp_path, "works.json")
    with pytest.raises(works_record.RecordError) as refused:
        works_record.load(path)
    assert str(refused.value).startswith(f"{path}: ")
    # The C library words the reason; what it is, is the error's kind.
    assert isinstance(refused.value.__cause__, FileNotFoundError), repr(refused.value.__cause__)


def test_the_works_held_leave_out_one_only_referred_to(tmp_path):
    record = works_record.load(write(tmp_path, RECORD))
    assert [work["name"] for work in record.held_works()] == ["GNU C Library", "morvalen/unicode_data.h"]
    assert record.licences_of("/usr/lib/x86_64-linux-gnu/crti.o") == ["LGPL-2.1+"]
    assert record.compiled_paths() == {"morvalen/main.cpp", "morvalen/unicode_data.h"}


def test_the_shell_lists_each_required_source_once(tmp_path):
    first = write(tmp_path, RECORD, "first.json")
    other = write(tmp_path, changed(lambda r: r["works"][0]["sources"].append(
        {"name": "gcc-12", "version": "12.2.0-14+deb12u1"})), "other.json")
    listed = subprocess.run([sys.executable, MODULE, "required-sources", first, other],
                            capture_output=True, text=True, check=True, timeout=60).stdout
    assert listed == "gcc-12 12.2.0-14+deb12u1\nglibc 2.36-9+deb12u14\n"


def test_the_shell_names_a_bad_record(tmp_path):
    path = write(tmp_path, "[]")
    result = subprocess.run([sys.executable, MODULE, "required-sources", path],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 1
    assert result.stderr.startswith(f"works_record.py: {path}: not a record of works")
