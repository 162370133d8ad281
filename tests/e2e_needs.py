"""What a test can need beyond a plain run of the program, each declared once
here: its name (the name that rows, builds, --host-lacks and
MORVALEN_REQUIRED_NEEDS use), what it is, and how to provide it where a run
lacks it.

A build's need is the build's to provide: each build declares the set it
provides (e2e_builds.py), the rows it therefore cannot run are worked out from
that set, and conftest.py checks that a run has what its build declares. The
build `plain` declares nothing: it provides what its run has, and a row it
cannot run is skipped, naming the needs it lacks. A host's need is the test
machine's: no build declares it, and a row that needs it is skipped where the
machine lacks it, the reason naming the need and how to provide it.

A machine provisioned for a need says so in MORVALEN_REQUIRED_NEEDS, a
comma-separated list of names (scripts/test-all sets it): there a test that
would skip for lack of one of them fails instead, as the machine ought to
have it. The names, in the table and outside it:

    ROOT, TURKISH_LOCALE          the host's needs of the end-to-end table (Need)
    POSIX, LINUX, ... EMPTY_ARGV  a build's needs of the table (Need): skipped
                                  for lack of them under the build `plain` only
    GO                            the Go toolchain (Debian's golang-go):
                                  tests/go_example_test.sh
    GROFF                         groff (Debian's groff-base): tests/man_page_test.sh
    UNICODE_DATA                  the Unicode Character Database (Debian's
                                  unicode-data, or MORVALEN_UCD_DIR): the Unicode
                                  tests
    GIT                           git: the program identity's cases in a git
                                  repository (tests/program_identity_test.cmake)
    DPKG_DEV, NINJA               dpkg-buildflags (Debian's dpkg-dev) and Ninja:
                                  the distribution's flags test
                                  (tests/distribution_flags_test.cmake)
    RELEASE                       a release made by scripts/release, for the
                                  planted faults of tests/check_packages_test.py
    WINE, QEMU                    Wine and qemu-user, which run the tests of the
                                  targets built for another system or processor
                                  (targets.json's emulator): their configure fails
                                  without them, and no test skips for them yet

A shell test skips with exit status 77 (ctest's SKIP_RETURN_CODE), naming the
need and the Debian package that provides it.
"""

import enum
import os

BUILD, HOST = "build", "host"
REQUIRED_VARIABLE = "MORVALEN_REQUIRED_NEEDS"


class Need(enum.Enum):
    def __init__(self, of, description, hint):
        self.of = of
        self.description = description
        self.hint = hint

    def __str__(self):
        return f"{self.name} ({self.description})"

    # The program and how it is started.
    POSIX = (BUILD, "a POSIX program", "run a POSIX program on a POSIX host, natively or under a Linux "
             "user-mode emulator")  # umask, resource limits, closed descriptors, any bytes in argv
    LINUX = (BUILD, "Linux system calls", "run on Linux")  # /dev/full, and the kernel the calls reach
    UNSANITIZED = (BUILD, "a program without sanitizers", "a build without AddressSanitizer")
    WINDOWS = (BUILD, "a Windows program", "a Windows program")  # share modes and error codes
    WINDOWS_FILE_SYSTEM = (BUILD, "Windows's own file system", "a Windows program on Windows itself, which "
                           "refuses to replace a hidden file, unlike Wine")
    LONG_COMMAND_LINE = (BUILD, "a command line over 32,767 characters", "a system that takes command lines "
                         "longer than 32,767 characters")  # Windows caps it there
    COMMAND_LINE_AS_UTF8 = (BUILD, "a command line taken as UTF-8 whatever the locale", "a runner that hands "
                            "the program its command line as it was given")  # not so under Wine
    LOCALE_FROM_ENVIRONMENT = (BUILD, "a C library that reads LC_ALL", "a POSIX host, or Wine")
    TZ_FROM_ENVIRONMENT = (BUILD, "a time zone taken from TZ", "a program that takes its time zone from TZ: "
                           "not one on Windows itself")
    CHILD_LIMITS = (BUILD, "limits set before exec reaching the program", "a POSIX host, and no runner but "
                    "Wine (with --hold-open keeping its session) or a Linux user-mode emulator")
    TERMINAL = (BUILD, "a pseudo-terminal", "a POSIX host, for a pseudo-terminal")
    OTHER_ARGV0 = (BUILD, "starting the program under another name", "run natively, or under qemu-user, "
                   "whose -0 sets argv[0]")
    # The helpers a build's tests build and pass to the table.
    FAULT_HELPER = (BUILD, "the fault helper", "build the tests on Linux x86-64 or arm64 for the host itself, "
                    "which builds tests/fail_syscall.c and passes it as --fail-syscall")
    EMPTY_ARGV = (BUILD, "the empty-argv helper", "build the tests natively, which builds "
                  "tests/exec_empty_argv.c and passes it as --exec-empty-argv")
    HELD_OPEN = (BUILD, "the hold-open helper", "build the Windows tests, which build "
                 "tests/hold_open_windows.c and pass it as --hold-open")
    # The test machine.
    ROOT = (HOST, "root and setpriv", "run the tests as root (not uid 0 of a user namespace that lacks "
            "nobody's ids), with setpriv (Debian's util-linux) on the PATH; scripts/provision installs "
            "it")  # to run the program as the user nobody
    TURKISH_LOCALE = (HOST, "the tr_TR.UTF-8 locale", "make the locale: localedef -i tr_TR -f UTF-8 "
                      "tr_TR.UTF-8 (scripts/provision does, as root); LOCPATH, if set, must lead to it")


# The needs of tests outside the end-to-end table (the table above says what each is).
OUTSIDE_THE_TABLE = frozenset({"GO", "GROFF", "UNICODE_DATA", "GIT", "DPKG_DEV", "NINJA", "RELEASE", "WINE", "QEMU"})
NAMES = frozenset(need.name for need in Need) | OUTSIDE_THE_TABLE


def required(environ=os.environ):
    """The names of the needs this machine is provisioned for (MORVALEN_REQUIRED_NEEDS); a name
    that is no need's raises ValueError, as a misspelt one would let its skips through."""
    names = {name.strip() for name in environ.get(REQUIRED_VARIABLE, "").split(",")} - {""}
    unknown = sorted(names - NAMES)
    if unknown:
        raise ValueError(f"{REQUIRED_VARIABLE} names {', '.join(unknown)}, which are no needs: the names are "
                         f"{', '.join(sorted(NAMES))} (tests/e2e_needs.py)")
    return frozenset(names)


def unmet(what, missing, required_names):
    """Why a test of `what` cannot run for lack of `missing` (needs), and whether that fails it
    (True: the machine is provisioned for one of them) or skips it (False)."""
    missing = sorted(missing, key=lambda need: need.name)
    provisioned = [need for need in missing if need.name in required_names]
    if provisioned:
        return (f"this machine is provisioned for {', '.join(need.name for need in provisioned)} "
                f"({REQUIRED_VARIABLE}), but this run lacks what {what} needs: "
                + "; ".join(f"{need}: {need.hint}" for need in missing)), True
    return f"{what} needs what this run lacks: " + "; ".join(f"{need}: {need.hint}" for need in missing), False
