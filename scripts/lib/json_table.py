# SPDX-FileCopyrightText: 2026 the morvalen authors
# SPDX-License-Identifier: MIT
"""What the readers of the tree's JSON tables (targets.json, hosts.json) share: a table is a list
of entries under one key, each with a unique "name"; the shell reads one field of one entry at a
time, printed as a line per item."""

import json
import os
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def entries(table, key):
    """The entries of TABLE (a path) under KEY, in the table's order."""
    with open(table, encoding="utf-8") as source:
        return json.load(source)[key]


def named(table, key, name, kind):
    """The entry NAME of TABLE; KeyError names the known ones when there is none."""
    every = entries(table, key)
    for entry in every:
        if entry["name"] == name:
            return entry
    raise KeyError(f"no {kind} {name!r} in {table}: " + ", ".join(entry["name"] for entry in every))


def shown(value):
    """VALUE as the shell reads it: nothing for null or false, 1 for true, a list one item a line."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else ""
    if isinstance(value, list):
        return "\n".join(str(item) for item in value)
    return str(value)


def print_field(entry, field, program, kind):
    """The shell's `get NAME FIELD`: prints FIELD of ENTRY as shown() gives it; 1, with a message
    of PROGRAM's on standard error, when the entry has no such field."""
    if field not in entry:
        print(f"{program}: {kind} {entry['name']} has no field {field}", file=sys.stderr)
        return 1
    value = shown(entry[field])
    if value:
        print(value)
    return 0
