# SPDX-FileCopyrightText: morvalen authors
# SPDX-License-Identifier: MIT
"""scripts/check/check-packages on a real release, each row with faults planted in a copy of it:
the check must fail and name each fault; the untouched copy must pass.

    MORVALEN_RELEASE_DIST=dist MORVALEN_RELEASE_BUILD=build/dist \\
        /usr/bin/python3 -m pytest tests/check_packages_test.py

The release is what scripts/release made (DIST_DIR and BUILD_DIR; by default dist/ and build/dist
of this tree, as scripts/test-all leaves them). A row plants several faults, each in files of its
own (a target's .deb, tarball or build tree, the source archive), so that one run of the check,
which takes a while, shows each of them caught: it reads every file however the others fail,
and each fault must have a FAIL line of its own. Each row copies DIST_DIR, and BUILD_DIR when it
plants a fault there, under a temporary directory of TMPDIR, removed when the row ends, pass or
fail, so the release itself is never changed. A row that plants nothing in BUILD_DIR checks the
release's own, which the check only reads: a build directory names its own place (Ninja's
dependency record holds the generated sources by their absolute path), so a copy of it reads as
taking files from outside its sysroot, which the rows that need a copy fail on besides. A
package is changed by unpacking and packing it again (dpkg-deb, tar), not by building its program
again; only the unhardened program is compiled, a small one, with the target's compiler. Each
fault is asserted to be in place before the check runs, so a row whose planting did nothing fails.
Without a release the rows are skipped, naming the need RELEASE; when MORVALEN_REQUIRED_NEEDS
names it, they fail instead.
"""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
from dataclasses import dataclass

import pytest
from debian.debian_support import Version

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK = os.path.join(ROOT, "scripts", "check", "check-packages")
sys.path.insert(0, os.path.join(ROOT, "scripts", "lib"))
import targets as target_table  # noqa: E402
import works_record  # noqa: E402

import e2e_needs  # noqa: E402
from sysroot_record import Sysroot  # noqa: E402

DIST = os.path.abspath(os.environ.get("MORVALEN_RELEASE_DIST", os.path.join(ROOT, "dist")))
BUILD = os.path.abspath(os.environ.get("MORVALEN_RELEASE_BUILD", os.path.join(ROOT, "build", "dist")))
NEED = "RELEASE"
# Seconds for one run of the check (about half a minute on an idle machine) and for one tool.
CHECK_TIMEOUT = 900
TOOL_TIMEOUT = 120

UNHARDENED_SOURCE = r"""
#include <stdio.h>
#include <string.h>
int main(int argc, char **argv) {
  char buffer[64];
  strcpy(buffer, argv[0]);
  return puts(buffer) < 0 ? argc : 0;
}
"""
# Everything a hardened program has, taken away: no PIE, no stack protector, no FORTIFY, no
# RELRO, lazy binding.
UNHARDENED_FLAGS = ["-O0", "-no-pie", "-fno-stack-protector", "-U_FORTIFY_SOURCE",
                    "-Wl,-z,norelro", "-Wl,-z,lazy"]


def run(command, text=True, **options):
    return subprocess.run(command, check=True, capture_output=True, text=text, timeout=TOOL_TIMEOUT,
                          **options)


