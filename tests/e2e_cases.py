"""The end-to-end table: each row runs the real program once and says what its
exit status, standard error and morvalen.go must be. e2e_test.py runs it.

A row is checked when it is made (Case.problems): a row written so that it
could not test what it says fails as that row, with the reason, and the rest
still run. What a row needs beyond a plain run is its `requires` set, with
what its way of running implies (Case.needs); e2e_needs.py says what each
need is, and e2e_builds.py which builds provide it."""

import dataclasses
import os
import re
import stat
import typing

from e2e_model import OUTPUT, WRITE_SIZE, model, write_count
from e2e_needs import Need

# ---------------------------------------------------------------------------
# What a row expects.


class FileExpectation:
    def __init__(self, meaning):
        self.meaning = meaning

    def __repr__(self):
        return self.meaning


# morvalen.go, and every other entry of the row's directory, stay exactly as they were.
DIRECTORY_UNCHANGED = FileExpectation("the directory unchanged")
# The row's own `check` says what must have become of morvalen.go.
CHECKED_BY_ROW = FileExpectation("checked by the row's own check")


@dataclasses.dataclass(frozen=True)
class Usage:
    """An optional message line, then the usage listing naming argv[0]."""

    message: str = ""


@dataclasses.dataclass(frozen=True)
class Fatal:
    """One line: local time "YYYY/MM/DD HH:MM:SS ", then "<operation> morvalen.go: <text>"."""

    operation: str
    text: str  # the POSIX system's description, as strerror() gives it in the C locale
    # The Windows error code whose description (FormatMessageW's, asked of the system under test)
    # a Windows program gives instead, by its name in winerror.h.
    windows: str = None


# The Windows error codes rows may name, from winerror.h.
WINDOWS_ERROR_CODES = {
    "ERROR_ACCESS_DENIED": 5,
    "ERROR_GEN_FAILURE": 31,
    "ERROR_SHARING_VIOLATION": 32,
    "ERROR_USER_MAPPED_FILE": 1224,
}

FAULT_ERRORS = ("EIO", "ENOSPC", "EDQUOT", "EINTR")


@dataclasses.dataclass(frozen=True)
class Fault:
    """What the fault helper (tests/fail_syscall.c) makes go wrong: the nth call of `call` (write
    or close) on morvalen.go, and with `and_later` every later one, fails with the errno `outcome`
    names, or (outcome "short:K", write only) writes only its first K bytes."""

    call: str
    outcome: str
    nth: int
    and_later: bool = False
    # What the program writes to morvalen.go, and how many of its writes after the nth the row
    # needs: a fault aimed at a write that never comes would test nothing.
    of: bytes = None
    later: int = 0

    def when(self):
        return f"{self.nth}+" if self.and_later else f"{self.nth}"

    def problems(self):
        problems = []
        if self.call not in ("write", "close"):
            problems.append(f"the fault helper acts on write or close, not {self.call!r}")
        short = re.fullmatch(r"short:([1-9][0-9]*)", self.outcome)
        if self.outcome not in FAULT_ERRORS and not (short and self.call == "write"):
            problems.append(f"no such fault outcome for {self.call}: {self.outcome!r} (one of {FAULT_ERRORS}, "
                            f"or short:K for write)")
        if self.outcome == "EINTR" and self.and_later:
            problems.append("EINTR on every call from the nth on would interrupt every retry for ever")
        if self.nth < 1:
            problems.append(f"calls count from 1, not {self.nth}")
        if self.call == "write":
            if self.of is None:
                problems.append("a write fault says what the program writes (of=), so that its write number "
                                "can be checked")
            elif write_count(self.of) < self.nth + self.later:
                problems.append(f"the program writes morvalen.go in {write_count(self.of)} writes, the row needs "
                                f"{self.nth + self.later} (write {self.nth}, and {self.later} after it)")
        return problems


