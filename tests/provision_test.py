"""scripts/provision's decisions, on files made here: which system of hosts.json a machine is
(scripts/lib/hosts.py, on os-release files), its one-line refusals (another system; not root),
and the deb-src entries it adds to apt's sources (scripts/lib/apt_sources.py, on source trees in
both of apt's forms), read back by apt itself.

    /usr/bin/python3 -m pytest tests/provision_test.py
"""

import os
import shutil
import subprocess
import sys
import tempfile

import pytest

import e2e_needs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOSTS = os.path.join(ROOT, "scripts", "lib", "hosts.py")
APT_SOURCES = os.path.join(ROOT, "scripts", "lib", "apt_sources.py")

DEBIAN_12 = """PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"
NAME="Debian GNU/Linux"
VERSION_ID="12"
VERSION="12 (bookworm)"
VERSION_CODENAME=bookworm
ID=debian
"""
DEBIAN_13 = """PRETTY_NAME="Debian GNU/Linux 13 (trixie)"
NAME="Debian GNU/Linux"
VERSION_ID="13"
VERSION_CODENAME=trixie
DEBIAN_VERSION_FULL=13.8
ID=debian
"""
# Unstable, as testing, has no VERSION_ID, and names the next release.
DEBIAN_UNSTABLE = """PRETTY_NAME="Debian GNU/Linux forky/sid"
NAME="Debian GNU/Linux"
VERSION_CODENAME=forky
ID=debian
"""
DEBIAN_11 = """PRETTY_NAME="Debian GNU/Linux 11 (bullseye)"
NAME="Debian GNU/Linux"
VERSION_ID="11"
ID=debian
"""
UBUNTU = """PRETTY_NAME="Ubuntu 24.04.1 LTS"
NAME="Ubuntu"
VERSION_ID="24.04"
ID=ubuntu
ID_LIKE=debian
"""
FEDORA = """NAME='Fedora Linux'
VERSION_ID=40
ID=fedora
"""


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory(prefix="morvalen-provision-test-") as directory:
        yield directory


def written(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as sink:
        sink.write(text)
    return path


@pytest.mark.parametrize("os_release, host, refusal", [
    (DEBIAN_12, "debian-12", None),
    (DEBIAN_13, "debian-13", None),
    (DEBIAN_UNSTABLE, "debian-unstable", None),
    (DEBIAN_11, None, "Debian GNU/Linux 11 (bullseye)"),
    (UBUNTU, None, "Ubuntu 24.04.1 LTS"),
    (FEDORA, None, "Fedora Linux 40"),
], ids=["debian-12", "debian-13", "debian-unstable", "debian-11", "ubuntu", "fedora"])
def test_this_host(scratch, os_release, host, refusal):
    path = written(os.path.join(scratch, "os-release"), os_release)
    result = subprocess.run([sys.executable, HOSTS, "this"], env={**os.environ, "MORVALEN_OS_RELEASE": path},
                            capture_output=True, text=True, timeout=30, check=False)
    if host:
        assert (result.returncode, result.stdout, result.stderr) == (0, host + "\n", "")
    else:
        assert (result.returncode, result.stdout) == (1, "")
        assert result.stderr == ("hosts.json lists Debian 12 (bookworm), Debian 13 (trixie) and Debian unstable "
                                 f"(sid), not {refusal}\n")


def test_one_release_host():
    """The release is made on one system, whose LLVM is also the version CI lints with."""
    sys.path.insert(0, os.path.dirname(HOSTS))
    try:
        import hosts  # pylint: disable=import-outside-toplevel
    finally:
        sys.path.pop(0)
    assert [entry["name"] for entry in hosts.hosts() if entry["release"]] == [hosts.release_host()["name"]]
    assert isinstance(hosts.lint_llvm_version(), int)


def provision_copy(scratch):
    """scripts/provision with the files it reads before it touches anything, in a tree any user
    can read (the user nobody cannot enter a checkout under /root)."""
    tree = os.path.join(scratch, "tree")
    for name in ("scripts/provision", "scripts/lib/hosts.py", "scripts/lib/targets.py",
                 "scripts/lib/json_table.py",
                 "scripts/lib/apt_sources.py", "hosts.json", "targets.json"):
        os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
        shutil.copy2(os.path.join(ROOT, name), os.path.join(tree, name))
    for directory, _, _ in os.walk(scratch):
        os.chmod(directory, 0o755)
    return os.path.join(tree, "scripts", "provision")


def as_a_user(command):
    """COMMAND run as a user who is not root: as this one, or as nobody when this is root."""
    if os.geteuid() != 0:
        return command
    if not shutil.which("setpriv"):
        reason, fails = e2e_needs.unmet("provision's refusal to run as a user", [e2e_needs.Need.ROOT],
                                        e2e_needs.required())
        (pytest.fail if fails else pytest.skip)(reason)
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *command]


