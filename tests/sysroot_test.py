"""The sysroot's record read back (scripts/lib/sysroot_record.py), scripts/make/sysroot's sealing of
its links, and scripts/check/check-sysroot-inputs, on small sysroots and build trees made here:
which package holds a file the linker took, found without ever leaving root/; absolute links made
relative, and a link that leads out refused; and a header or library of the machine's named when a
build read one, by its path or through a link.

    /usr/bin/python3 -m pytest tests/sysroot_test.py

The build trees are real Ninja trees (ninja must be installed), whose dependency record is what a
compiler's depfile would have left.
"""

import json
import os
import subprocess
import sys
import tempfile

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "scripts", "lib"))
from sysroot_record import FORMAT, Sysroot, resolve_inside  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from script_module import load_script  # noqa: E402

CHECK = os.path.join(ROOT, "scripts", "check", "check-sysroot-inputs")
READER = os.path.join(ROOT, "scripts", "lib", "sysroot_record.py")
MAKER = load_script("sysroot", os.path.join(ROOT, "scripts", "make", "sysroot"))
TRIPLET = "x86_64-linux-gnu"
LOADER = "lib64/ld-linux-x86-64.so.2"
# As libc6 installs it: absolute, so that unpacked it leads to the machine's loader.
LOADER_TARGET = f"/lib/{TRIPLET}/ld-linux-x86-64.so.2"


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory(prefix="morvalen-sysroot-test-") as d:
        yield d


