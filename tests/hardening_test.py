"""scripts/check/check-hardening on small programs compiled here with and without each hardening flag:
each one built without a flag must fail, naming the property that flag gives (and only those
properties the fault takes away), and the program built with all of them must pass.

    /usr/bin/python3 -m pytest tests/hardening_test.py

It needs gcc, the MinGW-w64 C compiler (x86_64-w64-mingw32-gcc-posix) and the arm64 cross
compiler (aarch64-linux-gnu-gcc), as scripts/provision installs them, and fails without them.
"""

import os
import re
import shutil
import subprocess
import tempfile

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK = os.path.join(ROOT, "scripts", "check", "check-hardening")
GCC = "gcc"
MINGW = "x86_64-w64-mingw32-gcc-posix"
MINGW_STRIP = "x86_64-w64-mingw32-strip"
ARM64 = "aarch64-linux-gnu-gcc"
# Seconds for one compiler, strip or check run: a hung one fails the test.
TIMEOUT = 60

# A buffer on the stack (so -fstack-protector-strong guards the function) filled with a copy of
# unknown length (so _FORTIFY_SOURCE makes memcpy __memcpy_chk).
SOURCE = r"""
#include <stdio.h>
#include <string.h>
int copy_and_print(const char *text, size_t length) {
  char buffer[64];
  memcpy(buffer, text, length);
  buffer[length] = '\0';
  return puts(buffer);
}
int main(int argc, char **argv) {
  return copy_and_print(argv[0], strlen(argv[0]) % 60) < 0 ? argc : 0;
}
"""

HARDENED = ["-O2", "-fstack-protector-strong", "-D_FORTIFY_SOURCE=2"]
ELF_LINK = ["-Wl,-z,relro", "-Wl,-z,now"]
DYNAMIC = HARDENED + ["-fPIE", "-pie"] + ELF_LINK
STATIC_PIE = HARDENED + ["-fPIE", "-static-pie"] + ELF_LINK
# As the build links a static program where the target's C library cannot start a static-pie.
STATIC_EXEC = HARDENED + ["-fPIE", "-static", "-no-pie"] + ELF_LINK


def without(flags, *removed):
    return [flag for flag in flags if flag not in removed]


def without_stack_protector(flags):
    return without(flags, "-fstack-protector-strong") + ["-fno-stack-protector"]


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory(prefix="morvalen-hardening-test-") as directory:
        yield directory


def tool(name):
    path = shutil.which(name)
    assert path, f"{name} is missing: install it (scripts/provision)"
    return path


def build(directory, name, compiler, flags, link_map=False):
    """Compiles SOURCE into DIRECTORY/NAME (with its link map, NAME.map, beside it), the object
    in DIRECTORY as a build tree's are."""
    with open(os.path.join(directory, "program.c"), "w") as f:
        f.write(SOURCE)
    compiler = tool(compiler)
    subprocess.run([compiler, *flags, "-c", "-o", name + ".o", "program.c"], cwd=directory,
                   check=True, capture_output=True, timeout=TIMEOUT)
    libraries = [flag for flag in flags if flag.startswith("-l")]  # after the object
    command = [compiler, *without(flags, *libraries), "-o", name, name + ".o", *libraries]
    if link_map:
        command.append(f"-Wl,-Map={name}.map")
    subprocess.run(command, cwd=directory, check=True, capture_output=True, timeout=TIMEOUT)
    return os.path.join(directory, name)


def check(program, *options):
    """(status, the properties named missing, what was printed)."""
    result = subprocess.run([CHECK, *options, program], capture_output=True, text=True,
                            timeout=TIMEOUT)
    missing = set(re.findall(r"^\S+: missing (.+?): ", result.stderr, re.M))
    return result.returncode, missing, result.stdout + result.stderr