@pytest.mark.parametrize("os_release, refusal", [
    # Another system: refused first, naming what to run instead (a user is told this, not to be root).
    (FEDORA, "scripts/provision: hosts.json lists Debian 12 (bookworm), Debian 13 (trixie) and Debian unstable "
             "(sid), not Fedora Linux 40; on it, install CMake, a C++20 compiler, GoogleTest and pytest yourself "
             "and run the plain build, cmake -S . -B build && cmake --build build && ctest --test-dir build, or on "
             "macOS and the BSDs the portable preset (docs/platforms.md)"),
    (UBUNTU, "scripts/provision: hosts.json lists Debian 12 (bookworm), Debian 13 (trixie) and Debian unstable "
             "(sid), not Ubuntu 24.04.1 LTS; on it,"),
    # A system it prepares: refused before apt-get or localedef is run.
    (DEBIAN_12, "scripts/provision: run as root: it installs Debian packages with apt-get and makes a locale "
                "with localedef"),
    (DEBIAN_UNSTABLE, "scripts/provision: run as root:"),
], ids=["fedora", "ubuntu", "debian-12", "debian-unstable"])
def test_refusal(scratch, os_release, refusal):
    """The refusal is one line on standard error and a failing status; nothing else is printed
    (no "Installing", no apt-get). It runs as a user, so that a provision that failed to refuse
    could change nothing on the machine."""
    path = written(os.path.join(scratch, "os-release"), os_release)
    os.chmod(path, 0o644)
    result = subprocess.run(as_a_user(["bash", provision_copy(scratch)]), capture_output=True, text=True,
                            env={**os.environ, "MORVALEN_OS_RELEASE": path}, timeout=60, check=False)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr.count("\n") == 1 and result.stderr.startswith(refusal)


# apt's sources as Debian 12 installs them today (a comment between the fields, as some images
# have), with a third party's repositories beside: a .sources file of another suite and
# components, a .list one whose URI names debian but whose component is not main, and a file apt
# does not read (not .list or .sources).
INSTALLED_TODAY = {
    "etc/apt/sources.list.d/debian.sources": """Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
""",
    "etc/apt/sources.list.d/nodesource.sources": """Types: deb
URIs: https://deb.nodesource.com/node_20.x
Suites: nodistro
Components: main
""",
    "etc/apt/sources.list.d/docker.list":
        "deb [arch=amd64] https://download.docker.com/linux/debian bookworm stable\n",
    "etc/apt/sources.list.d/old.sources.disabled": "Types: deb\nURIs: http://old.example/debian\nSuites: x\n"
                                                   "Components: main\n",
}
TODAY_ADDED = {("http://deb.debian.org/debian/", "bookworm", "main"),
               ("http://deb.debian.org/debian/", "bookworm-updates", "main"),
               ("http://deb.debian.org/debian-security/", "bookworm-security", "main")}
# One line each, as mmdebstrap writes them.
ONE_LINE = {"etc/apt/sources.list": """deb http://deb.debian.org/debian bookworm main

deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
"""}
# As Debian's installer wrote them before deb822: the deb-src lines commented out.
INSTALLER = {"etc/apt/sources.list": """# deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian/ bookworm main non-free-firmware
# deb-src http://deb.debian.org/debian/ bookworm main non-free-firmware
deb http://security.debian.org/debian-security bookworm-security main non-free-firmware  # security
"""}
INSTALLER_ADDED = {("http://deb.debian.org/debian/", "bookworm", "main"),
                   ("http://deb.debian.org/debian/", "bookworm", "non-free-firmware"),
                   ("http://security.debian.org/debian-security/", "bookworm-security", "main"),
                   ("http://security.debian.org/debian-security/", "bookworm-security", "non-free-firmware")}
BOTH_TYPES = {"etc/apt/sources.list.d/debian.sources": """Types: deb deb-src
URIs: http://deb.debian.org/debian
Suites: trixie trixie-updates
Components: main contrib
"""}
# What an earlier scripts/provision left: its deb-src file beside the deb822 one, in the one-line
# form, and a stanza turned off, which needs none.
EARLIER = {
    "etc/apt/sources.list.d/debian.sources": INSTALLED_TODAY["etc/apt/sources.list.d/debian.sources"]
    + "\nEnabled: no\nTypes: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\n",
    "etc/apt/sources.list.d/debian-src.list": """deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian/ bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
"""}
# A deb-src entry for one suite of two, and for one component of two: only the others are added.
PARTLY = {"etc/apt/sources.list.d/debian.sources": """Types: deb
URIs: http://deb.debian.org/debian
Suites: sid experimental
Components: main contrib

Types: deb-src
URIs: http://deb.debian.org/debian
Suites: sid
Components: main
"""}
PARTLY_ADDED = {("http://deb.debian.org/debian/", "sid", "contrib"),
                ("http://deb.debian.org/debian/", "experimental", "main"),
                ("http://deb.debian.org/debian/", "experimental", "contrib")}


