#!/usr/bin/python3
# SPDX-FileCopyrightText: morvalen authors
# SPDX-License-Identifier: MIT
"""The record of the works in a program, read back: works.json, which packaging/write-notices
writes beside the program's notices (BUILD/<preset>/notices/, and notices-static/ for a static
twin). The notices, the .deb's copyright file, the bills of materials and the release's Debian
sources all follow from it, so every reader takes it from here.

As a module: ``load(path)`` gives a ``Record`` or raises ``RecordError`` naming the file and
what is wrong. As a command, for the shell:
    scripts/lib/works_record.py required-sources WORKS_JSON...
        each source package (NAME VERSION, one a line, each once) that a work's licence asks to
        go with its program, as scripts/release fetches them.
"""

import json
import re
import sys
from dataclasses import dataclass

# A file the program only refers to (a shared object, or a linker script named like one: libc.so):
# the linker read it for the names of the libraries to load, and nothing of it is in the program.
SHARED_LIBRARY = re.compile(r"\.so(\.[0-9]+)*$")
KINDS = ("linked", "source")
WORK_FIELDS = ("kind", "name", "licence", "spdx", "source_required", "copyright", "files", "packages",
               "sources")


class RecordError(Exception):
    """The file is unreadable or not a record of works."""


def only_referred(path):
    """Whether PATH, a file the linker read, is one the program only refers to."""
    return bool(SHARED_LIBRARY.search(path))


@dataclass(frozen=True)
class Record:
    path: str
    program: str
    version: str
    # Each work as written: kind ("linked" or "source"), name, licence (Debian's name), spdx,
    # source_required, copyright, files, packages ([{name, version, architecture, files}]) and
    # sources ([{name, version}]).
    works: list
    # Each file compiled into the program: {path (in the source tree), spdx}.
    compiled: list

    def compiled_paths(self):
        return {entry["path"] for entry in self.compiled}

    def held_works(self):
        """The works the program holds something of: every work of the source tree, and each
        linked one of which the linker took more than shared libraries to refer to."""
        return [work for work in self.works
                if work["kind"] != "linked" or not all(map(only_referred, work["files"]))]

    def licences_of(self, *files):
        """The licences (Debian's names) of the works that FILES belong to."""
        return [work["licence"] for work in self.works if set(files) & set(work["files"])]

    def required_sources(self):
        """[(name, version)] of each source package a work's licence asks to go with the
        program (the GNU C Library's, under the LGPL), in the record's order."""
        return [(source["name"], source["version"]) for work in self.works
                if work["source_required"] for source in work["sources"]]


def load(path):
    """The record in PATH, checked for the fields its readers take."""
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError) as error:
        raise RecordError(f"{path}: {error}") from error
    try:
        works = data["works"]
        for work in works:
            for key in WORK_FIELDS:
                if key not in work:
                    raise RecordError(f"{path}: work {work.get('name', '?')!r} has no {key!r}")
            if work["kind"] not in KINDS:
                raise RecordError(f"{path}: work {work['name']!r} is of unknown kind {work['kind']!r}")
            if work["kind"] == "linked" and not (work["packages"] and work["sources"]):
                raise RecordError(f"{path}: linked work {work['name']!r} names no Debian package")
        record = Record(path, data["program"], data["version"], works, data["compiled"])
    except KeyError as error:
        raise RecordError(f"{path}: not a record of works: {error} is missing") from error
    except (TypeError, AttributeError) as error:
        raise RecordError(f"{path}: not a record of works: {error}") from error
    names = [work["name"] for work in works]
    if len(set(names)) != len(names):
        raise RecordError(f"{path}: two works have one name")
    return record


def main(argv):
    if len(argv) >= 2 and argv[0] == "required-sources":
        seen = []
        for path in argv[1:]:
            for source in load(path).required_sources():
                if source not in seen:
                    seen.append(source)
        for name, version in sorted(seen):
            print(name, version)
        return 0
    print(__doc__.split("As a command, for the shell:\n", 1)[1].rstrip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except RecordError as error:
        print(f"works_record.py: {error}", file=sys.stderr)
        sys.exit(1)