# name, compiler, flags, whether it is static (and so checked with its link map), the missing
# properties expected.
ELF_CASES = [
    ("dynamic, hardened", GCC, DYNAMIC, False, set()),
    ("dynamic, no stack protector", GCC, without_stack_protector(DYNAMIC), False,
     {"stack protector"}),
    ("dynamic, no FORTIFY", GCC, without(DYNAMIC, "-D_FORTIFY_SOURCE=2"), False, {"FORTIFY"}),
    ("dynamic, not PIE", GCC, without(DYNAMIC, "-fPIE", "-pie") + ["-fno-PIE", "-no-pie"], False,
     {"PIE"}),
    ("dynamic, no RELRO", GCC, without(DYNAMIC, "-Wl,-z,relro") + ["-Wl,-z,norelro"], False,
     {"RELRO"}),
    ("dynamic, lazy binding", GCC, without(DYNAMIC, "-Wl,-z,now") + ["-Wl,-z,lazy"], False,
     {"BIND_NOW"}),
    ("dynamic, executable stack", GCC, DYNAMIC + ["-Wl,-z,execstack"], False, {"NX stack"}),
    ("static-pie, hardened", GCC, STATIC_PIE, True, set()),
    ("static-pie, no stack protector", GCC, without_stack_protector(STATIC_PIE), True,
     {"stack protector"}),
    ("static-pie, no FORTIFY", GCC, without(STATIC_PIE, "-D_FORTIFY_SOURCE=2"), True, {"FORTIFY"}),
    ("plain -static", GCC, without(STATIC_PIE, "-fPIE", "-static-pie") + ["-fno-PIE", "-static"],
     True, {"PIE"}),
    # Without a DYNAMIC segment, the slots the start fills (IRELATIVE) are what -z now protects.
    ("plain -static, lazy binding", GCC, without(STATIC_EXEC, "-Wl,-z,now"), True,
     {"PIE", "BIND_NOW"}),
    ("arm64 static-pie, hardened", ARM64, STATIC_PIE, True, set()),
    ("arm64 static-pie, no stack protector", ARM64, without_stack_protector(STATIC_PIE), True,
     {"stack protector"}),
    ("arm64 dynamic, lazy binding", ARM64, without(DYNAMIC, "-Wl,-z,now"), False, {"BIND_NOW"}),
]


@pytest.mark.parametrize("name, compiler, flags, static, expected", ELF_CASES,
                         ids=[case[0] for case in ELF_CASES])
def test_elf_program(scratch, name, compiler, flags, static, expected):
    program = build(scratch, "program", compiler, flags, link_map=static)
    status, missing, output = check(program, *(["--map", program + ".map"] if static else []))
    assert missing == expected, output
    assert status == (1 if expected else 0), output


# --static-without-pie: a static program at a fixed address, as a target whose C library cannot
# start a static-pie links it, is shown for PIE; every other property is still asked of it, and a
# dynamic program must still be a PIE.
STATIC_WITHOUT_PIE_CASES = [
    ("static at a fixed address, hardened", GCC, STATIC_EXEC, True, set()),
    ("static at a fixed address, lazy binding", GCC, without(STATIC_EXEC, "-Wl,-z,now"), True,
     {"BIND_NOW"}),
    ("static at a fixed address, no RELRO", GCC, without(STATIC_EXEC, "-Wl,-z,relro") + ["-Wl,-z,norelro"],
     True, {"RELRO", "BIND_NOW"}),
    ("static at a fixed address, no stack protector", GCC, without_stack_protector(STATIC_EXEC), True,
     {"stack protector"}),
    ("arm64 static at a fixed address, hardened", ARM64, STATIC_EXEC, True, set()),
    ("dynamic, not PIE", GCC, without(DYNAMIC, "-fPIE", "-pie") + ["-fno-PIE", "-no-pie"], False,
     {"PIE"}),
]


@pytest.mark.parametrize("name, compiler, flags, static, expected", STATIC_WITHOUT_PIE_CASES,
                         ids=[case[0] for case in STATIC_WITHOUT_PIE_CASES])
def test_static_without_pie(scratch, name, compiler, flags, static, expected):
    program = build(scratch, "program", compiler, flags, link_map=static)
    status, missing, output = check(program, "--static-without-pie",
                                    *(["--map", program + ".map"] if static else []))
    assert missing == expected, output
    assert status == (1 if expected else 0), output
    if static and "PIE" not in missing:
        assert "PIE: not PIE: type EXEC, static" in output, output


def test_static_program_needs_its_own_link_map(scratch):
    """The C library's own __stack_chk_fail is in every static program: without the map the
    check cannot tell, and a map of another program is refused."""
    hardened = build(scratch, "hardened", GCC, STATIC_PIE, link_map=True)
    unprotected = build(scratch, "unprotected", GCC,
                        without_stack_protector(STATIC_PIE) + ["-Wl,-Ttext-segment=0x10000"],
                        link_map=True)
    status, missing, output = check(hardened)
    assert (status, missing) == (1, {"stack protector", "FORTIFY"}), output
    assert "give its link map" in output
    status, _, output = check(hardened, "--map", unprotected + ".map")
    assert status == 2 and "not the link map of" in output, output


