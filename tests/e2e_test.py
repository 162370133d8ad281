#!/usr/bin/env python3
"""End-to-end tests of the morvalen binary.

    e2e_test.py --binary PATH [--runner CMD] [--exec-empty-argv PATH] [--fail-syscall PATH]
                [--hold-open PATH]

Every case runs the real program in a fresh temporary directory and checks
its exit status, its standard error (exactly; the timestamp of a fatal report
must be the local time of the run), that standard output stays empty, and
what became of morvalen.go. Expected file contents come from the small model
below, not from the program.

--runner is a command prefix (e.g. "wine" for a Windows build). With a runner,
or on a host that is not POSIX, the cases marked posix_only or linux_only are
skipped (the latter on any host but Linux too: they need /dev/full, setpriv
or the seccomp launcher), unless
the runner emulates a Linux program (an ELF image) on a Linux host, as
qemu-aarch64 does: the program then makes the host's system calls, so those
cases run. setpriv starts the runner then, and qemu's -0 gives the program
another argv[0]; only an empty argument vector cannot be passed on. A
Windows program (told by its PE image) also skips the cases marked
not_on_windows, and under Wine those marked not_under_wine, each with its
reason; a fatal report from it may hold any one-line description of the
fault, since the system's text differs. Under Wine the program's first
command-line word is the Windows path Wine hands over (winepath -w).

--fail-syscall is the Linux helper (tests/fail_syscall.c) that makes the
program's writes or close of morvalen.go fail, or its writes short; without
it, or with a runner (the launcher starts the program itself), the cases that
need it are skipped.

--hold-open is the Windows helper (tests/hold_open_windows.c) that holds
morvalen.go open, or maps it, while the program runs (the cases marked held_by,
which apply to a Windows program only). Under Wine it also keeps Wine's session
up for the whole table, which the cases with a resource limit set in the child
(limit_in_child) need.
Without it those cases are skipped. A case marked stderr_terminal gives the
program a pseudo-terminal as standard error, which Wine turns into a console.
"""

import argparse
import dataclasses
import datetime
import os
import re
import select
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import typing

OUTPUT = "morvalen.go"
# The longest a case may run (Wine's start alone can take a few seconds) before it is killed.
CASE_SECONDS = 20
# What a case keeps of each of the program's streams: far more than any message it prints.
STREAM_KEPT = 1 << 20

# ---------------------------------------------------------------------------
# The model: what morvalen.go must hold for a package name and a types value.

# White_Space characters above U+007F (the complete list of the property).
WHITE_SPACE_ABOVE_ASCII = frozenset(
    "\u0085\u00a0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + "\u2028\u2029\u202f\u205f\u3000"
)
# Simple title case of the few letters above U+007F that the cases use.
TITLE_CASE_ABOVE_ASCII = {
    "é": "É", "ü": "Ü", "ı": "I", "ǆ": "ǅ", "ß": "ß", "\ufffd": "\ufffd",
    "名": "名", "前": "前", "\U0001d49c": "\U0001d49c",  # without case; the last is 𝒜, outside the BMP
}


def is_separator(c: str) -> bool:
    if c < "\x80":
        return not (c.isalnum() or c == "_")
    return c in WHITE_SPACE_ABOVE_ASCII


def capitalise(c: str) -> str:
    if c < "\x80":
        return c.upper()
    if c in WHITE_SPACE_ABOVE_ASCII:
        return c
    return TITLE_CASE_ABOVE_ASCII[c]  # a KeyError means: teach the model this letter


def characters(name: bytes):
    """The name read as the word rule reads it: a valid, complete, shortest-form UTF-8 sequence
    that begins at a byte is one character; any other byte is one U+FFFD on its own. (Python's
    "replace" handler differs: it makes one U+FFFD of a cut-off sequence such as E2 82.)"""
    i = 0
    while i < len(name):
        for length in range(1, 5):
            try:
                c = name[i:i + length].decode("utf-8")  # strict: no overlong form, surrogate, > U+10FFFF
            except UnicodeDecodeError:
                continue
            if len(c) == 1:
                yield c
                i += length
                break
        else:
            yield "\ufffd"
            i += 1


def title(name: bytes) -> bytes:
    out, after_separator = [], True
    for c in characters(name):
        out.append(capitalise(c) if after_separator else c)
        after_separator = is_separator(c)
    return "".join(out).encode("utf-8")


def block(t: bytes) -> bytes:
    w = title(t) + b"SmartChannel"
    return (
        b"\n\ntype " + w + b" struct {\n\tsmartChannel\n}\n"
        b"func (sc " + w + b") Send(msg " + t + b") error {\n"
        b"\treturn sc.smartChannel.Send(msg)\n}\n"
        b"func (sc " + w + b") Receive() (" + t + b", bool) {\n"
        b"\tif msg, ok := sc.smartChannel.Receive(); ok {\n"
        b"\t\tresult, ok := msg.(" + t + b")\n"
        b"\t\treturn result, ok\n"
        b"\t} else {\n"
        b"\t\tvar result " + t + b"\n"
        b"\t\treturn result, ok\n"
        b"\t}\n}\n"
    )


