"""scripts/write-sbom on small release files and records of works made here: what it writes from
the record, and that its --check fails when the bill and the record or the release file part.

    MORVALEN_SBOM_NODE_MODULES=$(scripts/node-tools) /usr/bin/python3 -m pytest tests/sbom_test.py

MORVALEN_SBOM_NODE_MODULES must name a node_modules directory into which npm ci installed
tools/package-lock.json's packages (what scripts/node-tools prints): each bill written here is
also validated by tools/validate_sboms.cjs, and that test fails without it.
"""

import copy
import gzip
import hashlib
import io
import json
import os
import subprocess
import tarfile
import tempfile
import zipfile
from urllib.parse import unquote

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WRITE_SBOM = os.path.join(ROOT, "scripts", "write-sbom")
VALIDATE = os.path.join(ROOT, "tools", "validate_sboms.cjs")
COMMIT = "0123456789abcdef0123456789abcdef01234567"
PROGRAM = b"\x7fELF not really a program\n"

RECORD = {
    "program": "morvalen",
    "version": "0.1.0",
    "works": [
        {"kind": "linked", "name": "GCC's runtime libraries",
         "licence": "GPL-3+ with GCC-exception-3.1 exception",
         "spdx": "GPL-3.0-or-later WITH GCC-exception-3.1", "source_required": False,
         "copyright": ["1986-2022 Free Software Foundation, Inc., and others"],
         "files": ["/usr/lib/gcc/aarch64-linux-gnu/12/libstdc++.a"],
         "packages": [{"name": "libstdc++-12-dev", "version": "12.2.0-14+deb12u1+b1",
                       "architecture": "arm64"},
                      {"name": "libgcc-12-dev", "version": "12.2.0-14+deb12u1+b1",
                       "architecture": "arm64"}],
         "sources": [{"name": "gcc-12", "version": "12.2.0-14+deb12u1"}]},
        {"kind": "linked", "name": "GNU C Library", "licence": "LGPL-2.1+",
         "spdx": "LGPL-2.1-or-later", "source_required": True,
         "copyright": ["1991-2022 Free Software Foundation, Inc., and others"],
         "files": ["/usr/lib/aarch64-linux-gnu/libc.a"],
         "packages": [{"name": "libc6-dev", "version": "1:2.36-9+deb12u14~x",
                       "architecture": "arm64"}],
         "sources": [{"name": "glibc", "version": "1:2.36-9+deb12u14~x"}]},
        {"kind": "source", "name": "morvalen/unicode_data.h", "licence": "Unicode-DFS-2016",
         "spdx": "Unicode-DFS-2016", "source_required": False,
         "copyright": ["1991-2022 Unicode, Inc."], "files": ["morvalen/unicode_data.h"],
         "packages": [], "sources": []},
    ],
    "compiled": [{"path": "morvalen/main.cpp", "spdx": "MIT"},
                 {"path": "morvalen/unicode_data.h", "spdx": "MIT AND Unicode-DFS-2016"}],
}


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


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory(prefix="morvalen-sbom-test-") as d:
        yield d


def write_record(directory, record, name="works.json"):
    path = os.path.join(directory, name)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(record, f)
    return path


def release_files(directory):
    """A .tar.gz, a .deb (with lintian overrides named like the program) and a .zip."""
    files = {}
    files["tar"] = os.path.join(directory, "morvalen-0.1.0-linux-arm64.tar.gz")
    with open(files["tar"], "wb") as f:
        f.write(tar_bytes({"morvalen-0.1.0-linux-arm64/bin/morvalen": PROGRAM,
                           "morvalen-0.1.0-linux-arm64/share/man/man1/morvalen.1.gz": b"man"}))
    files["deb"] = os.path.join(directory, "morvalen_0.1.0_arm64.deb")
    with open(files["deb"], "wb") as f:
        f.write(ar_bytes([("debian-binary", b"2.0\n"),
                          ("control.tar.gz", tar_bytes({"./control": b"Package: morvalen\n"})),
                          ("data.tar.gz", tar_bytes({
                              "./usr/bin/morvalen": PROGRAM,
                              "./usr/share/lintian/overrides/morvalen": b"overrides\n"}))]))
    files["zip"] = os.path.join(directory, "morvalen-0.1.0-win64.zip")
    with zipfile.ZipFile(files["zip"], "w") as archive:
        archive.writestr("bin/morvalen.exe", PROGRAM)
        archive.writestr("THIRD-PARTY-NOTICES.txt", "notices\r\n")
    return files