def apt_targets(root):
    """What apt would fetch from ROOT's sources: {(type, URI, suite, component)}, and what it said
    on standard error (a malformed file, a target configured twice)."""
    if not shutil.which("apt-get"):
        pytest.skip("needs apt-get (Debian's apt), which reads the sources back")
    lists = os.path.join(root, "lists")
    os.makedirs(os.path.join(lists, "partial"), exist_ok=True)
    result = subprocess.run(["apt-get", "-o", f"Dir::Etc={root}/etc/apt", "-o", f"Dir::State::Lists={lists}",
                             "-o", "Dir::Etc::Parts=/nonexistent", "indextargets", "--no-release-info",
                             "--format", "$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)"],
                            capture_output=True, text=True, timeout=60, check=True)
    return {tuple(line.split()) for line in result.stdout.splitlines() if line.strip()}, result.stderr


def sources_files(root):
    found = {}
    for directory, _, names in os.walk(os.path.join(root, "etc")):
        for name in names:
            with open(os.path.join(directory, name), encoding="utf-8") as source:
                found[os.path.relpath(os.path.join(directory, name), root)] = source.read()
    return found


@pytest.mark.parametrize("files, added, names", [
    (INSTALLED_TODAY, TODAY_ADDED, ["debian-src.sources"]),
    (ONE_LINE, TODAY_ADDED, ["debian-src.list"]),
    (INSTALLER, INSTALLER_ADDED, ["debian-src.list"]),
    (BOTH_TYPES, set(), []),
    (EARLIER, set(), []),
    (PARTLY, PARTLY_ADDED, ["debian-src.sources"]),
], ids=["deb822-installed-today", "one-line", "installer-commented-deb-src", "deb-and-deb-src-stanza",
        "earlier-provision", "partly-covered"])
def test_deb_src_added_when_missing(scratch, files, added, names):
    """apt reads, afterwards, a deb-src entry for each URI, suite and component of Debian's archive
    that has a deb one, and no target twice; the next run finds nothing missing and writes nothing."""
    for name, text in files.items():
        written(os.path.join(scratch, name), text)
    before, _ = apt_targets(scratch)

    first = subprocess.run([sys.executable, APT_SOURCES, "add-deb-src", scratch], capture_output=True, text=True,
                           timeout=30, check=True)
    assert first.stdout.split() == [os.path.join(scratch, "etc/apt/sources.list.d", name) for name in names]
    after, complaints = apt_targets(scratch)
    assert complaints == ""
    assert {target[1:] for target in after - before if target[0] == "deb-src"} == added
    assert after - before == {("deb-src", *target) for target in added}

    kept = sources_files(scratch)
    again = subprocess.run([sys.executable, APT_SOURCES, "add-deb-src", scratch], capture_output=True, text=True,
                           timeout=30, check=True)
    assert again.stdout == "" and sources_files(scratch) == kept


def test_deb_src_keeps_the_entry_options(scratch):
    """A deb-src entry is reached as its deb entry is: the same options, in the same form."""
    written(os.path.join(scratch, "etc/apt/sources.list"),
            "deb [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] "
            "http://deb.debian.org/debian bookworm main\n")
    written(os.path.join(scratch, "etc/apt/sources.list.d/debian.sources"),
            "Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-updates\nComponents: main\n"
            "Check-Valid-Until: no\nSigned-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n KEY\n"
            " -----END PGP PUBLIC KEY BLOCK-----\n")
    subprocess.run([sys.executable, APT_SOURCES, "add-deb-src", scratch], capture_output=True, timeout=30,
                   check=True)
    files = sources_files(scratch)
    assert files["etc/apt/sources.list.d/debian-src.list"].splitlines()[-1] == (
        "deb-src [ arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg ] "
        "http://deb.debian.org/debian bookworm main")
    assert files["etc/apt/sources.list.d/debian-src.sources"].endswith(
        "Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm-updates\nComponents: main\n"
        "Check-Valid-Until: no\nSigned-By: \n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n KEY\n"
        " -----END PGP PUBLIC KEY BLOCK-----\n")