def as_bytes(s) -> bytes:
    return s if isinstance(s, bytes) else s.encode("utf-8")


def model(package="main", types="") -> bytes:
    header = b"\n// Code generated DO NOT EDIT\n\npackage " + as_bytes(package) + b"\n\n"
    return header + b"".join(block(t) for t in as_bytes(types).split(b",")) + b"\n\n"


# The documented examples of the word rule; the model must agree with them.
TITLE_EXAMPLES = {
    "int": "Int", "my_type": "My_type", "pkg.item": "Pkg.Item", "a-b": "A-B", "*job": "*Job",
    "[]byte": "[]Byte", "map[string]int": "Map[String]Int", "9lives": "9lives", "fooBar": "FooBar",
    "élan": "Élan", " string": " String", "": "",
}
for _word, _titled in TITLE_EXAMPLES.items():
    assert title(_word.encode()) == _titled.encode(), (_word, title(_word.encode()))

# Invalid UTF-8, worked out by hand from the word rule: every byte at which no valid sequence
# begins is one U+FFFD, and U+FFFD is no separator, so the letter after it stays as it is.
R = "\ufffd"
INVALID_UTF8_EXAMPLES = {
    b"\xe2\x82\xc3\xa9z": R + R + "éz",  # E2 82 cut off by a two-byte é
    b"\xc3(x": R + "(X",  # two-byte sequence, wrong second byte
    b"\xe2\x82 x": R + R + " X",  # three-byte, wrong third byte
    b"\xf0\x9f\x98z": R + R + R + "z",  # four-byte, wrong fourth byte
    b"x\xf0\x9f": "X" + R + R,  # cut off by the end
    b"\xc0\x80a\xc1\xbf": R + R + "a" + R + R,  # C0 and C1 begin only overlong forms
    b"\xed\xa0\x80\xf4\x90\x80\x80": R * 7,  # a surrogate; past U+10FFFF
    b"\xf5\x80\xff\xbf": R * 4,
    b"\x80\xe2\x82\xac-\xc3\xa9": R + "€-É",
}
for _word, _titled in INVALID_UTF8_EXAMPLES.items():
    assert title(_word) == _titled.encode(), (_word, title(_word).decode())

USAGE_LISTING = '  -package string\n    \t (default "main")\n  -types string\n    \t\n'

# ---------------------------------------------------------------------------
# The table.


class Untouched:
    """morvalen.go, and the rest of the directory, stay exactly as they were."""


class Unchecked:
    """The case checks what it needs itself."""


UNTOUCHED, UNCHECKED = Untouched(), Unchecked()


@dataclasses.dataclass(frozen=True)
class Usage:
    """An optional message line, then the usage listing naming argv[0]."""

    message: str = ""


@dataclasses.dataclass(frozen=True)
class Fatal:
    """One line: local time "YYYY/MM/DD HH:MM:SS ", then "<operation> morvalen.go: <text>"."""

    operation: str
    text: str


@dataclasses.dataclass
class Case:
    name: str
    args: list  # str or bytes each
    status: int = 0
    stderr: typing.Any = b""  # bytes exactly, Usage or Fatal
    file: typing.Any = UNCHECKED  # bytes exactly, UNTOUCHED or UNCHECKED
    size: tuple = None  # (bytes, line feeds) of the file, as documented
    setup: typing.Callable = None  # setup(directory), before the run
    check: typing.Callable = None  # check(directory) -> list of problems
    env: dict = dataclasses.field(default_factory=dict)  # None unsets a variable
    umask: int = None
    in_child: tuple = ()  # callables run in the child just before exec
    cwd_removed: bool = False  # run in a directory removed just before exec
    stdout_to: str = None  # a path to open as standard output
    argv0: str = None  # start the program under another name
    as_nobody: bool = False  # run as uid/gid 65534 via setpriv
    empty_argv: bool = False  # start it with no argv[0] at all
    directory: str = ""  # run in this subdirectory, made first, of the case's directory
    max_seconds: float = None  # beyond the time the program takes to start and print its help
    posix_only: bool = False  # needs a POSIX program: umask, rlimits, closed descriptors, argv bytes
    linux_only: bool = False  # needs Linux itself: /dev/full, setpriv or the seccomp launcher
    not_on_windows: str = None  # why the case cannot apply to a Windows program
    not_under_wine: str = None  # why it cannot apply to one that Wine runs
    unsanitized_only: bool = False  # a sanitizer runtime cannot work with the descriptors left
    # (call, outcome, when) for the --fail-syscall helper: which call of write or close on
    # morvalen.go ("3": the third only; "3+": the third and all later ones) fails with which errno,
    # or ("short:K") writes only its first K bytes
    fail_syscall: tuple = None
    windows_only: str = None  # why the case applies to a Windows program only
    held_by: str = None  # meanwhile another process holds morvalen.go so: a mode of the --hold-open helper
    limit_in_child: bool = False  # in_child sets a resource limit: a POSIX host, and no runner but Wine or a Linux emulator
    stderr_terminal: bool = False  # standard error is a pseudo-terminal


# Setups and checks -------------------------------------------------------

