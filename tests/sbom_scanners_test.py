"""What four vulnerability scanners find in the bills of materials scripts/make/write-sbom writes: each
linked work the program holds must be found by each, in Debian's data for the release its
packages come from, under its source package and version as the record names them. Each
scanner's rule is the one its public source follows, applied here to the bill as data; the
purls are read with the package-url project's own parser (packageurl-js).

    MORVALEN_SBOM_NODE_MODULES=$(scripts/machine/node-tools) \
        /usr/bin/python3 -m pytest tests/sbom_scanners_test.py

A second table plants faults in a bill (no distro qualifier, no operating-system component,
display names, no upstream qualifier) and names the scanners that must then lose a work.
"""

import copy
import json
import re
import subprocess
import tempfile

import pytest

from sbom_fixtures import DISTRO, KINDS, bills, node_modules

# The Debian release the bills are written for (sbom_fixtures.DISTRO): Debian's vulnerability
# data is kept per release and keyed by source package.
RELEASE = re.fullmatch(r"debian-([0-9]+)", DISTRO).group(1)

PARSE = """
const { PackageURL } = require("packageurl-js");
const purls = JSON.parse(require("fs").readFileSync(0, "utf8"));
console.log(JSON.stringify(purls.map((p) => {
  try { return PackageURL.fromString(p); } catch (error) { return null; }
})));
"""


def parsed_purls(bom):
    """{purl: its parts as packageurl-js reads them} for every purl in the bill."""
    purls = sorted({c["purl"] for c in every_component(bom) if "purl" in c})
    result = subprocess.run(["node", "-e", PARSE], input=json.dumps(purls), capture_output=True,
                            text=True, env={"NODE_PATH": node_modules(), "PATH": "/usr/bin:/bin"},
                            check=True, timeout=60)
    return dict(zip(purls, json.loads(result.stdout)))


def every_component(bom):
    stack = list(bom.get("components", []))
    while stack:
        component = stack.pop(0)
        yield component
        stack[0:0] = component.get("components", [])


def deb_components(components, purls):
    """(component, purl parts) of those whose purl is a Debian package's."""
    for component in components:
        parts = purls.get(component.get("purl"))
        if parts and parts["type"] == "deb":
            yield component, parts


def operating_system(bom):
    systems = [c for c in bom.get("components", []) if c.get("type") == "operating-system"]
    return systems[0] if systems else None


def release_of(distro):
    """('debian', N) of a distro qualifier debian-N, or None."""
    match = re.fullmatch(r"([a-z]+)-([0-9.]+)", distro or "")
    return (match.group(1), match.group(2)) if match else None


# Each scanner: the rule it follows, what it looks up for the components it reads, and the key
# under which Debian's data for the release holds a source package.

def grype(components, bom, purls):
    """The release from the purl's distro qualifier or the bill's operating-system component:
    without either its Debian matcher returns at once (MatchPackageByDistro:
    `if searchPkg.Distro == nil { return nil, nil, nil }`). It looks the package up by its name
    and by the source package its purl's upstream qualifier names (SOURCE or SOURCE@VERSION),
    since Debian's data is keyed by source package."""
    system = operating_system(bom)
    fallback = (system["name"], system["version"]) if system else None
    keys = set()
    for component, parts in deb_components(components, purls):
        qualifiers = parts.get("qualifiers") or {}
        distro = release_of(qualifiers.get("distro")) or fallback
        if distro is None:
            continue
        keys.add((distro, component["name"], component.get("version")))
        if "upstream" in qualifiers:
            name, _, version = qualifiers["upstream"].partition("@")
            keys.add((distro, name, version or component.get("version")))
    return keys


def trivy(components, bom, purls):
    """OS packages are scanned only when the bill has an operating-system component, whose name
    is the family and version the release ("Ignore the OS package as no OS is detected"
    otherwise); a package is looked up by its component's name (for a bill Trivy did not write,
    the source name is the component's name), and only top-level components are read."""
    system = operating_system(bom)
    if system is None:
        return set()
    top = [c for c in components if any(c is t for t in bom["components"])]
    return {((system["name"], system["version"]), c["name"], c.get("version"))
            for c, _ in deb_components(top, purls)}


def osv_scanner(components, bom, purls):
    """The ecosystem from the purl: pkg:deb with distro=debian-N is Debian:N, without a distro
    plain Debian, which names no release; the package name from the component."""
    keys = set()
    for component, parts in deb_components(components, purls):
        release = release_of((parts.get("qualifiers") or {}).get("distro"))
        ecosystem = f"Debian:{release[1]}" if release else "Debian"
        keys.add((ecosystem, component["name"], component.get("version")))
    return keys


def dependency_track(components, bom, purls):
    """A component is matched by its purl's type, namespace, name and version; the distro
    qualifier says which Debian release, and without it the purl matches every release."""
    return {((parts["type"], parts["namespace"],
              (parts.get("qualifiers") or {}).get("distro", "every release")),
             parts["name"], parts.get("version"))
            for _, parts in deb_components(components, purls)}


SCANNERS = {
    "grype": (grype, lambda name, version: (("debian", RELEASE), name, version)),
    "trivy": (trivy, lambda name, version: (("debian", RELEASE), name, version)),
    "osv-scanner": (osv_scanner, lambda name, version: (f"Debian:{RELEASE}", name, version)),
    "dependency-track": (dependency_track,
                         lambda name, version: (("deb", "debian", f"debian-{RELEASE}"), name,
                                                version)),
}


