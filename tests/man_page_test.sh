#!/usr/bin/env bash
# Checks the manual page:
#   man_page_test.sh PAGE MORVALEN
# PAGE must render with groff's man macros without a single warning, every
# option in MORVALEN's usage listing must be described in its OPTIONS section,
# every //go:generate line it shows must pass -package=$GOPACKAGE, it must
# tell what smartChannel must be, what goes wrong otherwise and the fix, under
# "What smartChannel must be", which element type names work, with the alias
# way round for a qualified name and for a name that gives an unexported
# wrapper, under "Element type names", how to make a wrapper, its zero value
# and a constructor for other packages, under "Making and sharing wrappers",
# index the common mistakes by the message the user sees, each with its causes
# and the fix, under "Common mistakes", and tell what a nil interface value
# does through a wrapper, with the ways round, under "Nil values".
# Plain bash 3.2 and POSIX tools, so it runs wherever the portable build does.
# Without groff it is skipped (exit status 77, ctest's SKIP_RETURN_CODE),
# naming the need GROFF and its Debian package, and it fails instead where the
# machine is provisioned for groff (GROFF in MORVALEN_REQUIRED_NEEDS, as
# scripts/test-all sets it; tests/e2e_needs.py names the needs).
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 PAGE MORVALEN" >&2
  exit 2
fi
page=$1
case $2 in
  /*) morvalen=$2 ;;
  *) morvalen=$PWD/$2 ;;
esac
. "$(dirname "$0")/missing_need.sh"
command -v groff >/dev/null || missing_need GROFF "groff" "groff not found on PATH" "install groff (on Debian groff-base)"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/man_page_test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# groff reports warnings on standard error but still exits with 0.
status=0
groff -man -Tutf8 -ww -z "$page" 2>"$scratch/warnings" || status=$?
if ((status != 0)) || [[ -s $scratch/warnings ]]; then
  echo "FAIL: groff exited with $status on $page:" >&2
  cat "$scratch/warnings" >&2
  exit 1
fi

# -h writes the usage listing on standard error, exits with 2 and writes no
# file; it runs in the scratch directory all the same.
status=0
(cd "$scratch" && "$morvalen" -h 2>usage) || status=$?
if ((status != 2)); then
  echo "FAIL: morvalen -h exited with $status, expected 2" >&2
  exit 1
fi
# A few lines: a listing that runs on (a write loop gone wrong) fails here, not after
# a search of the page for each of its thousands of lines.
size=$(wc -c <"$scratch/usage")
if ((size > 4096)); then
  echo "FAIL: the usage listing of morvalen -h is $size bytes long" >&2
  exit 1
fi
sed -n 's/^  -\([A-Za-z0-9_-]*\).*/\1/p' "$scratch/usage" >"$scratch/option_names"
if [[ ! -s $scratch/option_names ]]; then
  echo "FAIL: no options found in the usage listing:" >&2
  cat "$scratch/usage" >&2
  exit 1
fi

# The page as rendered, as plain ASCII text: a dash, quote or apostrophe is
# the same character whichever groff renders it. Without hyphenation (-rHY=0,
# which groff 1.22 to 1.24 all honour), so that no word is split at a line's
# end, whatever the page asks for and however a groff hyphenates. What is read
# below is the text and how its parts nest, not how far groff indents them
# (7 columns before 1.24, 5 from it).
groff -man -Tascii -P-c -P-b -P-u -rHY=0 "$page" >"$scratch/page" 2>/dev/null
failed=0

# The OPTIONS section, up to the next section heading.
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$scratch/page" >"$scratch/options"
while IFS= read -r option; do
  if ! grep -Eq "^ +-$option( |=|,|$)" "$scratch/options"; then
    echo "FAIL: -$option is in the usage listing but not in the OPTIONS section of $page" >&2
    failed=1
  fi
done <"$scratch/option_names"

# A //go:generate line is copied as it stands: each one shown names the
# package through $GOPACKAGE, which go generate fills in, and not by hand.
grep -E '^ *//go:generate morvalen( |$)' "$scratch/page" >"$scratch/generate" || true
if [[ ! -s $scratch/generate ]]; then
  echo "FAIL: $page shows no //go:generate line" >&2
  failed=1
