"""Each build the end-to-end table runs on: the needs it provides (e2e_needs.py),
and the rows it therefore cannot run, declared by id with the reason.

Every run of the table, whatever its build, works out for every build here
the rows it cannot run and compares them with what that build declares
(e2e_test.py's test_declared_skips), so a declaration that no longer fits the
table fails on the day it stops fitting, also for a build that never runs on
this machine; and so does a row that every build declares skipped, which
would test nothing anywhere. The build's name is the preset's
(MORVALEN_TEST_BUILD).

One build declares nothing: `plain`, what `cmake -S . -B build` gives a
distribution on any architecture and system. It provides what its run has
(the helpers the build gave it, the host's system), and the rows it therefore
cannot run are skipped, each naming what it lacks (or fail, where the
machine is provisioned for it: e2e_needs.py). It takes no part in the check
of the declarations: a row counts as run somewhere only where a declared
build runs it."""

import dataclasses
import os
import sys

from e2e_needs import BUILD, HOST, Need

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "scripts", "lib"))
import targets as target_table  # noqa: E402


@dataclasses.dataclass(frozen=True)
class Build:
    name: str
    provides: frozenset
    skips: dict  # row id -> why the build cannot run it
    declared: bool = True  # False: it provides what its run has, and declares no skips

    def as_run(self, run_provides):
        """The build as a run with `run_provides` makes it: an undeclared one provides the build's
        needs the run has."""
        if self.declared:
            return self
        return dataclasses.replace(self, provides=frozenset(need for need in run_provides if need.of == BUILD))

    def lacks(self, case):
        """What the row needs of a build that this one does not provide."""
        return frozenset(need for need in case.needs() if need.of != HOST and need not in self.provides)

    def skip_problem(self, case):
        """What is wrong with the build's declaration for the row, or None: a row it cannot run must
        be declared skipped, and a row it can run must not be."""
        lacks = self.lacks(case)
        if lacks and case.id not in self.skips:
            return (f"build {self.name} cannot run {case.id!r} ({case.name}): it does not provide "
                    f"{', '.join(map(str, sorted(lacks, key=str)))}; declare the row skipped for it, with the "
                    f"reason, or provide the need")
        if not lacks and case.id in self.skips:
            return (f"build {self.name} declares {case.id!r} skipped ({self.skips[case.id]}), but it provides all "
                    f"the row needs of a build: take it off the build's list")
        return None


def skipped(reason, *ids):
    return dict.fromkeys(ids, reason)


# A POSIX program run natively: umask, resource limits, closed descriptors, any bytes in argv, a
# pseudo-terminal, another argv[0] or none.
NATIVE_POSIX = frozenset({
    Need.POSIX, Need.UNSANITIZED, Need.LONG_COMMAND_LINE, Need.COMMAND_LINE_AS_UTF8,
    Need.LOCALE_FROM_ENVIRONMENT, Need.TZ_FROM_ENVIRONMENT, Need.CHILD_LIMITS, Need.TERMINAL, Need.OTHER_ARGV0,
    Need.EMPTY_ARGV,
})
# On Linux, x86-64 or arm64, the fault helper's seccomp filter can act on its system calls.
NATIVE_LINUX = NATIVE_POSIX | {Need.LINUX, Need.FAULT_HELPER}

WINDOWS_FILE_ROWS = skipped(
    "the row needs a Windows program: Windows share modes and file attributes",
    "held-open-by-another-process-exclusive",
    "held-open-by-another-process-share-read",
    "held-open-by-another-process-mapped",
    "held-open-by-another-process-share-read-write",
    "hidden-file-rewritten-in-place")

# A Windows program has no umask, resource limits or closed descriptors to inherit, takes its
# command line as UTF-16 text, and Wine does not start it with any other argv[0].
POSIX_PROCESS_ROWS = skipped(
    "the row needs a POSIX program",
    "invalid-UTF-8-bytes",
    "invalid-UTF-8-sequences-cut-off",
    "invalid-UTF-8-bytes-that-begin-no-sequence",
    "usage-names-argv-0-as-given",
    "working-directory-removed",
    "standard-error-closed",
    "standard-error-closed-write-fails",
    "standard-error-closed-three-descriptors-allowed",
    "all-standard-streams-closed",
    "umask-027",
    "umask-0",
    "mode-and-hard-link-of-an-existing-file-kept",
    "empty-argument-vector",
    "empty-argument-vector-output-is-a-directory")

# /dev/full, setpriv and the seccomp launcher act on a Linux program's own system calls.
LINUX_SYSTEM_CALL_ROWS = skipped(
    "the row needs a Linux program's system calls",
    "output-is-dev-full",
    "standard-output-is-dev-full",
    "help-with-standard-output-on-dev-full",
    "no-permission-to-create",
    "read-only-existing-file",
    "write-only-existing-file",
    "unprivileged-user-in-own-directory")

FAULT_HELPER_ROWS = skipped(
    "the fault helper starts a Linux program of the host's own architecture itself, without a runner",
    "close-fails",
    "every-write-fails-with-ENOSPC",
    "every-write-from-the-third-fails-with-EDQUOT",
    "the-last-write-fails-with-EIO",
    "the-third-write-alone-fails-with-EIO",
    "a-write-interrupted-before-it-took-anything",
    "the-only-write-takes-only-100-bytes",
    "the-fifth-write-takes-only-1000-bytes",
    "every-write-takes-only-1000-bytes")