def make_file(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def make_link(path, target):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(target, path)


def make_sysroot(directory, escaping=True):
    """A sysroot laid out as Debian's packages lay theirs, with its record; with ESCAPING, a
    relative link that leads out of root/ too."""
    root = os.path.join(directory, "root")
    make_file(f"{root}/usr/share/doc/gcc-12-base/copyright", "GCC's copyright")
    make_link(f"{root}/usr/share/doc/libgcc-s1", "gcc-12-base")
    make_file(f"{root}/usr/lib/{TRIPLET}/libc.a")
    make_file(f"{root}/usr/lib/{TRIPLET}/libstdc++.so.6.0.30")
    make_link(f"{root}/usr/lib/{TRIPLET}/libstdc++.so.6", "libstdc++.so.6.0.30")
    make_link(f"{root}/usr/lib/gcc/{TRIPLET}/12/libstdc++.so", f"../../../{TRIPLET}/libstdc++.so.6")
    make_link(f"{root}/{LOADER}", LOADER_TARGET)
    make_file(f"{root}/lib/{TRIPLET}/ld-linux-x86-64.so.2")
    make_file(f"{root}/lib/{TRIPLET}/libc.so.6")
    make_file(f"{root}/usr/lib/{TRIPLET}/libc_nonshared.a")
    make_file(f"{root}/usr/lib/{TRIPLET}/libc.so",
              "/* GNU ld script\n   Use the shared library.  */\nOUTPUT_FORMAT(elf64-x86-64)\n"
              f"GROUP ( /lib/{TRIPLET}/libc.so.6 /usr/lib/{TRIPLET}/libc_nonshared.a "
              f" AS_NEEDED ( /{LOADER} ) )\n")
    make_file(f"{root}/usr/include/stdio.h")
    make_file(f"{root}/usr/lib/gcc/{TRIPLET}/12/include/stddef.h")
    # Links that point out of root/, or round in a circle.
    if escaping:
        make_link(f"{root}/usr/lib/escape", "../../../../../../etc")
    make_link(f"{root}/usr/lib/absolute", "/usr/share/doc")
    make_link(f"{root}/loop/a", "b")
    make_link(f"{root}/loop/b", "a")
    packages = [
        ("gcc-12-base", ["usr/share/doc/gcc-12-base/copyright"]),
        ("libgcc-s1", ["usr/share/doc/libgcc-s1"]),
        ("libc6-dev", [f"usr/lib/{TRIPLET}/libc.a", "usr/include/stdio.h"]),
        ("libstdc++6", [f"usr/lib/{TRIPLET}/libstdc++.so.6", f"usr/lib/{TRIPLET}/libstdc++.so.6.0.30"]),
        ("libstdc++-12-dev", [f"usr/lib/gcc/{TRIPLET}/12/libstdc++.so"]),
        ("libc6", [f"lib/{TRIPLET}/ld-linux-x86-64.so.2", "lib64/ld-linux-x86-64.so.2"]),
    ]
    make_file(os.path.join(directory, "control/libc6/symbols"), "libc.so.6 libc6 #MINVER#\n")
    record = {"architecture": "amd64", "triplet": TRIPLET, "gcc_version": "12", "format": FORMAT,
              "packages": [
                  {"package": name, "version": "1.0", "architecture": "amd64", "source": name,
                   "source_version": "1.0", "deb_sha256": "0" * 64,
                   "copyright": "usr/share/doc/gcc-12-base/copyright", "files": files,
                   "control": {"symbols": "control/libc6/symbols"} if name == "libc6" else {}}
                  for name, files in packages]}
    with open(os.path.join(directory, "record.json"), "w") as f:
        json.dump(record, f)
    return Sysroot(directory)


@pytest.mark.parametrize("relative, resolved", [
    ("usr/share/doc/libgcc-s1/copyright", "usr/share/doc/gcc-12-base/copyright"),
    (f"usr/lib/gcc/{TRIPLET}/12/libstdc++.so", f"usr/lib/{TRIPLET}/libstdc++.so.6.0.30"),
    # An absolute target is taken from root/, not from the machine's /.
    ("usr/lib/absolute/libgcc-s1", "usr/share/doc/gcc-12-base"),
    ("lib64/ld-linux-x86-64.so.2", f"lib/{TRIPLET}/ld-linux-x86-64.so.2"),
    # ".." stops at root/, in a path and in a link's target.
    ("../../usr/include/stdio.h", "usr/include/stdio.h"),
    ("usr/lib/escape/passwd", "etc/passwd"),
    (f"usr/lib/gcc/{TRIPLET}/12/../../../{TRIPLET}/libc.a", f"usr/lib/{TRIPLET}/libc.a"),
])
def test_links_resolve_inside_root(scratch, relative, resolved):
    sysroot = make_sysroot(scratch)
    assert resolve_inside(sysroot.root, relative) == resolved


def test_seal_makes_the_absolute_links_relative(scratch):
    sysroot = make_sysroot(scratch, escaping=False)
    before = {link: resolve_inside(sysroot.root, link) for link in (LOADER, "usr/lib/absolute")}
    assert MAKER.seal(sysroot.root) == sorted(before)
    for link, resolved in before.items():
        path = os.path.join(sysroot.root, link)
        assert not os.readlink(path).startswith("/")
        # The same file, now found by the machine's own resolution as well.
        assert os.path.realpath(path) == os.path.join(os.path.realpath(sysroot.root), resolved)
    assert os.readlink(os.path.join(sysroot.root, LOADER)) == f"../lib/{TRIPLET}/ld-linux-x86-64.so.2"
    # The relative links are left as they are.
    assert os.readlink(os.path.join(sysroot.root, "usr/share/doc/libgcc-s1")) == "gcc-12-base"


def test_seal_refuses_a_link_that_leads_out(scratch):
    sysroot = make_sysroot(scratch)
    with pytest.raises(MAKER.Failure, match=r"lead out of the sysroot: usr/lib/escape -> \.\./"):
        MAKER.seal(sysroot.root)


def sealed_sysroot(directory):
    sysroot = make_sysroot(directory, escaping=False)
    MAKER.seal(sysroot.root)
    return sysroot


def test_a_circle_of_links_fails(scratch):
    sysroot = make_sysroot(scratch)
    with pytest.raises(ValueError, match="too many symbolic links"):
        resolve_inside(sysroot.root, "loop/a/x")


@pytest.mark.parametrize("path, package", [
    # As the link map names them: through GCC's directory, and through a link to another package.
    (f"usr/lib/gcc/{TRIPLET}/12/../../../{TRIPLET}/libc.a", "libc6-dev"),
    (f"usr/lib/gcc/{TRIPLET}/12/libstdc++.so", "libstdc++6"),
    ("usr/share/doc/libgcc-s1/copyright", "gcc-12-base"),
    ("lib64/ld-linux-x86-64.so.2", "libc6"),
    # A file in root/ that no package holds.
    ("usr/lib/gcc/x86_64-linux-gnu/12/include/stddef.h", None),
])
def test_owner_of_a_file_under_root(scratch, path, package):
    sysroot = make_sysroot(scratch)
    entry = sysroot.owner(os.path.join(sysroot.root, path))
    assert (entry and entry["package"]) == package


def test_owner_of_a_file_outside_root_is_none(scratch):
    sysroot = make_sysroot(scratch)
    # The machine's own copy of a file the sysroot holds too.
    assert sysroot.owner(f"/usr/lib/{TRIPLET}/libc.a") is None
    assert sysroot.inside(f"/usr/lib/{TRIPLET}/libc.a") is None


def test_owner_through_a_link_to_the_sysroot(scratch):
    make_sysroot(os.path.join(scratch, "real"))
    os.symlink("real", os.path.join(scratch, "named"))
    sysroot = Sysroot(os.path.join(scratch, "named"))
    entry = sysroot.owner(os.path.join(scratch, "named", "root", f"usr/lib/{TRIPLET}/libc.a"))
    assert entry["package"] == "libc6-dev"


def rewrite_record(directory, change):
    path = os.path.join(directory, "record.json")
    with open(path) as f:
        record = json.load(f)
    change(record)
    with open(path, "w") as f:
        json.dump(record, f)


def older_format(record):
    record["format"] = FORMAT - 1


def without_libc6_symbols(record):
    next(p for p in record["packages"] if p["package"] == "libc6")["control"] = {}


@pytest.mark.parametrize("change, message", [
    pytest.param(None, None, id="complete"),
    pytest.param(older_format, f"is a sysroot of format {FORMAT - 1}, not {FORMAT}", id="older format"),
    pytest.param(without_libc6_symbols, "names no symbols file of libc6", id="no symbols file"),
    pytest.param(lambda record: record.clear(), "no sysroot's record", id="no record"),
])
def test_the_facts_a_build_reads(scratch, change, message):
    """sysroot_record.py cmake, which cmake/debian-sysroot.cmake runs: the facts as set()
    commands, or a sysroot that a build must not take refused, naming why."""
    sysroot = make_sysroot(scratch)
    if change:
        rewrite_record(scratch, change)
    result = subprocess.run([READER, "cmake", scratch], capture_output=True, text=True)
    if message is None:
        assert (result.returncode, result.stderr) == (0, "")
        assert result.stdout.splitlines() == [
            "set(MORVALEN_SYSROOT_RECORD_ARCH [=[amd64]=])",
            f"set(MORVALEN_SYSROOT_TRIPLET [=[{TRIPLET}]=])",
            "set(MORVALEN_SYSROOT_GCC [=[12]=])",
            f"set(MORVALEN_SYSROOT_LIBC6_SYMBOLS [=[{sysroot.directory}/control/libc6/symbols]=])"]
    else:
        assert (result.returncode, result.stdout) == (1, "")
        assert result.stderr.startswith("sysroot_record.py: ") and message in result.stderr


def test_a_fact_for_the_shell(scratch):
    make_sysroot(scratch)
    result = subprocess.run([READER, "get", scratch, "architecture"], capture_output=True, text=True)
    assert (result.returncode, result.stdout, result.stderr) == (0, "amd64\n", "")


def make_build_tree(directory, sysroot, headers, loaded, twin_loaded=None):
    """A Ninja tree whose program's one object read HEADERS and whose link map LOADs LOADED; with
    TWIN_LOADED, a static twin of the program (MORVALEN_STATIC_TWIN) whose map LOADs those."""
    os.makedirs(directory)
    cache = f"CMAKE_MAKE_PROGRAM:FILEPATH=ninja\n"
    if sysroot:
        cache += f"MORVALEN_SYSROOT:PATH={sysroot}\n"
    if twin_loaded is not None:
        cache += "MORVALEN_STATIC_TWIN:BOOL=ON\n"
    make_file(os.path.join(directory, "CMakeCache.txt"), cache)
    make_file(os.path.join(directory, "main.cpp"))
    depfile = "CMakeFiles/morvalen.dir/main.cpp.o: main.cpp " + " ".join(headers)
    make_file(os.path.join(directory, "build.ninja"), f"""
rule cc
  command = printf '%s\\n' '{depfile}' > $out.d && touch $out
  depfile = $out.d
  deps = gcc
rule link
  command = touch $out
build CMakeFiles/morvalen.dir/main.cpp.o: cc main.cpp
build morvalen: link CMakeFiles/morvalen.dir/main.cpp.o
build morvalen_static: link CMakeFiles/morvalen.dir/main.cpp.o
""")
    subprocess.run(["ninja", "-C", directory], check=True, stdout=subprocess.DEVNULL)
    for name, paths in (("morvalen.map", loaded), ("morvalen-static.map", twin_loaded)):
        if paths is None:
            continue
        lines = ["Archive member included to satisfy reference by file (symbol)", ""]
        lines += [f"LOAD {path}" for path in ["CMakeFiles/morvalen.dir/main.cpp.o", *paths]]
        lines += ["/DISCARD/", " *(.note.GNU-stack)", "OUTPUT(morvalen elf64-x86-64)"]
        make_file(os.path.join(directory, name), "\n".join(lines) + "\n")


SYSROOT_HEADER = f"ROOT/usr/include/stdio.h"
SYSROOT_LIBC = f"ROOT/usr/lib/{TRIPLET}/libc.a"


@pytest.mark.parametrize("headers, loaded, problems, twin_loaded", [
    ([SYSROOT_HEADER, "ROOT/usr/lib/gcc/x86_64-linux-gnu/12/include/stddef.h"],
     [SYSROOT_LIBC, f"ROOT/usr/lib/gcc/{TRIPLET}/12/../../../{TRIPLET}/libc.a"], [], None),
    # A static twin (MORVALEN_STATIC_TWIN) whose map is as clean.
    ([SYSROOT_HEADER], [SYSROOT_LIBC], [], [SYSROOT_LIBC]),
    # The machine's headers read (a sysroot's -isystem left out, -nostdinc dropped).
    (["/usr/include/stdio.h", SYSROOT_HEADER], [SYSROOT_LIBC],
     ["CMakeFiles/morvalen.dir/main.cpp.o read /usr/include/stdio.h (Ninja's dependency record), "
      "from the machine's /usr/include"], None),
    # The machine's libraries taken: libm.a's linker script without --sysroot, GCC's directory.
    ([SYSROOT_HEADER], [SYSROOT_LIBC, f"/usr/lib/{TRIPLET}/libm-2.36.a",
                        f"/usr/lib/gcc/{TRIPLET}/12/../../../{TRIPLET}/crt1.o"],
     [f"the link map morvalen.map names /usr/lib/{TRIPLET}/libm-2.36.a, from the machine's /usr/lib/{TRIPLET}",
      f"the link map morvalen.map names /usr/lib/{TRIPLET}/crt1.o, from the machine's /usr/lib/{TRIPLET}"],
     None),
    ([SYSROOT_HEADER], [SYSROOT_LIBC, f"/usr/lib/gcc/{TRIPLET}/12/libgcc.a", "/opt/elsewhere/libz.a"],
     [f"the link map morvalen.map names /usr/lib/gcc/{TRIPLET}/12/libgcc.a, from the machine's /usr/lib/gcc/{TRIPLET}",
      "the link map morvalen.map names /opt/elsewhere/libz.a, from outside the sysroot"], None),
    # A static twin's map is read too: the machine's libc.a there, though the program's is clean.
    ([SYSROOT_HEADER], [SYSROOT_LIBC],
     [f"the link map morvalen-static.map names /usr/lib/{TRIPLET}/libc.a, from the machine's /usr/lib/{TRIPLET}"],
     [f"/usr/lib/{TRIPLET}/libc.a"]),
])
def test_check_sysroot_inputs(scratch, headers, loaded, problems, twin_loaded):
    sysroot = sealed_sysroot(os.path.join(scratch, "sysroot"))
    tree = os.path.join(scratch, "build")
    make_build_tree(tree, sysroot.directory, [h.replace("ROOT", sysroot.root) for h in headers],
                    [p.replace("ROOT", sysroot.root) for p in loaded],
                    None if twin_loaded is None else [p.replace("ROOT", sysroot.root) for p in twin_loaded])
    result = subprocess.run([CHECK, tree], text=True, capture_output=True)
    reported = [line for line in result.stderr.splitlines() if line.startswith("FAIL: ")]
    assert len(reported) == len(problems), result.stderr
    for problem, line in zip(problems, reported):
        assert line == f"FAIL: {tree}: {problem}, not the sysroot {sysroot.root}"
    assert result.returncode == (1 if problems else 0)
    if not problems:
        assert f"sysroot inputs: {tree}:" in result.stdout


def put_back_the_absolute_loader_link(root):
    os.unlink(os.path.join(root, LOADER))
    os.symlink(LOADER_TARGET, os.path.join(root, LOADER))


def link_a_header_to_the_machine(root):
    os.symlink("/usr/include/stdio.h", os.path.join(root, "usr/include/linked.h"))


MACHINE_LOADER = os.path.realpath(LOADER_TARGET)
SCRIPT_NAMES_LOADER = (f"the linker script ROOT/usr/lib/{TRIPLET}/libc.so (in the link map "
                       f"morvalen.map) names /{LOADER}, whose links lead to {MACHINE_LOADER}")
LIBC = [f"ROOT/usr/lib/{TRIPLET}/libc.so", f"ROOT/lib/{TRIPLET}/libc.so.6",
        f"ROOT/usr/lib/{TRIPLET}/libc_nonshared.a"]


@pytest.mark.parametrize("fault, headers, loaded, problems", [
    pytest.param(None, [SYSROOT_HEADER], LIBC + [f"ROOT/{LOADER}"], [], id="sealed"),
    # The absolute link put back, as libc6 installs it: the link read the machine's loader.
    pytest.param(put_back_the_absolute_loader_link, [SYSROOT_HEADER], LIBC + [f"ROOT/{LOADER}"],
                 [SCRIPT_NAMES_LOADER,
                  f"the link map morvalen.map names ROOT/{LOADER}, whose links lead to {MACHINE_LOADER}"],
                 id="loader link in the map"),
    # The same when the linker took nothing of the loader: libc.so's script still names it.
    pytest.param(put_back_the_absolute_loader_link, [SYSROOT_HEADER], LIBC, [SCRIPT_NAMES_LOADER],
                 id="loader link in libc.so's script"),
    pytest.param(link_a_header_to_the_machine, ["ROOT/usr/include/linked.h"], LIBC,
                 ["CMakeFiles/morvalen.dir/main.cpp.o read ROOT/usr/include/linked.h (Ninja's "
                  "dependency record), whose links lead to /usr/include/stdio.h"],
                 id="header through a link"),
])
def test_check_sysroot_inputs_follows_links(scratch, fault, headers, loaded, problems):
    sysroot = sealed_sysroot(os.path.join(scratch, "sysroot"))
    if fault:
        fault(sysroot.root)
    tree = os.path.join(scratch, "build")
    make_build_tree(tree, sysroot.directory, [h.replace("ROOT", sysroot.root) for h in headers],
                    [p.replace("ROOT", sysroot.root) for p in loaded])
    result = subprocess.run([CHECK, tree], text=True, capture_output=True)
    assert result.stderr.splitlines() == [
        f"FAIL: {tree}: {problem.replace('ROOT', sysroot.root)}, not the sysroot {sysroot.root}"
        for problem in problems]
    assert result.returncode == (1 if problems else 0)


def test_check_sysroot_inputs_fails_without_a_sysroot(scratch):
    tree = os.path.join(scratch, "build")
    make_build_tree(tree, None, ["/usr/include/stdio.h"], [])
    result = subprocess.run([CHECK, tree], text=True, capture_output=True)
    assert result.returncode == 1
    assert result.stderr == f"FAIL: {tree} was not configured with MORVALEN_SYSROOT, so its program took the machine's libraries\n"


def test_check_sysroot_inputs_fails_without_the_dependency_record(scratch):
    sysroot = sealed_sysroot(os.path.join(scratch, "sysroot"))
    tree = os.path.join(scratch, "build")
    make_build_tree(tree, sysroot.directory, [], [])
    os.remove(os.path.join(tree, ".ninja_deps"))
    result = subprocess.run([CHECK, tree], text=True, capture_output=True)
    assert result.returncode == 1
    assert result.stderr == (f"FAIL: {tree}: Ninja's dependency record of CMakeFiles/morvalen.dir/main.cpp.o "
                             "is not current: build the program first\n")


def test_check_sysroot_inputs_through_a_link_to_the_sysroot(scratch):
    # The build may name the sysroot through a link; its compiler then names the headers so too.
    sealed_sysroot(os.path.join(scratch, "sysroot"))
    named = os.path.join(scratch, "named")
    os.symlink("sysroot", named)
    tree = os.path.join(scratch, "build")
    make_build_tree(tree, named, [f"{named}/root/usr/include/stdio.h"],
                    [f"{named}/root/usr/lib/{TRIPLET}/libc.a"])
    result = subprocess.run([CHECK, tree], text=True, capture_output=True)
    assert (result.returncode, result.stderr) == (0, "")
