"""scripts/make/write-sbom on small release files and records of works made here (sbom_fixtures.py):
what it writes from the record, and that its --check fails when the bill and the record or the
release file part.

    MORVALEN_SBOM_NODE_MODULES=$(scripts/machine/node-tools) /usr/bin/python3 -m pytest tests/sbom_test.py

MORVALEN_SBOM_NODE_MODULES must name a node_modules directory into which npm ci installed
tools/package-lock.json's packages (what scripts/machine/node-tools prints): each bill written here is
also validated by tools/validate_sboms.cjs, and that test fails without it.
"""

import copy
import hashlib
import json
import os
import tempfile
from urllib.parse import unquote

import pytest

from script_module import load_script
from sbom_fixtures import (COMMIT, DISTRO, DYNAMIC, DYNAMIC_DEPENDS, KINDS, MAINTAINER, PROGRAM,
                           ROOT, STATIC, bills, check, deb_bytes, release_files, run,
                           tar_bytes, validate, write, write_record)


def unicode_version():
    """The Unicode version the tables are generated for, as their generator names it."""
    path = os.path.join(ROOT, "tools", "generate_unicode_tables.py")
    return load_script("generate_unicode_tables", path).UNICODE_VERSION


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory(prefix="morvalen-sbom-test-") as d:
        yield d


@pytest.fixture(scope="module")
def written():
    """The bills of each kind of release file, written once for the tests that only read them
    (or change a copy)."""
    with tempfile.TemporaryDirectory(prefix="morvalen-sbom-bills-") as d:
        yield bills(d)


def purl_parts(purl, kind="deb"):
    """(namespace/name, version, qualifiers) of a purl, decoded."""
    assert purl.startswith(f"pkg:{kind}/"), purl
    path, _, query = purl[len(f"pkg:{kind}/"):].partition("?")
    name, _, version = path.partition("@")
    qualifiers = dict(q.split("=") for q in query.split("&")) if query else {}
    return unquote(name), unquote(version) or None, {k: unquote(v) for k, v in qualifiers.items()}


def walk(components):
    for component in components:
        yield component
        yield from walk(component.get("components", []))


def licence_of(component):
    [choice] = component["licenses"]
    return choice.get("expression", choice.get("license", {}).get("id"))


def copied(path):
    """Whether the link copied a file into the program: object files and archives are."""
    return path.endswith((".o", ".a"))


def test_each_linked_work_is_its_source_packages_with_their_binary_packages(written):
    for kind, (_, _, _, bom) in written.items():
        record = KINDS[kind]
        by_name = {c["name"]: c for c in bom["components"]}
        for work in (w for w in record["works"] if w["kind"] == "linked"):
            [source] = work["sources"]
            if not any(copied(f) for f in work["files"]):
                assert source["name"] not in by_name
                continue
            component = by_name[source["name"]]
            assert (component["type"], component["version"], component["description"]) == \
                ("library", source["version"], work["name"])
            assert purl_parts(component["purl"]) == \
                (f"debian/{source['name']}", source["version"],
                 {"arch": "source", "distro": DISTRO})
            assert licence_of(component) == work["spdx"]
            for holder in work["copyright"]:
                assert holder in component["copyright"]
            held = [p for p in work["packages"]
                    if "files" not in p or any(copied(f) for f in p["files"])]
            inner = component["components"]
            assert [(c["name"], c["version"]) for c in inner] == \
                [(p["name"], p["version"]) for p in held]
            for package, c in zip(held, inner):
                upstream = source["name"] if package["version"] == source["version"] else \
                    f"{source['name']}@{source['version']}"
                assert purl_parts(c["purl"]) == \
                    (f"debian/{package['name']}", package["version"],
                     {"arch": package["architecture"], "distro": DISTRO, "upstream": upstream})
                assert licence_of(c) == work["spdx"]
        for component in walk(bom["components"]):
            if component["type"] != "operating-system":
                assert component["supplier"]["name"] == \
                    ("Unicode, Inc." if component["name"] == "ucd" else "Debian"), component
            if component.get("purl", "").startswith("pkg:deb/"):
                assert purl_parts(component["purl"])[2]["distro"] == DISTRO
        # purl's canonical form (packageurl-js's) encodes '+' in a name and '@' in a qualifier,
        # but keeps the epoch's ':' and '+' in a version.
        text = json.dumps(bom)
        if kind == "tar":
            assert "pkg:deb/debian/libstdc%2B%2B-12-dev@12.2.0-14+deb12u1+b1?" in text
            assert "pkg:deb/debian/glibc@1:2.36-9+deb12u14~x?" in text
        if kind == "zip":
            assert "upstream=gcc-mingw-w64%4025.2" in text


