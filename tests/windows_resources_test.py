#!/usr/bin/env python3
"""Reads the version information and the application manifest back from the Windows program.

    windows_resources_test.py --exe PATH --version MAJOR.MINOR.PATCH [--commit COMMIT]

The fixed and the string version information must carry the project's version and name, and the
commit the program was built from as its Commit string, which is also in ProductVersion
(VERSION+COMMIT) when it names a commit (cmake/program_identity.cmake); the manifest must declare
a program that runs asInvoker, is longPathAware and supports Windows 10 and 11, and the image must
be a console program. It reads the file only (pefile, Debian's python3-pefile), so it runs on the
build machine.

Without --commit, the expected commit is worked out afresh from the build the program is in (the
directory of PATH or one above it holds its CMakeCache.txt), by the rules the build follows: the
build's MORVALEN_COMMIT when set; else, when its source directory is the top of a git work tree,
HEAD when no tracked file has uncommitted changes and "uncommitted changes" when one has; else a
commit id in packaging/commit (as git archive fills it in); else "unknown". A commit made or a
file changed after the build, without building again, is reported as a mismatch.
"""

import argparse
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

import pefile

RT_MANIFEST = 24
PROGRAM_MANIFEST_ID = 1  # CREATEPROCESS_MANIFEST_RESOURCE_ID
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
NS = {
    "v1": "urn:schemas-microsoft-com:asm.v1",
    "v3": "urn:schemas-microsoft-com:asm.v3",
    "compat": "urn:schemas-microsoft-com:compatibility.v1",
    "ws2016": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
}


def string_file_info(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


# The Commit string when the build names no commit.
NO_COMMIT = ("unknown", "uncommitted changes")


def product_version(version, commit):
    """The ProductVersion string: the version, and the commit when there is one."""
    return version if commit in NO_COMMIT else f"{version}+{commit}"


def cache_value(build_dir, name):
    """The value of a variable in the build's CMakeCache.txt, None when it has none."""
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            match = re.match(rf"{re.escape(name)}(?::[A-Z]+)?=(.*)$", line.rstrip("\n"))
            if match:
                return match.group(1)
    return None


def git(source_dir, *arguments):
    """git's output, stripped, None when git fails or is not there."""
    try:
        done = subprocess.run(["git", "--no-optional-locks", "-C", source_dir, *arguments],
                              capture_output=True, text=True, check=False)
    except OSError:
        return None
    return done.stdout.strip() if done.returncode == 0 else None


def expected_commit(exe):
    """The commit the build that made exe should have put into it, worked out now."""
    build_dir = os.path.dirname(os.path.abspath(exe))
    while not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        parent = os.path.dirname(build_dir)
        if parent == build_dir:
            raise SystemExit(f"FAIL {exe}: no CMakeCache.txt in its directory or above; give --commit")
        build_dir = parent
    override = cache_value(build_dir, "MORVALEN_COMMIT")
    if override:
        return override
    source_dir = os.path.realpath(cache_value(build_dir, "CMAKE_HOME_DIRECTORY"))
    top = git(source_dir, "rev-parse", "--show-toplevel")
    if top is not None and os.path.realpath(top) == source_dir:
        changes = git(source_dir, "status", "--porcelain", "--untracked-files=no")
        head = git(source_dir, "rev-parse", "--verify", "--quiet", "HEAD")
        if changes is None or head is None:
            return "unknown"
        return "uncommitted changes" if changes else head
    try:
        with open(os.path.join(source_dir, "packaging", "commit"), encoding="utf-8") as file:
            written = file.read().strip()
    except FileNotFoundError:
        return "unknown"
    return written if re.fullmatch(r"[0-9a-f]{40}|[0-9a-f]{64}", written) else "unknown"


def manifest(pe):
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            if name.id == PROGRAM_MANIFEST_ID:
                data = name.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def check_version_information(pe, version, commit=None):
    """With commit None, the Commit string must only be there and agree with ProductVersion."""
    problems = []
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        return ["no fixed version information (VS_VERSION_INFO)"]
    parts = [int(p) for p in version.split(".")] + [0]
    want = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    for field in ("FileVersion", "ProductVersion"):
        got = (getattr(fixed[0], field + "MS"), getattr(fixed[0], field + "LS"))
        if got != want:
            problems.append(f"fixed {field} {got[0] >> 16}.{got[0] & 0xFFFF}.{got[1] >> 16}.{got[1] & 0xFFFF},"
                            f" expected {version}.0")
    strings = string_file_info(pe)
    built_from = strings.get("Commit")
    if not built_from:
        problems.append("no Commit string")
    elif commit is not None and built_from != commit:
        problems.append(f"string Commit is {built_from!r}, expected {commit!r}")
    expected = {"ProductName": "morvalen", "FileVersion": version,
                "ProductVersion": product_version(version, commit if commit is not None else built_from),
                "OriginalFilename": "morvalen.exe"}
    for key, value in expected.items():
        if strings.get(key) != value:
            problems.append(f"string {key} is {strings.get(key)!r}, expected {value!r}")
    if not strings.get("FileDescription"):
        problems.append("no FileDescription string")
    if "the morvalen authors" not in strings.get("LegalCopyright", ""):
        problems.append(f"LegalCopyright {strings.get('LegalCopyright')!r} does not name the morvalen authors")
    return problems


def check_manifest(pe, version):
    text = manifest(pe)
    if text is None:
        return ["no application manifest (RT_MANIFEST, id 1)"]
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return [f"the manifest is not well-formed XML: {e}"]
    problems = []
    identity = root.find("v1:assemblyIdentity", NS)
    if identity is None or identity.get("version") != version + ".0":
        problems.append(f"assemblyIdentity version {identity is not None and identity.get('version')!r},"
                        f" expected {version}.0")
    levels = [e.get("level") for e in root.iterfind(".//v3:requestedExecutionLevel", NS)]
    if levels != ["asInvoker"]:
        problems.append(f"requestedExecutionLevel {levels}, expected ['asInvoker']")
    long_paths = [e.text for e in root.iterfind(".//v3:windowsSettings/ws2016:longPathAware", NS)]
    if long_paths != ["true"]:
        problems.append(f"longPathAware {long_paths}, expected ['true']")
    systems = [e.get("Id") for e in root.iterfind(".//compat:application/compat:supportedOS", NS)]
    if WINDOWS_10_AND_11 not in systems:
        problems.append(f"supportedOS {systems} lacks Windows 10 and 11 ({WINDOWS_10_AND_11})")
    return problems


def check_exe(path, version, commit=None):
    """The problems found in the program at path, an empty list when there are none; commit as
    check_version_information takes it."""
    pe = pefile.PE(path)
    problems = check_version_information(pe, version, commit) + check_manifest(pe, version)
    if pe.OPTIONAL_HEADER.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]:
        problems.append(f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, expected the console's")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--version", required=True, help="the project's version, MAJOR.MINOR.PATCH")
    parser.add_argument("--commit", help="the commit the program must name (default: worked out from its build)")
    args = parser.parse_args()
    commit = args.commit if args.commit is not None else expected_commit(args.exe)
    problems = check_exe(args.exe, args.version, commit)
    for p in problems:
        print(f"FAIL {args.exe}: {p}")
    if not problems:
        print(f"{args.exe}: version {args.version}, commit {commit}, manifest asInvoker, longPathAware,"
              " Windows 10 and 11, console")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