fi
while IFS= read -r line; do
  if ! [[ $line =~ \ -package=\$GOPACKAGE( |$) ]]; then
    echo "FAIL: a //go:generate line of $page does not pass -package=\$GOPACKAGE: $line" >&2
    failed=1
  fi
done <"$scratch/generate"

# subsection NAME: the rendered subsection NAME of the page, in $scratch/NAME
# (spaces for "_"): the line that is its heading alone, with the lines
# indented further than it that follow, up to the next heading; fails the test
# when it is missing.
subsection() {
  local heading
  heading=$(printf '%s' "$1" | tr _ ' ')
  awk -v heading="$heading" '
    function indent(line) { match(line, /^ */); return RLENGTH }
    /[^ ]/ && state == "inside" && indent($0) <= level { exit }
    state == "inside" { print; next }
    /[^ ]/ && state == "heading" {
      if (indent($0) > level) { print text; print; state = "inside"; next }
      state = ""
    }
    /[^ ]/ && substr($0, indent($0) + 1) == heading { state = "heading"; level = indent($0); text = $0 }
  ' "$scratch/page" >"$scratch/$1"
  if [[ ! -s $scratch/$1 ]]; then
    echo "FAIL: $page has no subsection \"$heading\"" >&2
    failed=1
    return 1
  fi
}

# require WHERE FILE TEXT...: each TEXT is in FILE, wherever groff broke its
# lines (FILE is searched as one line, its spaces squeezed).
require() {
  local where=$1 file=$2 text
  shift 2
  tr -s ' \n' '  ' <"$file" >"$file.flat"
  for text in "$@"; do
    if ! grep -Fq -- "$text" "$file.flat"; then
      echo "FAIL: $where in $page does not say: $text" >&2
      failed=1
    fi
  done
}

# What smartChannel must be: value receivers and state that every copy shares,
# since each wrapper holds a copy; what pointer receivers and a lock do
# otherwise; and the fix, shown as a Send on a value receiver over a pointer
# field.
if subsection What_smartChannel_must_be; then
  require '"What smartChannel must be"' "$scratch/What_smartChannel_must_be" \
    'every wrapper holds its own copy' 'value receivers' 'pointer receivers' \
    'loses every value with no error' 'Send passes lock by value' 'behind a pointer or channel field'
  if ! grep -Eq '^ +[a-z][A-Za-z0-9_]* +\*[A-Za-z_][A-Za-z0-9_]*' "$scratch/What_smartChannel_must_be" ||
    ! grep -Eq '^ +func \(sc smartChannel\) Send\(' "$scratch/What_smartChannel_must_be"; then
    echo "FAIL: \"What smartChannel must be\" in $page shows no smartChannel with a pointer field and a Send on a value receiver" >&2
    failed=1
  fi
fi

# Element type names: a qualified type and the alias that makes it usable; a
# name without an upper case first letter (shown on an ASCII device as
# <U+XXXX>), whose wrapper is not exported, and its alias.
if subsection Element_type_names; then
  if ! grep -Eq '^ +type [A-Za-z_][A-Za-z0-9_]* = time\.Duration$' "$scratch/Element_type_names"; then
    echo "FAIL: \"Element type names\" in $page shows no alias for time.Duration" >&2
    failed=1
  fi
  require '"Element type names"' "$scratch/Element_type_names" \
    'exported only when its name starts with an upper-case letter' 'undefined: jobs.<U+'
  if ! grep -Eq '^ +type [a-z][A-Za-z0-9_]* = (<U\+[0-9A-F]+>)+$' "$scratch/Element_type_names"; then
    echo "FAIL: \"Element type names\" in $page shows no alias for a name without an upper case" >&2
    failed=1
  fi
fi

# Making and sharing wrappers: a wrapper made from a smartChannel, what its
# zero value holds, and a constructor that other packages can call.
if subsection Making_and_sharing_wrappers; then
  require '"Making and sharing wrappers"' "$scratch/Making_and_sharing_wrappers" \
    'IntSmartChannel{sc}' 'The zero value of a wrapper' 'a plain send on a nil channel blocks for ever' \
    'smartChannel is not exported'
  if ! grep -Eq '^ +func New[A-Za-z]*\(.*\) .*SmartChannel' "$scratch/Making_and_sharing_wrappers" ||
    ! grep -Eq '^ +return IntSmartChannel\{sc\}' "$scratch/Making_and_sharing_wrappers"; then
    echo "FAIL: \"Making and sharing wrappers\" in $page shows no constructor that returns IntSmartChannel{sc}" >&2
    failed=1
  fi