def cache_value(tree, name):
    with open(os.path.join(tree, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    raise AssertionError(f"{tree}/CMakeCache.txt has no {name}")


@dataclass
class Release:
    """A copy of the release under a temporary directory, and where its parts are."""
    dist: str
    build: str
    build_is_copy: bool

    def one(self, pattern):
        found = glob.glob(os.path.join(self.dist, pattern))
        assert len(found) == 1, f"{self.dist}: {pattern} matches {found}"
        return found[0]

    def deb(self, target):
        return self.one(f"morvalen_*_{target['debian_architecture']}.deb")

    def tarball(self, target):
        return self.one(f"morvalen-*-{target['name']}.tar.gz")

    def tree(self, target):
        return os.path.join(self.build, target["preset"])

    def tree_to_change(self, target):
        assert self.build_is_copy, "a row that changes the build directory must ask for a copy of it"
        return self.tree(target)

    def sysroot(self, target):
        return Sysroot(cache_value(self.tree(target), "MORVALEN_SYSROOT"))

    def resum(self):
        """SHA256SUMS written again for the files as they are now, as a release made with the
        faults would have it; the signature, which no longer holds, goes."""
        lines = []
        for name in sorted(os.listdir(self.dist)):
            if name not in ("SHA256SUMS", "SHA256SUMS.asc"):
                with open(os.path.join(self.dist, name), "rb") as f:
                    lines.append(f"{hashlib.sha256(f.read()).hexdigest()}  {name}\n")
        with open(os.path.join(self.dist, "SHA256SUMS"), "w", encoding="utf-8") as f:
            f.writelines(lines)
        if os.path.exists(os.path.join(self.dist, "SHA256SUMS.asc")):
            os.remove(os.path.join(self.dist, "SHA256SUMS.asc"))


@pytest.fixture
def scratch():
    if not (os.path.isdir(DIST) and os.path.isdir(BUILD)):
        message = (f"needs {NEED}: a release made by scripts/release in {DIST} and {BUILD} "
                   "(MORVALEN_RELEASE_DIST, MORVALEN_RELEASE_BUILD)")
        if NEED in e2e_needs.required():
            pytest.fail(message)
        pytest.skip(message)
    with tempfile.TemporaryDirectory(prefix="morvalen-check-packages-test-") as directory:
        yield directory


def copy_of_release(scratch, copy_build):
    """The release's DIST_DIR copied into SCRATCH, and its BUILD_DIR when COPY_BUILD."""
    release = Release(os.path.join(scratch, "dist"),
                      os.path.join(scratch, "build") if copy_build else BUILD, copy_build)
    shutil.copytree(DIST, release.dist, symlinks=True)
    if copy_build:
        shutil.copytree(BUILD, release.build, symlinks=True)
    return release


# ---- changing a package ----------------------------------------------------------------------

def change_deb(deb, change):
    """Unpacks DEB with its control files, lets CHANGE(directory) change it, and packs it again
    in its place with md5sums true to its files."""
    with tempfile.TemporaryDirectory() as scratch:
        tree = os.path.join(scratch, "tree")
        run(["dpkg-deb", "-R", deb, tree])
        change(tree)
        sums = []
        for directory, _, names in os.walk(tree):
            for name in sorted(names):
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, tree)
                if not relative.startswith("DEBIAN/") and os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        sums.append(f"{hashlib.md5(f.read()).hexdigest()}  {relative}\n")
        with open(os.path.join(tree, "DEBIAN", "md5sums"), "w", encoding="utf-8") as f:
            f.writelines(sorted(sums, key=lambda line: line.split("  ", 1)[1]))
        run(["dpkg-deb", "--root-owner-group", "--build", tree, deb])


def change_control(deb, change):
    """The .deb with its control file's text changed by CHANGE(text), which must change it."""
    def edit(tree):
        path = os.path.join(tree, "DEBIAN", "control")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        changed = change(text)
        assert changed != text, f"the planting left {deb}'s control file as it was"
        with open(path, "w", encoding="utf-8") as f:
            f.write(changed)
    change_deb(deb, edit)


def change_tarball(tarball, change):
    """Unpacks TARBALL, lets CHANGE(directory) change it, and packs it again as scripts/release
    does."""
    with tempfile.TemporaryDirectory() as scratch:
        run(["tar", "-C", scratch, "-xzf", tarball])
        change(scratch)
        (name,) = os.listdir(scratch)
        archive = run(["tar", "-C", scratch, "--sort=name", "--format=gnu", "--owner=0", "--group=0",
                       "--numeric-owner", "-cf", "-", name], text=False).stdout
        with open(tarball, "wb") as f:
            f.write(subprocess.run(["gzip", "-9", "-n"], input=archive, capture_output=True,
                                   check=True, timeout=TOOL_TIMEOUT).stdout)


def depends_of(deb):
    depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout.strip()
    found = re.fullmatch(r"(\S+) \(>= (\S+)\)", depends)
    assert found, f"{deb}: Depends '{depends}' is not one package at a version"
    return found.group(1), found.group(2)


# ---- the faults ------------------------------------------------------------------------------
# Each takes the copy of the release and the target (a row of targets.json) whose files it
# changes, plants its fault, and returns the text a FAIL line of the check must hold.

def changed_source_archive_byte(release, _target):
    path = release.one("morvalen-*-source.tar.gz")
    with open(path, "r+b") as f:
        f.seek(os.path.getsize(path) // 2)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0x01]))
    return f"{path}: its SHA-256 sum differs from the one SHA256SUMS lists"


def library_no_package_holds(release, target):
    """The .deb's program's link map names an archive member taken from a library that lies in
    the sysroot but that no package of its record holds."""
    sysroot = release.sysroot(target)
    library = os.path.join(sysroot.root, "usr", "lib", target["gnu_triplet"], "libplanted.a")
    assert sysroot.owner(library) is None, f"{library} is held by a package: plant another"
    link_map = os.path.join(release.tree_to_change(target), "morvalen.map")
    with open(link_map, encoding="utf-8") as f:
        text = f.read()
    heading = "Archive member included to satisfy reference by file (symbol)\n\n"
    assert heading in text, f"{link_map} has no list of the archive members taken"
    taken = (f"{library}(planted.o)\n"
             "                              CMakeFiles/morvalen_main.dir/morvalen/main.cpp.o (planted)\n")
    with open(link_map, "w", encoding="utf-8") as f:
        f.write(text.replace(heading, heading + taken, 1))
    return f"no Debian package holds {library}, which the linker took"


def licence_text_missing(release, target):
    """The tarball's notices without the licence text of a source file compiled into its program
    under a licence besides morvalen's own."""
    record = works_record.load(os.path.join(release.tree(target), "notices-static", "works.json"))
    path, identifier = next((entry["path"], identifier) for entry in record.compiled
                            for identifier in re.split(r"[\s()]+|AND|OR|WITH", entry["spdx"])
                            if identifier not in ("", "MIT"))
    with open(os.path.join(ROOT, "LICENSES", f"{identifier}.txt"), encoding="utf-8") as f:
        licence = f.read()

    def remove(directory):
        (notices,) = glob.glob(os.path.join(directory, "*", "THIRD-PARTY-NOTICES"))
        with open(notices, encoding="utf-8") as f:
            text = f.read()
        assert licence in text, f"the notices lack the text of {identifier} before the planting"
        with open(notices, "w", encoding="utf-8") as f:
            f.write(text.replace(licence, ""))
    tarball = release.tarball(target)
    change_tarball(tarball, remove)
    return (f"{os.path.basename(tarball)}: THIRD-PARTY-NOTICES: lacks the text of {identifier}, "
            f"the licence of {path}")


def deb_without_depends(release, target):
    deb = release.deb(target)
    change_control(deb, lambda text: re.sub(r"^Depends:.*\n", "", text, flags=re.M))
    return f"{os.path.basename(deb)}: declares no Depends"


def deb_holding_static_program(release, target):
    """The .deb holds the program of its target's tarball, the static twin."""
    deb = release.deb(target)
    assert "tarball" in target["release_files"], f"{target['name']} has no static program to plant"
    tarball = release.tarball(target)
    with tarfile.open(tarball) as archive:
        static = archive.extractfile(next(m for m in archive.getmembers()
                                          if m.name.endswith("/bin/morvalen"))).read()

    def replace(tree):
        with open(os.path.join(tree, "usr", "bin", "morvalen"), "wb") as f:
            f.write(static)
    change_deb(deb, replace)
    return (f"{os.path.basename(deb)}: usr/bin/morvalen: has no program interpreter: it is linked "
            "statically")


def unhardened_program(release, target):
    """The .deb holds a small program compiled without any hardening by the target's compiler,
    stripped by the build's strip, and the build's own program is its unstripped one, as a build
    without the hardening flags would leave them."""
    tree = release.tree_to_change(target)
    built = os.path.join(tree, "morvalen")
    with tempfile.TemporaryDirectory(dir=tree) as scratch:
        source = os.path.join(scratch, "unhardened.c")
        with open(source, "w", encoding="utf-8") as f:
            f.write(UNHARDENED_SOURCE)
        compiler = f"{target['gnu_triplet']}-gcc"
        assert shutil.which(compiler), f"{compiler} is missing: install it (scripts/provision)"
        run([compiler, *UNHARDENED_FLAGS, "-o", built, source])
        stripped = os.path.join(scratch, "morvalen")
        shutil.copyfile(built, stripped)
        run([cache_value(tree, "CMAKE_STRIP"), stripped])
        change_deb(release.deb(target), lambda unpacked: shutil.copyfile(
            stripped, os.path.join(unpacked, "usr", "bin", "morvalen")))
    return "usr/bin/morvalen: missing PIE"


def depends_one_version_too_low(release, target):
    """The .deb's Depends asks for the version of its package just below the one it names, among
    the versions the package's symbols file gives its libraries' symbols."""
    deb = release.deb(target)
    package, version = depends_of(deb)
    lower = set()
    sysroot = release.sysroot(target)
    for entry in sysroot.packages:
        symbols = (entry.get("control") or {}).get("symbols")
        if entry["package"] != package or not symbols:
            continue
        with open(os.path.join(sysroot.directory, symbols), encoding="utf-8") as f:
            for line in f:
                fields = line.split()
                if line.startswith(" ") and len(fields) >= 2 and fields[1] != "0":
                    if Version(fields[1]) < Version(version):
                        lower.add(fields[1])
    assert lower, f"the symbols file of {package} gives no version below {version}"
    lower = max(lower, key=Version)
    change_control(deb, lambda text: text.replace(f"Depends: {package} (>= {version})",
                                                  f"Depends: {package} (>= {lower})"))
    return f"{os.path.basename(deb)}: Depends '{package} (>= {lower})' admits {package} {lower}"


@dataclass
class Fault:
    name: str
    plant: object
    deb_target: int | None  # which of the targets with a .deb it changes (0: the first), or none
    changes_build: bool
    # Whether SHA256SUMS is written again after it, as a release made with it would have it. The
    # changed byte of the source archive is planted after that, so the sums no longer hold it.
    resummed: bool = True


# Each row's faults lie in files of their own: a target's .deb, tarball or build tree, or the
# source archive.
ROWS = [
    pytest.param([
        Fault("deb-without-depends", deb_without_depends, 0, False),
        Fault("deb-holding-static-program", deb_holding_static_program, 1, False),
        Fault("licence-text-missing", licence_text_missing, 0, False),
        Fault("changed-source-archive-byte", changed_source_archive_byte, None, False, resummed=False),
    ], id="packages-and-source-archive"),
    pytest.param([
        Fault("library-no-package-holds", library_no_package_holds, 0, True),
        Fault("unhardened-program", unhardened_program, 1, True),
        Fault("depends-one-version-too-low", depends_one_version_too_low, 0, False),
    ], id="builds-and-programs"),
]


def plant_all(release, faults):
    """Plants the faults in the release, SHA256SUMS written again after those that are resummed;
    returns each one's name and the text its FAIL line must hold."""
    debs = [t for t in target_table.targets() if "deb" in t["release_files"]]
    wanted = max((f.deb_target for f in faults if f.deb_target is not None), default=-1)
    assert wanted < len(debs), (f"the row plants faults in {wanted + 1} targets' .debs, but "
                                f"targets.json has {len(debs)}: give it other files to plant in")
    expected = {}

    def plant(fault):
        target = debs[fault.deb_target] if fault.deb_target is not None else None
        expected[fault.name] = fault.plant(release, target)
    for fault in faults:
        if fault.resummed:
            plant(fault)
    release.resum()
    for fault in faults:
        if not fault.resummed:
            plant(fault)
    return expected


def check(release):
    """The check's status and its FAIL lines (and the whole output, to show)."""
    result = subprocess.run([CHECK, release.dist, release.build], capture_output=True, text=True,
                            timeout=CHECK_TIMEOUT, env=dict(os.environ, MORVALEN_PUBLISH="OFF"))
    output = result.stdout + result.stderr
    return result.returncode, [line for line in output.splitlines() if line.startswith("FAIL")], output


@pytest.mark.parametrize("faults", ROWS)
def test_check_names_each_planted_fault(scratch, faults):
    release = copy_of_release(scratch, any(f.changes_build for f in faults))
    expected = plant_all(release, faults)
    status, failures, output = check(release)
    assert status == 1, f"the check passed the release with the faults:\n{output}"
    missed = [f"{name} ({text!r})" for name, text in expected.items()
              if not any(text in line for line in failures)]
    assert not missed, ("no FAIL line names the faults " + ", ".join(missed) + ":\n"
                        + "\n".join(failures))


def test_untouched_release_passes(scratch):
    release = copy_of_release(scratch, False)
    status, failures, output = check(release)
    assert not failures, "the untouched release fails:\n" + "\n".join(failures)
    assert status == 0, f"the check fails without a FAIL line:\n{output}"
