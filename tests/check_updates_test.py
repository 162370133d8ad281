"""scripts/check/check-updates on small bills of materials, changelogs and packages made here: how it
reads the linked packages from package URLs, compares Debian versions, picks the CVE names of the
changelog entries between two versions, finds a package's changelog (through a documentation
directory that links to another package), and what it reports; and, with apt on small archives
made here (no list of the machine's is asked), which lists each architecture's versions come from.

    /usr/bin/python3 -m pytest tests/check_updates_test.py
"""

import gzip
import hashlib
import io
import json
import os
import re
import subprocess
import tempfile

import pytest
from script_module import load_script

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
check_updates = load_script("check_updates", os.path.join(ROOT, "scripts", "check", "check-updates"))

Linked = check_updates.Linked
Offer = check_updates.Offer

CHANGELOG = """\
glibc (2.36-9+deb12u15) bookworm-security; urgency=medium

  * Fix a double null terminator in wide scanf (CVE-2026-115819).
  * debian/patches/any/local-CVE-2026-136270-{test,fix}.patch: Fix a privilege
    escalation in AT_SECURE programs (CVE-2026-136270).

 -- Aurelien Jarno <aurel32@debian.org>  Sun, 06 Dec 2026 13:36:20 +0100

glibc (2.36-9+deb12u14) bookworm; urgency=medium

  * Fix an integer overflow in _int_memalign (CVE-2026-0861).
  * Fix a performance bottleneck with the Address Sanitizer.

 -- Aurelien Jarno <aurel32@debian.org>  Mon, 27 Apr 2026 22:14:33 +0200

glibc (2.36-9+deb12u13) bookworm; urgency=medium

  * Only a rebuild with newer headers.

 -- Aurelien Jarno <aurel32@debian.org>  Mon, 12 Jan 2026 22:14:33 +0200

glibc (2.36-9+deb12u9) bookworm; urgency=medium

  * Fix a buffer overflow in iconv (CVE-2025-0001).

 -- Aurelien Jarno <aurel32@debian.org>  Mon, 12 Jan 2025 22:14:33 +0200
"""


@pytest.mark.parametrize("linked, offered, expected", [
    # Numbers compared as numbers, not as text: deb12u9 is older than deb12u14.
    ("2.36-9+deb12u14", ["2.36-9+deb12u9", "2.36-9+deb12u14", "2.36-9+deb12u15"],
     ["2.36-9+deb12u15"]),
    # Newest first.
    ("2.36-9+deb12u9", ["2.36-9+deb12u14", "2.36-9+deb12u15", "2.36-9+deb12u10"],
     ["2.36-9+deb12u15", "2.36-9+deb12u14", "2.36-9+deb12u10"]),
    # An epoch outweighs everything after it.
    ("1:2.0-1", ["3.0-1"], []),
    ("1:2.0-1", ["1:2.0-2"], ["1:2.0-2"]),
    # A tilde sorts before everything, even the end.
    ("1.0-1", ["1.0-1~bpo12+1"], []),
    ("1.0~rc1-1", ["1.0-1"], ["1.0-1"]),
    # A binary-only rebuild is newer than its source's version.
    ("12.2.0-14+deb12u1", ["12.2.0-14+deb12u1+b1"], ["12.2.0-14+deb12u1+b1"]),
    ("2.36-9+deb12u14", [], []),
])
def test_newer_offers(linked, offered, expected):
    offers = [Offer(v, v, "bookworm") for v in offered]
    assert [o.version for o in check_updates.newer_offers(linked, offers)] == expected


@pytest.mark.parametrize("linked, newer, expected", [
    # Each CVE once, in order, a patch's file name included; the linked entry left out.
    ("2.36-9+deb12u14", "2.36-9+deb12u15",
     {"2.36-9+deb12u15": ["CVE-2026-115819", "CVE-2026-136270"]}),
    # Every entry after the linked one, one without a CVE too; none before it.
    ("2.36-9+deb12u12", "2.36-9+deb12u15",
     {"2.36-9+deb12u15": ["CVE-2026-115819", "CVE-2026-136270"],
      "2.36-9+deb12u14": ["CVE-2026-0861"], "2.36-9+deb12u13": []}),
    # Up to the newer version, not past it; compared as versions, not as positions.
    ("2.36-9+deb12u9", "2.36-9+deb12u14",
     {"2.36-9+deb12u14": ["CVE-2026-0861"], "2.36-9+deb12u13": []}),
])
def test_changelog_cves(linked, newer, expected):
    found = check_updates.changelog_cves(CHANGELOG, linked, newer)
    assert found == expected
    assert list(found) == list(expected)