def test_stripped_program_is_checked_through_the_unstripped_one(scratch):
    hardened = build(scratch, "hardened", GCC, STATIC_PIE, link_map=True)
    unprotected = build(scratch, "unprotected", GCC, without_stack_protector(STATIC_PIE),
                        link_map=True)
    for program in (hardened, unprotected):
        subprocess.run([tool("strip"), "-o", program + ".stripped", program], check=True,
                       timeout=TIMEOUT)
    status, _, output = check(hardened + ".stripped", "--map", hardened + ".map")
    assert status == 2 and "stripped" in output, output
    status, missing, output = check(hardened + ".stripped", "--map", hardened + ".map",
                                    "--built", hardened, "--strip", tool("strip"))
    assert (status, missing) == (0, set()), output
    # The shipped program is not the one whose symbols and map are given.
    status, _, output = check(unprotected + ".stripped", "--map", hardened + ".map",
                              "--built", hardened, "--strip", tool("strip"))
    assert status == 1 and "is not " + hardened + " stripped" in output, output
    status, missing, output = check(unprotected + ".stripped", "--map", unprotected + ".map",
                                    "--built", unprotected, "--strip", tool("strip"))
    assert (status, missing) == (1, {"stack protector"}), output


# The GNU property note: forced on with the linker's -z options where the C library lacks it.
PROPERTY_CASES = [
    ("amd64 not marked", GCC, DYNAMIC + ["-fcf-protection"], {"IBT", "SHSTK"}),
    ("amd64 marked", GCC, DYNAMIC + ["-fcf-protection", "-Wl,-z,ibt", "-Wl,-z,shstk"], set()),
    ("arm64 not marked", ARM64, DYNAMIC + ["-mbranch-protection=standard"], {"BTI", "PAC"}),
    ("arm64 only BTI marked", ARM64,
     DYNAMIC + ["-mbranch-protection=standard", "-Wl,-z,force-bti"], {"PAC"}),
]


@pytest.mark.parametrize("name, compiler, flags, expected", PROPERTY_CASES,
                         ids=[case[0] for case in PROPERTY_CASES])
def test_gnu_properties(scratch, name, compiler, flags, expected):
    program = build(scratch, "program", compiler, flags)
    status, missing, output = check(program, "--require-gnu-properties")
    assert missing == expected, output
    assert status == (1 if expected else 0), output
    # Only shown unless asked for.
    status, missing, output = check(program)
    assert (status, missing) == (0, set()), output
    for feature in expected:
        assert f"{feature}: not marked" in output


PE = HARDENED + ["-static"]
PE_CASES = [
    ("hardened", PE, set()),
    # FORTIFY's __*_chk come from libssp, whose member that holds them holds __stack_chk_fail
    # and __stack_chk_guard too.
    ("no stack protector", without(PE, "-fstack-protector-strong") + ["-lssp"],
     {"stack protector"}),
    ("no DYNAMIC_BASE", PE + ["-Wl,--disable-dynamicbase"], {"DYNAMIC_BASE", "HIGH_ENTROPY_VA"}),
    ("no HIGH_ENTROPY_VA", PE + ["-Wl,--disable-high-entropy-va"], {"HIGH_ENTROPY_VA"}),
    ("no NX_COMPAT", PE + ["-Wl,--disable-nxcompat"], {"NX_COMPAT"}),
]


@pytest.mark.parametrize("name, flags, expected", PE_CASES, ids=[case[0] for case in PE_CASES])
def test_pe_program(scratch, name, flags, expected):
    program = build(scratch, "program.exe", MINGW, flags)
    status, missing, output = check(program)
    assert missing == expected, output
    assert status == (1 if expected else 0), output


def test_pe_fortify_is_shown(scratch):
    for flags, shown in ((PE, "FORTIFY: __memcpy_chk"),
                         (without(PE, "-D_FORTIFY_SOURCE=2"), "FORTIFY: no __*_chk function")):
        status, _, output = check(build(scratch, "program.exe", MINGW, flags))
        assert status == 0 and shown in output, output


def test_stripped_pe_program(scratch):
    """As the release strips it: with a time in SOURCE_DATE_EPOCH, which goes into the header."""
    program = build(scratch, "program.exe", MINGW, PE)
    subprocess.run([tool(MINGW_STRIP), "-o", "stripped.exe", program], cwd=scratch, check=True,
                   env=dict(os.environ, SOURCE_DATE_EPOCH="1700000000"), timeout=TIMEOUT)
    stripped = os.path.join(scratch, "stripped.exe")
    status, _, output = check(stripped)
    assert status == 2 and "stripped" in output, output
    status, missing, output = check(stripped, "--built", program, "--strip", tool(MINGW_STRIP))
    assert (status, missing) == (0, set()), output
