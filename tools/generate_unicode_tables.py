#!/usr/bin/python3
"""Generates morvalen/unicode_data.h from the Unicode Character Database.

Reads UnicodeData.txt (simple title-case mappings, field 14) and PropList.txt
(White_Space) and writes them as compact, sorted range tables: data only, in
the records of morvalen/unicode_data_types.h. The lookups that read them are
written by hand in morvalen/unicode.cpp.

    tools/generate_unicode_tables.py --output morvalen/unicode_data.h
        writes the tables (without --output they go to standard output);
    tools/generate_unicode_tables.py --check morvalen/unicode_data.h
        exits non-zero unless the file matches freshly generated tables byte
        for byte; with --output as well, the fresh tables are also written
        there so the two can be compared by hand.

The data comes from Debian's unicode-data package (/usr/share/unicode); --ucd
points elsewhere. The tables are made from the version named in
UNICODE_VERSION only, which the data's own header names (PropList.txt's first
line). --check compares only data of that version: with another version, or
none, it skips, saying which it found and which it needs, and exits 77 (the
test's need is UNICODE_DATA); it fails instead when the comma-separated list
in MORVALEN_REQUIRED_NEEDS holds UNICODE_DATA.
"""

import argparse
import difflib
import os
import re
import sys

# The one place the expected Unicode version is named: the tables carry it (kVersion), and the
# unit tests read it there.
UNICODE_VERSION = "15.0.0"
# The need a check of the tables has of the data, and its exit status when it skips.
NEED = "UNICODE_DATA"
SKIPPED = 77

DEFAULT_UCD_DIR = "/usr/share/unicode"
# The UCD files read, and the copyright and licence of the tables made from them: the project's
# (the holder of LICENSE's copyright line) and Unicode's, whose years are those of the copyright
# and permission notice published with this Unicode version; the text of Unicode's data licence
# is in LICENSES/Unicode-DFS-2016.txt.
UCD_FILES = ("UnicodeData.txt", "PropList.txt")
COPYRIGHT_HOLDERS = ("2026 the morvalen authors", "1991-2022 Unicode, Inc.")
LICENCE_EXPRESSION = "MIT AND Unicode-DFS-2016"
REGENERATE_COMMAND = "python3 tools/generate_unicode_tables.py --output morvalen/unicode_data.h"
MAX_CODE_POINT = 0x10FFFF

_HEX = re.compile(r"[0-9A-F]{4,6}")
_PROP_LIST_HEADER = re.compile(r"# PropList-(?P<version>[0-9]+\.[0-9]+\.[0-9]+)\.txt")


class DataError(Exception):
    """The input files are not what this script expects."""


def _code_point(text, where):
    if not _HEX.fullmatch(text):
        raise DataError(f"{where}: bad code point {text!r}")
    value = int(text, 16)
    if value > MAX_CODE_POINT:
        raise DataError(f"{where}: code point {text} is out of range")
    return value


def data_version(ucd_dir):
    """The Unicode version of the data in UCD_DIR, from PropList.txt's header; None when there is
    no such file. DataError when its first line names no version."""
    path = os.path.join(ucd_dir, "PropList.txt")
    try:
        with open(path, encoding="utf-8") as data:
            header = data.readline().rstrip("\n")
    except FileNotFoundError:
        return None
    match = _PROP_LIST_HEADER.fullmatch(header)
    if not match:
        raise DataError(f"{path}: first line is {header!r}, which names no Unicode version")
    return match["version"]


def required_needs():
    """The needs the environment says this machine provides (MORVALEN_REQUIRED_NEEDS)."""
    return {need.strip() for need in os.environ.get("MORVALEN_REQUIRED_NEEDS", "").split(",")
            if need.strip()}


def _is_surrogate(code_point):
    return 0xD800 <= code_point <= 0xDFFF