SENTINEL = b"sentinel: must stay as it is\n"


def plant_sentinel(d):
    with open(os.path.join(d, OUTPUT), "wb") as f:
        f.write(SENTINEL)


def plant_long_file(d):
    with open(os.path.join(d, OUTPUT), "wb") as f:
        f.write(b"an older, longer morvalen.go\n" * 10000)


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
    return Case(name, args, status=2, stderr=Usage(message), file=UNTOUCHED, **kw)


def undefined(name, args, flag):
    return usage_error(name, args, f"flag provided but not defined: -{flag}\n")


def bad_syntax(arg):
    return usage_error(f"bad flag syntax {arg}", [arg], f"bad flag syntax: {arg}\n")


def file_fault(name, args, operation, text, **kw):
    kw.setdefault("file", UNTOUCHED)
    return Case(name, args, status=1, stderr=Fatal(operation, text), **kw)


# Big inputs.
MANY_NAMES = ",".join(f"n{i}" for i in range(2000))
LONG_VALUE = ",".join(f"t{i:05d}" for i in range(18700))  # "-types=" + this < 131072 bytes
assert len("-types=" + LONG_VALUE) < 131071
REPEATED = ["-types", "x"] * 19999 + ["-types", "last", "stop"] + ["-types=ignored"] * 49999
# The same, scaled down to fit in a Windows command line (32,767 characters).
LONG_VALUE_32K = LONG_VALUE[:29993]
REPEATED_32K = ["-types", "x"] * 1999 + ["-types", "last", "stop"] + ["-h"] * 2000
WINDOWS_COMMAND_LINE = "Windows caps a command line at 32,767 characters"
ODD_NAMES = '{x},"q",a b,map[string]int,*job,[]byte,pkg.item,my_type,9lives,fooBar,a-b, string,chan<- int,func(){},`r`'
NON_ASCII_NAMES = "élan,ǆx,straße,a\u00a0b,a\u3000b,a\u200bb,x_é"
# Beyond two-byte UTF-8: letters without case and one outside the Basic Multilingual Plane (a
# surrogate pair in UTF-16, as the Windows program meets it).
WIDE_NAMES = "ǆx.ǆ,名前,\U0001d49cbc,map[string]ünit"
WIDE_PACKAGE = "paquet_é名\U0001d49c"
WIDE_DIRECTORY = "répertoire ü 名前 \U0001d49c"
SHARE_MODES = "another Windows process's share modes (the helper that holds the file is a Windows program)"
SHARING_VIOLATION = "The process cannot access the file because it is being used by another process."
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
# The program writes through a 64 KiB buffer, passed on whole until the last write.
WRITE_SIZE = 65536
MANY_NAMES_WRITES = -(-len(model(types=MANY_NAMES)) // WRITE_SIZE)
assert MANY_NAMES_WRITES > 3

CASES = [
    # Options and the output they give.
    written("no arguments", [], size=(354, 24)),
    written("package and one type", ["-package=queue", "-types=int"], package="queue", types="int", size=(376, 24)),
    written("package and two types", ["-package=queue", "-types=int,string"], package="queue", types="int,string", size=(724, 41)),
    written("empty piece kept", ["-types=int,,string"], types="int,,string"),
    written("a lone comma gives two empty names", ["-types=,"], types=","),
    written("blank after comma kept", ["-types=int, string"], types="int, string"),
    written("duplicates kept", ["-types=int,int"], types="int,int"),
    written("value as next argument, last wins", ["-types", "int", "-types", "string"], types="string"),
    written("last of = and next-argument forms wins", ["-types=a", "--types", "b", "-types=c"], types="c"),
    written("parsing stops at first non-option", ["-types=a,b", "extra", "-package=p"], types="a,b"),
    written("two dashes", ["--package=p"], package="p"),
    written("two dashes, value next", ["--package", "p", "--types", "t"], package="p", types="t"),
    written("empty package", ["-package="], package=""),
    written("value may start with a dash", ["-types", "-package"], types="-package"),
    written("value may be a lone dash", ["-types", "-"], types="-"),
    written("value may contain =", ["-types=a=b"], types="a=b"),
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
            posix_only=True),
    written("invalid UTF-8, sequences cut off", [b"-types=" + CUT_OFF_NAMES], types=CUT_OFF_NAMES,
            posix_only=True),
    written("invalid UTF-8, bytes that begin no sequence", [b"-types=" + NO_SEQUENCE_NAMES],
            types=NO_SEQUENCE_NAMES, posix_only=True),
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
    bad_syntax("---x"),
    bad_syntax("-=x"),
    bad_syntax("--=x"),
    bad_syntax("---"),
    bad_syntax("---é"),
    *(usage_error(f"help {arg}", [arg], "") for arg in ["-h", "-help", "--help", "-h=1", "--h"]),
    usage_error("help after options", ["-types=a", "-h", "-x"], ""),
    # Under Wine a terminal becomes a console, written in UTF-16 (text within the BMP: Wine's console
    # shows a surrogate pair as two U+FFFD).
    dataclasses.replace(undefined("unknown option, standard error a terminal", ["-é名=x"], "é名"),
                        stderr_terminal=True),
    usage_error("usage names argv[0] as given", ["-h"], "", argv0="some dir/my gen", posix_only=True),
    # Faults of the output file.
    file_fault("output is a directory", [], "open", "Is a directory", setup=output_is_directory),
    file_fault("output is a directory, in a non-ASCII working directory", ["-types=é"], "open", "Is a directory",
               setup=output_is_directory, directory="ü"),
    file_fault("fatal report in Chatham time", [], "open", "Is a directory", setup=output_is_directory,
               env={"TZ": "Pacific/Chatham"}),
    file_fault("fatal report in UTC", [], "open", "Is a directory", setup=output_is_directory, env={"TZ": "UTC"}),
    file_fault("working directory removed", [], "open", "No such file or directory", cwd_removed=True,
               file=UNCHECKED, check=nothing_left, posix_only=True),
    file_fault("output is /dev/full", ["-types=int"], "write", "No space left on device",
               setup=output_links_to_dev_full, file=UNCHECKED, check=still_links_to_dev_full, linux_only=True),
    # Under Wine too: the program's process makes the write() that meets the limit.
    *(file_fault(f"file size limit {n}", ["-types=" + MANY_NAMES], "write", "File too large",
                 in_child=(file_size_limit(n),), file=model(types=MANY_NAMES)[:n], limit_in_child=True)
      # the last limit cuts the final write short by one byte: only a retry finds the fault
      for n in (0, 65536, 100000, len(model(types=MANY_NAMES)) - 1)),
    # Another Windows program has the file open. Only one that shares both reading and writing lets
    # the program in (and the longer file is cut short and rewritten under it); a mapped view alone,
    # its file handle closed, still forbids cutting the file short.
    *(file_fault(f"held open by another process, {mode}", ["-types=int"], "open", text, setup=plant_sentinel,
                 held_by=mode, windows_only=SHARE_MODES)
      for mode, text in (("exclusive", SHARING_VIOLATION), ("share-read", SHARING_VIOLATION),
                         ("mapped", "The requested operation cannot be performed on a file with a user-mapped "
                                    "section open."))),
    written("held open by another process, share-read-write", ["-types=int"], types="int", setup=plant_long_file,
            held_by="share-read-write", windows_only=SHARE_MODES),
    file_fault("no permission to create", [], "open", "Permission denied", as_nobody=True, setup=closed_to_nobody,
               linux_only=True),
    file_fault("read-only existing file", [], "open", "Permission denied", as_nobody=True,
               setup=read_only_file_for_nobody, linux_only=True),
    # Opened for reading too, a file its owner may only write cannot be opened.
    file_fault("write-only existing file", [], "open", "Permission denied", as_nobody=True,
               setup=write_only_file_for_nobody, linux_only=True),
    # A full disk or a failing device, from the given write on; the file keeps what came before.
    file_fault("close fails", ["-types=int"], "close", "Input/output error", fail_syscall=("close", "EIO", "1"),
               file=model(types="int"), linux_only=True),
    *(file_fault(f"write {n} of {MANY_NAMES_WRITES} fails with {errno}", ["-types=" + MANY_NAMES], "write", text,
                 fail_syscall=("write", errno, f"{n}+"), file=model(types=MANY_NAMES)[:(n - 1) * WRITE_SIZE],
                 linux_only=True)
      for n, errno, text in ((1, "ENOSPC", "No space left on device"), (3, "EDQUOT", "Disk quota exceeded"),
                             (MANY_NAMES_WRITES, "EIO", "Input/output error"))),
    # A fault that passes: the writes after the failing one would succeed, but the run must stop at
    # it, so the file never has a hole in its middle.
    file_fault(f"write 3 of {MANY_NAMES_WRITES} alone fails with EIO", ["-types=" + MANY_NAMES], "write",
               "Input/output error", fail_syscall=("write", "EIO", "3"),
               file=model(types=MANY_NAMES)[:2 * WRITE_SIZE], linux_only=True),
    # Writes the system cuts short: the rest must follow, every byte once and in order.
    written("write 1 of 1 takes only 100 bytes", ["-types=int"], types="int",
            fail_syscall=("write", "short:100", "1"), linux_only=True),
    written(f"write 5 of {MANY_NAMES_WRITES} takes only 1,000 bytes", ["-types=" + MANY_NAMES], types=MANY_NAMES,
            fail_syscall=("write", "short:1000", "5"), linux_only=True),
    written("every write takes only 1,000 bytes", ["-types=" + MANY_NAMES], types=MANY_NAMES,
            fail_syscall=("write", "short:1000", "1+"), linux_only=True),
    written("unprivileged user in own directory", ["-types=int"], types="int", as_nobody=True,
            setup=owned_by_nobody, check=file_owned_by_nobody, linux_only=True),
    # The process environment.
    written("standard error closed", ["-types=int"], types="int", in_child=(close_streams(2),), posix_only=True),
    # The report goes to the null device; the file holds the written bytes and nothing else.
    Case("standard error closed, write fails", ["-types=" + MANY_NAMES], status=1,
         file=model(types=MANY_NAMES)[:100000], in_child=(close_streams(2), file_size_limit(100000)), posix_only=True),
    # Standard error reopened on the null device leaves no descriptor for the file ("Too many open
    # files", reported to the null device); had the file taken descriptor 2, it would be written.
    Case("standard error closed, three descriptors allowed", ["-types=int"], status=1, file=UNTOUCHED,
         in_child=(close_streams(2), descriptor_limit(3)), posix_only=True, unsanitized_only=True),
    written("all standard streams closed", ["-types=int"], types="int", in_child=(close_streams(0, 1, 2),),
            posix_only=True),
    written("umask 027", [], umask=0o027, check=mode_is(0o640), posix_only=True),
    written("umask 0", [], umask=0, check=mode_is(0o666), posix_only=True),
    written("mode and hard link of an existing file kept", ["-types=int"], types="int", umask=0,
            setup=plant_linked_private_file, check=link_and_mode_kept, posix_only=True),
    written("standard output is /dev/full", ["-types=int"], types="int", stdout_to="/dev/full", linux_only=True),
    usage_error("help with standard output on /dev/full", ["-h"], "", stdout_to="/dev/full", linux_only=True),
    written("empty argument vector", [], empty_argv=True, posix_only=True),
    file_fault("empty argument vector, output is a directory", [], "open", "Is a directory", empty_argv=True,
               setup=output_is_directory, posix_only=True),
    written("one 128 KiB argument", ["-types=" + LONG_VALUE], types=LONG_VALUE, max_seconds=1.0,
            not_on_windows=WINDOWS_COMMAND_LINE),
    written("20,000 options and 50,000 ignored arguments", REPEATED, types="last", max_seconds=1.0,
            not_on_windows=WINDOWS_COMMAND_LINE),
    written("one 30,000-character argument", ["-types=" + LONG_VALUE_32K], types=LONG_VALUE_32K, max_seconds=1.0),
    written("2,000 options and 2,000 ignored arguments", REPEATED_32K, types="last", max_seconds=1.0),
    written("LC_ALL=tr_TR.UTF-8", ["-types=i,ı,int"], types="i,ı,int", env={"LC_ALL": "tr_TR.UTF-8"}),
    *(written(f"LC_ALL={loc}", ["-types=i,ı,int"], types="i,ı,int", env={"LC_ALL": loc},
              not_under_wine="Wine decodes the command line in the locale's character set, ASCII here, "
                             "before the program sees it")
      for loc in ("C", "POSIX")),
]