@pytest.mark.parametrize("text, newer, message", [
    pytest.param(CHANGELOG, "2.36-9+deb12u16", "no entry for 2.36-9+deb12u16", id="no-entry"),
    pytest.param("glibc 2.36 is fine\n", "2.36-9+deb12u15", "does not parse", id="no-changelog"),
])
def test_changelog_cves_failures(text, newer, message):
    with pytest.raises(check_updates.Failure, match=re.escape(message)):
        check_updates.changelog_cves(text, "2.36-9+deb12u14", newer)


def bill(*components):
    return {"bomFormat": "CycloneDX", "components": list(components)}


# As scripts/make/write-sbom writes them now: the work carries its source package's purl and holds
# the binary packages; and as it is to write them: components named by source package, the
# binary packages carrying upstream= and distro=.
TODAY = bill({
    "name": "GNU C Library", "purl": "pkg:deb/debian/glibc@2.36-9%2Bdeb12u14?arch=source",
    "components": [
        {"name": "libc6-dev", "purl": "pkg:deb/debian/libc6-dev@2.36-9%2Bdeb12u14?arch=arm64"}]},
    {"name": "morvalen/unicode_data.h"})
NEW = bill(
    {"name": "glibc",
     "purl": "pkg:deb/debian/glibc@2.36-9%2Bdeb12u14?arch=source&distro=debian-12"},
    {"name": "libc6-dev", "purl": "pkg:deb/debian/libc6-dev@2.36-9%2Bdeb12u14"
                                  "?arch=amd64&distro=debian-12&upstream=glibc"},
    {"name": "libstdc++-12-dev", "purl": "pkg:deb/debian/libstdc%2B%2B-12-dev@12.2.0-14%2Bdeb12u1"
                                         "%2Bb1?arch=arm64&distro=debian-12&upstream=gcc-12"},
    {"name": "gcc-12", "purl": "pkg:deb/debian/gcc-12@12.2.0-14%2Bdeb12u1?arch=source"},
    {"name": "libgcc-12-dev", "purl": "pkg:generic/libgcc-12-dev@12"})
# A work of two source packages: the binaries' sources are asked of the package lists.
SEVERAL = bill({
    "name": "two", "components": [
        {"purl": "pkg:deb/debian/libfoo-dev@1.0-1?arch=amd64"},
        {"purl": "pkg:deb/debian/foo@1.0-1?arch=source"},
        {"purl": "pkg:deb/debian/bar@2:3.0-1?arch=source"}]})


@pytest.mark.parametrize("document, expected", [
    (TODAY, {Linked("glibc", "2.36-9+deb12u14", "libc6-dev", "arm64", "2.36-9+deb12u14")}),
    (NEW, {Linked("glibc", "2.36-9+deb12u14", "libc6-dev", "amd64", "2.36-9+deb12u14"),
           Linked("gcc-12", "12.2.0-14+deb12u1", "libstdc++-12-dev", "arm64",
                  "12.2.0-14+deb12u1+b1")}),
    (SEVERAL, {Linked("foo-from-lists", "1.0-1", "libfoo-dev", "amd64", "1.0-1")}),
])
def test_linked_packages(document, expected):
    asked = []

    def source_of(package, architecture, version):
        asked.append((package, architecture, version))
        return "foo-from-lists", version

    assert check_updates.linked_packages(document, source_of) == expected
    assert asked == ([("libfoo-dev", "amd64", "1.0-1")] if document is SEVERAL else [])


def make_deb(directory, package, version, files):
    """A binary package of FILES ({path: bytes, or ("link", target)}); its path."""
    root = os.path.join(directory, f"{package}-root")
    os.makedirs(os.path.join(root, "DEBIAN"))
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.write(f"Package: {package}\nVersion: {version}\nArchitecture: all\n"
                "Maintainer: nobody <nobody@example.invalid>\nDescription: test\n")
    for path, content in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if isinstance(content, tuple):
            os.symlink(content[1], full)
        else:
            with open(full, "wb") as f:
                f.write(content)
    deb = os.path.join(directory, f"{package}_{version}_all.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", root, deb],
                   check=True, capture_output=True)
    return deb


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory(prefix="morvalen-check-updates-test-") as d:
        yield d