def test_the_program_its_makers_the_release_and_the_unicode_data(written):
    for _, release, _, bom in written.values():
        main = bom["metadata"]["component"]
        with open(release, "rb") as f:
            release_sum = hashlib.sha256(f.read()).hexdigest()
        assert (main["name"], main["version"], main["licenses"]) == \
            ("morvalen", "0.1.0", [{"license": {"id": "MIT"}}])
        assert main["hashes"] == [{"alg": "SHA-256", "content": release_sum}]
        assert main["purl"] == f"pkg:generic/morvalen@0.1.0?checksum=sha256%3A{release_sum}"
        assert {"name": "morvalen:commit", "value": COMMIT} in main["properties"]
        maintainer = {"name": MAINTAINER[0], "email": MAINTAINER[1]}
        assert bom["metadata"]["authors"] == [maintainer]
        assert main["supplier"] == bom["metadata"]["supplier"] == \
            {"name": MAINTAINER[0], "contact": [maintainer]}
        assert main["author"] == "the morvalen authors"

        system = [c for c in bom["components"] if c["type"] == "operating-system"]
        assert [(c["name"], c["version"], c["supplier"]["name"]) for c in system] == \
            [("debian", "12", "Debian")]
        [data] = [c for c in bom["components"] if c["type"] == "data"]
        version = unicode_version()
        assert (data["group"], data["name"], data["version"], licence_of(data)) == \
            ("unicode", "ucd", version, "Unicode-DFS-2016")
        assert purl_parts(data["purl"], "generic") == \
            ("unicode/ucd", version,
             {"download_url": f"https://www.unicode.org/Public/{version}/ucd/"})
        assert data["evidence"] == {"occurrences": [{"location": "morvalen/unicode_data.h"}]}

        # A dependency entry for each component, morvalen's naming what it holds and requires.
        refs = [c["bom-ref"] for c in walk([main] + bom["components"])]
        assert sorted(d["ref"] for d in bom["dependencies"]) == sorted(refs)
        direct = [c["bom-ref"] for c in bom["components"] if c["type"] != "operating-system"] \
            + [c["bom-ref"] for c in system[0].get("components", [])]
        for dependency in bom["dependencies"]:
            assert sorted(dependency["dependsOn"]) == \
                (sorted(direct) if dependency["ref"] == "morvalen" else []), dependency


def test_a_dynamically_linked_program_holds_only_what_was_copied_in(scratch, written):
    works, release, sbom, bom = written["deb"]
    by_name = {c["name"]: c for c in bom["components"]}
    # The C library's start files and GCC's are in the program; zlib, only referred to, is not.
    assert sorted(by_name) == ["debian", "gcc-12", "glibc", "ucd"]
    assert [c["name"] for c in by_name["glibc"]["components"]] == ["libc6-dev"]
    assert [o["location"] for o in by_name["glibc"]["evidence"]["occurrences"]] == \
        ["/usr/lib/x86_64-linux-gnu/Scrt1.o", "/usr/lib/x86_64-linux-gnu/crti.o",
         "/usr/lib/x86_64-linux-gnu/crtn.o"]
    assert [c["name"] for c in by_name["gcc-12"]["components"]] == ["libgcc-12-dev"]
    # What it needs installed is the .deb's Depends, under the operating system, with no version.
    required = by_name["debian"]["components"]
    assert [(c["name"], c["scope"], c["properties"]) for c in required] == [
        (name, "required", [{"name": "morvalen:requires", "value": relation}])
        for name, relation in (("libc6", "libc6 (>= 2.34)"), ("libgcc-s1", "libgcc-s1 (>= 3.0)"),
                               ("zlib1g", "zlib1g (>= 1:1.1.4)"))]
    assert all("version" not in c for c in required)
    assert [purl_parts(c["purl"]) for c in required] == [
        ("debian/libc6", None, {"arch": "amd64", "distro": DISTRO, "upstream": "glibc"}),
        ("debian/libgcc-s1", None, {"arch": "amd64", "distro": DISTRO, "upstream": "gcc-12"}),
        ("debian/zlib1g", None, {"distro": DISTRO})]
    # The record's licence for the packages it links; none for zlib1g, which it does not.
    assert [licence_of(c) for c in required[:2]] == \
        ["LGPL-2.1-or-later", "GPL-3.0-or-later WITH GCC-exception-3.1"]
    assert "licenses" not in required[2]
    assert check(works, release, sbom).returncode == 0

    # The same program in a tarball names its requirements on the command line; a .deb may not.
    tarball = release_files(scratch)["tar"]
    output = os.path.join(scratch, "tar.cdx.json")
    bom = write(works, tarball, output, "--requires", "libc6 (>= 2.34)")
    [system] = [c for c in bom["components"] if c["type"] == "operating-system"]
    assert [c["name"] for c in system["components"]] == ["libc6"]
    assert check(works, tarball, output, "--requires", "libc6 (>= 2.34)").returncode == 0
    assert check(works, tarball, output).returncode == 1
    for release_file, requires in ((release, "libc6"), (tarball, "libc6 | libc6.1")):
        result = run("--works", works, "--file", release_file, "--commit", COMMIT,
                     "--output", output, "--requires", requires)
        assert result.returncode == 2 and "write-sbom:" in result.stderr, result.stderr