def run(*args, epoch="1700000000"):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = epoch
    return subprocess.run(["/usr/bin/python3", WRITE_SBOM, *args], capture_output=True,
                          text=True, env=env, check=False)


def write(works, release, output, **kwargs):
    result = run("--works", works, "--file", release, "--commit", COMMIT, "--output", output,
                 **kwargs)
    assert result.returncode == 0, result.stderr
    with open(output, encoding="utf-8") as f:
        return json.load(f)


def check(works, release, sbom):
    return run("--check", "--works", works, "--file", release, sbom)


def purl_parts(purl):
    """(name, version, arch) of a Debian purl, decoded."""
    assert purl.startswith("pkg:deb/debian/"), purl
    path, _, query = purl[len("pkg:deb/debian/"):].partition("?")
    name, _, version = path.partition("@")
    return unquote(name), unquote(version), dict(q.split("=") for q in query.split("&"))["arch"]


def test_components_are_the_works_with_their_debian_packages(scratch):
    works = write_record(scratch, RECORD)
    release = release_files(scratch)["tar"]
    bom = write(works, release, os.path.join(scratch, "bom.cdx.json"))

    main = bom["metadata"]["component"]
    assert (main["name"], main["version"], main["licenses"]) == \
        ("morvalen", "0.1.0", [{"license": {"id": "MIT"}}])
    with open(release, "rb") as f:
        release_sum = hashlib.sha256(f.read()).hexdigest()
    assert main["hashes"] == [{"alg": "SHA-256", "content": release_sum}]
    assert {"name": "morvalen:commit", "value": COMMIT} in main["properties"]
    assert [(c["name"], c["hashes"][0]["content"]) for c in main["components"]] == \
        [("morvalen-0.1.0-linux-arm64/bin/morvalen", hashlib.sha256(PROGRAM).hexdigest())]

    components = bom["components"]
    assert [c["name"] for c in components] == [w["name"] for w in RECORD["works"]]
    for work, component in zip(RECORD["works"], components):
        licence = component["licenses"][0]
        assert licence.get("expression", licence.get("license", {}).get("id")) == work["spdx"]
        assert component["type"] == {"linked": "library", "source": "file"}[work["kind"]]
        for holder in work["copyright"]:
            assert holder in component["copyright"]
        inner = [purl_parts(c["purl"]) for c in component.get("components", [])]
        assert inner == [(p["name"], p["version"], p["architecture"]) for p in work["packages"]]
        for c in component.get("components", []):
            assert purl_parts(c["purl"])[:2] == (c["name"], c["version"])
        if work["sources"]:
            source = work["sources"][0]
            assert purl_parts(component["purl"]) == (source["name"], source["version"], "source")
            assert component["version"] == source["version"]
    # purl asks that '+' in a version be percent-encoded (it would read as a space otherwise).
    assert "+" not in components[1]["purl"]
    refs = {c["bom-ref"] for c in components}
    assert bom["dependencies"] == [{"ref": main["bom-ref"],
                                    "dependsOn": [c["bom-ref"] for c in components]}]
    assert len(refs) == len(components)


def test_the_program_is_found_in_each_kind_of_release_file(scratch):
    works = write_record(scratch, RECORD)
    windows = copy.deepcopy(RECORD)
    windows["program"] = "morvalen.exe"
    windows_works = write_record(scratch, windows, "windows.json")
    files = release_files(scratch)
    places = {"tar": "morvalen-0.1.0-linux-arm64/bin/morvalen", "deb": "usr/bin/morvalen",
              "zip": "bin/morvalen.exe"}
    for kind, release in files.items():
        record = windows_works if kind == "zip" else works
        bom = write(record, release, os.path.join(scratch, f"{kind}.cdx.json"))
        assert bom["metadata"]["component"]["name"] == "morvalen"
        assert [c["name"] for c in bom["metadata"]["component"]["components"]] == [places[kind]]
        assert check(record, release, os.path.join(scratch, f"{kind}.cdx.json")).returncode == 0