GCC_CHANGELOG = """\
gcc-12 (12.2.0-14+deb12u2) bookworm; urgency=medium

  * Fix CVE-2026-9999 in libstdc++.

 -- Debian GCC Maintainers <debian-gcc@lists.debian.org>  Mon, 01 Jun 2026 10:00:00 +0200
"""


def test_changelog_from_deb(scratch):
    own = make_deb(scratch, "libc6-dev", "2.36-9+deb12u15", {
        "usr/share/doc/libc6-dev/changelog.Debian.gz": gzip.compress(CHANGELOG.encode())})
    linked_dir = make_deb(scratch, "libstdc++-12-dev", "12.2.0-14+deb12u2", {
        "usr/share/doc/libstdc++-12-dev": ("link", "gcc-12-base"),
        "usr/lib/x86_64-linux-gnu/libstdc++.a": b"!<arch>\n"})
    none = make_deb(scratch, "empty", "1.0", {"usr/share/doc/empty/copyright": b"free\n"})
    assert check_updates.changelog_from_deb(own, "libc6-dev") == (CHANGELOG, None)
    assert check_updates.changelog_from_deb(linked_dir, "libstdc++-12-dev") == (None, "gcc-12-base")
    with pytest.raises(check_updates.Failure, match="no usr/share/doc/empty/changelog.Debian.gz"):
        check_updates.changelog_from_deb(none, "empty")


class ListsOfDebs(check_updates.Lists):
    """The package lists and downloads of one architecture as a few packages made here:
    {name: {version: deb}}."""

    def __init__(self, debs, sources):
        super().__init__([])
        self.debs, self.sources = debs, sources
        self.downloaded = []

    def offers(self, name):
        return [Offer(v, self.sources[(name, v)], "bookworm-security/main")
                for v in self.debs.get(name, {})]

    def download(self, name, version, directory):
        self.downloaded.append((name, version))
        return self.debs[name][version]

    def has(self, architecture):
        return any(name.endswith(f":{architecture}") for name in self.debs)


class MachineAndSysroots(check_updates.Apt):
    """The machine's and the sysroots' lists as ListsOfDebs, on an amd64 machine with no other
    architecture; the archive serves every source but glibc 2.36-9+deb12u15's."""

    def __init__(self, machine, sysroots):
        super().__init__(machine, "amd64", set(), lambda: (sysroots, "/cache/sysroots/apt"))

    @staticmethod
    def source_served(source, version):
        return version != "2.36-9+deb12u15"


def test_changelog_through_another_package(scratch):
    """libstdc++-12-dev's documentation is gcc-12-base's: its changelog comes from that package,
    at the version built from the same source."""
    debs = {
        "libstdc++-12-dev": {"12.2.0-14+deb12u2": make_deb(scratch, "libstdc++-12-dev",
                                                           "12.2.0-14+deb12u2", {
            "usr/share/doc/libstdc++-12-dev": ("link", "gcc-12-base")})},
        "gcc-12-base": {
            "12.2.0-14+deb12u2": make_deb(scratch, "gcc-12-base", "12.2.0-14+deb12u2", {
                "usr/share/doc/gcc-12-base/changelog.Debian.gz":
                    gzip.compress(GCC_CHANGELOG.encode())}),
            "12.2.0-14+deb12u1": "an older gcc-12-base, never to be downloaded"},
    }
    sources = {("gcc-12-base", "12.2.0-14+deb12u2"): "12.2.0-14+deb12u2",
               ("gcc-12-base", "12.2.0-14+deb12u1"): "12.2.0-14+deb12u1"}
    apt = ListsOfDebs(debs, sources)
    assert apt.changelog("libstdc++-12-dev", "12.2.0-14+deb12u2", "12.2.0-14+deb12u2") == \
        GCC_CHANGELOG
    assert apt.downloaded == [("libstdc++-12-dev", "12.2.0-14+deb12u2"),
                              ("gcc-12-base", "12.2.0-14+deb12u2")]


