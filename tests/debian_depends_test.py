# SPDX-FileCopyrightText: morvalen authors
# SPDX-License-Identifier: MIT
"""packaging/debian-depends against dpkg-shlibdeps, on small programs built here.

The .deb's Depends field is written by packaging/debian-depends from the symbols file of the C
library the program was linked against. Given the machine's own symbols file, it must say what
dpkg-shlibdeps says for the same program; a library or symbol that the file does not describe must
fail rather than leave the dependency out.
"""

import pathlib
import subprocess
import tempfile

import pytest

SOURCE = pathlib.Path(__file__).resolve().parent.parent
DEPENDS = SOURCE / "packaging" / "debian-depends"
MACHINE_SYMBOLS = pathlib.Path("/var/lib/dpkg/info") / (
    "libc6:" + subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip() + ".symbols")

# name, language, source, compiler options: programs whose newest glibc symbol differs.
PROGRAMS = [
    ("plain C", "c", "int main(void) { return 0; }", []),
    ("C, a symbol of glibc 2.36", "c",
     "#include <stdlib.h>\nint main(void) { return (int)(arc4random() & 1); }", []),
    ("C++, runtime linked statically", "c++",
     '#include <string>\n#include <cstdio>\nint main(int c, char **v) {\n'
     '  std::string s(v[0]); std::printf("%s %d\\n", s.c_str(), c); return 0; }',
     ["-static-libstdc++", "-static-libgcc"]),
    ("C, hardened", "c",
     '#include <stdio.h>\nint main(int c, char **v) { char b[8];\n'
     '  snprintf(b, sizeof b, "%s", v[c - 1]); puts(b); return 0; }',
     ["-O2", "-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-fPIE", "-pie",
      "-Wl,-z,relro,-z,now"]),
]


@pytest.fixture(scope="module")
def scratch():
    with tempfile.TemporaryDirectory(prefix="debian-depends-") as directory:
        yield pathlib.Path(directory)


def build(scratch, name, language, source, options):
    program = scratch / name.replace(" ", "_").replace(",", "")
    compiler = "g++" if language == "c++" else "gcc"
    subprocess.run([compiler, "-x", language, "-", "-o", str(program), *options],
                   input=source, text=True, check=True)
    return program


def shlibdeps(scratch, program):
    """What dpkg-shlibdeps prints for the program, from a package tree of its own."""
    tree = scratch / "shlibdeps"
    (tree / "debian").mkdir(parents=True, exist_ok=True)
    (tree / "debian" / "control").write_text("Source: x\n\nPackage: x\nArchitecture: any\n")
    result = subprocess.run(["dpkg-shlibdeps", "-O", str(program)], cwd=tree, capture_output=True,
                            text=True, check=True)
    (line,) = [line for line in result.stdout.splitlines() if line.startswith("shlibs:Depends=")]
    return line.removeprefix("shlibs:Depends=")


@pytest.mark.parametrize("name,language,source,options", PROGRAMS, ids=[p[0] for p in PROGRAMS])
def test_same_as_dpkg_shlibdeps(scratch, name, language, source, options):
    program = build(scratch, name, language, source, options)
    ours = subprocess.run([str(DEPENDS), "--symbols", str(MACHINE_SYMBOLS), str(program)],
                          capture_output=True, text=True, check=True).stdout.strip()
    assert ours == shlibdeps(scratch, program)
    assert ours.startswith("libc6 (>= 2.")


def test_fails_on_what_the_symbols_file_lacks(scratch):
    program = build(scratch, *PROGRAMS[1])
    # The machine's file without arc4random: the program's newest symbol is not described.
    lacking = scratch / "lacking.symbols"
    lacking.write_text("".join(line for line in MACHINE_SYMBOLS.read_text().splitlines(True)
                               if not line.startswith(" arc4random@")))
    empty = scratch / "empty.symbols"
    empty.write_text("")
    for symbols, message in ((lacking, "does not list arc4random@GLIBC_2.36"),
                             (empty, "no symbols file describes libc.so.6")):
        result = subprocess.run([str(DEPENDS), "--symbols", str(symbols), str(program)],
                                capture_output=True, text=True, check=False)
        assert result.returncode == 1, result
        assert message in result.stderr
        assert result.stdout == ""
