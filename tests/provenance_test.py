"""scripts/make/write-provenance on a small release directory and build directories made here (their
CMakeCache.txt naming this machine's compilers, one of them a sysroot with its record): what the
record names, that it holds no time or path of its own making, and that its --check and --compare
find a record and a release or a machine that part.

    /usr/bin/python3 -m pytest tests/provenance_test.py
"""

import hashlib
import json
import os
import shutil
import subprocess
import tempfile

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WRITE_PROVENANCE = os.path.join(ROOT, "scripts", "make", "write-provenance")
COMMIT = "0123456789abcdef0123456789abcdef01234567"
EPOCH = "1797505595"
RECORD = "morvalen-0.1.0.intoto.json"
FILES = {"morvalen_0.1.0_amd64.deb": b"a package", "morvalen_0.1.0_amd64.deb.cdx.json": b"{}",
         "morvalen-0.1.0-source.tar.gz": b"the source", "glibc_2.36-9+deb12u14.dsc": b"dsc"}
SYSROOT_PACKAGES = [
    {"package": "libc6-dev", "version": "2.36-9+deb12u14", "architecture": "arm64",
     "source": "glibc", "source_version": "2.36-9+deb12u14", "deb_sha256": "ab" * 32,
     "copyright": "usr/share/doc/libc6-dev/copyright", "files": ["usr/lib/x/libc.a"]},
    {"package": "libstdc++-12-dev", "version": "12.2.0-14+deb12u1+b1", "architecture": "arm64",
     "source": "gcc-12", "source_version": "12.2.0-14+deb12u1", "deb_sha256": "cd" * 32,
     "copyright": "usr/share/doc/gcc-12-base/copyright", "files": []},
]


def make_release(top):
    """(dist, [build directories]) under TOP: a release directory with SHA256SUMS and its
    signature beside the files, a build without a sysroot and one with."""
    dist = os.path.join(top, "dist")
    os.makedirs(dist)
    for name, data in FILES.items():
        with open(os.path.join(dist, name), "wb") as f:
            f.write(data)
    for name in ("SHA256SUMS", "SHA256SUMS.asc"):
        with open(os.path.join(dist, name), "w") as f:
            f.write("not a subject\n")
    sysroot = os.path.join(top, "sysroots", "arm64_glibc-2.36-9+deb12u14_gcc-12")
    os.makedirs(sysroot)
    with open(os.path.join(sysroot, "record.json"), "w") as f:
        json.dump({"architecture": "arm64", "triplet": "aarch64-linux-gnu", "gcc_version": "12",
                   "packages": SYSROOT_PACKAGES}, f)
    builds = []
    for preset, sysroot_entry in (("linux-amd64", ""), ("linux-arm64", sysroot)):
        build = os.path.join(top, "build", preset)
        os.makedirs(build)
        with open(os.path.join(build, "CMakeCache.txt"), "w") as f:
            f.write("# This is the CMakeCache file.\n"
                    "CMAKE_C_COMPILER:FILEPATH=/usr/bin/cc\n"
                    "CMAKE_CXX_COMPILER:FILEPATH=/usr/bin/c++\n"
                    f"MORVALEN_SYSROOT:PATH={sysroot_entry}\n")
        builds.append(build)
    return dist, builds


def write(dist, builds, epoch=EPOCH, commit=COMMIT):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = epoch
    return subprocess.run(
        ["/usr/bin/python3", WRITE_PROVENANCE, "--dist", dist, "--commit", commit,
         "--output", os.path.join(dist, RECORD), *builds],
        capture_output=True, text=True, env=env, timeout=60)


def check(record, dist, *extra):
    return subprocess.run(["/usr/bin/python3", WRITE_PROVENANCE, "--check", record, dist, *extra],
                          capture_output=True, text=True, timeout=60)