def test_report(scratch):
    """A source with a newer version whose source is served, one whose source is not (with its
    CVEs), one offered only at the linked version, and an arm64 package read from the sysroots'
    arm64 lists."""
    deb = make_deb(scratch, "libc6-dev", "2.36-9+deb12u15", {
        "usr/share/doc/libc6-dev/changelog.Debian.gz": gzip.compress(CHANGELOG.encode())})
    gcc = make_deb(scratch, "gcc-12-base", "12.2.0-14+deb12u2", {
        "usr/share/doc/gcc-12-base/changelog.Debian.gz": gzip.compress(GCC_CHANGELOG.encode())})
    debs = {"libc6-dev": {"2.36-9+deb12u14": None, "2.36-9+deb12u15": deb},
            "gcc-12-base": {"12.2.0-14+deb12u2": gcc},
            "mingw-w64-x86-64-dev": {"10.0.0-3": None}}
    sources = {("libc6-dev", "2.36-9+deb12u14"): "2.36-9+deb12u14",
               ("libc6-dev", "2.36-9+deb12u15"): "2.36-9+deb12u15",
               ("gcc-12-base", "12.2.0-14+deb12u2"): "12.2.0-14+deb12u2",
               ("mingw-w64-x86-64-dev", "10.0.0-3"): "10.0.0-3"}
    linked = {
        Linked("gcc-12", "12.2.0-14+deb12u1", "gcc-12-base", "amd64", "12.2.0-14+deb12u1"):
            ["morvalen_0.1.0_amd64.deb"],
        Linked("glibc", "2.36-9+deb12u14", "libc6-dev", "amd64", "2.36-9+deb12u14"):
            ["morvalen_0.1.0_amd64.deb"],
        Linked("glibc", "2.36-9+deb12u14", "libc6-dev", "arm64", "2.36-9+deb12u14"):
            ["morvalen_0.1.0_arm64.deb"],
        Linked("mingw-w64", "10.0.0-3", "mingw-w64-x86-64-dev", "all", "10.0.0-3"):
            ["morvalen-0.1.0-win64.zip"],
    }
    arm64 = ListsOfDebs({"libc6-dev:arm64": {"2.36-9+deb12u14": None}},
                        {("libc6-dev:arm64", "2.36-9+deb12u14"): "2.36-9+deb12u14"})
    out = io.StringIO()
    assert check_updates.report(linked, MachineAndSysroots(ListsOfDebs(debs, sources), arm64), out) == (2, 0)
    assert out.getvalue().splitlines() == [
        "gcc-12 12.2.0-14+deb12u1: linked as gcc-12-base:amd64 12.2.0-14+deb12u1, in "
        "morvalen_0.1.0_amd64.deb",
        "  NEWER: gcc-12 12.2.0-14+deb12u2 is offered (gcc-12-base 12.2.0-14+deb12u2, "
        "bookworm-security/main)",
        "    12.2.0-14+deb12u2 fixes CVE-2026-9999",
        "    its source package gcc-12 12.2.0-14+deb12u2 is served by Debian's archive: a release "
        "can carry it (SECURITY.md says by when)",
        "glibc 2.36-9+deb12u14: linked as libc6-dev:amd64 2.36-9+deb12u14, libc6-dev:arm64 "
        "2.36-9+deb12u14, in morvalen_0.1.0_amd64.deb, morvalen_0.1.0_arm64.deb",
        "  libc6-dev:arm64: read from the arm64 package lists of the sysroots' apt state "
        "(/cache/sysroots/apt), as scripts/make/sysroot last fetched them",
        "  NEWER: glibc 2.36-9+deb12u15 is offered (libc6-dev 2.36-9+deb12u15, "
        "bookworm-security/main)",
        "    2.36-9+deb12u15 fixes CVE-2026-115819, CVE-2026-136270",
        "    its source package glibc 2.36-9+deb12u15 is not served by Debian's archive here "
        "(scripts/make/debian-source served), so no release can carry it yet",
        "mingw-w64 10.0.0-3: linked as mingw-w64-x86-64-dev:all 10.0.0-3, in "
        "morvalen-0.1.0-win64.zip",
        "  the newest the package lists offer",
    ]