def test_the_record_must_say_which_package_gave_what(scratch):
    release = release_files(scratch)["tar"]
    cases = []
    mixed = copy.deepcopy(DYNAMIC)
    for package in mixed["works"][0]["packages"]:
        del package["files"]
    cases.append(("a work linked both ways", mixed, "which package each file came from"))
    several = copy.deepcopy(STATIC)
    several["works"][0]["sources"].append({"name": "gcc-defaults", "version": "1.203"})
    cases.append(("a work of two sources", several, "which libstdc++-12-dev is built from"))
    other_release = copy.deepcopy(STATIC)
    other_release["works"][1]["sources"][0]["version"] = "2.31-13+deb11u5"
    cases.append(("a package of another release", other_release, "not debian-12's"))
    for name, record, message in cases:
        works = write_record(scratch, record, name.replace(" ", "-"))
        result = run("--works", works, "--file", release, "--commit", COMMIT, "--distro", DISTRO,
                     "--output", os.path.join(scratch, "bom.cdx.json"))
        assert result.returncode == 2 and message in result.stderr, (name, result.stderr)
        assert not os.path.exists(os.path.join(scratch, "bom.cdx.json"))


def test_a_work_of_several_source_packages_is_one_component_each(scratch):
    record = copy.deepcopy(STATIC)
    record["works"][0]["sources"].append({"name": "gcc-defaults", "version": "1.203"})
    record["works"][0]["packages"][0]["source"] = "gcc-12"
    record["works"][0]["packages"][1]["source"] = "gcc-defaults"
    works = write_record(scratch, record)
    release = release_files(scratch)["tar"]
    bom = write(works, release, os.path.join(scratch, "bom.cdx.json"))
    found = {c["name"]: [p["name"] for p in c["components"]] for c in bom["components"]
             if c["type"] == "library"}
    assert found == {"gcc-12": ["libstdc++-12-dev"], "gcc-defaults": ["libgcc-12-dev"],
                     "glibc": ["libc6-dev"]}
    assert check(works, release, os.path.join(scratch, "bom.cdx.json")).returncode == 0


def test_the_program_is_found_in_each_kind_of_release_file(written):
    places = {"tar": "morvalen-0.1.0-linux-arm64/bin/morvalen", "deb": "usr/bin/morvalen",
              "zip": "bin/morvalen.exe"}
    for kind, (works, release, sbom, bom) in written.items():
        assert bom["metadata"]["component"]["name"] == "morvalen"
        assert [c["name"] for c in bom["metadata"]["component"]["components"]] == [places[kind]]
        assert check(works, release, sbom).returncode == 0


def test_a_release_file_without_its_program_is_refused(scratch):
    works = write_record(scratch, STATIC)
    release = os.path.join(scratch, "empty.tar.gz")
    with open(release, "wb") as f:
        f.write(tar_bytes({"morvalen-0.1.0/share/man/man1/morvalen.1.gz": b"man"}))
    result = run("--works", works, "--file", release, "--commit", COMMIT,
                 "--output", os.path.join(scratch, "bom.cdx.json"))
    assert result.returncode == 2 and "morvalen" in result.stderr
    assert not os.path.exists(os.path.join(scratch, "bom.cdx.json"))