def held_works(record):
    """(work, source) of each linked work the program holds by the record: those with a file the
    link copied in (an object file or an archive's member, not a shared object)."""
    for work in record["works"]:
        if work["kind"] == "linked" and any(f.endswith((".o", ".a")) for f in work["files"]):
            for source in work["sources"]:
                yield work, source


def not_held(record):
    """Sources of linked works the program only refers to: no scanner must find them in it."""
    held = {source["name"] for _, source in held_works(record)}
    return [s for w in record["works"] if w["kind"] == "linked" for s in w["sources"]
            if s["name"] not in held]


def copied_packages(work):
    return [p for p in work["packages"]
            if "files" not in p or any(f.endswith((".o", ".a")) for f in p["files"])]


@pytest.fixture(scope="module")
def written():
    with tempfile.TemporaryDirectory(prefix="morvalen-sbom-scanners-") as d:
        made = bills(d)
        yield {kind: (bom, parsed_purls(bom)) for kind, (_, _, _, bom) in made.items()}


def found(scanner, bom, purls, name, version, components=None):
    look, key = SCANNERS[scanner]
    components = list(every_component(bom)) if components is None else components
    return key(name, version) in look(components, bom, purls)


ROWS = [(kind, source["name"], scanner) for kind, record in KINDS.items()
        for _, source in held_works(record) for scanner in SCANNERS]


@pytest.mark.parametrize("kind, source, scanner", ROWS,
                         ids=[f"{k}-{s}-{n}" for k, s, n in ROWS])
def test_each_scanner_finds_each_held_work(written, kind, source, scanner):
    bom, purls = written[kind]
    version = next(s["version"] for _, s in held_works(KINDS[kind]) if s["name"] == source)
    assert found(scanner, bom, purls, source, version), \
        f"{scanner} does not find {source} {version}: {SCANNERS[scanner][0].__doc__}"


PACKAGE_ROWS = [(kind, package["name"]) for kind, record in KINDS.items()
                for work, _ in held_works(record) for package in copied_packages(work)]


@pytest.mark.parametrize("kind, package", PACKAGE_ROWS, ids=[f"{k}-{p}" for k, p in PACKAGE_ROWS])
def test_grype_finds_each_binary_package_under_its_source(written, kind, package):
    """grype reads nested components too: each binary package the program holds is found under
    its source package (its purl's upstream), in its release."""
    bom, purls = written[kind]
    [(work, source)] = [(w, s) for w, s in held_works(KINDS[kind])
                        if package in {p["name"] for p in w["packages"]}]
    components = [c for c in every_component(bom) if c["name"] == package]
    assert components, f"no component for {package}"
    assert found("grype", bom, purls, source["name"], source["version"], components), \
        f"grype does not find {package} under {source['name']}: {grype.__doc__}"


REFERRED_ROWS = [(kind, source["name"], scanner) for kind, record in KINDS.items()
                 for source in not_held(record) for scanner in SCANNERS]


@pytest.mark.parametrize("kind, source, scanner", REFERRED_ROWS,
                         ids=[f"{k}-{s}-{n}" for k, s, n in REFERRED_ROWS])
def test_no_scanner_finds_a_work_only_referred_to(written, kind, source, scanner):
    bom, purls = written[kind]
    version = next(s["version"] for s in not_held(KINDS[kind]) if s["name"] == source)
    assert not found(scanner, bom, purls, source, version), \
        f"{scanner} finds {source}, which the program does not hold"


def without_distro(bom):
    for component in every_component(bom):
        if "purl" in component:
            component["purl"] = re.sub(r"([?&])distro=[^&]*&?", r"\1", component["purl"]) \
                .rstrip("?&")


def without_os(bom):
    bom["components"] = [c for c in bom["components"] if c.get("type") != "operating-system"]


def with_display_names(bom):
    for component in bom["components"]:
        if "description" in component and component.get("type") == "library":
            component["name"] = component["description"]


def without_upstream(bom):
    for component in every_component(bom):
        if "purl" in component:
            component["purl"] = re.sub(r"&upstream=[^&]*", "", component["purl"])


# A fault planted in the bills, and the scanners that must then lose a work ("grype's binary
# packages": the rows of test_grype_finds_each_binary_package_under_its_source).
FAULTS = {
    "no distro qualifier": ([without_distro], {"osv-scanner", "dependency-track"}),
    "no operating-system component": ([without_os], {"trivy"}),
    "neither": ([without_distro, without_os],
                {"grype", "grype's binary packages", "trivy", "osv-scanner", "dependency-track"}),
    "display names": ([with_display_names], {"trivy", "osv-scanner"}),
    "no upstream qualifier": ([without_upstream], {"grype's binary packages"}),
}


@pytest.mark.parametrize("fault", sorted(FAULTS))
def test_a_planted_fault_loses_the_works_for_the_scanners_its_rule_needs(written, fault):
    changes, expected = FAULTS[fault]
    losing = set()
    for kind, (bom, _) in written.items():
        bom = copy.deepcopy(bom)
        for change in changes:
            change(bom)
        purls = parsed_purls(bom)
        for _, source in held_works(KINDS[kind]):
            for scanner in SCANNERS:
                if not found(scanner, bom, purls, source["name"], source["version"]):
                    losing.add(scanner)
        for work, source in held_works(KINDS[kind]):
            for package in copied_packages(work):
                components = [c for c in every_component(bom) if c["name"] == package["name"]]
                if not found("grype", bom, purls, source["name"], source["version"], components):
                    losing.add("grype's binary packages")
    assert losing == expected
