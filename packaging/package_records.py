"""Which Debian package a file the linker took comes from, for packaging/write-notices: what such
a lookup gives, and the machine's own packages, as dpkg knows them (dpkg -S, dpkg-query) with
their copyright files in /usr/share/doc. A sysroot's packages are looked up in its record by
scripts/lib/sysroot_record.py (write-notices' SysrootRecords). Both give, for a path of the link
map, a LinkedFile: the path as the target system names it and its package's Owner. A file that no
package owns, or whose package has no copyright file, raises NotOwned or NoCopyright, whose
message names the file.
"""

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
