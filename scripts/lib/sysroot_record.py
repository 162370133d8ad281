#!/usr/bin/python3
"""A sysroot made by scripts/make/sysroot, read back: its record (record.json) and the package that
holds a file under its root/, such as one the linker took into a program."""

import json
import os
import sys

RECORD = "record.json"


def resolve_inside(root, relative, limit=64):
    """RELATIVE (a path inside ROOT) with its symbolic links resolved inside ROOT: an absolute link
    target is taken from ROOT, and ".." stops at ROOT, so the result never leaves it."""
    pending = [part for part in relative.split("/") if part not in ("", ".")]
    done = []
    links = 0
    while pending:
        part = pending.pop(0)
        if part == "..":
            if done:
                done.pop()
            continue
        candidate = os.path.join(root, *done, part)
        if os.path.islink(candidate):
            links += 1
            if links > limit:
                raise ValueError(f"{relative}: too many symbolic links inside {root}")
            target = os.readlink(candidate)
            if target.startswith("/"):
                done = []
            pending = [p for p in target.split("/") if p not in ("", ".")] + pending
        else:
            done.append(part)
    return "/".join(done)


class Sysroot:
    """The sysroot in DIRECTORY (which holds root/ and record.json)."""

    def __init__(self, directory):
        self.directory = os.path.realpath(directory)
        self.root = os.path.join(self.directory, "root")
        with open(os.path.join(self.directory, RECORD)) as f:
            self.record = json.load(f)
        self.packages = self.record["packages"]
        self._by_file = {}
        for package in self.packages:
            for path in package["files"]:
                self._by_file.setdefault(path, package)

    def inside(self, path):
        """PATH's place inside root/ (relative, without resolving links), or None when PATH is
        not under root/. PATH may be relative to the current directory and hold "..". """
        path = os.path.normpath(os.path.abspath(path))
        root = self.root
        if not path.startswith(root + os.sep):
            # The sysroot may have been named through a link; compare where it really is.
            real_parent = os.path.realpath(os.path.dirname(path))
            path = os.path.join(real_parent, os.path.basename(path))
            if not path.startswith(root + os.sep):
                return None
        return path[len(root) + 1:]

    def owner(self, path):
        """The record's entry of the package that holds PATH (a path under root/), found by the
        path with its links resolved inside root/, else by the path as given; None for none."""
        relative = self.inside(path)
        if relative is None:
            return None
        for candidate in (resolve_inside(self.root, relative), relative):
            if candidate in self._by_file:
                return self._by_file[candidate]
        return None

    def package(self, name):
        """The record's entry of the package NAME, or None."""
        return next((p for p in self.packages if p["package"] == name), None)


def main(argv):
    """The command: sysroot_record.py get DIRECTORY FIELD prints one field of the record
    (architecture, triplet, gcc_version, format)."""
    if len(argv) == 3 and argv[0] == "get":
        sysroot = Sysroot(argv[1])
        if argv[2] not in sysroot.record or isinstance(sysroot.record[argv[2]], (list, dict)):
            print(f"sysroot_record.py: {argv[1]}/{RECORD} has no field {argv[2]}", file=sys.stderr)
            return 1
        print(sysroot.record[argv[2]])
        return 0
    print("usage: sysroot_record.py get DIRECTORY FIELD", file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, ValueError) as error:
        print(f"sysroot_record.py: {error}", file=sys.stderr)
        sys.exit(1)
