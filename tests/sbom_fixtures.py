"""Records of works, builds and release files made for the bill of materials tests
(sbom_test.py, sbom_scanners_test.py), and scripts/make/write-sbom run on them.

Each record is one a build of that kind writes (packaging/write-notices), cut down: a static
Linux program (GCC's runtime libraries from a binNMU, a C library version with an epoch and a
tilde), a Windows program (packages versioned apart from their source) and a .deb's program
linked dynamically, whose link copied in only the C library's and GCC's start files and referred
to the rest as shared objects (zlib only so).
"""

import copy
import gzip
import io
import json
import os
import subprocess
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WRITE_SBOM = os.path.join(ROOT, "scripts", "make", "write-sbom")
VALIDATE = os.path.join(ROOT, "tools", "validate_sboms.cjs")
COMMIT = "0123456789abcdef0123456789abcdef01234567"
PROGRAM = b"\x7fELF not really a program\n"
DISTRO = "debian-12"
MAINTAINER = ("morvalen maintainers", "maintainers@example.org")

UNICODE_WORK = {
    "kind": "source", "name": "morvalen/unicode_data.h", "licence": "Unicode-DFS-2016",
    "spdx": "Unicode-DFS-2016", "source_required": False,
    "copyright": ["1991-2022 Unicode, Inc."], "files": ["morvalen/unicode_data.h"],
    "packages": [], "sources": []}
COMPILED = [{"path": "morvalen/main.cpp", "spdx": "MIT"},
            {"path": "morvalen/unicode_data.h", "spdx": "MIT AND Unicode-DFS-2016"}]
GCC = {"kind": "linked", "name": "GCC's runtime libraries",
       "licence": "GPL-3+ with GCC-exception-3.1 exception",
       "spdx": "GPL-3.0-or-later WITH GCC-exception-3.1", "source_required": False,
       "copyright": ["1986-2022 Free Software Foundation, Inc., and others"]}
GLIBC = {"kind": "linked", "name": "GNU C Library", "licence": "LGPL-2.1+",
         "spdx": "LGPL-2.1-or-later", "source_required": True,
         "copyright": ["1991-2022 Free Software Foundation, Inc., and others"]}

STATIC = {
    "program": "morvalen",
    "version": "0.1.0",
    "works": [
        {**GCC,
         "files": ["/usr/lib/gcc/aarch64-linux-gnu/12/libstdc++.a",
                   "/usr/lib/gcc/aarch64-linux-gnu/12/crtbeginT.o"],
         "packages": [{"name": "libstdc++-12-dev", "version": "12.2.0-14+deb12u1+b1",
                       "architecture": "arm64"},
                      {"name": "libgcc-12-dev", "version": "12.2.0-14+deb12u1+b1",
                       "architecture": "arm64"}],
         "sources": [{"name": "gcc-12", "version": "12.2.0-14+deb12u1"}]},
        {**GLIBC,
         "files": ["/usr/lib/aarch64-linux-gnu/libc.a"],
         "packages": [{"name": "libc6-dev", "version": "1:2.36-9+deb12u14~x",
                       "architecture": "arm64"}],
         "sources": [{"name": "glibc", "version": "1:2.36-9+deb12u14~x"}]},
        UNICODE_WORK,
    ],
    "compiled": COMPILED,
}

WINDOWS = {
    "program": "morvalen.exe",
    "version": "0.1.0",
    "works": [
        {"kind": "linked", "name": "mingw-w64", "licence": "ZPL-2.1", "spdx": "ZPL-2.1",
         "source_required": False, "copyright": ["2009-2016 the mingw-w64 project"],
         "files": ["/usr/x86_64-w64-mingw32/lib/libmingwex.a",
                   "/usr/x86_64-w64-mingw32/lib/crt2.o"],
         "packages": [{"name": "mingw-w64-x86-64-dev", "version": "10.0.0-3",
                       "architecture": "all"}],
         "sources": [{"name": "mingw-w64", "version": "10.0.0-3"}]},
        {**GCC,
         "files": ["/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libstdc++.a"],
         "packages": [{"name": "g++-mingw-w64-x86-64-win32",
                       "version": "12.2.0-14+deb12u1+25.2+b1", "architecture": "amd64"}],
         "sources": [{"name": "gcc-mingw-w64", "version": "25.2"}]},
        UNICODE_WORK,
    ],
    "compiled": COMPILED,
}