@pytest.fixture
def release():
    with tempfile.TemporaryDirectory(prefix="morvalen-provenance-test-") as top:
        dist, builds = make_release(top)
        result = write(dist, builds)
        assert result.returncode == 0, result.stderr
        yield top, dist, builds


def load(dist):
    with open(os.path.join(dist, RECORD)) as f:
        return json.load(f)


def installed_version(package):
    return subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                          capture_output=True, text=True, check=True).stdout


def test_what_the_record_names(release):
    _, dist, _ = release
    statement = load(dist)
    assert statement["_type"] == "https://in-toto.io/Statement/v1"
    assert statement["predicateType"] == "https://slsa.dev/provenance/v1"
    # Every release file with its sum; neither SHA256SUMS, its signature nor the record itself.
    assert statement["subject"] == [
        {"name": name, "digest": {"sha256": hashlib.sha256(FILES[name]).hexdigest()}}
        for name in sorted(FILES)]
    definition = statement["predicate"]["buildDefinition"]
    assert definition["externalParameters"] == {
        "command": "scripts/release",
        "source": {"commit": COMMIT, "archive": "morvalen-0.1.0-source.tar.gz"},
        "SOURCE_DATE_EPOCH": EPOCH}
    builds = definition["internalParameters"]["builds"]
    assert builds == [
        {"preset": "linux-amd64", "compilers": ["g++-12", "gcc-12"], "sysroot": None},
        {"preset": "linux-arm64", "compilers": ["g++-12", "gcc-12"],
         "sysroot": {"architecture": "arm64", "triplet": "aarch64-linux-gnu",
                     "gcc_version": "12"}}]
    dependencies = definition["resolvedDependencies"]
    assert dependencies[0] == {"name": "morvalen", "digest": {"gitCommit": COMMIT}}
    by_role = {}
    for entry in dependencies[1:]:
        by_role.setdefault(entry["annotations"]["role"], {})[entry["name"]] = entry
    # The machine's toolchain at the versions installed, as package URLs: with each target's
    # cross compiler and what it needs beyond the machine's compiler (its own C library, the
    # cross compilers' base), as the table's build packages lead to them.
    for package in ("g++-12", "gcc-12", "binutils", "binutils-x86-64-linux-gnu", "cmake",
                    "ninja-build", "dpkg-dev", "g++-aarch64-linux-gnu",
                    "binutils-aarch64-linux-gnu", "libc6-dev-arm64-cross", "gcc-12-cross-base",
                    "g++-mingw-w64-x86-64", "mingw-w64-x86-64-dev", "mingw-w64-common"):
        entry = by_role["toolchain"][package]
        version = installed_version(package)
        assert entry["annotations"]["version"] == version
        assert entry["uri"].startswith(f"pkg:deb/debian/{package.replace('+', '%2B')}@")
    # Not the machine's C library, nor what only the tests' emulators need.
    assert not {"libc6", "libc6-dev", "linux-libc-dev", "libz-mingw-w64",
                "qemu-user"} & set(by_role["toolchain"])
    # The sysroot's packages, from its record, with the .deb's sum and the build that used it.
    assert {name: (e["annotations"]["version"], e["digest"]["sha256"], e["annotations"]["presets"])
            for name, e in by_role["sysroot"].items()} == {
        p["package"]: (p["version"], p["deb_sha256"], ["linux-arm64"]) for p in SYSROOT_PACKAGES}
    assert by_role["sysroot"]["libstdc++-12-dev"]["uri"] == (
        "pkg:deb/debian/libstdc%2B%2B-12-dev@12.2.0-14%2Bdeb12u1%2Bb1"
        "?arch=arm64&distro=debian-12")