def test_a_release_file_without_its_program_is_refused(scratch):
    works = write_record(scratch, RECORD)
    release = os.path.join(scratch, "empty.tar.gz")
    with open(release, "wb") as f:
        f.write(tar_bytes({"morvalen-0.1.0/share/man/man1/morvalen.1.gz": b"man"}))
    result = run("--works", works, "--file", release, "--commit", COMMIT,
                 "--output", os.path.join(scratch, "bom.cdx.json"))
    assert result.returncode == 2 and "morvalen" in result.stderr
    assert not os.path.exists(os.path.join(scratch, "bom.cdx.json"))


def test_same_inputs_same_bytes(scratch):
    works = write_record(scratch, RECORD)
    release = release_files(scratch)["deb"]
    paths = [os.path.join(scratch, f"{n}.cdx.json") for n in range(3)]
    write(works, release, paths[0])
    write(works, release, paths[1])
    later = write(works, release, paths[2], epoch="1700000001")
    contents = []
    for path in paths:
        with open(path, "rb") as f:
            contents.append(f.read())
    assert contents[0] == contents[1] and contents[0].endswith(b"}\n")
    first = json.loads(contents[0])
    assert first["metadata"]["timestamp"] == "2023-11-14T22:13:20Z"
    assert later["metadata"]["timestamp"] == "2023-11-14T22:13:21Z"
    assert later["serialNumber"] != first["serialNumber"]


def test_a_work_of_several_source_packages_names_each(scratch):
    record = copy.deepcopy(RECORD)
    record["works"][0]["sources"].append({"name": "gcc-defaults", "version": "1.203"})
    works = write_record(scratch, record)
    release = release_files(scratch)["tar"]
    bom = write(works, release, os.path.join(scratch, "bom.cdx.json"))
    gcc = bom["components"][0]
    assert "purl" not in gcc and "version" not in gcc
    assert sorted(purl_parts(c["purl"]) for c in gcc["components"]) == [
        ("gcc-12", "12.2.0-14+deb12u1", "source"), ("gcc-defaults", "1.203", "source"),
        ("libgcc-12-dev", "12.2.0-14+deb12u1+b1", "arm64"),
        ("libstdc++-12-dev", "12.2.0-14+deb12u1+b1", "arm64")]
    assert check(works, release, os.path.join(scratch, "bom.cdx.json")).returncode == 0


def changed_records():
    """Records that differ from RECORD as a new build's could: each must fail the check."""
    added = copy.deepcopy(RECORD)
    added["works"].insert(2, {
        "kind": "linked", "name": "zlib", "licence": "Zlib", "spdx": "Zlib",
        "source_required": False, "copyright": ["1995-2022 Jean-loup Gailly and Mark Adler"],
        "files": ["/usr/lib/aarch64-linux-gnu/libz.a"],
        "packages": [{"name": "zlib1g-dev", "version": "1:1.2.13.dfsg-1",
                      "architecture": "arm64"}],
        "sources": [{"name": "zlib", "version": "1:1.2.13.dfsg-1"}]})
    yield "a library added", added
    removed = copy.deepcopy(RECORD)
    del removed["works"][1]
    yield "a library removed", removed
    upgraded = copy.deepcopy(RECORD)
    upgraded["works"][1]["packages"][0]["version"] = "1:2.36-9+deb12u15~x"
    yield "a binary package upgraded", upgraded
    rebuilt = copy.deepcopy(RECORD)
    rebuilt["works"][1]["sources"][0]["version"] = "1:2.36-9+deb12u15~x"
    yield "a source package upgraded", rebuilt
    more = copy.deepcopy(RECORD)
    more["works"][0]["packages"].append({"name": "libatomic1", "version": "12.2.0-14+deb12u1",
                                         "architecture": "arm64"})
    yield "a package added to a work", more
    fewer = copy.deepcopy(RECORD)
    fewer["works"][0]["packages"].pop()
    yield "a package removed from a work", fewer
    other_arch = copy.deepcopy(RECORD)
    other_arch["works"][0]["packages"][0]["architecture"] = "amd64"
    yield "another architecture", other_arch
    licence = copy.deepcopy(RECORD)
    licence["works"][1]["spdx"] = "LGPL-2.1-only"
    yield "another licence", licence
    version = copy.deepcopy(RECORD)
    version["version"] = "0.1.1"
    yield "another version", version