# What a package gave the link, file by file: the start files are copied in, the shared objects
# and the linker scripts named like them only referred to.
DYNAMIC = {
    "program": "morvalen",
    "version": "0.1.0",
    "works": [
        {**GLIBC,
         "files": ["/usr/lib/x86_64-linux-gnu/Scrt1.o", "/usr/lib/x86_64-linux-gnu/crti.o",
                   "/usr/lib/x86_64-linux-gnu/crtn.o", "/usr/lib/x86_64-linux-gnu/libc.so",
                   "/lib/x86_64-linux-gnu/libc.so.6", "/lib64/ld-linux-x86-64.so.2"],
         "packages": [{"name": "libc6-dev", "version": "2.36-9+deb12u14",
                       "architecture": "amd64",
                       "files": ["/usr/lib/x86_64-linux-gnu/Scrt1.o",
                                 "/usr/lib/x86_64-linux-gnu/crti.o",
                                 "/usr/lib/x86_64-linux-gnu/crtn.o",
                                 "/usr/lib/x86_64-linux-gnu/libc.so"]},
                      {"name": "libc6", "version": "2.36-9+deb12u14", "architecture": "amd64",
                       "files": ["/lib/x86_64-linux-gnu/libc.so.6",
                                 "/lib64/ld-linux-x86-64.so.2"]}],
         "sources": [{"name": "glibc", "version": "2.36-9+deb12u14"}]},
        {**GCC,
         "files": ["/usr/lib/gcc/x86_64-linux-gnu/12/crtbeginS.o",
                   "/usr/lib/gcc/x86_64-linux-gnu/12/libgcc_s.so",
                   "/usr/lib/x86_64-linux-gnu/libgcc_s.so.1"],
         "packages": [{"name": "libgcc-12-dev", "version": "12.2.0-14+deb12u1",
                       "architecture": "amd64",
                       "files": ["/usr/lib/gcc/x86_64-linux-gnu/12/crtbeginS.o",
                                 "/usr/lib/gcc/x86_64-linux-gnu/12/libgcc_s.so"]},
                      {"name": "libgcc-s1", "version": "12.2.0-14+deb12u1",
                       "architecture": "amd64",
                       "files": ["/usr/lib/x86_64-linux-gnu/libgcc_s.so.1"]}],
         "sources": [{"name": "gcc-12", "version": "12.2.0-14+deb12u1"}]},
        {"kind": "linked", "name": "zlib", "licence": "Zlib", "spdx": "Zlib",
         "source_required": False, "copyright": ["1995-2022 Jean-loup Gailly and Mark Adler"],
         "files": ["/usr/lib/x86_64-linux-gnu/libz.so"],
         "packages": [{"name": "zlib1g-dev", "version": "1:1.2.13.dfsg-1",
                       "architecture": "amd64"}],
         "sources": [{"name": "zlib", "version": "1:1.2.13.dfsg-1"}]},
        UNICODE_WORK,
    ],
    "compiled": COMPILED,
}
# The dynamically linked program's .deb says what it needs installed.
DYNAMIC_DEPENDS = "libc6 (>= 2.34), libgcc-s1 (>= 3.0), zlib1g (>= 1:1.1.4)"


def tar_bytes(files, compress=True):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w") as archive:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    data = buffer.getvalue()
    return gzip.compress(data, mtime=0) if compress else data


def ar_bytes(members):
    out = b"!<arch>\n"
    for name, data in members:
        out += (f"{name:<16}{0:<12}{0:<6}{0:<6}{100644:<8}{len(data):<10}".encode() + b"`\n"
                + data + (b"\n" if len(data) % 2 else b""))
    return out


