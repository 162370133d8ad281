#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the morvalen authors
# SPDX-License-Identifier: MIT
"""The release's targets (targets.json at the top of the tree), for Python and the shell.

As a module: ``targets()`` gives every entry, ``target(name)`` one, ``by(field, value)`` those
with that value. As a command, for the shell:
    scripts/lib/targets.py names [FIELD=VALUE...]   the names of the targets, one a line
    scripts/lib/targets.py get NAME FIELD           one field (a list: one item a line)
"""

import os
import sys

import json_table

TABLE = os.path.join(json_table.TOP, "targets.json")


def targets(table=TABLE):
    """Every target, in the table's order."""
    return json_table.entries(table, "targets")


def target(name, table=TABLE):
    """The target NAME; KeyError names the known ones when there is none."""
    return json_table.named(table, "targets", name, "target")


def by(field, value, table=TABLE):
    """The targets whose FIELD is VALUE (for a list field: holds VALUE)."""
    found = []
    for entry in targets(table):
        have = entry.get(field)
        if have == value or (isinstance(have, list) and value in have):
            found.append(entry)
    return found


def main(argv):
    if len(argv) >= 1 and argv[0] == "names":
        chosen = targets()
        for condition in argv[1:]:
            field, _, value = condition.partition("=")
            chosen = [entry for entry in chosen if entry in by(field, value)]
        for entry in chosen:
            print(entry["name"])
        return 0
    if len(argv) == 3 and argv[0] == "get":
        return json_table.print_field(target(argv[1]), argv[2], "targets.py", "target")
    print(__doc__.split("\n\n", 1)[1].rstrip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyError as error:
        print(f"targets.py: {error.args[0]}", file=sys.stderr)
        sys.exit(1)