@dataclasses.dataclass
class Case:
    name: str
    args: list  # str or bytes each
    status: int = 0
    stderr: typing.Any = b""  # bytes exactly, Usage or Fatal
    # What morvalen.go must hold: its bytes exactly, DIRECTORY_UNCHANGED or CHECKED_BY_ROW.
    file: typing.Any = None
    size: tuple = None  # (bytes, line feeds) of the file, as documented
    setup: typing.Callable = None  # setup(directory), before the run
    check: typing.Callable = None  # check(directory) -> list of problems
    env: dict = dataclasses.field(default_factory=dict)  # None unsets a variable
    umask: int = None
    in_child: tuple = ()  # callables run in the child just before exec
    cwd_removed: bool = False  # run in a directory removed just before exec
    stdout_to: str = None  # a path to open as standard output
    # How the program is started, one at most: under another name, as the user nobody (uid/gid
    # 65534, through setpriv), with no argv[0] at all, or by the fault helper.
    argv0: str = None
    as_nobody: bool = False
    empty_argv: bool = False
    fault: Fault = None
    directory: str = ""  # run in this subdirectory, made first, of the case's directory
    max_seconds: float = None  # beyond the time the program takes to start and print its help
    held_by: str = None  # meanwhile another process holds morvalen.go so: a mode of the hold-open helper
    stderr_terminal: bool = False  # standard error is a pseudo-terminal
    requires: frozenset = frozenset()  # what else the row needs of the build and the host
    id: str = None  # the row's name in pytest's node id: made from `name` unless given
    problems: list = dataclasses.field(default=None, init=False)

    def __post_init__(self):
        self.id = self.id or row_id(self.name)
        self.problems = self._problems()

    def limits_file_size(self):
        return any(getattr(f, "limits_file_size", False) for f in self.in_child)

    def start_modes(self):
        modes = {"another argv[0]": self.argv0 is not None, "as nobody": self.as_nobody,
                 "no argv": self.empty_argv, "the fault helper": self.fault is not None}
        return [mode for mode, used in modes.items() if used]

    def _problems(self):
        problems = []
        if not re.fullmatch(r"[A-Za-z0-9_.+-]+", self.id):
            problems.append(f"id {self.id!r}: letters, digits and _.+- only, so that pytest's -k takes it")
        if len(self.start_modes()) > 1:
            problems.append(f"starts the program more than one way ({', '.join(self.start_modes())}): one "
                            "would silently win")
        if self.stdout_to and self.limits_file_size():
            problems.append("standard output to a path and a file size limit: the limit's rows read the "
                            "program's streams from pipes")
        if self.file is CHECKED_BY_ROW and not self.check:
            problems.append("morvalen.go CHECKED_BY_ROW, but the row has no check")
        elif not isinstance(self.file, bytes) and self.file not in (DIRECTORY_UNCHANGED, CHECKED_BY_ROW):
            problems.append(f"says nothing of morvalen.go ({self.file!r}): give its bytes, DIRECTORY_UNCHANGED "
                            "or CHECKED_BY_ROW with a check")
        if self.size and not isinstance(self.file, bytes):
            problems.append("a documented size, but no bytes of morvalen.go to measure")
        if isinstance(self.stderr, Fatal) and self.stderr.windows is not None \
                and self.stderr.windows not in WINDOWS_ERROR_CODES:
            problems.append(f"Windows error code {self.stderr.windows!r} is not in the table of codes "
                            f"({', '.join(WINDOWS_ERROR_CODES)})")
        if self.fault:
            problems += self.fault.problems()
        unknown = [need for need in self.requires if not isinstance(need, Need)]
        if unknown:
            problems.append(f"requires {unknown!r}, which are not needs (e2e_needs.py)")
        return problems

    def needs(self):
        """Everything the row needs: what it requires, and what its way of running implies."""
        implied = set()
        if self.fault:
            implied |= {Need.FAULT_HELPER, Need.LINUX}
        if self.empty_argv:
            implied |= {Need.EMPTY_ARGV, Need.POSIX}
        if self.as_nobody:
            implied |= {Need.ROOT, Need.LINUX}
        if self.held_by:
            implied |= {Need.HELD_OPEN, Need.WINDOWS}
        if self.in_child or self.cwd_removed:
            implied.add(Need.CHILD_LIMITS)
        if self.umask is not None:
            implied.add(Need.POSIX)
        if self.stderr_terminal:
            implied.add(Need.TERMINAL)
        if self.argv0 is not None:
            implied.add(Need.OTHER_ARGV0)
        if self.env.get("LC_ALL") == "tr_TR.UTF-8":
            implied |= {Need.TURKISH_LOCALE, Need.LOCALE_FROM_ENVIRONMENT}
        if "TZ" in self.env:
            implied.add(Need.TZ_FROM_ENVIRONMENT)
        return frozenset(self.requires) | implied


