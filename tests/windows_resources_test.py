#!/usr/bin/env python3
"""Reads the version information and the application manifest back from the Windows program.

    windows_resources_test.py --exe PATH --version MAJOR.MINOR.PATCH

The fixed and the string version information must carry the project's version and name, the
manifest must declare a program that runs asInvoker, is longPathAware and supports Windows 10
and 11, and the image must be a console program. It reads the file only (pefile, Debian's
python3-pefile), so it runs on the build machine.
"""

import argparse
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


def check_version_information(pe, version):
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
    expected = {"ProductName": "morvalen", "FileVersion": version, "ProductVersion": version,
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


def check_exe(path, version):
    """The problems found in the program at path, an empty list when there are none."""
    pe = pefile.PE(path)
    problems = check_version_information(pe, version) + check_manifest(pe, version)
    if pe.OPTIONAL_HEADER.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]:
        problems.append(f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, expected the console's")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--version", required=True, help="the project's version, MAJOR.MINOR.PATCH")
    args = parser.parse_args()
    problems = check_exe(args.exe, args.version)
    for p in problems:
        print(f"FAIL {args.exe}: {p}")
    if not problems:
        print(f"{args.exe}: version {args.version}, manifest asInvoker, longPathAware, Windows 10 and 11, console")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