# ---------------------------------------------------------------------------
# The runner.


def snapshot(d):
    """Everything observable about the directory's entries."""
    entries = {}
    for name in sorted(os.listdir(d)):
        path = os.path.join(d, name)
        st = os.lstat(path)
        entry = (st.st_ino, st.st_mode, st.st_size, st.st_mtime_ns)
        if stat.S_ISREG(st.st_mode):
            with open(path, "rb") as f:
                entry += (f.read(),)
        elif stat.S_ISLNK(st.st_mode):
            entry += (os.readlink(path),)
        entries[name] = entry
    return entries


STAMP = rb"(\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d) "


def local_now(tz):
    if tz is None:  # the zone of this process, which the child inherits
        return datetime.datetime.now()
    import zoneinfo

    return datetime.datetime.now(zoneinfo.ZoneInfo(tz)).replace(tzinfo=None)


def check_fatal(expected, got, started, finished, any_text):
    """any_text: the system's description may be any one line (a Windows program's)."""
    rest = f"{expected.operation} {OUTPUT}: ".encode()
    text = rb"[^\r\n]+" if any_text else re.escape(expected.text.encode())
    m = re.fullmatch(STAMP + re.escape(rest) + text + rb"\n", got)
    if not m:
        return [f"stderr {got[:300]!r}, expected a timestamp then {rest + expected.text.encode()!r}"
                + (" or another one-line description" if any_text else "")]
    stamp = datetime.datetime(*map(int, m.groups()))
    slack = datetime.timedelta(seconds=2)
    if not started - slack <= stamp <= finished + slack:
        return [f"timestamp {stamp} is not the local time of the run ({started:%H:%M:%S}..{finished:%H:%M:%S})"]
    return []