def archive(directory, packages):
    """A Debian archive under DIRECTORY of one suite, bookworm-security, whose main component holds
    PACKAGES ({architecture: [(package, version, source, deb)]}); its sources.list file."""
    suite = os.path.join(directory, "dists", "bookworm-security")
    pool = os.path.join(directory, "pool")
    os.makedirs(pool)
    indexes = {}
    for architecture, entries in packages.items():
        stanzas = []
        for package, version, source, deb in entries:
            name = f"{package}_{version}_{architecture}.deb"
            with open(deb, "rb") as f:
                data = f.read()
            with open(os.path.join(pool, name), "wb") as f:
                f.write(data)
            stanzas.append(f"Package: {package}\nSource: {source}\nVersion: {version}\n"
                           f"Architecture: {architecture}\nMaintainer: nobody <nobody@example.invalid>\n"
                           f"Filename: pool/{name}\nSize: {len(data)}\n"
                           f"SHA256: {hashlib.sha256(data).hexdigest()}\nDescription: test\n")
        indexes[f"main/binary-{architecture}/Packages"] = "\n".join(stanzas).encode()
    release = ["Suite: bookworm-security", "Codename: bookworm-security",
               "Date: Sun, 06 Dec 2026 12:00:00 UTC", f"Architectures: {' '.join(packages)}",
               "Components: main", "SHA256:"]
    for path, data in indexes.items():
        os.makedirs(os.path.dirname(os.path.join(suite, path)), exist_ok=True)
        with open(os.path.join(suite, path), "wb") as f:
            f.write(data)
        release.append(f" {hashlib.sha256(data).hexdigest()} {len(data)} {path}")
    with open(os.path.join(suite, "Release"), "w") as f:
        f.write("\n".join(release) + "\n")
    sources = os.path.join(directory, "sources.list")
    with open(sources, "w") as f:
        f.write(f"deb [trusted=yes] file:{directory} bookworm-security main\n")
    return sources


def use_sources(config, sources):
    """Makes the apt state of CONFIG read SOURCES alone, and fetches their lists."""
    parts = os.path.join(os.path.dirname(config), "apt.conf.d")
    os.makedirs(parts, exist_ok=True)
    with open(os.path.join(parts, "sources.conf"), "w") as f:
        f.write(f'Dir::Etc::sourcelist "{sources}";\nDir::Etc::sourceparts "{parts}/none";\n')
    subprocess.run(["apt-get", "-q", "update"], env=dict(os.environ, APT_CONFIG=config),
                   check=True, capture_output=True, timeout=60)


def machine_state(directory, sources):
    """An amd64 machine's apt state under DIRECTORY, of SOURCES' lists alone: its APT_CONFIG."""
    for sub in ("lists/partial", "cache", "archives/partial", "apt.conf.d"):
        os.makedirs(os.path.join(directory, sub))
    open(os.path.join(directory, "status"), "w").close()
    config = os.path.join(directory, "apt.conf")
    with open(config, "w") as f:
        f.write(f'Dir::State "{directory}/";\nDir::State::status "{directory}/status";\n'
                f'Dir::Cache "{directory}/cache/";\nDir::Etc::parts "{directory}/apt.conf.d/";\n'
                f'Dir::Etc::main "{directory}/none";\nDir::Etc::preferencesparts "{directory}/none";\n'
                'APT::Architecture "amd64";\nAPT::Architectures { "amd64"; };\n'
                'APT::Sandbox::User "root";\nAcquire::Languages "none";\n')
    use_sources(config, sources)
    return config


ARM64_BILL = bill(
    {"name": "libc6-dev", "purl": "pkg:deb/debian/libc6-dev@2.36-9%2Bdeb12u14"
                                  "?arch=arm64&distro=debian-12&upstream=glibc%402.36-9%2Bdeb12u14"},
    {"name": "libstdc++-12-dev", "purl": "pkg:deb/debian/libstdc%2B%2B-12-dev@12.2.0-14%2Bdeb12u1"
                                         "?arch=amd64&distro=debian-12&upstream=gcc-12%4012.2.0-14%2Bdeb12u1"})


