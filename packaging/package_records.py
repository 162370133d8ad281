"""Which Debian package a file the linker took comes from, for packaging/write-notices.

One question, two places that answer it:
- DpkgRecords: the machine's own packages, as dpkg knows them (dpkg -S, dpkg-query) with their
  copyright files in /usr/share/doc;
- SysrootRecords: a sysroot that scripts/make/sysroot made, DIR/root/ (the packages unpacked, never
  installed) and DIR/record.json (each package's name, version, architecture, source, copyright
  file and files, relative to root/).
Both give, for a path of the link map, a LinkedFile: the path as the target system names it and
its package's Owner. A file that no package owns, or whose package has no copyright file, raises
NotOwned or NoCopyright, whose message names the file.
"""

import json
import os
import re
import subprocess
from dataclasses import dataclass


@dataclass(frozen=True)
class Owner:
    package: str
    version: str
    architecture: str
    source: str
    source_version: str
    # The package's own Built-Using field ("" when it has none or the record does not say).
    built_using: str
    # The copyright file as an installed system names it (/usr/share/doc/<package>/copyright),
    # and the file that holds its text, links resolved: packages that share it are one work.
    copyright_name: str
    copyright_file: str


@dataclass(frozen=True)
class LinkedFile:
    path: str
    owner: Owner


class NoNotice(Exception):
    """A linked file whose package or copyright file cannot be found; the message names it."""


class NotOwned(NoNotice):
    pass


class NoCopyright(NoNotice):
    pass


class DpkgRecords:
    """The machine's dpkg database: the linked files are the installed packages' own."""

    FIELDS = "${source:Package}\n${source:Version}\n${Version}\n${Architecture}\n${Built-Using}"

    @staticmethod
    def run(*command):
        try:
            return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True)
        except FileNotFoundError:
            raise NotOwned(f"{command[0]} is not installed: the linked files' packages are "
                           "looked up with dpkg") from None

    def lookup(self, path):
        # dpkg -S knows the path the package installed, which may be the link map's own or the
        # one its symbolic links lead to.
        for candidate in (path, os.path.realpath(path)):
            found = self.run("dpkg", "-S", candidate)
            # "package[:arch]: path", or "a, b: path" when several own it; diversions say more.
            match = re.match(r"([^:, ]+)(:[a-z0-9]+)?[:,]", found.stdout.rstrip())
            if found.returncode == 0 and match:
                package, qualified = match[1], match[1] + (match[2] or "")
                break
        else:
            raise NotOwned(f"{path}: no Debian package owns it (dpkg -S)")
        query = self.run("dpkg-query", "-W", "-f=" + self.FIELDS, qualified)
        fields = query.stdout.split("\n")
        if query.returncode != 0 or len(fields) < 4:
            raise NotOwned(f"{path}: dpkg-query knows no package {qualified}")
        copyright_name = f"/usr/share/doc/{package}/copyright"
        if not os.path.exists(copyright_name):
            raise NoCopyright(f"{path}: its package {package} has no {copyright_name}")
        return LinkedFile(path, Owner(
            package=package, version=fields[2], architecture=fields[3], source=fields[0],
            source_version=fields[1], built_using=fields[4] if len(fields) > 4 else "",
            copyright_name=copyright_name, copyright_file=os.path.realpath(copyright_name)))


class SysrootRecords:
    """A sysroot's record: the linked files are those of the packages unpacked in DIR/root/."""

    # As many symbolic links as Linux follows for one path before it gives up (ELOOP).
    MAX_LINKS = 40

    def __init__(self, directory):
        self.directory = os.path.normpath(os.path.abspath(directory))
        self.root = os.path.join(self.directory, "root")
        record_path = os.path.join(self.directory, "record.json")
        try:
            with open(record_path, encoding="utf-8") as record_file:
                record = json.load(record_file)
            packages = record["packages"]
        except (OSError, ValueError, KeyError, TypeError) as error:
            raise NotOwned(f"{record_path}: no sysroot's record ({error}): make the sysroot "
                           "with scripts/make/sysroot") from None
        self.owners = {}
        for entry in packages:
            for name in entry.get("files", []):
                self.owners.setdefault(name, entry)
        # The link map names the sysroot as the compiler was given it, or with its links resolved.
        self.prefixes = sorted({self.root + "/", os.path.realpath(self.root) + "/"})

    def inside(self, relative):
        """RELATIVE (a path inside root/) with every symbolic link resolved as if root/ were /:
        an absolute link starts again at root/, and ".." stops there, so no link leads out."""
        pending = list(reversed(relative.split("/")))
        resolved = []
        links = 0
        while pending:
            part = pending.pop()
            if part in ("", "."):
                continue
            if part == "..":
                if resolved:
                    resolved.pop()
                continue
            candidate = os.path.join(self.root, *resolved, part)
            if os.path.islink(candidate):
                links += 1
                if links > self.MAX_LINKS:
                    raise NotOwned(f"{os.path.join(self.root, relative)}: too many symbolic "
                                   "links in the sysroot, or a loop of them")
                target = os.readlink(candidate)
                if target.startswith("/"):
                    resolved = []
                pending.extend(reversed(target.split("/")))
            else:
                resolved.append(part)
        return "/".join(resolved)

    def lookup(self, path):
        relative = next((path[len(prefix):] for prefix in self.prefixes if path.startswith(prefix)),
                        None)
        if relative is None:
            raise NotOwned(f"{path}: it is not in the sysroot {self.root}, so no package of its "
                           "record owns it")
        entry = self.owners.get(relative) or self.owners.get(self.inside(relative))
        if entry is None:
            raise NotOwned(f"{path}: no package in {self.directory}/record.json owns it")
        package = entry["package"]
        named = entry.get("copyright") or ""
        text = self.inside(named) if named else ""
        if not text or not os.path.isfile(os.path.join(self.root, text)):
            raise NoCopyright(f"{path}: its package {package} has no copyright file in the "
                              f"sysroot{' (' + named + ')' if named else ''}")
        # Named as an installed system names it when the package's own path leads to the text.
        own = f"usr/share/doc/{package}/copyright"
        copyright_name = "/" + (own if self.inside(own) == text else named)
        return LinkedFile("/" + relative, Owner(
            package=package, version=entry["version"], architecture=entry["architecture"],
            source=entry["source"], source_version=entry["source_version"], built_using="",
            copyright_name=copyright_name, copyright_file=os.path.join(self.root, text)))
