#!/usr/bin/python3
"""A sysroot made by scripts/make/sysroot, read back: the one reader of its record (record.json),
for every tool that needs a fact of it, and the package that holds a file under its root/, such as
one the linker took into a program.

As a module: Sysroot(directory), with the record's facts (architecture, triplet, gcc_version,
format, packages, libc6_symbols), owner(path) and linked(path) for the package of a file, inside(path);
resolve_inside(root, relative); RECORD and FORMAT, which scripts/make/sysroot writes by. As a
command:
    sysroot_record.py get DIRECTORY FIELD   a fact of the record (architecture, triplet,
                                            gcc_version, format, libc6_symbols), for the shell
    sysroot_record.py cmake DIRECTORY       the facts a build reads, as CMake set() commands
                                            (cmake/debian-sysroot.cmake runs them), or exit
                                            status 1 naming why the sysroot cannot be built with
"""

import json
import os
import sys

RECORD = "record.json"
# What a sysroot holds, counted: 2 added control/ (libc6's symbols file, from which the .deb's
# Depends is written) and the record's "control"; 3 made root/'s absolute links relative
# (scripts/make/sysroot's seal) and added the record's "relative_links". A build takes a sysroot of
# this format alone, so that one made by an older scripts/make/sysroot is never built with.
FORMAT = 3
# As many symbolic links as Linux follows for one path before it gives up (ELOOP).
MAX_LINKS = 40


class RecordError(Exception):
    """No sysroot's record, or one that lacks what is asked; the message names it."""


class NotListed(RecordError):
    """A file that no package of the record lists; the message names it."""


class NoCopyright(RecordError):
    """A package without its copyright file in root/; the message names the file asked about."""


def resolve_inside(root, relative, limit=MAX_LINKS):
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
        path = os.path.join(self.directory, RECORD)
        try:
            with open(path, encoding="utf-8") as f:
                self.record = json.load(f)
            self.packages = self.record["packages"]
        except (OSError, ValueError, KeyError, TypeError) as error:
            raise RecordError(f"{path}: no sysroot's record ({error}): scripts/make/sysroot "
                              "makes a sysroot and writes its record last") from None
        self._by_file = {}
        for package in self.packages:
            for file in package["files"]:
                self._by_file.setdefault(file, package)
        # The link map names root/ as the compiler was given it, or with its links resolved.
        named = os.path.join(os.path.normpath(os.path.abspath(directory)), "root")
        self._prefixes = sorted({self.root + "/", named + "/"})

    def _field(self, name):
        if name not in self.record:
            raise RecordError(f"{self.directory}/{RECORD} has no {name}")
        return self.record[name]

    @property
    def architecture(self):
        """The Debian architecture the sysroot is for."""
        return self._field("architecture")

    @property
    def triplet(self):
        return self._field("triplet")

    @property
    def gcc_version(self):
        """GCC's major version, whose runtime and headers the sysroot holds."""
        return self._field("gcc_version")

    @property
    def format(self):
        return self.record.get("format", 1)

    @property
    def libc6_symbols(self):
        """The path of libc6's symbols file (deb-symbols(5)), kept beside root/."""
        entry = self.package("libc6")
        symbols = ((entry or {}).get("control") or {}).get("symbols")
        if not symbols:
            raise RecordError(f"{self.directory}/{RECORD} names no symbols file of libc6: the "
                              "sysroot was made by an older scripts/make/sysroot")
        path = os.path.join(self.directory, symbols)
        if not os.path.isfile(path):
            raise RecordError(f"{path}, libc6's symbols file that the record names, is missing")
        return path

    def package(self, name):
        """The record's entry of the package NAME, or None."""
        return next((p for p in self.packages if p["package"] == name), None)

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

    def linked(self, path):
        """For PATH, a file the linker took from root/ as its link map names it: (the path as the
        target system names it, the record's entry of its package, the package's copyright file
        as an installed system names it, the file in root/ that holds its text). The package is
        the one that lists PATH itself (a link is its package's, whatever it leads to), else the
        one that lists the file its links lead to inside root/. Raises NotListed or NoCopyright,
        naming PATH."""
        relative = next((path[len(p):] for p in self._prefixes if path.startswith(p)), None)
        if relative is None:
            raise NotListed(f"{path}: it is not in the sysroot {self.root}, so no package of its "
                            "record owns it")
        try:
            entry = self._by_file.get(relative) or self._by_file.get(resolve_inside(self.root, relative))
        except ValueError:
            raise NotListed(f"{path}: too many symbolic links in the sysroot, or a loop of them") from None
        if entry is None:
            raise NotListed(f"{path}: no package in {self.directory}/{RECORD} owns it")
        named = entry.get("copyright") or ""
        try:
            text = resolve_inside(self.root, named) if named else ""
            own = f"usr/share/doc/{entry['package']}/copyright"
            own_is_text = resolve_inside(self.root, own) == text
        except ValueError:
            text = ""
        if not text or not os.path.isfile(os.path.join(self.root, text)):
            raise NoCopyright(f"{path}: its package {entry['package']} has no copyright file in the "
                              f"sysroot{' (' + named + ')' if named else ''}")
        # Named as an installed system names it when the package's own path leads to the text.
        return ("/" + relative, entry, "/" + (own if own_is_text else named),
                os.path.join(self.root, text))


def cmake_facts(directory):
    """The CMake set() commands of what cmake/debian-sysroot.cmake reads of the sysroot."""
    sysroot = Sysroot(directory)
    if sysroot.format != FORMAT:
        raise RecordError(f"{directory} is a sysroot of format {sysroot.format}, not {FORMAT}: it was "
                          f"made by another scripts/make/sysroot; make it with scripts/make/sysroot "
                          f"{sysroot.architecture}")
    facts = {"MORVALEN_SYSROOT_RECORD_ARCH": sysroot.architecture,
             "MORVALEN_SYSROOT_TRIPLET": sysroot.triplet,
             "MORVALEN_SYSROOT_GCC": sysroot.gcc_version,
             "MORVALEN_SYSROOT_LIBC6_SYMBOLS": sysroot.libc6_symbols}
    lines = []
    for name, value in facts.items():
        if "]=]" in str(value):
            raise RecordError(f"{directory}: {name} holds ]=], which CMake's quoting cannot take")
        lines.append(f"set({name} [=[{value}]=])")
    return "\n".join(lines) + "\n"


GET_FIELDS = ("architecture", "triplet", "gcc_version", "format", "libc6_symbols")


def main(argv):
    if len(argv) == 3 and argv[0] == "get" and argv[2] in GET_FIELDS:
        print(getattr(Sysroot(argv[1]), argv[2]))
        return 0
    if len(argv) == 2 and argv[0] == "cmake":
        sys.stdout.write(cmake_facts(argv[1]))
        return 0
    print(f"usage: sysroot_record.py get DIRECTORY {{{','.join(GET_FIELDS)}}}\n"
          "       sysroot_record.py cmake DIRECTORY", file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except RecordError as error:
        print(f"sysroot_record.py: {error}", file=sys.stderr)
        sys.exit(1)