def read_title_case(path):
    """Returns {code point: simple title-case mapping} for every code point whose
    mapping differs from itself."""
    mappings = {}
    previous = -1
    range_start = None  # (code point, name prefix) of a pending "<..., First>" line
    with open(path, encoding="utf-8") as data:
        for number, line in enumerate(data, 1):
            where = f"{path}:{number}"
            line = line.rstrip("\n")
            fields = line.split(";")
            if len(fields) != 15:
                raise DataError(f"{where}: expected 15 fields, found {len(fields)}")
            code_point = _code_point(fields[0], where)
            if code_point <= previous:
                raise DataError(f"{where}: code point {fields[0]} is out of order")
            previous = code_point
            name = fields[1]
            if not name:
                raise DataError(f"{where}: empty name")
            upper, title = fields[12], fields[14]

            if range_start is not None:
                first, prefix = range_start
                if name != f"<{prefix}, Last>":
                    raise DataError(f"{where}: expected the end of the range opened at {first:04X}")
                range_start = None
                if upper or fields[13] or title:
                    raise DataError(f"{where}: range {first:04X}..{code_point:04X} has case mappings")
                continue
            if name.endswith(", First>"):
                if not name.startswith("<"):
                    raise DataError(f"{where}: bad range name {name!r}")
                range_start = (code_point, name[1 : -len(", First>")])
                if upper or fields[13] or title:
                    raise DataError(f"{where}: range start has case mappings")
                continue
            if name.endswith(", Last>"):
                raise DataError(f"{where}: range end without a start")

            # An empty title-case field would mean "same as upper case"; this
            # file always spells it out, so an empty field means "itself".
            if upper and not title:
                raise DataError(f"{where}: upper-case mapping without a title-case mapping")
            if title:
                target = _code_point(title, where)
                if _is_surrogate(target):
                    raise DataError(f"{where}: title case maps to a surrogate")
                if target != code_point:
                    mappings[code_point] = target
    if range_start is not None:
        raise DataError(f"{path}: range opened at {range_start[0]:04X} is never closed")
    if previous < 0:
        raise DataError(f"{path}: no data")
    return mappings


def read_white_space(path):
    """Returns the sorted, merged White_Space ranges as (first, last) pairs."""
    line_pattern = re.compile(
        r"(?P<first>[0-9A-F]+)(?:\.\.(?P<last>[0-9A-F]+))?\s*;\s*(?P<property>\w+)\s*(?:#.*)?")
    expected_header = f"# PropList-{UNICODE_VERSION}.txt"
    ranges = []
    with open(path, encoding="utf-8") as data:
        header = data.readline().rstrip("\n")
        if header != expected_header:
            raise DataError(
                f"{path}: first line is {header!r}, expected {expected_header!r}; "
                f"these tables are for Unicode {UNICODE_VERSION} only")
        for number, line in enumerate(data, 2):
            where = f"{path}:{number}"
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            match = line_pattern.fullmatch(line)
            if not match:
                raise DataError(f"{where}: malformed line {line!r}")
            first = _code_point(match["first"], where)
            last = _code_point(match["last"], where) if match["last"] else first
            if last < first:
                raise DataError(f"{where}: range ends before it starts")
            if match["property"] == "White_Space":
                ranges.append((first, last))
    if not ranges:
        raise DataError(f"{path}: no White_Space entries")
    ranges.sort()
    merged = [list(ranges[0])]
    for first, last in ranges[1:]:
        if first <= merged[-1][1]:
            raise DataError(f"{path}: White_Space ranges overlap at {first:04X}")
        if first == merged[-1][1] + 1:
            merged[-1][1] = last
        else:
            merged.append([first, last])
    return [tuple(r) for r in merged]


def compress(mappings):
    """Packs the mappings into sorted, disjoint (first, last, delta, stride) runs.

    Stride 1: every code point in first..last maps to itself plus delta.
    Stride 2: first, first+2, ..., last do; the ones in between map to
    themselves. Runs are found greedily from the lowest code point up.
    """
    entries = []
    code_points = sorted(mappings)
    i = 0
    while i < len(code_points):
        first = code_points[i]
        delta = mappings[first] - first

        def same(cp):
            return cp in mappings and mappings[cp] - cp == delta

        last = first
        stride = 1
        if same(first + 1):
            while same(last + 1):
                last += 1
        elif same(first + 2):
            stride = 2
            # The code point skipped over must be unmapped, not merely mapped differently.
            while same(last + 2) and (last + 1) not in mappings:
                last += 2
        if stride == 2 and first == last:
            stride = 1
        entries.append((first, last, delta, stride))
        while i < len(code_points) and code_points[i] <= last:
            i += 1
    return entries


def expand(entries):
    """The inverse of compress(), used to check the tables before they are written."""
    mappings = {}
    previous_last = -1
    for first, last, delta, stride in entries:
        if first <= previous_last or last < first or stride not in (1, 2):
            raise AssertionError(f"bad entry {first:04X}..{last:04X}")
        if (last - first) % stride:
            raise AssertionError(f"entry {first:04X}..{last:04X} does not end on its stride")
        for code_point in range(first, last + 1, stride):
            mappings[code_point] = code_point + delta
        previous_last = last
    return mappings