@pytest.mark.parametrize("sysroot_has_arm64", [True, False], ids=["sysroot-lists", "no-arm64-lists"])
def test_architecture_without_machine_lists(scratch, monkeypatch, capsys, sysroot_has_arm64):
    """On an amd64 machine with no arm64 lists, an arm64 package's versions are those of the arm64
    lists in the sysroots' apt state (made here by scripts/make/sysroot --apt-config, its sources an
    archive made here), read with real apt, never those of the machine's amd64 package; without
    arm64 lists there, the package is reported not checked, naming what fetches them. The amd64
    package beside it is read from the machine's lists either way."""
    def deb(package, version, source):
        directory = tempfile.mkdtemp(dir=scratch, prefix="deb-")
        changelog = CHANGELOG if f"({version})" in CHANGELOG else (
            f"{source} ({version}) bookworm-security; urgency=medium\n\n  * Fix CVE-2026-9999.\n\n"
            f" -- nobody <nobody@example.invalid>  Mon, 07 Dec 2026 10:00:00 +0100\n\n{CHANGELOG}")
        return package, version, source, make_deb(directory, package, version, {
            f"usr/share/doc/{package}/changelog.Debian.gz": gzip.compress(changelog.encode())})

    # The machine's amd64 lists offer a glibc that the arm64 lists do not.
    machine = archive(os.path.join(scratch, "machine-archive"), {"amd64": [
        deb("libc6-dev", "2.36-9+deb12u14", "glibc"),
        deb("libc6-dev", "2.36-9+deb12u99", "glibc"),
        deb("libstdc++-12-dev", "12.2.0-14+deb12u1", "gcc-12")]})
    sysroot_packages = {"amd64": [deb("libc6-dev", "2.36-9+deb12u14", "glibc")]}
    if sysroot_has_arm64:
        sysroot_packages["arm64"] = [deb("libc6-dev", "2.36-9+deb12u14", "glibc"),
                                     deb("libc6-dev", "2.36-9+deb12u15", "glibc")]
    sysroots = archive(os.path.join(scratch, "sysroot-archive"), sysroot_packages)

    cache = os.path.join(scratch, "sysroots")
    monkeypatch.setenv("MORVALEN_SYSROOT_CACHE", cache)
    monkeypatch.setenv("MORVALEN_SOURCE_CACHE", os.path.join(scratch, "debian-sources"))
    monkeypatch.setenv("APT_CONFIG", machine_state(os.path.join(scratch, "machine"), machine))
    state = subprocess.run([check_updates.SYSROOT, "--apt-config"], check=True, capture_output=True,
                           text=True, timeout=60).stdout.strip()
    use_sources(state, sysroots)

    dist = os.path.join(scratch, "dist")
    os.mkdir(dist)
    with open(os.path.join(dist, "morvalen_0.1.0_arm64.deb.cdx.json"), "w") as f:
        json.dump(ARM64_BILL, f)
    machine_apt = check_updates.Apt.of_this_machine

    def amd64_machine():
        apt = machine_apt()
        apt.host, apt.foreign = "amd64", set()
        return apt

    monkeypatch.setattr(check_updates.Apt, "of_this_machine", staticmethod(amd64_machine))
    monkeypatch.setattr(check_updates.Apt, "source_served", staticmethod(lambda source, version: False))

    status = check_updates.main([dist])
    out, err = capsys.readouterr()
    gcc = ["gcc-12 12.2.0-14+deb12u1: linked as libstdc++-12-dev:amd64 12.2.0-14+deb12u1, in "
           "morvalen_0.1.0_arm64.deb",
           "  the newest the package lists offer"]
    glibc = ("glibc 2.36-9+deb12u14: linked as libc6-dev:arm64 2.36-9+deb12u14, in "
             "morvalen_0.1.0_arm64.deb")
    directory = os.path.dirname(state)
    if not sysroot_has_arm64:
        assert (status, err) == (2, "check-updates: 1 linked package(s) not checked: no package "
                                    "lists of their architecture (NOT CHECKED above)\n")
        assert out.splitlines() == gcc + [
            glibc,
            "  libc6-dev:arm64: NOT CHECKED: the machine has no arm64 package lists, nor has the "
            f"sysroots' apt state ({directory}): scripts/make/sysroot arm64 fetches them"]
    else:
        assert (status, err) == (1, "")
        assert out.splitlines() == gcc + [
            glibc,
            f"  libc6-dev:arm64: read from the arm64 package lists of the sysroots' apt state "
            f"({directory}), as scripts/make/sysroot last fetched them",
            "  NEWER: glibc 2.36-9+deb12u15 is offered (libc6-dev:arm64 2.36-9+deb12u15, "
            "bookworm-security/main)",
            "    2.36-9+deb12u15 fixes CVE-2026-115819, CVE-2026-136270",
            "    its source package glibc 2.36-9+deb12u15 is not served by Debian's archive here "
            "(scripts/make/debian-source served), so no release can carry it yet",
            "1 linked source package(s) have a newer version: SECURITY.md says when a release must "
            "follow"]
