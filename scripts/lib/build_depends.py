#!/usr/bin/python3
"""The packages a Debian source package's control file asks to have installed for its build, as
a build daemon's resolver installs them: the names in Build-Depends, Build-Depends-Arch and
Build-Depends-Indep whose architecture restrictions ([amd64 !i386]) hold for the build's
architecture and whose build profile restrictions (<!nocheck> <cross>) hold for its profiles,
taking the first of alternatives (a | b) as sbuild does. Versions are left for dpkg-checkbuilddeps,
which dpkg-buildpackage runs in the build's root, and an architecture qualifier (python3:any,
:native) for the package of the build's own architecture.

    scripts/lib/build_depends.py [--arch ARCH] [--profiles PROFILE,...] CONTROL

prints the names, sorted, one a line. ARCH defaults to the machine's (dpkg --print-architecture);
no profile is active unless named. As a module: ``packages(control_text, arch, profiles)``.
"""

import argparse
import re
import subprocess
import sys

from debian import deb822

FIELDS = ("Build-Depends", "Build-Depends-Arch", "Build-Depends-Indep")
# Debian policy's package name; python3-debian hands back a relation it cannot read whole as its raw
# text, which this is not.
PACKAGE_NAME = re.compile(r"^[a-z0-9][a-z0-9+.-]+$")


class ControlError(Exception):
    """The control file has no source paragraph, or a relation that cannot be read."""


def arch_matches(arch, wildcard):
    """Whether the Debian architecture ARCH is WILDCARD, or one of the architectures it names
    (linux-any, any-amd64): dpkg-architecture's own reading of them."""
    return arch == wildcard or subprocess.run(["dpkg-architecture", "-a", arch, "-i", wildcard],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def holds_for_arch(restrictions, arch):
    """[amd64 arm64] holds where one of them matches; [!i386 !armel] where none does."""
    if not restrictions:
        return True
    matched = any(arch_matches(arch, restriction.arch) for restriction in restrictions)
    return matched if restrictions[0].enabled else not matched


def holds_for_profiles(restrictions, profiles):
    """<a !b> <c> holds where one of the lists holds: all of its terms, each profile active
    (a) or not (!b)."""
    if not restrictions:
        return True
    return any(all((term.profile in profiles) == term.enabled for term in formula) for formula in restrictions)


def packages(control_text, arch, profiles=()):
    """The sorted names of the packages the build needs, from the control file's text."""
    paragraphs = list(deb822.Deb822.iter_paragraphs(control_text.splitlines(keepends=True)))
    source = next((paragraph for paragraph in paragraphs if "Source" in paragraph), None)
    if source is None:
        raise ControlError("no source paragraph (Source: ...)")
    profiles = set(profiles)
    names = set()
    for field in FIELDS:
        # An empty entry (a comma at the end) is none.
        text = ",".join(entry for entry in source.get(field, "").split(",") if entry.strip())
        for alternatives in deb822.PkgRelation.parse_relations(text) if text else []:
            for relation in alternatives:
                if not PACKAGE_NAME.match(relation["name"]):
                    raise ControlError(f"{field}: cannot read the relation {relation['name']!r}")
            chosen = [relation for relation in alternatives
                      if holds_for_arch(relation["arch"], arch)
                      and holds_for_profiles(relation["restrictions"], profiles)]
            # A relation with no alternative left for this build asks for nothing; "a | b" asks
            # for a, the first that holds.
            if chosen:
                names.add(chosen[0]["name"])
    return sorted(names)


def machine_arch():
    return subprocess.run(["dpkg", "--print-architecture"], check=True, text=True,
                          stdout=subprocess.PIPE).stdout.strip()


def main(argv):
    parser = argparse.ArgumentParser(description="Prints the packages a source package's build needs.")
    parser.add_argument("--arch", help="the build's Debian architecture (default: the machine's)")
    parser.add_argument("--profiles", default="", help="the active build profiles, comma-separated")
    parser.add_argument("control", help="the source package's debian/control")
    args = parser.parse_args(argv)
    try:
        with open(args.control, encoding="utf-8") as control:
            text = control.read()
        names = packages(text, args.arch or machine_arch(), filter(None, args.profiles.split(",")))
    except (OSError, ControlError) as error:
        print(f"build_depends.py: {args.control}: {error}", file=sys.stderr)
        return 1
    for name in names:
        print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