def common_prefix_length(a, b):
    """By halving, comparing slices: a byte-by-byte loop in Python takes seconds for the tens of
    megabytes a runaway write leaves."""
    low, high = 0, min(len(a), len(b))  # a[:low] == b[:low]; the first difference is before high
    while low < high:
        middle = (low + high + 1) // 2
        if a[:middle] == b[:middle]:
            low = middle
        else:
            high = middle - 1
    return low


def describe_difference(got, want):
    if len(got) != len(want):
        where = f"{len(got)} bytes, expected {len(want)}"
    else:
        where = f"{len(got)} bytes as expected"
    i = common_prefix_length(got, want)
    return f"{where}; first difference at {i}: {got[i:i + 40]!r} vs {want[i:i + 40]!r}"


# What Wine's console adds when it draws on a terminal: the cursor hidden while it draws, CR LF
# line ends, and ESC [K where it clears the rest of a line. The program itself writes none of these.
WINE_CONSOLE_ADDITIONS = re.compile(rb"\x1b\[\?25[lh]|\x1b\[K|\r(?=\n)")


def as_console_shows(text: bytes) -> bytes:
    """The text as a console's screen holds it: tabs moved on to the next of the stops every eight
    columns, and no blanks at the end of a line (blank cells of the screen, which are not sent)."""
    lines = text.decode("utf-8").split("\n")
    return "\n".join(line.expandtabs(8).rstrip(" ") for line in lines).encode("utf-8")


