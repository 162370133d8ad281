# SPDX-FileCopyrightText: morvalen authors
# SPDX-License-Identifier: MIT
"""packaging/debian-depends against dpkg-shlibdeps, on small programs built here.

The .deb's Depends field is written by packaging/debian-depends from the symbols file of the C
library the program was linked against. Given the machine's own symbols file, it must say what
dpkg-shlibdeps says for the same program, and more where dpkg-shlibdeps misses a version need that
names no symbol; a library, symbol or version that the file does not describe must fail rather
than leave the dependency out.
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
# What dpkg-shlibdeps prints, the expected Depends of most rows.
SAME_AS_SHLIBDEPS = None

# name, language, source, compiler options, the expected Depends.
PROGRAMS = [
    ("plain C", "c", "int main(void) { return 0; }", [], SAME_AS_SHLIBDEPS),
    ("C, a symbol of glibc 2.36", "c",
     "#include <stdlib.h>\nint main(void) { return (int)(arc4random() & 1); }", [],
     SAME_AS_SHLIBDEPS),
    ("C++, runtime linked statically", "c++",
     '#include <string>\n#include <cstdio>\nint main(int c, char **v) {\n'
     '  std::string s(v[0]); std::printf("%s %d\\n", s.c_str(), c); return 0; }',
     ["-static-libstdc++", "-static-libgcc"], SAME_AS_SHLIBDEPS),
    ("C, hardened", "c",
     '#include <stdio.h>\nint main(int c, char **v) { char b[8];\n'
     '  snprintf(b, sizeof b, "%s", v[c - 1]); puts(b); return 0; }',
     ["-O2", "-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-fPIE", "-pie",
      "-Wl,-z,relro,-z,now"], SAME_AS_SHLIBDEPS),
    # Packed relative relocations (as the release's programs are linked): the program needs the
    # version GLIBC_ABI_DT_RELR of libc.so.6, which no symbol names and the symbols file puts at
    # 2.36; Debian 12's dpkg-shlibdeps leaves it out, and glibc 2.35 would not load the program.
    ("C, packed relative relocations", "c",
     '#include <stdio.h>\nstatic const char *words[] = {"a", "b"};\n'
     'int main(int c, char **v) { (void)v; puts(words[c & 1]); return 0; }',
     ["-fPIE", "-pie", "-Wl,-z,pack-relative-relocs"], "libc6 (>= 2.36)"),
]
PROGRAM_IDS = [p[0] for p in PROGRAMS]


@pytest.fixture(scope="module")
def scratch():
    with tempfile.TemporaryDirectory(prefix="debian-depends-") as directory:
        yield pathlib.Path(directory)


def build(scratch, name, language, source, options, _expected=None):
    program = scratch / name.replace(" ", "_").replace(",", "")
    compiler = "g++" if language == "c++" else "gcc"
    subprocess.run([compiler, "-x", language, "-", "-o", str(program), *options],
                   input=source, text=True, check=True)
    return program


def version_needs(program):
    result = subprocess.run(["readelf", "--wide", "--version-info", str(program)],
                            capture_output=True, text=True, check=True)
    return {line.split("Name: ")[1].split()[0] for line in result.stdout.splitlines()
            if "Name: " in line and "Flags:" in line}


def shlibdeps(scratch, program):
    """What dpkg-shlibdeps prints for the program, from a package tree of its own."""
    tree = scratch / "shlibdeps"
    (tree / "debian").mkdir(parents=True, exist_ok=True)
    (tree / "debian" / "control").write_text("Source: x\n\nPackage: x\nArchitecture: any\n")
    result = subprocess.run(["dpkg-shlibdeps", "-O", str(program)], cwd=tree, capture_output=True,
                            text=True, check=True)
    (line,) = [line for line in result.stdout.splitlines() if line.startswith("shlibs:Depends=")]
    return line.removeprefix("shlibs:Depends=")


def depends(symbols, program):
    return subprocess.run([str(DEPENDS), "--symbols", str(symbols), str(program)],
                          capture_output=True, text=True, check=False)


@pytest.mark.parametrize("name,language,source,options,expected", PROGRAMS, ids=PROGRAM_IDS)
def test_depends(scratch, name, language, source, options, expected):
    program = build(scratch, name, language, source, options)
    if "-Wl,-z,pack-relative-relocs" in options:
        assert "GLIBC_ABI_DT_RELR" in version_needs(program), "the row's program lacks what it is for"
    result = depends(MACHINE_SYMBOLS, program)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.strip() == (expected or shlibdeps(scratch, program))
    assert result.stdout.startswith("libc6 (>= 2.")


def program_row(name):
    return PROGRAMS[PROGRAM_IDS.index(name)]


def without(*prefixes):
    """The machine's symbols file without the lines that start with PREFIXES."""
    return "".join(line for line in MACHINE_SYMBOLS.read_text().splitlines(True)
                   if not line.startswith(prefixes))


def alternative(symbol):
    """The machine's symbols file with SYMBOL's line naming the alternative template 1."""
    return "".join(line.rstrip("\n") + " 1\n" if line.startswith(f" {symbol} ") else line
                   for line in MACHINE_SYMBOLS.read_text().splitlines(True))


@pytest.mark.parametrize("program, symbols, message", [
    pytest.param("C, a symbol of glibc 2.36", lambda: without(" arc4random@"),
                 "libc.so.6's symbols file does not list arc4random@GLIBC_2.36", id="symbol"),
    pytest.param("C, packed relative relocations", lambda: without(" GLIBC_ABI_DT_RELR@"),
                 "libc.so.6's symbols file does not list GLIBC_ABI_DT_RELR@GLIBC_ABI_DT_RELR",
                 id="version need"),
    pytest.param("C, a symbol of glibc 2.36", lambda: "",
                 "no symbols file describes libc.so.6, which the program needs", id="library"),
    pytest.param("C, a symbol of glibc 2.36", lambda: alternative("arc4random@GLIBC_2.36"),
                 "libc.so.6's symbols file gives arc4random@GLIBC_2.36 its alternative "
                 "dependency template 1, which this does not write", id="alternative template"),
])
def test_fails_on_what_the_symbols_file_lacks(scratch, program, symbols, message):
    built = build(scratch, *program_row(program))
    path = scratch / "altered.symbols"
    path.write_text(symbols())
    result = depends(path, built)
    assert result.returncode == 1, result
    assert f"FAIL: {message}\n" in result.stderr
    assert result.stdout == ""
