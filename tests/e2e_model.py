"""What morvalen.go must hold for a package name and a types value, worked out
independently of the program: the end-to-end table compares the program's file
with this model byte for byte, and says where a file differs from it. The texts
themselves are tests/expected's, which the unit tests read too."""

import functools
import os
import re

OUTPUT = "morvalen.go"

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
    try:  # valid UTF-8 throughout, as most names are: its characters, read at once
        yield from name.decode("utf-8")
        return
    except UnicodeDecodeError:
        pass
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


def golden(name: str) -> bytes:
    """A text the program must produce, from tests/expected (shared with the unit tests)."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "expected", name), "rb") as f:
        return f.read()


GOLDEN_FILE, GOLDEN_BLOCK, GOLDEN_USAGE = golden("morvalen.go.txt"), golden("block.txt"), golden("usage.txt")


@functools.lru_cache(maxsize=None)
def template(text: bytes) -> list:
    """The text cut at each ${NAME}: its pieces, with the names at the odd places."""
    return re.split(rb"\$\{(\w+)\}", text)


def fill_in(text: bytes, **values: bytes) -> bytes:
    """The text with each ${NAME} replaced by its value, in one pass (a value holding ${...} stays
    as it is). The table fills in tens of thousands of blocks, so the text is cut up once."""
    pieces = template(text)
    out = [pieces[0]]
    for at in range(1, len(pieces), 2):
        out += [values.get(pieces[at].decode(), b"${" + pieces[at] + b"}"), pieces[at + 1]]
    return b"".join(out)


def block(t: bytes) -> bytes:
    return fill_in(GOLDEN_BLOCK, TYPE=t, WRAPPER=title(t) + b"SmartChannel")


def as_bytes(s) -> bytes:
    return s if isinstance(s, bytes) else s.encode("utf-8")


def model(package="main", types="") -> bytes:
    blocks = b"".join(block(t) for t in as_bytes(types).split(b","))
    return fill_in(GOLDEN_FILE, PACKAGE=as_bytes(package), BLOCKS=blocks)


def usage(program: str) -> bytes:
    """The usage listing for a program that got `program` as argv[0]."""
    return fill_in(GOLDEN_USAGE, PROGRAM=program.encode("utf-8", "surrogateescape"))


# The documented examples of the word rule; the model must agree with them (e2e_test.py checks).
TITLE_EXAMPLES = {
    "int": "Int", "my_type": "My_type", "pkg.item": "Pkg.Item", "a-b": "A-B", "*job": "*Job",
    "[]byte": "[]Byte", "map[string]int": "Map[String]Int", "9lives": "9lives", "fooBar": "FooBar",
    "élan": "Élan", " string": " String", "": "",
}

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

# The program passes the file on in writes of a 64 KiB buffer, each full but the last.
WRITE_SIZE = 65536


def write_count(content: bytes) -> int:
    """How many writes of the output file the content takes."""
    return -(-len(content) // WRITE_SIZE)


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