def test_same_inputs_same_bytes(scratch):
    works = write_record(scratch, DYNAMIC)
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


def changed_records():
    """Records that differ from STATIC as a new build's could: each must fail the check."""
    added = copy.deepcopy(STATIC)
    added["works"].insert(2, copy.deepcopy(DYNAMIC["works"][2]))
    added["works"][2]["files"] = ["/usr/lib/aarch64-linux-gnu/libz.a"]
    yield "a library added", added
    removed = copy.deepcopy(STATIC)
    del removed["works"][1]
    yield "a library removed", removed
    shared = copy.deepcopy(STATIC)
    shared["works"][1]["files"] = ["/lib/aarch64-linux-gnu/libc.so.6"]
    yield "a library now only referred to", shared
    upgraded = copy.deepcopy(STATIC)
    upgraded["works"][1]["packages"][0]["version"] = "1:2.36-9+deb12u15~x"
    yield "a binary package upgraded", upgraded
    rebuilt = copy.deepcopy(STATIC)
    rebuilt["works"][1]["sources"][0]["version"] = "1:2.36-9+deb12u15~x"
    yield "a source package upgraded", rebuilt
    more = copy.deepcopy(STATIC)
    more["works"][0]["packages"].append({"name": "libatomic1", "version": "12.2.0-14+deb12u1",
                                         "architecture": "arm64"})
    yield "a package added to a work", more
    fewer = copy.deepcopy(STATIC)
    fewer["works"][0]["packages"].pop()
    yield "a package removed from a work", fewer
    other_arch = copy.deepcopy(STATIC)
    other_arch["works"][0]["packages"][0]["architecture"] = "amd64"
    yield "another architecture", other_arch
    licence = copy.deepcopy(STATIC)
    licence["works"][1]["spdx"] = "LGPL-2.1-only"
    yield "another licence", licence
    renamed = copy.deepcopy(STATIC)
    renamed["works"][1]["name"] = "glibc"
    yield "another name of a work", renamed
    version = copy.deepcopy(STATIC)
    version["version"] = "0.1.1"
    yield "another version", version


@pytest.mark.parametrize("change", [name for name, _ in changed_records()])
def test_check_fails_when_the_record_changes(scratch, change):
    works = write_record(scratch, STATIC)
    release = release_files(scratch)["tar"]
    sbom = os.path.join(scratch, "bom.cdx.json")
    write(works, release, sbom)
    assert check(works, release, sbom).returncode == 0
    changed = write_record(scratch, dict(changed_records())[change], "changed")
    result = check(changed, release, sbom)
    assert result.returncode == 1 and "FAIL" in result.stderr, result.stderr


def planted_bills():
    """Changes to a written bill of the dynamically linked .deb, and what --check says of each."""
    def system(bom):
        return next(c for c in bom["components"] if c["type"] == "operating-system")

    def named(bom, name):
        return next(c for c in bom["components"] if c.get("name") == name)

    yield "a work dropped", lambda b: b["components"].pop(1), "0 components"
    yield "a dependency dropped", lambda b: b["dependencies"][0]["dependsOn"].pop(), "depends on"
    yield "a leaf's entry dropped", lambda b: b["dependencies"].pop(), "dependency entries"
    yield "a binary package of another name", lambda b: named(b, "glibc")["components"][0].update(
        purl="pkg:deb/debian/libc6@2.36-9+deb12u14?arch=amd64&distro=debian-12&upstream=glibc"), \
        "has the purl of libc6"
    yield "no distro", lambda b: named(b, "glibc").update(
        purl="pkg:deb/debian/glibc@2.36-9+deb12u14?arch=source"), "does not name the release"
    yield "no upstream", lambda b: named(b, "gcc-12")["components"][0].update(
        purl="pkg:deb/debian/libgcc-12-dev@12.2.0-14+deb12u1?arch=amd64&distro=debian-12"), \
        "lacks the Debian package libgcc-12-dev"
    yield "a display name", lambda b: named(b, "glibc").update(name="GNU C Library"), \
        "source package glibc: 0 components"
    yield "no supplier", lambda b: named(b, "glibc").pop("supplier"), "not supplied by Debian"
    yield "another release", lambda b: system(b).update(version="11"), "not debian 12"
    yield "no operating system", lambda b: b["components"].pop(0), "operating systems []"
    yield "a requirement dropped", lambda b: system(b)["components"].pop(), "requires"
    yield "a requirement's relation", lambda b: system(b)["components"][0].update(
        properties=[{"name": "morvalen:requires", "value": "libc6 (>= 2.36)"}]), \
        "requirement libc6"
    yield "another Unicode version", lambda b: named(b, "ucd").update(version="14.0.0"), \
        "the tree says"
    yield "no authors", lambda b: b["metadata"].pop("authors"), "authors are not the maintainers"
    yield "morvalen's licence", lambda b: b["metadata"]["component"].update(
        licenses=[{"license": {"id": "Apache-2.0"}}]), "morvalen's licence"
    yield "another main purl", lambda b: b["metadata"]["component"].update(
        purl="pkg:generic/morvalen@0.1.0"), "morvalen's purl"