def row_id(name):
    """The row's name as pytest's -k takes it: commas between digits dropped, every other run of
    characters but letters, digits and _.+- one hyphen."""
    name = re.sub(r"(?<=\d),(?=\d)", "", name)
    return re.sub(r"[^A-Za-z0-9_.+-]+", "-", name).strip("-")


def duplicate_ids(cases):
    """Marks rows that share an id: -k and the declared skips could not tell them apart."""
    seen = {}
    for case in cases:
        seen.setdefault(case.id, []).append(case)
    for same in seen.values():
        if len(same) > 1:
            for case in same:
                case.problems.append(f"id {case.id!r} is shared by {len(same)} rows: "
                                     + "; ".join(repr(c.name) for c in same))
    return cases


# Setups and checks -------------------------------------------------------

SENTINEL = b"sentinel: must stay as it is\n"


def plant_sentinel(d):
    with open(os.path.join(d, OUTPUT), "wb") as f:
        f.write(SENTINEL)


def plant_long_file(d):
    with open(os.path.join(d, OUTPUT), "wb") as f:
        f.write(b"an older, longer morvalen.go\n" * 10000)


FILE_ATTRIBUTE_HIDDEN = 0x2


def windows_attributes(path):
    import ctypes

    attributes = ctypes.windll.kernel32.GetFileAttributesW(path)
    if attributes == 0xFFFFFFFF:
        raise ctypes.WinError()
    return attributes


def plant_hidden_file(d):
    """A longer morvalen.go with the hidden attribute (Windows only)."""
    import ctypes

    plant_long_file(d)
    path = os.path.join(d, OUTPUT)
    if not ctypes.windll.kernel32.SetFileAttributesW(path, windows_attributes(path) | FILE_ATTRIBUTE_HIDDEN):
        raise ctypes.WinError()


def still_hidden(d):
    hidden = windows_attributes(os.path.join(d, OUTPUT)) & FILE_ATTRIBUTE_HIDDEN
    return [] if hidden else [f"{OUTPUT} is no longer hidden"]


def output_is_directory(d):
    os.mkdir(os.path.join(d, OUTPUT))


def output_links_to_dev_full(d):
    os.symlink("/dev/full", os.path.join(d, OUTPUT))


def still_links_to_dev_full(d):
    target = os.readlink(os.path.join(d, OUTPUT))
    return [] if target == "/dev/full" else [f"symlink now points to {target!r}"]


def mode_is(mode):
    def check(d):
        got = stat.S_IMODE(os.stat(os.path.join(d, OUTPUT)).st_mode)
        return [] if got == mode else [f"mode {got:o}, expected {mode:o}"]

    return check


def plant_linked_private_file(d):
    plant_long_file(d)
    os.chmod(os.path.join(d, OUTPUT), 0o600)
    os.link(os.path.join(d, OUTPUT), os.path.join(d, "twin"))