def open_terminal():
    """A pseudo-terminal (master, slave) that adds nothing to the text (raw: no CR before LF),
    wide enough that no line wraps."""
    import fcntl
    import pty
    import struct
    import termios
    import tty

    master, slave = pty.openpty()
    tty.setraw(slave)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 1000, 0, 0))
    return master, slave


class StreamReader:
    """Reads a pipe, or a terminal's master side, in a thread of its own until no process holds
    the other end any more (end of file; EIO for a terminal). Past STREAM_KEPT bytes it closes its
    end, so that a runaway program meets a broken pipe (or EIO) at once instead of filling the
    memory, or writing on until the case's time runs out."""

    def __init__(self, fd):
        self.fd, self.chunks, self.kept, self.cut_off = fd, [], 0, False
        self.thread = threading.Thread(target=self._read)
        self.thread.start()

    def _read(self):
        while self.kept <= STREAM_KEPT:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return
            if not data:
                return
            self.chunks.append(data)
            self.kept += len(data)
        self.cut_off = True
        os.close(self.fd)

    def finish(self, name, problems):
        """What was read, once the program has ended; any trouble goes into problems."""
        self.thread.join(60)
        if self.thread.is_alive():
            problems.append(f"{name} stayed open a minute after the program ended")
        if self.cut_off:
            problems.append(f"more than {STREAM_KEPT} bytes on {name}: cut off there")
        else:
            os.close(self.fd)
        return b"".join(self.chunks)


def start_holder(cfg, mode, d):
    """Starts the --hold-open helper in d and waits until it holds what the mode says."""
    args = [mode] if mode == "nothing" else [mode, OUTPUT]
    # Its standard error goes to a file: should it be the one to start Wine's session, the session's
    # processes inherit its streams, and a pipe would stay open until they end.
    log = tempfile.TemporaryFile(dir=cfg.base)
    holder = subprocess.Popen(cfg.runner + [cfg.hold_open] + args, cwd=d, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=log)
    holder.log = log
    deadline = time.monotonic() + 60
    while holder.poll() is None and time.monotonic() < deadline:
        if select.select([holder.stdout], [], [], 0.1)[0]:
            if holder.stdout.readline() == b"ready\n":
                return holder
            break
    problems = stop_holder(holder)
    raise RuntimeError(f"the --hold-open helper ({mode}) did not get ready: {problems}")


def stop_holder(holder):
    """Lets the helper go; returns what went wrong with it."""
    holder.stdin.close()
    holder.stdout.close()
    try:
        status = holder.wait(timeout=60)
    except subprocess.TimeoutExpired:
        holder.kill()
        holder.wait()
        status = "killed after a minute"
    holder.log.seek(0)
    said = holder.log.read()
    holder.log.close()
    return [] if status == 0 and not said else [f"the --hold-open helper ended with status {status}: {said!r}"]


