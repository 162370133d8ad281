#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the morvalen authors
# SPDX-License-Identifier: MIT
"""apt's sources, read as apt reads them, for the deb-src entries the release needs
(scripts/make/debian-source downloads Debian's source packages with apt-get source).

apt reads /etc/apt/sources.list and /etc/apt/sources.list.d/*.list, one entry a line
(`deb [OPTIONS] URI SUITE COMPONENT...`), and sources.list.d/*.sources, deb822 stanzas
(Types, URIs, Suites, Components, and options such as Signed-By; Enabled: no turns one off);
a system installed today has only debian.sources. An entry of Debian's archive is a deb entry
whose URI names debian and whose components hold main (a third party's repository for Debian
has its own components).

As a module: ``entries(root)`` gives every enabled entry, ``missing_deb_src(entries)`` the deb
entries of Debian's archive that no deb-src entry covers, and ``add_deb_src(root)`` writes what
they lack. As a command, run by scripts/provision:
    scripts/lib/apt_sources.py add-deb-src [ROOT]
        for each URI, suite and component of Debian's archive with a deb entry and no deb-src
        one, adds a deb-src entry in the same form and with the same options, to
        sources.list.d/debian-src.list (one-line entries) or debian-src.sources (deb822), under
        ROOT (default /); prints each file it wrote. Nothing missing: writes and prints nothing.
"""

import glob
import os
import sys
from dataclasses import dataclass, field

SOURCES_D = os.path.join("etc", "apt", "sources.list.d")
ONE_LINE_FILE = "debian-src.list"
DEB822_FILE = "debian-src.sources"
HEADER = ("# deb-src entries beside Debian's archive's deb entries, added by morvalen's scripts/provision:\n"
          "# the release carries Debian's source packages (scripts/make/debian-source).\n")


@dataclass
class Entry:
    """One entry: a line of a .list file, or a stanza of a .sources file."""
    path: str
    types: list
    uris: list
    suites: list
    components: list
    options: str = ""                            # a line's [OPTIONS], as written
    fields: list = field(default_factory=list)   # a stanza's (name, text) fields, as written

    @property
    def deb822(self):
        return self.path.endswith(".sources")

    def covers(self):
        """The (type, URI, suite, component) it gives apt."""
        return {(kind, _uri(uri), suite, component) for kind in self.types for uri in self.uris
                for suite in self.suites for component in self.components}

    def of_debian_archive(self):
        return "deb" in self.types and any("debian" in uri for uri in self.uris) and "main" in self.components


def _uri(uri):
    return uri.rstrip("/")


def one_line_entries(path, text):
    """The entries of a .list file (comments, from #, and blank lines skipped)."""
    found = []
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if len(words) < 3 or words[0] not in ("deb", "deb-src"):
            continue
        kind, rest = words[0], words[1:]
        options = []
        if rest[0].startswith("["):
            while rest:
                options.append(rest.pop(0))
                if options[-1].endswith("]"):
                    break
        if len(rest) < 2:
            continue
        found.append(Entry(path, [kind], [rest[0]], [rest[1]], rest[2:], options=" ".join(options)))
    return found


def _stanzas(text):
    """A deb822 file's stanzas, each a list of (name, text) fields; comment lines dropped."""
    stanzas, current = [], []
    for line in text.splitlines():
        if not line.strip():
            if current:
                stanzas.append(current)
            current = []
        elif line.startswith("#"):
            continue
        elif line[0] in " \t" and current:
            name, value = current[-1]
            current[-1] = (name, value + "\n" + line)
        elif ":" in line:
            name, _, value = line.partition(":")
            current.append((name.strip(), value.strip()))
    if current:
        stanzas.append(current)
    return stanzas


def deb822_entries(path, text):
    """The enabled entries of a .sources file."""
    found = []
    for fields in _stanzas(text):
        values = {name.lower(): value for name, value in fields}
        if values.get("enabled", "yes").strip().lower() == "no":
            continue
        found.append(Entry(path, values.get("types", "").split(), values.get("uris", "").split(),
                           values.get("suites", "").split(), values.get("components", "").split(),
                           fields=fields))
    return found