def link_and_mode_kept(d):
    problems = mode_is(0o600)(d)
    st, twin = os.stat(os.path.join(d, OUTPUT)), os.stat(os.path.join(d, "twin"))
    if (st.st_ino, st.st_nlink) != (twin.st_ino, 2):
        problems.append(f"hard link broken: inodes {st.st_ino}/{twin.st_ino}, links {st.st_nlink}")
    with open(os.path.join(d, OUTPUT), "rb") as a, open(os.path.join(d, "twin"), "rb") as b:
        if a.read() != b.read():
            problems.append("the two names show different contents")
    return problems


NOBODY = 65534


def owned_by_nobody(d):
    os.chown(d, NOBODY, NOBODY)


def file_owned_by_nobody(d):
    uid = os.stat(os.path.join(d, OUTPUT)).st_uid
    return [] if uid == NOBODY else [f"file owned by uid {uid}"]


def closed_to_nobody(d):
    os.chmod(d, 0o755)  # root's, searchable but not writable by nobody


def read_only_file_for_nobody(d):
    os.chmod(d, 0o777)
    plant_sentinel(d)
    os.chmod(os.path.join(d, OUTPUT), 0o444)


def write_only_file_for_nobody(d):
    os.chmod(d, 0o777)
    plant_sentinel(d)
    os.chmod(os.path.join(d, OUTPUT), 0o222)


def nothing_left(d):
    left = os.listdir(d)
    return [] if not left else [f"left behind: {left}"]


# Things done in the child before exec (POSIX only) ------------------------


def file_size_limit(n):
    def limit():
        import resource
        import signal

        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (n, n))

    limit.limits_file_size = True  # the program's streams cannot be files then
    return limit


def descriptor_limit(n):
    def limit():
        import resource

        resource.setrlimit(resource.RLIMIT_NOFILE, (n, n))

    return limit


def close_streams(*fds):
    def close():
        for fd in fds:
            os.close(fd)

    return close


# Case builders -------------------------------------------------------------


def written(name, args, package="main", types="", **kw):
    return Case(name, args, file=model(package, types), **kw)


def usage_error(name, args, message, **kw):
    kw.setdefault("setup", plant_sentinel)
    return Case(name, args, status=2, stderr=Usage(message), file=DIRECTORY_UNCHANGED, **kw)


def undefined(name, args, flag):
    return usage_error(name, args, f"flag provided but not defined: -{flag}\n")


def bad_syntax(arg, spelt):
    """`spelt`: the argument in the id's letters, so that "-=x", "--=x" and "---x" stay apart."""
    return usage_error(f"bad flag syntax {arg}", [arg], f"bad flag syntax: {arg}\n", id=f"bad-flag-syntax-{spelt}")


def file_fault(name, args, operation, text, windows=None, **kw):
    kw.setdefault("file", DIRECTORY_UNCHANGED)
    return Case(name, args, status=1, stderr=Fatal(operation, text, windows), **kw)


def directory_fault(name, args, **kw):
    """A directory stands where the file should be."""
    kw.setdefault("setup", output_is_directory)
    return file_fault(name, args, "open", "Is a directory", "ERROR_ACCESS_DENIED", **kw)