class Config:
    def __init__(self, args, base):
        self.binary = args.binary
        self.runner = shlex.split(args.runner) if args.runner else []
        self.exec_empty_argv = args.exec_empty_argv
        self.fail_syscall = args.fail_syscall
        self.hold_open = args.hold_open
        self.base = base
        self.nobody_binary = None
        self.start_up = None
        with open(self.binary, "rb") as f:
            program = f.read()
        self.sanitized = b"__asan_init" in program or b"__ubsan_handle" in program
        self.windows = program.startswith(b"MZ")  # a PE image
        self.wine = self.windows and os.name == "posix"
        # A Linux program that the runner emulates on a Linux host, as qemu-user runs an arm64 one:
        # its system calls are the host's, so the POSIX cases apply, but the host may not be able to
        # start it without the runner (qemu's -0 gives it another name).
        self.linux_emulator = bool(self.runner) and program.startswith(b"\x7fELF") and sys.platform == "linux"
        self.qemu = self.linux_emulator and os.path.basename(self.runner[0]).startswith("qemu-")
        self.posix = os.name == "posix" and (not self.runner or self.linux_emulator)
        self.linux = self.posix and sys.platform == "linux"
        self.program_name = self.binary
        if self.wine:  # Wine hands the program the Windows path of its image
            proc = subprocess.run(self.runner + ["winepath", "-w", self.binary], stdout=subprocess.PIPE, check=True)
            self.program_name = proc.stdout.decode().rstrip("\r\n")

    def skip_reason(self, case):
        if case.fail_syscall and self.runner:
            return "the launcher starts the program itself, not through the runner"
        if case.fail_syscall and not self.fail_syscall:
            return "no --fail-syscall helper"
        if (case.posix_only or case.linux_only) and not self.posix:
            return "POSIX only"
        if case.linux_only and not self.linux:
            return "Linux only (/dev/full, setpriv, seccomp)"
        if case.not_on_windows and self.windows:
            return case.not_on_windows
        if case.not_under_wine and self.wine:
            return case.not_under_wine
        if case.empty_argv and self.runner:
            return "the helper starts the program itself, and a runner cannot pass on an empty argument vector"
        if case.empty_argv and not self.exec_empty_argv:
            return "no --exec-empty-argv helper"
        if case.unsanitized_only and self.sanitized:
            return "sanitizer build"
        if case.windows_only and not self.windows:
            return case.windows_only
        keeps_limits = not self.runner or self.wine or self.linux_emulator
        if case.limit_in_child and not (os.name == "posix" and keeps_limits):
            return "the limit is set in a POSIX child, and of the runners only Wine and a Linux emulator keep it"
        if case.held_by and not self.hold_open:
            return "no --hold-open helper"
        if self.wine and case.in_child and not self.hold_open:
            return "no --hold-open helper to keep Wine's session up"
        if case.stderr_terminal and os.name != "posix":
            return "needs a POSIX pseudo-terminal"
        if case.as_nobody and (os.geteuid() != 0 or not shutil.which("setpriv")):
            return "needs root and setpriv"
        if case.argv0 is not None and self.runner and not self.qemu:
            return "the runner cannot start the program under another name"
        return None

    def binary_for_nobody(self):
        # A copy where uid 65534 can surely reach it.
        if self.nobody_binary is None:
            bin_dir = os.path.join(self.base, "bin")
            os.mkdir(bin_dir)
            os.chmod(bin_dir, 0o755)
            self.nobody_binary = shutil.copy(self.binary, os.path.join(bin_dir, "morvalen"))
            os.chmod(self.nobody_binary, 0o755)
        return self.nobody_binary

    def start_up_seconds(self):
        """What starting the program costs (Wine's start alone takes a second or more): the slower
        of two runs that print the help."""
        if self.start_up is None:
            times = []
            # A file for the listing: the null device would let a runaway program write on until
            # the case's time runs out, where the test run's file size limit stops it.
            with tempfile.TemporaryDirectory(dir=self.base) as d, tempfile.TemporaryFile(dir=self.base) as listing:
                for _ in range(2):
                    t0 = time.monotonic()
                    subprocess.run(self.runner + [self.binary, "-h"], cwd=d, stdin=subprocess.DEVNULL,
                                   stdout=listing, stderr=listing, timeout=CASE_SECONDS)
                    times.append(time.monotonic() - t0)
            self.start_up = max(times)
        return self.start_up