def write_record(directory, record, name="build"):
    """The record as BUILD/notices/works.json, with the CPackConfig.cmake of that build (which
    names the maintainers) at BUILD; returns the record's path."""
    notices = os.path.join(directory, name, "notices")
    os.makedirs(notices, exist_ok=True)
    with open(os.path.join(directory, name, "CPackConfig.cmake"), "w", encoding="utf-8") as f:
        f.write(f'set(CPACK_PACKAGE_NAME "morvalen")\n'
                f'set(CPACK_PACKAGE_CONTACT "{MAINTAINER[0]} <{MAINTAINER[1]}>")\n')
    path = os.path.join(notices, "works.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(record, f)
    return path


def deb_bytes(program=PROGRAM, depends=None):
    control = "Package: morvalen\nVersion: 0.1.0\nArchitecture: amd64\n"
    if depends:
        control += f"Depends: {depends}\n"
    return ar_bytes([("debian-binary", b"2.0\n"),
                     ("control.tar.gz", tar_bytes({"./control": control.encode()})),
                     ("data.tar.gz", tar_bytes({
                         "./usr/bin/morvalen": program,
                         "./usr/share/lintian/overrides/morvalen": b"overrides\n"}))])


def release_files(directory):
    """A .tar.gz, a .deb (with lintian overrides named like the program and the dynamically
    linked program's Depends) and a .zip."""
    files = {}
    files["tar"] = os.path.join(directory, "morvalen-0.1.0-linux-arm64.tar.gz")
    with open(files["tar"], "wb") as f:
        f.write(tar_bytes({"morvalen-0.1.0-linux-arm64/bin/morvalen": PROGRAM,
                           "morvalen-0.1.0-linux-arm64/share/man/man1/morvalen.1.gz": b"man"}))
    files["deb"] = os.path.join(directory, "morvalen_0.1.0_amd64.deb")
    with open(files["deb"], "wb") as f:
        f.write(deb_bytes(depends=DYNAMIC_DEPENDS))
    files["zip"] = os.path.join(directory, "morvalen-0.1.0-win64.zip")
    with zipfile.ZipFile(files["zip"], "w") as archive:
        archive.writestr("bin/morvalen.exe", PROGRAM)
        archive.writestr("THIRD-PARTY-NOTICES.txt", "notices\r\n")
    return files


# Each kind of release file with the record of its program.
KINDS = {"deb": DYNAMIC, "tar": STATIC, "zip": WINDOWS}


def run(*args, epoch="1700000000"):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = epoch
    return subprocess.run(["/usr/bin/python3", WRITE_SBOM, *args], capture_output=True,
                          text=True, env=env, check=False, timeout=60)


def write(works, release, output, *extra, **kwargs):
    result = run("--works", works, "--file", release, "--commit", COMMIT, "--output", output,
                 "--distro", DISTRO, *extra, **kwargs)
    assert result.returncode == 0, result.stderr
    with open(output, encoding="utf-8") as f:
        return json.load(f)


def check(works, release, sbom, *extra):
    return run("--check", "--works", works, "--file", release, "--distro", DISTRO, *extra, sbom)


def bills(directory):
    """{kind: (record path, release file, bill path, bill)} for each kind of release file."""
    files = release_files(directory)
    made = {}
    for kind, record in KINDS.items():
        works = write_record(directory, copy.deepcopy(record), kind)
        sbom = os.path.join(directory, f"{kind}.cdx.json")
        made[kind] = (works, files[kind], sbom, write(works, files[kind], sbom))
    return made


def node_modules():
    """The node_modules that scripts/machine/node-tools installed, named by MORVALEN_SBOM_NODE_MODULES:
    the tests fail without it rather than skip."""
    modules = os.environ.get("MORVALEN_SBOM_NODE_MODULES")
    if not modules or not os.path.isdir(modules):
        raise AssertionError("MORVALEN_SBOM_NODE_MODULES names no node_modules to validate "
                             "with: set it to what scripts/machine/node-tools prints")
    return modules


def validate(*paths):
    env = dict(os.environ, NODE_PATH=node_modules())
    return subprocess.run(["node", VALIDATE, *paths], capture_output=True, text=True, env=env,
                          check=False, timeout=120)