# Big inputs.
MANY_NAMES = ",".join(f"n{i}" for i in range(2000))
LONG_VALUE = ",".join(f"t{i:05d}" for i in range(18700))  # "-types=" + this < 131072 bytes
assert len("-types=" + LONG_VALUE) < 131071
REPEATED = ["-types", "x"] * 19999 + ["-types", "last", "stop"] + ["-types=ignored"] * 49999
# The same, scaled down to fit in a Windows command line (32,767 characters).
LONG_VALUE_32K = LONG_VALUE[:29993]
REPEATED_32K = ["-types", "x"] * 1999 + ["-types", "last", "stop"] + ["-h"] * 2000
ODD_NAMES = '{x},"q",a b,map[string]int,*job,[]byte,pkg.item,my_type,9lives,fooBar,a-b, string,chan<- int,func(){},`r`'
NON_ASCII_NAMES = "élan,ǆx,straße,a\u00a0b,a\u3000b,a\u200bb,x_é"
# Beyond two-byte UTF-8: letters without case and one outside the Basic Multilingual Plane (a
# surrogate pair in UTF-16, as the Windows program meets it).
WIDE_NAMES = "ǆx.ǆ,名前,\U0001d49cbc,map[string]ünit"
WIDE_PACKAGE = "paquet_é名\U0001d49c"
WIDE_DIRECTORY = "répertoire ü 名前 \U0001d49c"
# Invalid UTF-8 (a POSIX command line carries any bytes). Sequences cut off in every position,
# by ASCII, by the lead byte of a valid sequence, by the end of a name and of the argument.
CUT_OFF_NAMES = b",".join([
    b"\xc3(x", b"\xe2.x", b"\xe2\x82 x", b"\xe2\x82\xc3\xa9z", b"\xf0y", b"\xf0\x9f-y", b"\xf0\x9f\x98z",
    b"\xc3\xa9\xc3", b"x\xf0\x9f\x98", b"\xa9y", b"a\xe2\x82",
])
# Bytes that begin no sequence: C0 and C1 (overlong forms only), F5 to FF, overlong, surrogate
# and past-U+10FFFF forms, stray continuation bytes; then the valid sequences at the edges.
NO_SEQUENCE_NAMES = b",".join([
    b"a\xc0\x80b\xc1\xbfc",
    b"".join(bytes([lead]) + b"\x80\x80\x80k" for lead in range(0xF5, 0x100)),
    b"\xe0\x9f\xbfk", b"\xed\xa0\x80k", b"\xed\xbf\xbfk", b"\xf0\x8f\xbf\xbfk", b"\xf4\x90\x80\x80k", b"\x80\xbf-k",
    b"q\xc2\x80\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbfk",
])
MANY_NAMES_FILE = model(types=MANY_NAMES)


# The program's last write of MANY_NAMES_FILE: the rest after its full 64 KiB buffers.
LAST_WRITE = write_count(MANY_NAMES_FILE)