def run_case(case, cfg):
    """Runs the case in a directory of its own, removed when the case ends, pass or fail, so that
    nothing piles up under TMPDIR however the program misbehaves."""
    root = tempfile.mkdtemp(dir=cfg.base)
    try:
        return check_case(case, cfg, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def check_case(case, cfg, d):
    if case.directory:
        d = os.path.join(d, case.directory)
        os.mkdir(d)
    if case.setup:
        case.setup(d)
    before = snapshot(d)
    cwd = d
    in_child = list(case.in_child)
    if case.cwd_removed:
        cwd = os.path.join(d, "gone")
        os.mkdir(cwd)
        in_child.append(lambda: os.rmdir(os.getcwd()))

    args = [as_bytes(a) for a in case.args]
    argv0 = cfg.program_name
    kw = {}
    if case.as_nobody:
        argv0 = cfg.binary_for_nobody()
        cmd = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"] + cfg.runner + [argv0] + args
    elif case.fail_syscall:
        call, outcome, when = case.fail_syscall
        cmd = [cfg.fail_syscall, call, outcome, when, OUTPUT, cfg.binary] + args
    elif case.empty_argv:
        argv0 = ""  # Linux passes "" when the vector is empty
        cmd = [cfg.exec_empty_argv, cfg.binary]
    elif case.argv0 is not None:
        argv0 = case.argv0
        if cfg.qemu:
            cmd = cfg.runner + ["-0", argv0, cfg.binary] + args
        else:
            cmd = [argv0] + args
            kw["executable"] = cfg.binary
    else:
        cmd = cfg.runner + [cfg.binary] + args
    if in_child:
        kw["preexec_fn"] = lambda: [f() for f in in_child]
    if case.umask is not None:
        kw["umask"] = case.umask
    env = dict(os.environ)
    for k, v in case.env.items():
        if v is None:
            env.pop(k, None)
        else:
            env[k] = v

    limit = None if case.max_seconds is None else case.max_seconds + cfg.start_up_seconds()
    # The program's ends of its standard output and error; each of ours is read by a StreamReader.
    if case.stdout_to:
        stdout, stdout_reader = os.open(case.stdout_to, os.O_WRONLY | os.O_CLOEXEC), None
    else:
        ours, stdout = os.pipe()
        stdout_reader = StreamReader(ours)
    ours, stderr = open_terminal() if case.stderr_terminal else os.pipe()
    stderr_reader = StreamReader(ours)
    problems = []
    try:
        holder = start_holder(cfg, case.held_by, d) if case.held_by else None
        try:
            started, t0 = local_now(case.env.get("TZ")), time.monotonic()
            proc = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                                  stderr=stderr, timeout=CASE_SECONDS, **kw)
            elapsed, finished = time.monotonic() - t0, local_now(case.env.get("TZ"))
        finally:
            if holder:
                problems += stop_holder(holder)
    finally:
        os.close(stdout)
        os.close(stderr)
        proc_stdout = stdout_reader.finish("standard output", problems) if stdout_reader else b""
        proc_stderr = stderr_reader.finish("standard error", problems)
    proc.stdout, proc.stderr = proc_stdout, proc_stderr
    if case.stderr_terminal:
        if cfg.wine:
            proc.stderr = WINE_CONSOLE_ADDITIONS.sub(b"", proc.stderr)

    if proc.returncode != case.status:
        problems.append(f"exit status {proc.returncode}, expected {case.status}")
        if proc.returncode == -signal.SIGXFSZ:
            problems.append("killed by SIGXFSZ: it wrote a file past the test run's file size limit")
    if proc.stdout:
        problems.append(f"standard output not empty: {proc.stdout[:200]!r}")
    if isinstance(case.stderr, Fatal):
        problems += check_fatal(case.stderr, proc.stderr, started, finished, any_text=cfg.windows)
    else:
        want = case.stderr
        if isinstance(want, Usage):
            want = (want.message + f"Usage of {argv0}:\n" + USAGE_LISTING).encode()
        if case.stderr_terminal and cfg.wine:
            want = as_console_shows(want)
        if proc.stderr != want:
            problems.append(f"stderr {proc.stderr[:600]!r}, expected {want[:600]!r}")

    path = os.path.join(d, OUTPUT)
    if isinstance(case.file, bytes):
        if not os.path.isfile(path):
            problems.append(f"{OUTPUT} missing or not a file")
        else:
            with open(path, "rb") as f:
                got = f.read()
            if got != case.file:
                problems.append(f"{OUTPUT}: " + describe_difference(got, case.file))
            size = (len(got), got.count(b"\n"))
            if case.size and size != case.size:
                problems.append(f"{OUTPUT}: {size} (bytes, line feeds), expected {case.size}")
            if b"\r" in got:
                problems.append(f"{OUTPUT} contains a carriage return")
        extra = set(os.listdir(d)) - set(before) - {OUTPUT}
        if extra:
            problems.append(f"unexpected new files: {sorted(extra)}")
    elif isinstance(case.file, Untouched):
        after = snapshot(d)
        if after != before:
            problems.append(f"directory changed: {before!r:.300} -> {after!r:.300}")
    if case.check:
        problems += case.check(d)
    if limit is not None and elapsed >= limit:
        problems.append(f"took {elapsed:.2f} s, limit {case.max_seconds} s beyond a start-up of "
                        f"{cfg.start_up_seconds():.2f} s")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runner", help="command prefix, e.g. wine")
    parser.add_argument("--exec-empty-argv", help="the helper that starts a program with no argv[0]")
    parser.add_argument("--fail-syscall", help="the helper that makes writes or close of morvalen.go fail (Linux)")
    parser.add_argument("--hold-open", help="the Windows helper that holds morvalen.go open beside the program")
    parser.add_argument("-k", dest="only", help="run only cases whose name contains this")
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    if not os.path.isfile(args.binary):
        parser.error(f"no program at {args.binary}")
    if args.exec_empty_argv:
        args.exec_empty_argv = os.path.abspath(args.exec_empty_argv)
    if args.fail_syscall:
        args.fail_syscall = os.path.abspath(args.fail_syscall)
    if args.hold_open:
        args.hold_open = os.path.abspath(args.hold_open)

    passed = failed = skipped = 0
    base = tempfile.mkdtemp(prefix="morvalen-e2e-")
    os.chmod(base, 0o755)
    try:
        cfg = Config(args, base)
        # Under Wine, one session for the whole table, kept up by the helper. The processes of a
        # session that a case's program started would hold its streams open, and the case would
        # wait for the session to end (some 3 s) before it could read them to the end. And a limit
        # set in a case's child holds for whatever Wine starts from it: started under a file size
        # limit, the wineserver cannot save the registry (or crashes at once, with the limit 0).
        session = start_holder(cfg, "nothing", base) if cfg.wine and cfg.hold_open else None
        try:
            for case in CASES:
                if args.only and args.only not in case.name:
                    continue
                reason = cfg.skip_reason(case)
                if reason:
                    skipped += 1
                    print(f"SKIP {case.name}: {reason}")
                    continue
                try:
                    problems = run_case(case, cfg)
                except Exception:
                    problems = ["the test itself raised:\n" + traceback.format_exc()]
                if problems:
                    failed += 1
                    print(f"FAIL {case.name} (args {case.args[:6]!r:.200})")
                    for p in problems:
                        print(f"    {p}")
                else:
                    passed += 1
        finally:
            for p in stop_holder(session) if session else []:
                failed += 1
                print(f"FAIL Wine's session: {p}")
    finally:
        shutil.rmtree(base, onerror=lambda fn, path, exc: None)
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
