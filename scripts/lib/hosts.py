#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the morvalen authors
# SPDX-License-Identifier: MIT
"""The systems a contributor may work on (hosts.json at the top of the tree), for Python and the
shell. A machine is the entry whose os_release fields its os-release file has (a null field: one
it lacks), read from $MORVALEN_OS_RELEASE when set (for tests), else /etc/os-release, else
/usr/lib/os-release.

As a module: ``hosts()`` gives every entry, ``host(name)`` one, ``matching(fields)`` the one an
os-release's fields match (or None), ``release_host()`` the one that makes the release, and
``lint_llvm_version()`` its LLVM's version, which CI lints with. As a command, for the shell:
    scripts/lib/hosts.py this                 this machine's entry's name; none: one line on
                                              stderr naming the hosts and the system, status 1
    scripts/lib/hosts.py get NAME FIELD       one field (a list: one item a line)
    scripts/lib/hosts.py release              the name of the entry that makes the release
    scripts/lib/hosts.py codename CODENAME    the name of the entry of that Debian codename
    scripts/lib/hosts.py lint-llvm-version    the LLVM version CI lints with
"""

import os
import shlex
import sys

import json_table

TABLE = os.path.join(json_table.TOP, "hosts.json")
OS_RELEASE_FILES = ("/etc/os-release", "/usr/lib/os-release")


def hosts(table=TABLE):
    """Every host, in the table's order."""
    return json_table.entries(table, "hosts")


def host(name, table=TABLE):
    """The host NAME; KeyError names the known ones when there is none."""
    return json_table.named(table, "hosts", name, "host")

def release_host(table=TABLE):
    """The one host that makes the release."""
    chosen = [entry for entry in hosts(table) if entry["release"]]
    if len(chosen) != 1:
        raise KeyError(f"{table} must mark exactly one host release, not {len(chosen)}")
    return chosen[0]


def lint_llvm_version(table=TABLE):
    """The version of clang-tidy (and clang-format) whose findings the lint settings are written
    for: the release host's LLVM, which CI runs on."""
    return release_host(table)["llvm_version"]


def read_os_release(path):
    """The fields of an os-release file (os-release(5): KEY=VALUE lines, the value quoted as the
    shell quotes it)."""
    fields = {}
    with open(path, encoding="utf-8") as source:
        for line in source:
            line = line.strip()
            if not line or line.startswith("#") or "=" not in line:
                continue
            key, _, value = line.partition("=")
            try:
                words = shlex.split(value)
            except ValueError:
                continue
            fields[key] = " ".join(words)
    return fields


def os_release_path():
    """The os-release file this machine is described by."""
    if os.environ.get("MORVALEN_OS_RELEASE"):
        return os.environ["MORVALEN_OS_RELEASE"]
    for path in OS_RELEASE_FILES:
        if os.path.exists(path):
            return path
    return OS_RELEASE_FILES[0]


def matching(fields, table=TABLE):
    """The host whose os_release fields FIELDS has (null: lacks), or None."""
    for entry in hosts(table):
        if all(fields.get(key) == value for key, value in entry["os_release"].items()):
            return entry
    return None


def described(fields):
    """The system an os-release's fields name, for a message."""
    return fields.get("PRETTY_NAME") or " ".join(
        filter(None, (fields.get("NAME") or fields.get("ID"), fields.get("VERSION_ID")))) or "this system"


def main(argv):
    if argv == ["this"]:
        path = os_release_path()
        try:
            fields = read_os_release(path)
        except OSError as error:
            fields = {"PRETTY_NAME": f"a system without a readable {path} ({error.strerror})"}
        entry = matching(fields)
        if entry is None:
            names = [each["description"] for each in hosts()]
            print(f"hosts.json lists {', '.join(names[:-1])} and {names[-1]}, not {described(fields)}",
                  file=sys.stderr)
            return 1
        print(entry["name"])
        return 0
    if argv == ["release"]:
        print(release_host()["name"])
        return 0
    if len(argv) == 2 and argv[0] == "codename":
        for entry in hosts():
            if entry["codename"] == argv[1]:
                print(entry["name"])
                return 0
        raise KeyError(f"no host of codename {argv[1]!r} in {TABLE}: "
                       + ", ".join(entry["codename"] for entry in hosts()))
    if argv == ["lint-llvm-version"]:
        print(lint_llvm_version())
        return 0
    if len(argv) == 3 and argv[0] == "get":
        return json_table.print_field(host(argv[1]), argv[2], "hosts.py", "host")
    print(__doc__.split("\n\n", 1)[1].split("command, for the shell:\n", 1)[1].rstrip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyError as error:
        print(f"hosts.py: {error.args[0]}", file=sys.stderr)
        sys.exit(1)