@pytest.mark.parametrize("change", [name for name, _ in changed_records()])
def test_check_fails_when_the_record_changes(scratch, change):
    works = write_record(scratch, RECORD)
    release = release_files(scratch)["tar"]
    sbom = os.path.join(scratch, "bom.cdx.json")
    write(works, release, sbom)
    assert check(works, release, sbom).returncode == 0
    changed = write_record(scratch, dict(changed_records())[change], "changed.json")
    result = check(changed, release, sbom)
    assert result.returncode == 1 and "FAIL" in result.stderr, result.stderr


def test_check_fails_when_the_bill_or_the_file_changes(scratch):
    works = write_record(scratch, RECORD)
    files = release_files(scratch)
    sbom = os.path.join(scratch, "bom.cdx.json")
    bom = write(works, files["tar"], sbom)
    # Another release file with the same program, and one with another program in its place.
    for name, content, message in (("README", b"more", "SHA-256 of the release file"),
                                   (None, PROGRAM + b"changed", "names the program")):
        other = os.path.join(scratch, "other.tar.gz")
        members = {"morvalen-0.1.0-linux-arm64/bin/morvalen": content if not name else PROGRAM}
        if name:
            members[f"morvalen-0.1.0-linux-arm64/{name}"] = content
        with open(other, "wb") as f:
            f.write(tar_bytes(members))
        result = check(works, other, sbom)
        assert result.returncode == 1 and message in result.stderr, result.stderr

    def planted(change):
        planted_bom = copy.deepcopy(bom)
        change(planted_bom)
        path = os.path.join(scratch, "planted.cdx.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(planted_bom, f)
        return check(works, files["tar"], path)

    assert planted(lambda b: b["components"].pop(0)).returncode == 1
    assert planted(lambda b: b["dependencies"][0]["dependsOn"].pop()).returncode == 1
    assert planted(lambda b: b["components"][1]["components"][0].update(
        purl="pkg:deb/debian/libc6@1:2.36-9%2Bdeb12u14~x?arch=arm64")).returncode == 1


def test_bills_validate_with_cyclonedx_library(scratch):
    if not os.environ.get("MORVALEN_SBOM_NODE_MODULES"):
        pytest.fail("MORVALEN_SBOM_NODE_MODULES names no node_modules to validate with: "
                    "set it to what scripts/node-tools prints")
    record = copy.deepcopy(RECORD)
    record["works"][0]["sources"].append({"name": "gcc-defaults", "version": "1.203"})
    bills = [os.path.join(scratch, f"{n}.cdx.json") for n in ("one", "several")]
    release = release_files(scratch)["tar"]
    write(write_record(scratch, RECORD), release, bills[0])
    write(write_record(scratch, record, "several.json"), release, bills[1])
    env = dict(os.environ, NODE_PATH=os.environ["MORVALEN_SBOM_NODE_MODULES"])
    result = subprocess.run(["node", VALIDATE, *bills], capture_output=True, text=True, env=env,
                            check=False)
    assert result.returncode == 0, result.stdout + result.stderr
    # The same validator refuses a licence that is not SPDX's.
    with open(bills[0], encoding="utf-8") as f:
        bom = json.load(f)
    bom["components"][0]["licenses"] = [{"expression": RECORD["works"][0]["licence"]}]
    with open(bills[0], "w", encoding="utf-8") as f:
        json.dump(bom, f)
    result = subprocess.run(["node", VALIDATE, bills[0]], capture_output=True, text=True, env=env,
                            check=False)
    assert result.returncode == 1, result.stdout + result.stderr
