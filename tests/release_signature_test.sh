#!/usr/bin/env bash
# Checks a signed release's signature the way a user does (README's "Checking a download"):
#   tests/release_signature_test.sh DIST_DIR
# with GNUPGHOME holding the public key that signed DIST_DIR/SHA256SUMS.asc:
# gpg --verify accepts SHA256SUMS as it is and rejects a copy with one sum
# changed, and sha256sum -c accepts the files as they are and rejects a copy of
# one with a byte changed. The copies go into a temporary directory, removed
# at the end.
set -euo pipefail
export LC_ALL=C

if (($# != 1)); then
  echo "usage: $0 DIST_DIR" >&2
  exit 2
fi
dist=$(realpath "$1")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/signature-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

[[ -f $dist/SHA256SUMS.asc ]] || fail "$dist has no SHA256SUMS.asc: the release was not signed"
# What gpg found is read from its status lines (--status-fd), which are meant for programs, not
# from the messages it words for people.
gpg --batch --status-fd 3 --verify "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS" 2>"$scratch/good" 3>"$scratch/good.status" ||
  fail "gpg --verify rejects the release's own SHA256SUMS:"$'\n'"$(cat "$scratch/good")"
grep -q '^\[GNUPG:\] GOODSIG ' "$scratch/good.status" || fail "gpg --verify found no good signature (GOODSIG)"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c rejects the release's own files"

# One sum changed, as someone who swapped a file and its sum would: the signature no longer holds.
mkdir "$scratch/tampered"
cp "$dist"/* "$scratch/tampered/"
first=$(head -c 1 "$scratch/tampered/SHA256SUMS")
[[ $first == 0 ]] && other=1 || other=0
sed -i "1s/^./$other/" "$scratch/tampered/SHA256SUMS"
if gpg --batch --status-fd 3 --verify "$scratch/tampered/SHA256SUMS.asc" "$scratch/tampered/SHA256SUMS" \
  2>"$scratch/bad" 3>"$scratch/bad.status"; then
  fail "gpg --verify accepts a SHA256SUMS with a sum changed"
fi
grep -q '^\[GNUPG:\] BADSIG ' "$scratch/bad.status" ||
  fail "gpg --verify found no bad signature (BADSIG) of the changed SHA256SUMS:"$'\n'"$(cat "$scratch/bad")"

# A file changed under its sum: sha256sum -c names it.
cp "$dist/SHA256SUMS" "$scratch/tampered/SHA256SUMS"
file=$(sed -n '1s/^[0-9a-f]*  //p' "$dist/SHA256SUMS")
printf 'x' | dd of="$scratch/tampered/$file" bs=1 seek=100 conv=notrunc status=none
if (cd "$scratch/tampered" && sha256sum --quiet -c SHA256SUMS >"$scratch/sums" 2>&1); then
  fail "sha256sum -c accepts $file with a byte changed"
fi
# With --quiet, sha256sum names only the files that fail.
grep -qF -- "$file" "$scratch/sums" || fail "sha256sum -c does not name $file"

((failed == 0)) && echo "signature: good for the release, BAD for a changed SHA256SUMS; sums: FAILED for a changed $file"
exit "$failed"
