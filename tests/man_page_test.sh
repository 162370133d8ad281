#!/usr/bin/env bash
# Checks the manual page:
#   man_page_test.sh PAGE MORVALEN
# PAGE must render with groff's man macros without a single warning, every
# option in MORVALEN's usage listing must be described in its OPTIONS section,
# every //go:generate line it shows must pass -package=$GOPACKAGE, and it must
# tell which element type names work, with the alias way round for a qualified
# name, under the heading "Element type names".
set -euo pipefail

# groff and bash 4's mapfile: Linux only; 77 tells ctest the test was skipped.
if [[ $(uname -s) != Linux ]]; then
  echo "SKIP: needs groff and bash 4 (Linux only)"
  exit 77
fi
if (($# != 2)); then
  echo "usage: $0 PAGE MORVALEN" >&2
  exit 2
fi
page=$1
morvalen=$(realpath "$2")
scratch=$(mktemp -d)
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
mapfile -t options < <(sed -n 's/^  -\([A-Za-z0-9_-]*\).*/\1/p' "$scratch/usage")
if ((${#options[@]} == 0)); then
  echo "FAIL: no options found in the usage listing:" >&2
  cat "$scratch/usage" >&2
  exit 1
fi

# The page as rendered, as plain text.
groff -man -Tutf8 -P-c -P-b -P-u "$page" >"$scratch/page" 2>/dev/null
failed=0

# The OPTIONS section, up to the next section heading.
sed -n '/^OPTIONS$/,/^[A-Z]/p' "$scratch/page" >"$scratch/options"
for option in "${options[@]}"; do
  if ! grep -Eq "^ +-$option( |=|,|$)" "$scratch/options"; then
    echo "FAIL: -$option is in the usage listing but not in the OPTIONS section of $page" >&2
    failed=1
  fi
done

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

# The subsection on element type names, up to the next heading: it names a
# qualified type and shows the alias that makes it usable.
sed -En '/^   Element type names$/,/^ {0,3}[A-Z]/p' "$scratch/page" >"$scratch/type_names"
if [[ ! -s $scratch/type_names ]]; then
  echo "FAIL: $page has no subsection \"Element type names\"" >&2
  failed=1
elif ! grep -Eq '^ +type [A-Za-z_][A-Za-z0-9_]* = time\.Duration$' "$scratch/type_names"; then
  echo "FAIL: \"Element type names\" in $page shows no alias for time.Duration" >&2
  failed=1
fi
exit "$failed"