def entries(root="/"):
    """Every enabled entry of apt's sources under ROOT, in the order apt reads the files."""
    etc = os.path.join(root, "etc", "apt")
    paths = [os.path.join(etc, "sources.list")]
    paths += sorted(glob.glob(os.path.join(root, SOURCES_D, "*.list")))
    paths += sorted(glob.glob(os.path.join(root, SOURCES_D, "*.sources")))
    found = []
    for path in paths:
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8") as source:
            text = source.read()
        found += deb822_entries(path, text) if path.endswith(".sources") else one_line_entries(path, text)
    return found


def missing_deb_src(every):
    """(entry, {(URI, suite): [component...]}) for each deb entry of Debian's archive with a URI,
    suite and component that no deb-src entry covers, each missing one named once."""
    covered = {cover[1:] for entry in every for cover in entry.covers() if cover[0] == "deb-src"}
    missing = []
    for entry in every:
        if not entry.of_debian_archive():
            continue
        lacking = {}
        for uri in entry.uris:
            for suite in entry.suites:
                components = [component for component in entry.components
                              if (_uri(uri), suite, component) not in covered]
                covered.update((_uri(uri), suite, component) for component in components)
                if components:
                    lacking[(uri, suite)] = components
        if lacking:
            missing.append((entry, lacking))
    return missing


def _deb822_stanza(entry, uris, suites, components):
    replaced = {"types": "deb-src", "uris": " ".join(uris), "suites": " ".join(suites),
                "components": " ".join(components)}
    lines = []
    for name, value in entry.fields:
        value = replaced.pop(name.lower(), value)
        lines.append(f"{name}: {value}")
    lines += [f"{name.capitalize()}: {value}" for name, value in replaced.items()]
    return "\n".join(lines) + "\n"


def deb_src_texts(missing):
    """What to add: {file name: text}, one-line entries and deb822 stanzas apart."""
    lines, stanzas = [], []
    for entry, lacking in missing:
        whole = all(lacking.get((uri, suite)) == entry.components for uri in entry.uris for suite in entry.suites)
        if entry.deb822 and whole:
            stanzas.append(_deb822_stanza(entry, entry.uris, entry.suites, entry.components))
            continue
        for (uri, suite), components in lacking.items():
            if entry.deb822:
                stanzas.append(_deb822_stanza(entry, [uri], [suite], components))
            else:
                lines.append(" ".join(filter(None, ["deb-src", entry.options, uri, suite, *components])) + "\n")
    texts = {}
    if lines:
        texts[ONE_LINE_FILE] = "".join(lines)
    if stanzas:
        texts[DEB822_FILE] = "\n".join(stanzas)
    return texts


def add_deb_src(root="/"):
    """Adds the deb-src entries Debian's archive lacks under ROOT; the paths written."""
    written = []
    for name, text in deb_src_texts(missing_deb_src(entries(root))).items():
        path = os.path.join(root, SOURCES_D, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        existing = ""
        if os.path.exists(path):
            with open(path, encoding="utf-8") as source:
                existing = source.read()
        with open(path, "a", encoding="utf-8") as sink:
            if not existing:
                sink.write(HEADER)
            # A stanza stands apart from the one before it by a blank line.
            if name == DEB822_FILE and existing.strip():
                sink.write("\n" if existing.endswith("\n") else "\n\n")
            elif existing and not existing.endswith("\n"):
                sink.write("\n")
            sink.write(text)
        written.append(path)
    return written


def main(argv):
    if argv[:1] == ["add-deb-src"] and len(argv) <= 2:
        for path in add_deb_src(argv[1] if len(argv) == 2 else "/"):
            print(path)
        return 0
    print(__doc__.split("As a command, run by scripts/provision:\n", 1)[1].rstrip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