def test_same_bytes_elsewhere(release):
    """A release made elsewhere, later, from other directories, gets the same record: nothing in
    it is a time or a path but SOURCE_DATE_EPOCH; another epoch changes that field alone."""
    top, dist, _ = release
    with tempfile.TemporaryDirectory(prefix="morvalen-provenance-other-") as other:
        dist2, builds2 = make_release(other)
        assert write(dist2, builds2).returncode == 0
        with open(os.path.join(dist, RECORD), "rb") as a, open(os.path.join(dist2, RECORD), "rb") as b:
            assert a.read() == b.read()
        assert write(dist2, builds2, epoch="1800000000").returncode == 0
        first, second = load(dist), load(dist2)
        second["predicate"]["buildDefinition"]["externalParameters"]["SOURCE_DATE_EPOCH"] = EPOCH
        assert first == second


@pytest.mark.parametrize("change, message", [
    ("changed", "its SHA-256 of morvalen_0.1.0_amd64.deb is"),
    ("removed", "its subject morvalen_0.1.0_amd64.deb is not in"),
    ("added", "morvalen_0.1.0_arm64.deb is in"),
    ("commit", f"names the commit {COMMIT}, not"),
])
def test_check_finds(release, change, message):
    _, dist, _ = release
    path = os.path.join(dist, "morvalen_0.1.0_amd64.deb")
    extra = []
    if change == "changed":
        with open(path, "ab") as f:
            f.write(b"!")
    elif change == "removed":
        os.remove(path)
    elif change == "added":
        shutil.copy(path, os.path.join(dist, "morvalen_0.1.0_arm64.deb"))
    else:
        extra = ["--commit", "f" * 40]
    result = check(os.path.join(dist, RECORD), dist, *extra)
    assert result.returncode == 1
    assert message in result.stderr


def test_check_accepts_its_release(release):
    _, dist, _ = release
    result = check(os.path.join(dist, RECORD), dist, "--commit", COMMIT)
    assert (result.returncode, result.stderr) == (0, "")


def test_compare(release):
    """The machine and sysroot the record was made on compare equal; a sysroot package at another
    version, and one the record lacks, are named."""
    top, dist, builds = release
    compare = ["/usr/bin/python3", WRITE_PROVENANCE, "--compare", os.path.join(dist, RECORD),
               *builds]
    result = subprocess.run(compare, capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stderr) == (0, "")
    record_path = os.path.join(top, "sysroots", "arm64_glibc-2.36-9+deb12u14_gcc-12", "record.json")
    with open(record_path) as f:
        record = json.load(f)
    record["packages"][0]["version"] = "2.36-9+deb12u15"
    record["packages"].append(dict(SYSROOT_PACKAGES[1], package="libgcc-12-dev"))
    with open(record_path, "w") as f:
        json.dump(record, f)
    result = subprocess.run(compare, capture_output=True, text=True, timeout=60)
    assert result.returncode == 1
    assert result.stderr.splitlines() == [
        f"FAIL: {os.path.join(dist, RECORD)}: sysroot libc6-dev:arm64: the record has "
        "2.36-9+deb12u14, here 2.36-9+deb12u15",
        f"FAIL: {os.path.join(dist, RECORD)}: sysroot libgcc-12-dev:arm64: the record has none, "
        "here 12.2.0-14+deb12u1+b1"]


@pytest.mark.parametrize("fault, message", [
    ("no epoch", "SOURCE_DATE_EPOCH must be set"),
    ("no sysroot record", "record.json"),
    ("no cache", "CMakeCache.txt"),
])
def test_write_refuses(fault, message):
    with tempfile.TemporaryDirectory(prefix="morvalen-provenance-test-") as top:
        dist, builds = make_release(top)
        epoch = EPOCH
        if fault == "no epoch":
            epoch = None
        elif fault == "no sysroot record":
            os.remove(os.path.join(top, "sysroots", "arm64_glibc-2.36-9+deb12u14_gcc-12",
                                   "record.json"))
        else:
            os.remove(os.path.join(builds[0], "CMakeCache.txt"))
        result = write(dist, builds, epoch=epoch)
        assert result.returncode == 2
        assert message in result.stderr
        assert not os.path.exists(os.path.join(dist, RECORD))
