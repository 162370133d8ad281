"""tools/generate_unicode_tables.py --check on small data of its own: it compares the tables with
data of the Unicode version they were made from only; other data, or none, skips (exit 77) naming
what it found and the need UNICODE_DATA, or fails when MORVALEN_REQUIRED_NEEDS holds that need."""

import os
import pathlib
import subprocess
import sys
import tempfile

import pytest

from script_module import load_script

GENERATOR = pathlib.Path(__file__).resolve().parent.parent / "tools" / "generate_unicode_tables.py"
SKIPPED = 77

# Two code points of UnicodeData.txt (15 fields) and one White_Space line.
UNICODE_DATA = ("0041;LATIN CAPITAL LETTER A;Lu;0;L;;;;;N;;;;0061;\n"
                "0061;LATIN SMALL LETTER A;Ll;0;L;;;;;N;;;0041;;0041\n")
PROP_LIST = "0020          ; White_Space # Zs       SPACE\n"


# The version the generator makes its tables from, as it names it itself.
PINNED = load_script("generate_unicode_tables", str(GENERATOR)).UNICODE_VERSION


@pytest.fixture(name="scratch")
def fixture_scratch():
    with tempfile.TemporaryDirectory(prefix="morvalen-unicode-tables-test-") as directory:
        yield pathlib.Path(directory)


def ucd(directory, version):
    """A UCD directory whose PropList.txt names VERSION (None: no PropList.txt)."""
    directory.mkdir()
    (directory / "UnicodeData.txt").write_text(UNICODE_DATA, encoding="utf-8")
    if version is not None:
        (directory / "PropList.txt").write_text(f"# PropList-{version}.txt\n{PROP_LIST}", encoding="utf-8")
    return directory


def generator(*arguments, required=""):
    environment = dict(os.environ, MORVALEN_REQUIRED_NEEDS=required)
    return subprocess.run([sys.executable, "-B", str(GENERATOR), *arguments], env=environment,
                          capture_output=True, text=True, timeout=60, check=False)


def tables_of(data, scratch):
    """The tables the generator makes of DATA, as committed tables to check against."""
    tables = scratch / "unicode_data.h"
    made = generator("--ucd", str(data), "--output", str(tables))
    assert made.returncode == 0, made.stderr
    return tables


@pytest.mark.parametrize("version, required, status, said", [
    pytest.param("17.0.0", "", SKIPPED, ["SKIPPED:", "is version 17.0.0", f"from Unicode {PINNED}", "UNICODE_DATA"],
                 id="newer-data-skips"),
    pytest.param("14.0.0", "GO,UNICODE_DATA", 1,
                 ["FAIL:", "is version 14.0.0", "MORVALEN_REQUIRED_NEEDS holds UNICODE_DATA"],
                 id="older-data-required-fails"),
    pytest.param(None, "", SKIPPED, ["SKIPPED:", "no Unicode data", "UNICODE_DATA"], id="no-data-skips"),
    pytest.param(None, " UNICODE_DATA ", 1, ["FAIL:", "no Unicode data"], id="no-data-required-fails"),
    pytest.param("17.0.0", "UNICODE_DATA_EXTRA,GO", SKIPPED, ["SKIPPED:"], id="another-need-required-skips"),
])
def test_other_data_is_not_compared(scratch, version, required, status, said):
    committed = tables_of(ucd(scratch / "pinned", PINNED), scratch)
    # The other data differs from the committed tables: compared, it would fail.
    other = ucd(scratch / "other", version)
    if version is not None:
        with open(other / "PropList.txt", "a", encoding="utf-8") as prop_list:
            prop_list.write("00A0          ; White_Space # Zs       NO-BREAK SPACE\n")
    checked = generator("--ucd", str(other), "--check", str(committed), required=required)
    assert checked.returncode == status, checked.stderr
    for text in said:
        assert text in checked.stderr


@pytest.mark.parametrize("required", [pytest.param("", id="not-required"),
                                      pytest.param("UNICODE_DATA", id="required")])
def test_pinned_data_is_compared(scratch, required):
    data = ucd(scratch / "pinned", PINNED)
    committed = tables_of(data, scratch)
    same = generator("--ucd", str(data), "--check", str(committed), required=required)
    assert same.returncode == 0, same.stderr
    committed.write_text(committed.read_text(encoding="utf-8").replace("0x0020", "0x0021"), encoding="utf-8")
    changed = generator("--ucd", str(data), "--check", str(committed), required=required)
    assert changed.returncode == 1
    assert "is out of date with the Unicode data" in changed.stderr


def test_a_header_without_a_version_fails(scratch):
    committed = tables_of(ucd(scratch / "pinned", PINNED), scratch)
    broken = ucd(scratch / "broken", PINNED)
    (broken / "PropList.txt").write_text(f"# PropList.txt\n{PROP_LIST}", encoding="utf-8")
    checked = generator("--ucd", str(broken), "--check", str(committed))
    assert checked.returncode == 1
    assert "names no Unicode version" in checked.stderr