LONG_COMMAND_LINE_ROWS = skipped(
    "Windows caps a command line at 32,767 characters",
    "one-128-KiB-argument",
    "20000-options-and-50000-ignored-arguments")

WINDOWS_PROGRAM_ROWS = {**POSIX_PROCESS_ROWS, **LINUX_SYSTEM_CALL_ROWS, **FAULT_HELPER_ROWS, **LONG_COMMAND_LINE_ROWS}

BUILDS = {build.name: build for build in [
    Build("dev", NATIVE_LINUX - {Need.UNSANITIZED}, {
        **WINDOWS_FILE_ROWS,
        # Standard error reopened on the null device takes the third descriptor; the sanitizer
        # runtime needs more of its own before the program starts.
        "standard-error-closed-three-descriptors-allowed": "AddressSanitizer's runtime needs descriptors of its own",
    }),
    Build("linux-amd64", NATIVE_LINUX, WINDOWS_FILE_ROWS),
    Build("portable", NATIVE_LINUX, WINDOWS_FILE_ROWS),
    # The portable build on macOS.
    Build("macos", NATIVE_POSIX, {**WINDOWS_FILE_ROWS, **LINUX_SYSTEM_CALL_ROWS, **FAULT_HELPER_ROWS}),
    # Under Wine on Linux. A limit set before exec reaches the program (Wine's session is up
    # already, kept by the hold-open helper), and Wine's C library reads LC_ALL and TZ.
    Build("windows", frozenset({
        Need.WINDOWS, Need.HELD_OPEN, Need.UNSANITIZED, Need.CHILD_LIMITS, Need.TERMINAL,
        Need.LOCALE_FROM_ENVIRONMENT, Need.TZ_FROM_ENVIRONMENT,
    }), {
        **WINDOWS_PROGRAM_ROWS,
        **skipped("Wine decodes the command line in the locale's character set, ASCII here, before the program "
                  "sees it", "LC_ALL-C", "LC_ALL-POSIX"),
        "hidden-file-rewritten-in-place": "Wine replaces a hidden file where Windows refuses to, so the row "
                                          "cannot tell whether the program keeps it",
    }),
    # Built with MSYS2's MinGW-w64 and run on Windows itself.
    Build("windows-native", frozenset({
        Need.WINDOWS, Need.HELD_OPEN, Need.UNSANITIZED, Need.WINDOWS_FILE_SYSTEM, Need.COMMAND_LINE_AS_UTF8,
    }), {
        **WINDOWS_PROGRAM_ROWS,
        **skipped("a POSIX host's resource limits, set before exec", "file-size-limit-0", "file-size-limit-65536",
                  "file-size-limit-100000", "file-size-limit-one-byte-short-of-the-file"),
        **skipped("Windows takes the local time zone from its own settings, not from TZ",
                  "fatal-report-in-Chatham-time", "fatal-report-in-UTC"),
        "unknown-option-standard-error-a-terminal": "a POSIX pseudo-terminal",
        "LC_ALL-tr_TR.UTF-8": "a program on Windows does not read LC_ALL",
    }),
    # A distribution's build, on any architecture and system: whatever its run has.
    Build("plain", frozenset(), {}, declared=False),
    # Each Linux target of targets.json whose programs run under an emulator (qemu-user, on Linux
    # x86-64), by its preset's name: the helpers start the program themselves, without the runner;
    # qemu's -0 gives it another argv[0].
    *(Build(row["preset"], NATIVE_LINUX - {Need.FAULT_HELPER, Need.EMPTY_ARGV}, {
        **WINDOWS_FILE_ROWS,
        **FAULT_HELPER_ROWS,
        **skipped("the helper starts the program itself, and qemu cannot pass on an empty argument vector",
                  "empty-argument-vector", "empty-argument-vector-output-is-a-directory"),
    }) for row in target_table.targets() if row["system"] == "Linux" and row.get("emulator")),
]}


DECLARED = {name: build for name, build in BUILDS.items() if build.declared}


def skip_problems(build, cases, builds=None):
    """How the build's declared skips differ from the rows it cannot run, and the rows it skips that
    no declared build of `builds` (by default BUILDS) runs."""
    if not build.declared:
        raise ValueError(f"build {build.name} declares nothing to check")
    problems = []
    ids = {case.id for case in cases}
    for row, reason in build.skips.items():
        if row not in ids:
            problems.append(f"build {build.name} declares a skip of {row!r}, which is no row of the table")
        elif not reason:
            problems.append(f"build {build.name} declares a skip of {row!r} without a reason")
    problems += filter(None, map(build.skip_problem, cases))
    declared = [other for other in (BUILDS if builds is None else builds).values() if other.declared]
    for case in cases:
        # A row only Windows itself can run is kept: that build runs it, elsewhere. A build that
        # declares nothing shows nothing of where a row runs.
        if case.id in build.skips and all(case.id in other.skips for other in declared):
            problems.append(f"no build runs {case.id!r} ({case.name}): every declared build declares it skipped "
                            f"({build.name}: {build.skips[case.id]}), so it tests nothing anywhere; provide what "
                            f"it needs in a build, or take the row out")
    for need in build.provides:
        if need.of == HOST:
            problems.append(f"build {build.name} provides {need}, which is the test machine's to provide")
    return problems
