"""The end-to-end table's options and what the build and the host provide.

    python3 -m pytest tests/e2e_test.py --build NAME --binary PATH [--runner CMD]
        [--exec-empty-argv PATH] [--fail-syscall PATH] [--hold-open PATH] [--describe-error PATH]

--build names the build (e2e_builds.py): what it provides and the rows it
declares skipped, or `plain`, which provides what the run has. --runner is a command prefix (e.g. "wine" for a Windows
build, "qemu-aarch64 -L ..." for an arm64 one). The helpers: exec_empty_argv.c
starts a program with no argv[0]; fail_syscall.c makes its writes or close of
morvalen.go fail or fall short (Linux); hold_open_windows.c holds morvalen.go
open beside a Windows program and, under Wine, keeps Wine's session up for
the whole table; describe_error_windows.c prints the system's description of
a Windows error code, which a Windows program's fatal report must hold.

MORVALEN_REQUIRED_NEEDS names the needs the machine is provisioned for
(e2e_needs.py): a name there that is no need's fails every pytest run here
at its start.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile

import pytest

import e2e_cases as rows
import e2e_needs
from e2e_builds import BUILDS
from e2e_needs import BUILD, Need


def pytest_addoption(parser):
    group = parser.getgroup("morvalen", "the program under test")
    # Needed by the end-to-end table only; the other tests here take no options.
    group.addoption("--build", choices=sorted(BUILDS), help="the build (e2e_builds.py)")
    group.addoption("--binary", help="the program")
    group.addoption("--runner", help="command prefix, e.g. wine")
    group.addoption("--exec-empty-argv", help="the helper that starts a program with no argv[0]")
    group.addoption("--fail-syscall", help="the helper that makes writes or close of morvalen.go go wrong (Linux)")
    group.addoption("--hold-open", help="the Windows helper that holds morvalen.go open beside the program")
    group.addoption("--describe-error", help="the Windows helper that prints the description of an error code")
    group.addoption("--host-lacks", action="append", default=[], metavar="NEED",
                    choices=[need.name for need in Need],
                    help="take NEED (a name in e2e_needs.py, e.g. LINUX) to be missing, to see the table as a "
                         "host without it would run it")


def pytest_configure(config):
    try:
        e2e_needs.required()
    except ValueError as problem:
        raise pytest.UsageError(str(problem)) from None


def locale_available(name):
    """Whether the C library can load the locale, asked of a child with this environment (so
    LOCPATH counts as it will for the program)."""
    probe = f"import locale; locale.setlocale(locale.LC_ALL, {name!r})"
    return subprocess.run([sys.executable, "-c", probe], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def can_run_as_nobody():
    """Whether setpriv can start a program as the user nobody: root with setpriv on the PATH, and
    not merely uid 0 in a user namespace that does not map nobody's ids."""
    if shutil.which("setpriv") is None:
        return False
    return subprocess.run(["setpriv", f"--reuid={rows.NOBODY}", f"--regid={rows.NOBODY}", "--clear-groups", "true"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


class Config:
    """The program under test, its build, and what the build and this host provide."""

    def __init__(self, options, base):
        if not options.build or not options.binary:
            raise pytest.UsageError("the end-to-end table needs --build and --binary")
        self.binary = absolute(options.binary)
        if not os.path.isfile(self.binary):
            raise pytest.UsageError(f"no program at {self.binary}")
        self.runner = shlex.split(options.runner) if options.runner else []
        self.exec_empty_argv = absolute(options.exec_empty_argv)
        self.fail_syscall = absolute(options.fail_syscall)
        self.hold_open = absolute(options.hold_open)
        self.describe_error = absolute(options.describe_error)
        self.base = base
        with open(self.binary, "rb") as f:
            program = f.read()
        self.sanitized = b"__asan_init" in program or b"__ubsan_handle" in program
        self.windows = program.startswith(b"MZ")  # a PE image
        if self.windows and not self.describe_error:
            raise pytest.UsageError("a Windows program needs --describe-error: its fatal reports are "
                                    "compared with the system's own descriptions")
        self.wine = self.windows and os.name == "posix"
        # A Linux program that the runner emulates on a Linux host, as qemu-user runs an arm64 one:
        # its system calls are the host's, so the POSIX rows apply, but the host may not be able to
        # start it without the runner (qemu's -0 gives it another name).
        self.linux_emulator = bool(self.runner) and program.startswith(b"\x7fELF") and sys.platform == "linux"
        self.qemu = self.linux_emulator and os.path.basename(self.runner[0]).startswith("qemu-")
        self.program_name = self.binary
        if self.wine:  # Wine hands the program the Windows path of its image
            proc = subprocess.run(self.runner + ["winepath", "-w", self.binary], stdout=subprocess.PIPE,
                                  check=True)
            self.program_name = proc.stdout.decode().rstrip("\r\n")
        self.provides = self._provides() - {Need[name] for name in options.host_lacks}
        self.build = BUILDS[options.build].as_run(self.provides)
        self.required = e2e_needs.required()
        self._nobody_binary = None
        self._nobody_runner = None
        self._start_up = None
        self._descriptions = {}

    def _provides(self):
        posix = os.name == "posix" and (not self.runner or self.linux_emulator)
        windows_itself = self.windows and os.name == "nt"
        given = {
            Need.POSIX: posix,
            Need.LINUX: posix and sys.platform == "linux",
            # The helpers start the program themselves, so a runner cannot come between.
            Need.FAULT_HELPER: bool(self.fail_syscall) and not self.runner,
            Need.EMPTY_ARGV: bool(self.exec_empty_argv) and not self.runner,
            Need.ROOT: os.name == "posix" and os.geteuid() == 0 and can_run_as_nobody(),
            Need.UNSANITIZED: not self.sanitized,
            Need.WINDOWS: self.windows,
            Need.HELD_OPEN: bool(self.hold_open),
            Need.LONG_COMMAND_LINE: not self.windows,
            Need.COMMAND_LINE_AS_UTF8: not self.wine,
            # LC_ALL means something to a POSIX C library, and to Wine; a program on Windows itself
            # never reads it.
            Need.LOCALE_FROM_ENVIRONMENT: os.name == "posix",
            Need.TURKISH_LOCALE: os.name == "posix" and locale_available("tr_TR.UTF-8"),
            # A limit set in the child holds for whatever Wine starts from it: the session must be up
            # already (the hold-open helper keeps it), or the wineserver would start under the limit.
            Need.CHILD_LIMITS: os.name == "posix" and (not self.runner or self.linux_emulator
                                                       or (self.wine and bool(self.hold_open))),
            Need.TERMINAL: os.name == "posix",
            Need.OTHER_ARGV0: not self.runner or self.qemu,
            # Wine, unlike Windows, lets CREATE_ALWAYS replace a hidden file, so only Windows itself
            # shows that the program keeps one.
            Need.WINDOWS_FILE_SYSTEM: windows_itself,
            # Windows takes the local time zone from its own settings; Wine, like POSIX, from TZ.
            Need.TZ_FROM_ENVIRONMENT: not windows_itself,
        }
        return frozenset(need for need, present in given.items() if present)

    def build_differences(self):
        """Where what this run provides of a build's needs differs from what its build declares."""
        differences = []
        for need in Need:
            if need.of != BUILD or (need in self.provides) == (need in self.build.provides):
                continue
            if need in self.build.provides:
                differences.append(f"build {self.build.name} provides {need}, but this run lacks it: {need.hint}")
            else:
                differences.append(f"build {self.build.name} does not provide {need}, but this run has it: add it "
                                   f"to the build's set in e2e_builds.py, and take the rows that need it off the "
                                   f"build's skips")
        return differences

    def binary_for_nobody(self):
        """A copy of the program where uid 65534 can surely reach it."""
        if self._nobody_binary is None:
            bin_dir = os.path.join(self.base, "bin")
            os.mkdir(bin_dir)
            os.chmod(bin_dir, 0o755)
            self._nobody_binary = shutil.copy(self.binary, os.path.join(bin_dir, "morvalen"))
            os.chmod(self._nobody_binary, 0o755)
        return self._nobody_binary

    def runner_for_nobody(self):
        """The runner as uid 65534 can use it. qemu's -L directory holds the target's dynamic loader
        and shared libraries (a sysroot, which may lie in root's home); a dynamically linked
        program started as that user needs them where it can reach them, so their directories'
        shared objects are copied, links as links, beside the program's copy."""
        if self._nobody_runner is None:
            runner = list(self.runner)
            if self.qemu and "-L" in runner[:-1]:
                at = runner.index("-L") + 1
                prefix, copy = runner[at], os.path.join(self.base, "qemu-prefix")
                for directory in ["lib", "lib64", *[os.path.join("usr", "lib", triplet) for triplet in
                                                    sorted(os.listdir(os.path.join(prefix, "usr", "lib")))
                                                    if "-linux-" in triplet]]:
                    source = os.path.join(prefix, directory)
                    if not os.path.isdir(source) or os.path.islink(source):
                        continue
                    for dirpath, _, names in os.walk(source):
                        into = os.path.join(copy, os.path.relpath(dirpath, prefix))
                        os.makedirs(into, mode=0o755, exist_ok=True)
                        for name in names:
                            if ".so" in name:
                                shutil.copy2(os.path.join(dirpath, name), os.path.join(into, name),
                                             follow_symlinks=False)
                for dirpath, _, _ in os.walk(copy):
                    os.chmod(dirpath, 0o755)
                runner[at] = copy
            self._nobody_runner = runner
        return self._nobody_runner

    def start_up_seconds(self, run):
        """What starting the program costs (Wine's start alone takes a second or more): the slower
        of two runs of `run` (which prints the help)."""
        if self._start_up is None:
            self._start_up = max(run() for _ in range(2))
        return self._start_up

    def windows_description(self, code_name):
        """The system's own description of a Windows error code, from the helper run the same way
        as the program, on one line as the program gives it."""
        if code_name not in self._descriptions:
            code = rows.WINDOWS_ERROR_CODES[code_name]
            proc = subprocess.run(self.runner + [self.describe_error, str(code)], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            if proc.returncode != 0 or not proc.stdout.strip():
                raise RuntimeError(f"the describe-error helper gave no description of {code_name} ({code}): "
                                   f"status {proc.returncode}, {proc.stderr[:300]!r}")
            self._descriptions[code_name] = " ".join(proc.stdout.decode("utf-8").split())
        return self._descriptions[code_name]


def absolute(path):
    return os.path.abspath(path) if path else None


@pytest.fixture(scope="session")
def cfg(request):
    # Searchable by others: some rows run the program as the unprivileged user nobody in it.
    base = tempfile.mkdtemp(prefix="morvalen-e2e-")
    os.chmod(base, 0o755)
    try:
        yield Config(request.config.option, base)
    finally:
        shutil.rmtree(base, ignore_errors=True)