CASES = duplicate_ids([
    # Options and the output they give.
    written("no arguments", [], size=(354, 24)),
    written("package and one type", ["-package=queue", "-types=int"], package="queue", types="int", size=(376, 24)),
    written("package and two types", ["-package=queue", "-types=int,string"], package="queue", types="int,string", size=(724, 41)),
    written("empty piece kept", ["-types=int,,string"], types="int,,string"),
    written("a lone comma gives two empty names", ["-types=,"], types=","),
    written("blank after comma kept", ["-types=int, string"], types="int, string"),
    written("duplicates kept", ["-types=int,int"], types="int,int"),
    written("value as next argument, last wins", ["-types", "int", "-types", "string"], types="string"),
    written("last of = and next-argument forms wins", ["-types=a", "--types", "b", "-types=c"], types="c",
            id="last-of-eq-and-next-argument-forms-wins"),
    written("parsing stops at first non-option", ["-types=a,b", "extra", "-package=p"], types="a,b"),
    written("two dashes", ["--package=p"], package="p"),
    written("two dashes, value next", ["--package", "p", "--types", "t"], package="p", types="t"),
    written("empty package", ["-package="], package=""),
    written("value may start with a dash", ["-types", "-package"], types="-package"),
    written("value may be a lone dash", ["-types", "-"], types="-"),
    written("value may contain =", ["-types=a=b"], types="a=b", id="value-may-contain-eq"),
    written("lone dash stops", ["-", "-types=a"]),
    written("lone dash stops after options", ["-types=a", "-", "-types=b"], types="a"),
    written("double dash ends options", ["--", "-types=b"]),
    written("double dash after options", ["-types=a", "--", "-x"], types="a"),
    written("only the first double dash is dropped", ["--", "--", "-x"]),
    written("names with punctuation and blanks", ["-types=" + ODD_NAMES], types=ODD_NAMES),
    written("a name with a line feed", ["-types=a\nb,c"], types="a\nb,c"),
    written("non-ASCII names", ["-types=" + NON_ASCII_NAMES], types=NON_ASCII_NAMES),
    written("non-ASCII package and names beyond two bytes", ["-package=" + WIDE_PACKAGE, "-types=" + WIDE_NAMES],
            package=WIDE_PACKAGE, types=WIDE_NAMES),
    written("non-ASCII working directory", ["-types=int"], types="int", directory=WIDE_DIRECTORY),
    written("non-ASCII names in a non-ASCII working directory",
            ["-package=" + WIDE_PACKAGE, "-types=" + NON_ASCII_NAMES + "," + WIDE_NAMES],
            package=WIDE_PACKAGE, types=NON_ASCII_NAMES + "," + WIDE_NAMES, directory="é"),
    written("invalid UTF-8 bytes", [b"-types=a\xffb,\x80x,c \xfe d"], types=b"a\xffb,\x80x,c \xfe d",
            requires={Need.POSIX}),
    written("invalid UTF-8, sequences cut off", [b"-types=" + CUT_OFF_NAMES], types=CUT_OFF_NAMES,
            requires={Need.POSIX}),
    written("invalid UTF-8, bytes that begin no sequence", [b"-types=" + NO_SEQUENCE_NAMES],
            types=NO_SEQUENCE_NAMES, requires={Need.POSIX}),
    written("a longer file is replaced", ["-types=int"], types="int", setup=plant_long_file),
    # Command-line errors: nothing written, the sentinel stays.
    undefined("unknown option", ["-x"], "x"),
    undefined("unknown option, two dashes and value", ["--xyz=1"], "xyz"),
    undefined("names compared exactly", ["-Types=a"], "Types"),
    undefined("unknown after a good one", ["-types=a", "-bogus", "b"], "bogus"),
    undefined("first error wins", ["-x", "-types"], "x"),
    undefined("non-ASCII unknown option", ["-ünbekannt=名"], "ünbekannt"),
    dataclasses.replace(undefined("unknown option, empty directory", ["-x"], "x"), setup=None),
    usage_error("missing value", ["-types"], "flag needs an argument: -types\n"),
    usage_error("missing value, two dashes", ["-types=a", "--package"], "flag needs an argument: -package\n"),
    bad_syntax("---x", "3-dashes-x"),
    bad_syntax("-=x", "1-dash-eq-x"),
    bad_syntax("--=x", "2-dashes-eq-x"),
    bad_syntax("---", "3-dashes"),
    bad_syntax("---é", "3-dashes-e-acute"),
    *(usage_error(f"help {arg}", [arg], "") for arg in ["-h", "-help", "--help", "-h=1", "--h"]),
    usage_error("help after options", ["-types=a", "-h", "-x"], ""),
    # Under Wine a terminal becomes a console, written in UTF-16 (text within the BMP: Wine's console
    # shows a surrogate pair as two U+FFFD).
    dataclasses.replace(undefined("unknown option, standard error a terminal", ["-é名=x"], "é名"),
                        stderr_terminal=True),
    usage_error("usage names argv[0] as given", ["-h"], "", argv0="some dir/my gen", requires={Need.POSIX}),
    # Faults of the output file.
    directory_fault("output is a directory", []),
    directory_fault("output is a directory, in a non-ASCII working directory", ["-types=é"], directory="ü"),
    directory_fault("fatal report in Chatham time", [], env={"TZ": "Pacific/Chatham"}),
    directory_fault("fatal report in UTC", [], env={"TZ": "UTC"}),
    file_fault("working directory removed", [], "open", "No such file or directory", cwd_removed=True,
               file=CHECKED_BY_ROW, check=nothing_left, requires={Need.POSIX}),
    file_fault("output is /dev/full", ["-types=int"], "write", "No space left on device",
               setup=output_links_to_dev_full, file=CHECKED_BY_ROW, check=still_links_to_dev_full, requires={Need.LINUX}),
    # Under Wine too: the program's process makes the write() that meets the limit, and Wine gives
    # the program ERROR_GEN_FAILURE for its "File too large".
    *(file_fault(f"file size limit {name}", ["-types=" + MANY_NAMES], "write", "File too large", "ERROR_GEN_FAILURE",
                 in_child=(file_size_limit(n),), file=MANY_NAMES_FILE[:n])
      # the last limit cuts the final write short by one byte: only a retry finds the fault
      for name, n in (("0", 0), ("65536", 65536), ("100000", 100000),
                      ("one byte short of the file", len(MANY_NAMES_FILE) - 1))),
    # Another Windows program has the file open. Only one that shares both reading and writing lets
    # the program in (and the longer file is cut short and rewritten under it); a mapped view alone,
    # its file handle closed, still forbids cutting the file short.
    *(file_fault(f"held open by another process, {mode}", ["-types=int"], "open", None, code,
                 setup=plant_sentinel, held_by=mode)
      for mode, code in (("exclusive", "ERROR_SHARING_VIOLATION"), ("share-read", "ERROR_SHARING_VIOLATION"),
                         ("mapped", "ERROR_USER_MAPPED_FILE"))),
    written("held open by another process, share-read-write", ["-types=int"], types="int", setup=plant_long_file,
            held_by="share-read-write"),
    # Windows refuses to create a file over a hidden one (CREATE_ALWAYS), so the program truncates
    # the file it opened instead: a hidden morvalen.go is rewritten in place and stays hidden.
    written("hidden file rewritten in place", ["-types=int"], types="int", setup=plant_hidden_file,
            check=still_hidden, requires={Need.WINDOWS, Need.WINDOWS_FILE_SYSTEM}),
    file_fault("no permission to create", [], "open", "Permission denied", as_nobody=True, setup=closed_to_nobody,
               requires={Need.LINUX}),
    file_fault("read-only existing file", [], "open", "Permission denied", as_nobody=True,
               setup=read_only_file_for_nobody, requires={Need.LINUX}),
    # Opened for reading too, a file its owner may only write cannot be opened.
    file_fault("write-only existing file", [], "open", "Permission denied", as_nobody=True,
               setup=write_only_file_for_nobody, requires={Need.LINUX}),
    # A full disk or a failing device, from the given write on; the file keeps what came before.
    file_fault("close fails", ["-types=int"], "close", "Input/output error", fault=Fault("close", "EIO", 1),
               file=model(types="int")),
    *(file_fault(name, ["-types=" + MANY_NAMES], "write", text,
                 fault=Fault("write", errno, n, and_later=True, of=MANY_NAMES_FILE),
                 file=MANY_NAMES_FILE[:(n - 1) * WRITE_SIZE])
      for name, n, errno, text in (
          ("every write fails with ENOSPC", 1, "ENOSPC", "No space left on device"),
          ("every write from the third fails with EDQUOT", 3, "EDQUOT", "Disk quota exceeded"),
          # the writes before it were whole 64 KiB buffers; the last one is the rest
          ("the last write fails with EIO", LAST_WRITE, "EIO", "Input/output error"))),
    # A fault that passes: the writes after the failing one would succeed, but the run must stop at
    # it, so the file never has a hole in its middle.
    file_fault("the third write alone fails with EIO", ["-types=" + MANY_NAMES], "write", "Input/output error",
               fault=Fault("write", "EIO", 3, of=MANY_NAMES_FILE, later=1), file=MANY_NAMES_FILE[:2 * WRITE_SIZE]),
    # A signal before a write took anything: the write is made again, and the run goes on as if
    # nothing had happened.
    written("a write interrupted before it took anything", ["-types=" + MANY_NAMES], types=MANY_NAMES,
            fault=Fault("write", "EINTR", 2, of=MANY_NAMES_FILE, later=1)),
    # Writes the system cuts short: the rest must follow, every byte once and in order.
    written("the only write takes only 100 bytes", ["-types=int"], types="int",
            fault=Fault("write", "short:100", 1, of=model(types="int"))),
    written("the fifth write takes only 1,000 bytes", ["-types=" + MANY_NAMES], types=MANY_NAMES,
            fault=Fault("write", "short:1000", 5, of=MANY_NAMES_FILE, later=1)),
    written("every write takes only 1,000 bytes", ["-types=" + MANY_NAMES], types=MANY_NAMES,
            fault=Fault("write", "short:1000", 1, and_later=True, of=MANY_NAMES_FILE, later=1)),
    written("unprivileged user in own directory", ["-types=int"], types="int", as_nobody=True,
            setup=owned_by_nobody, check=file_owned_by_nobody, requires={Need.LINUX}),
    # The process environment.
    written("standard error closed", ["-types=int"], types="int", in_child=(close_streams(2),), requires={Need.POSIX}),
    # The report goes to the null device; the file holds the written bytes and nothing else.
    Case("standard error closed, write fails", ["-types=" + MANY_NAMES], status=1,
         file=model(types=MANY_NAMES)[:100000], in_child=(close_streams(2), file_size_limit(100000)), requires={Need.POSIX}),
    # Standard error reopened on the null device leaves no descriptor for the file ("Too many open
    # files", reported to the null device); had the file taken descriptor 2, it would be written.
    Case("standard error closed, three descriptors allowed", ["-types=int"], status=1, file=DIRECTORY_UNCHANGED,
         in_child=(close_streams(2), descriptor_limit(3)), requires={Need.POSIX, Need.UNSANITIZED}),
    written("all standard streams closed", ["-types=int"], types="int", in_child=(close_streams(0, 1, 2),),
            requires={Need.POSIX}),
    written("umask 027", [], umask=0o027, check=mode_is(0o640), requires={Need.POSIX}),
    written("umask 0", [], umask=0, check=mode_is(0o666), requires={Need.POSIX}),
    written("mode and hard link of an existing file kept", ["-types=int"], types="int", umask=0,
            setup=plant_linked_private_file, check=link_and_mode_kept, requires={Need.POSIX}),
    written("standard output is /dev/full", ["-types=int"], types="int", stdout_to="/dev/full", requires={Need.LINUX}),
    usage_error("help with standard output on /dev/full", ["-h"], "", stdout_to="/dev/full", requires={Need.LINUX}),
    written("empty argument vector", [], empty_argv=True, requires={Need.POSIX}),
    directory_fault("empty argument vector, output is a directory", [], empty_argv=True),
    written("one 128 KiB argument", ["-types=" + LONG_VALUE], types=LONG_VALUE, max_seconds=1.0,
            requires={Need.LONG_COMMAND_LINE}),
    written("20,000 options and 50,000 ignored arguments", REPEATED, types="last", max_seconds=1.0,
            requires={Need.LONG_COMMAND_LINE}),
    written("one 30,000-character argument", ["-types=" + LONG_VALUE_32K], types=LONG_VALUE_32K, max_seconds=1.0),
    written("2,000 options and 2,000 ignored arguments", REPEATED_32K, types="last", max_seconds=1.0),
    written("LC_ALL=tr_TR.UTF-8", ["-types=i,ı,int"], types="i,ı,int", env={"LC_ALL": "tr_TR.UTF-8"}),
    *(written(f"LC_ALL={loc}", ["-types=i,ı,int"], types="i,ı,int", env={"LC_ALL": loc},
              requires={Need.COMMAND_LINE_AS_UTF8})
      for loc in ("C", "POSIX")),
])