@pytest.mark.parametrize("plant", [name for name, _, _ in planted_bills()])
def test_check_fails_when_the_bill_changes(scratch, written, plant):
    works, release, _, bom = written["deb"]
    bom = copy.deepcopy(bom)
    _, change, message = next(p for p in planted_bills() if p[0] == plant)
    change(bom)
    path = os.path.join(scratch, "planted.cdx.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(bom, f)
    result = check(works, release, path)
    assert result.returncode == 1 and message in result.stderr, result.stderr


def test_check_fails_when_the_release_file_changes(scratch):
    made = bills(scratch)
    works, release, sbom, _ = made["tar"]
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
    # A .deb whose Depends changed.
    deb_works, deb, deb_sbom, _ = made["deb"]
    with open(deb, "wb") as f:
        f.write(deb_bytes(depends=DYNAMIC_DEPENDS.replace("2.34", "2.36")))
    result = check(deb_works, deb, deb_sbom)
    assert result.returncode == 1 and "requirement libc6" in result.stderr, result.stderr


def test_bills_validate_with_cyclonedx_library(scratch, written):
    made = written
    record = copy.deepcopy(STATIC)
    record["works"][0]["sources"].append({"name": "gcc-defaults", "version": "1.203"})
    for package, source in zip(record["works"][0]["packages"], ("gcc-12", "gcc-defaults")):
        package["source"] = source
    several = os.path.join(scratch, "several.cdx.json")
    write(write_record(scratch, record, "several"), release_files(scratch)["tar"], several)
    paths = [entry[2] for entry in made.values()] + [several]
    result = validate(*paths)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.count("valid CycloneDX 1.5") == len(paths), result.stdout


def planted_for_the_validator():
    """Changes to a bill that its schema allows but the validator must refuse."""
    def glibc(bom):
        return next(c for c in bom["components"] if c.get("name") == "glibc")

    yield "a licence that is not SPDX's", lambda b: glibc(b).update(
        licenses=[{"expression": STATIC["works"][0]["licence"]}]), "not an SPDX licence"
    yield "a purl that does not parse", lambda b: glibc(b).update(purl="pkg:deb"), "purl"
    # packageurl-js writes '+' in a version as it is: %2B does not read back the same.
    yield "a purl not in canonical form", lambda b: glibc(b).update(
        purl="pkg:deb/debian/glibc@2.36-9%2Bdeb12u14?arch=source&distro=debian-12"), \
        "reads back as"
    yield "qualifiers out of order", lambda b: glibc(b).update(
        purl="pkg:deb/debian/glibc@2.36-9+deb12u14?distro=debian-12&arch=source"), \
        "reads back as"
    yield "a purl of another name", lambda b: glibc(b).update(name="GNU C Library"), \
        "its purl's \"glibc\""
    yield "a dependency on nothing", \
        lambda b: b["dependencies"][0]["dependsOn"].append("nothing"), "no component's bom-ref"


@pytest.mark.parametrize("plant", [name for name, _, _ in planted_for_the_validator()])
def test_the_validator_refuses(scratch, written, plant):
    bom = copy.deepcopy(written["deb"][3])
    _, change, message = next(p for p in planted_for_the_validator() if p[0] == plant)
    change(bom)
    path = os.path.join(scratch, "planted.cdx.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(bom, f)
    result = validate(path)
    assert result.returncode == 1 and message in result.stdout and "INVALID" in result.stdout, \
        result.stdout + result.stderr