def render(title_entries, white_space):
    out = []
    emit = out.append
    # The licence lines come first, in the form every source file of the program starts with.
    # REUSE-IgnoreStart
    for holder in COPYRIGHT_HOLDERS:
        emit(f"// SPDX-FileCopyrightText: {holder}")
    emit(f"// SPDX-License-Identifier: {LICENCE_EXPRESSION}")
    # REUSE-IgnoreEnd
    emit("//")
    emit("// GENERATED BY tools/generate_unicode_tables.py; DO NOT EDIT.")
    emit("// Regenerate from the project root with:")
    emit(f"//   {REGENERATE_COMMAND}")
    emit(f"// Data: Unicode {UNICODE_VERSION}, from Debian's unicode-data package ({DEFAULT_UCD_DIR}):")
    emit("// UnicodeData.txt field 14 (simple title case) and PropList.txt (White_Space).")
    emit(f"// The White_Space property as {len(white_space)} ranges and the simple title-case mappings"
         f" as {len(title_entries)} runs.")
    # Unicode's data licence asks for a clear notice that the data was modified.
    emit("//")
    emit("// Modified data: tools/generate_unicode_tables.py transformed the data of the Unicode")
    emit(f"// Character Database {UNICODE_VERSION} files {' and '.join(UCD_FILES)} into the C++"
         " tables below,")
    emit("// which are not copies of those files. Unicode's copyright and permission notice for the")
    emit("// data is in LICENSES/Unicode-DFS-2016.txt.")
    emit("#pragma once")
    emit("")
    emit('#include "morvalen/unicode_data_types.h"')
    emit("")
    emit("namespace morvalen::unicode::data {")
    emit("")
    emit(f'inline constexpr char kVersion[] = "{UNICODE_VERSION}";')
    emit("")
    emit("// clang-format off")
    emit("inline constexpr Range kWhiteSpace[] = {")
    for first, last in white_space:
        emit(f"    {{0x{first:04X}, 0x{last:04X}}},")
    emit("};")
    emit("")
    emit("inline constexpr TitleRun kTitleCase[] = {")
    for first, last, delta, stride in title_entries:
        emit(f"    {{0x{first:04X}, 0x{last:04X}, {delta}, {stride}}},")
    emit("};")
    emit("// clang-format on")
    emit("")
    emit("}  // namespace morvalen::unicode::data")
    return "\n".join(out) + "\n"


def check_assumptions(mappings, entries):
    """Checks that the runs reproduce the data exactly and fit the records they
    are written into."""
    if expand(entries) != mappings:
        raise AssertionError("the compressed title-case table does not reproduce the data")
    for first, last, delta, _ in entries:
        if not (0 <= first + delta and last + delta <= MAX_CODE_POINT):
            raise AssertionError(f"run {first:04X}..{last:04X} maps out of range")
        if not -(2**31) <= delta < 2**31:
            raise AssertionError(f"run {first:04X}..{last:04X} has a delta too large")


def generate(ucd_dir):
    unicode_data, prop_list = (os.path.join(ucd_dir, name) for name in UCD_FILES)
    mappings = read_title_case(unicode_data)
    white_space = read_white_space(prop_list)
    entries = compress(mappings)
    check_assumptions(mappings, entries)
    return render(entries, white_space)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", default=DEFAULT_UCD_DIR,
                        help=f"directory holding the UCD files (default {DEFAULT_UCD_DIR})")
    parser.add_argument("--output", help="write the tables here instead of to standard output")
    parser.add_argument("--check", metavar="FILE",
                        help="compare FILE with freshly generated tables; fail if they differ")
    args = parser.parse_args()

    if args.check:
        try:
            version = data_version(args.ucd)
        except (OSError, DataError) as error:
            print(f"generate_unicode_tables.py: {error}", file=sys.stderr)
            return 1
        if version != UNICODE_VERSION:
            found = (f"the Unicode data in {args.ucd} is version {version}" if version
                     else f"there is no Unicode data in {args.ucd} (no PropList.txt)")
            why = (f"{found}; {args.check} was made from Unicode {UNICODE_VERSION}, "
                   f"so it is compared with data of that version only (need {NEED}: Debian's "
                   f"unicode-data {UNICODE_VERSION}, or --ucd naming that version's files)")
            if NEED in required_needs():
                print(f"FAIL: {why}; MORVALEN_REQUIRED_NEEDS holds {NEED}", file=sys.stderr)
                return 1
            print(f"SKIPPED: {why}", file=sys.stderr)
            return SKIPPED

    try:
        text = generate(args.ucd)
    except (OSError, DataError) as error:
        print(f"generate_unicode_tables.py: {error}", file=sys.stderr)
        return 1

    if args.output:
        with open(args.output, "w", encoding="utf-8", newline="\n") as output:
            output.write(text)
    elif not args.check:
        sys.stdout.write(text)

    if args.check:
        try:
            with open(args.check, encoding="utf-8", newline="") as committed:
                current = committed.read()
        except OSError as error:
            print(f"generate_unicode_tables.py: {error}", file=sys.stderr)
            return 1
        if current != text:
            diff = difflib.unified_diff(current.splitlines(True), text.splitlines(True),
                                        args.check, "regenerated")
            sys.stderr.writelines(list(diff)[:60])
            print(f"\n{args.check} is out of date with the Unicode data in {args.ucd}.\n"
                  f"Regenerate it from the project root with:\n    {REGENERATE_COMMAND}",
                  file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