fi

# Common mistakes: an index keyed by what the user sees. Each line below is an
# entry's heading (a tag of the list, indented as the subsection's first
# paragraph is, its text indented further), then the texts its entry must
# hold: the causes, with the messages they come with, and the fix.
if subsection Common_mistakes; then
  while IFS='|' read -r -a fields; do
    message=${fields[0]}
    awk -v heading="$message" '
      function indent(line) { match(line, /^ */); return RLENGTH }
      NR == 1 { next }
      /[^ ]/ && !tag { tag = indent($0) }
      /[^ ]/ && indent($0) == tag { inside = substr($0, tag + 1) == heading }
      inside { print }' "$scratch/Common_mistakes" >"$scratch/entry"
    if [[ ! -s $scratch/entry ]]; then
      echo "FAIL: \"Common mistakes\" in $page has no entry \"$message\"" >&2
      failed=1
    else
      require "The entry \"$message\"" "$scratch/entry" "${fields[@]:1}"
    fi
  done <<'EOF'
exec: "morvalen": executable file not found|executable file not found in $PATH|is not on the PATH|Put the directory that holds it on the PATH
flag provided but not defined: -type|-type=int|exits with status 2 and leaves morvalen.go as it was|running "morvalen": exit status 2|Spell the options as under OPTIONS
found packages jobs (jobs.go) and main (morvalen.go)|no -package|-types int string -package=$GOPACKAGE|/types:int -package=$GOPACKAGE|-package=my-pkg|Give -package=$GOPACKAGE in the //go:generate line, with all the options before any other word
expected 'IDENT', found 'type'|An empty package name: -package=|-package=$GOPACKAGE typed in a Unix shell|-package=%GOPACKAGE% in a .bat file|expected 'IDENT', found '%'|In a //go:generate line, give -package=$GOPACKAGE; anywhere else, the package's name
illegal character U+0024 '$'|-package=$GOPACKAGE typed at the cmd prompt or in a .bat file|give the package's name, as in -package=jobs
syntax error: unexpected comma|syntax error: unexpected comma, expecting )|no -types|/types:int, which is not an option|-types=int,string, or -types=int,,string|-types=int, string|Name every type, separated by commas alone: -types=int,string
syntax error: unexpected . in type declaration|time.Duration, *job or []byte|type duration = time.Duration
IntSmartChannel redeclared in this block|-types=int,int|a type stamp beside a type Stamp|List each type once
undefined: event|-types=event for a type Event|-types=Int for int|List each name as it is declared, case included
undefined: smartChannel|Run by hand in the module root|Remove the stray file|in the package's directory, or through go generate
undefined: StringSmartChannel|-types int string|-types=int -types=string|two //go:generate morvalen lines in one package|all the options before any other word: -package=$GOPACKAGE -types=int,string
undefined: jobs.<U+4EFB><U+52A1>SmartChannel|not exported|type task = <U+4EFB><U+52A1>
smartChannel not exported by package jobs|jobs.IntSmartChannel{...}|Give the package a constructor
Send passes lock by value|From go vet|sync.Mutex|behind a pointer field
No message: Receive gives the zero value and false|pointer receivers|of another type|a nil of an interface type|value receivers over state behind a pointer or channel field
fatal error: all goroutines are asleep - deadlock!|chan send (nil chan)|panic: test timed out|nil pointer dereference|a wrapper's zero value|Make every wrapper from a smartChannel made with its state
EOF
fi

# Nil values: a nil of an interface type comes back as nil and false, used up,
# like an empty channel; the ways round are a sentinel and a pointer type
# through an alias.
if subsection Nil_values; then
  require '"Nil values"' "$scratch/Nil_values" 'Send(nil)' 'returns nil and false' 'used up' \
    'for an empty channel' 'sentinel value'
  if ! grep -Eq '^ +type [A-Za-z_][A-Za-z0-9_]* = \*[A-Za-z_][A-Za-z0-9_]*$' "$scratch/Nil_values"; then
    echo "FAIL: \"Nil values\" in $page shows no alias of a pointer type" >&2
    failed=1
  fi
fi
exit "$failed"
