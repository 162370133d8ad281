#!/usr/bin/env bash
# Checks what a release to publish (MORVALEN_PUBLISH=ON) must have, without building one:
#   tests/publication_test.sh
# scripts/release refuses, before building anything, a release to publish
# without MORVALEN_SIGNING_KEY, with a key gpg does not have, or unchecked;
# scripts/check/check-signature, which scripts/check/check-packages runs, takes an
# unsigned release only when it is not to be published, and a signed one to
# publish only when the signature is good with the keys of the KEYS file alone
# and that file lists the key's fingerprint. The release directories are
# small ones made here (a file and its SHA256SUMS), signed with keys made for
# the test; the repository's own KEYS, which publishes no key yet, is one of
# the cases. Everything goes into a temporary directory, removed at the end;
# each command runs under a time limit, so a release that started building
# fails here rather than running on.
set -euo pipefail
export LC_ALL=C

source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/publication-test.XXXXXX")
export GNUPGHOME=$scratch/gnupg
mkdir -m 700 "$GNUPGHOME"
trap 'gpgconf --kill all 2>/dev/null || true; rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# Two keys: the release key, published in the KEYS files made here, and another one.
for name in release other; do
  gpg --batch --quiet --passphrase '' --quick-gen-key "morvalen $name test key <$name@example.invalid>" \
    ed25519 sign 1d 2>"$scratch/gpg-$name" || { cat "$scratch/gpg-$name" >&2; exit 1; }
done
fingerprint() {
  gpg --batch --with-colons --list-keys "$1@example.invalid" | awk -F: '$1 == "fpr" { print $10; exit }'
}
release_key=$(fingerprint release)
other_key=$(fingerprint other)
# keys_file NAME FINGERPRINT_LINE KEY: a KEYS file as the repository's, with one key.
keys_file() {
  { cat "$source_dir/KEYS"; [[ -z $2 ]] || echo "Fingerprint: $2"; gpg --batch --quiet --armor --export "$3"; } >"$scratch/$1"
}
keys_file KEYS.release "$release_key" "$release_key"
keys_file KEYS.other "$other_key" "$other_key"
keys_file KEYS.unlisted "" "$release_key"
# The release key's fingerprint, as the maintainers might write it, in groups of four.
# shellcheck disable=SC2001 # (bash's ${//} has no back-reference to the match)
keys_file KEYS.spaced "$(sed 's/..../& /g' <<<"$release_key")" "$release_key"

# release_dir NAME SIGNER [changed]: a release directory signed by SIGNER (none: unsigned), its
# SHA256SUMS changed after signing when asked.
release_dir() {
  local dir=$scratch/$1
  mkdir -p "$dir"
  echo "a release file" >"$dir/morvalen_0.1.0_amd64.deb"
  (cd "$dir" && sha256sum morvalen_0.1.0_amd64.deb >SHA256SUMS)
  if [[ $2 != none ]]; then
    gpg --batch --quiet --yes --armor --local-user "$2" --detach-sign --output "$dir/SHA256SUMS.asc" "$dir/SHA256SUMS"
  fi
  if [[ ${3:-} == changed ]]; then
    # One digit of the sum, as someone who swapped the file and its sum would change it.
    local first other
    first=$(head -c 1 "$dir/SHA256SUMS")
    [[ $first == 0 ]] && other=1 || other=0
    sed -i "1s/^./$other/" "$dir/SHA256SUMS"
  fi
  echo "$dir"
}
unsigned=$(release_dir unsigned none)
signed=$(release_dir signed "$release_key")
by_other=$(release_dir by-other "$other_key")
changed=$(release_dir changed "$release_key" changed)

# expect NAME STATUS TEXT COMMAND...: COMMAND exits with STATUS and its output holds TEXT (each
# command below runs under timeout, whose status 124 is no expected one).
expect() {
  local name=$1 status=$2 text=$3 got=0
  shift 3
  "$@" >"$scratch/out" 2>&1 || got=$?
  if ((got != status)); then
    fail "$name: exit status $got, expected $status:"$'\n'"$(cat "$scratch/out")"
  elif ! grep -qF -e "$text" "$scratch/out"; then
    fail "$name: the output does not say '$text':"$'\n'"$(cat "$scratch/out")"
  else
    echo "ok: $name"
  fi
}

# scripts/release: what a release to publish lacks stops it before it builds or removes anything.
dist=$scratch/dist
mkdir -p "$dist"
echo "an earlier release file" >"$dist/morvalen_0.0.9_amd64.deb"
# A cmake that fails at once, noting that it ran: a release that passed its gate stops there.
mkdir "$scratch/bin"
printf '#!/bin/sh\ntouch "%s"\nexit 99\n' "$scratch/cmake-ran" >"$scratch/bin/cmake"
chmod +x "$scratch/bin/cmake"
release() {
  PATH=$scratch/bin:$PATH timeout 60 env -u MORVALEN_SIGNING_KEY -u MORVALEN_RELEASE_CHECK "$@" \
    "$source_dir/scripts/release" "$dist" "$scratch/build"
}
expect "release to publish without a key" 1 "set MORVALEN_SIGNING_KEY" release MORVALEN_PUBLISH=ON
expect "release to publish with a key gpg lacks" 1 "MORVALEN_SIGNING_KEY=nobody@example.invalid names no secret key" \
  release MORVALEN_PUBLISH=ON MORVALEN_SIGNING_KEY=nobody@example.invalid
expect "release to publish, unchecked" 1 "unset MORVALEN_RELEASE_CHECK=OFF" \
  release MORVALEN_PUBLISH=ON MORVALEN_SIGNING_KEY="$release_key" MORVALEN_RELEASE_CHECK=OFF
expect "release with MORVALEN_PUBLISH neither ON nor OFF" 1 "MORVALEN_PUBLISH=yes: ON or OFF" \
  release MORVALEN_PUBLISH=yes MORVALEN_SIGNING_KEY="$release_key"
[[ ! -e $scratch/build && ! -e $scratch/cmake-ran ]] || fail "scripts/release began to build though it was to stop"
[[ -f $dist/morvalen_0.0.9_amd64.deb ]] || fail "scripts/release removed the earlier release files though it was to stop"

# scripts/check/check-signature: the signature a release to publish must have.
check() {
  local keys=$1
  shift
  timeout 60 env -u MORVALEN_PUBLISH -u MORVALEN_KEYS_FILE ${keys:+MORVALEN_KEYS_FILE="$scratch/$keys"} "$@"
}
check_signature=$source_dir/scripts/check/check-signature
expect "unsigned, not to publish" 0 "SHA256SUMS is not signed" check "" "$check_signature" "$unsigned"
expect "signed, not to publish, the signer's key ring" 0 "signed by $release_key" check "" "$check_signature" "$signed"
expect "unsigned, to publish" 1 "no SHA256SUMS.asc" check KEYS.release MORVALEN_PUBLISH=ON "$check_signature" "$unsigned"
expect "signed, to publish, KEYS publishes the key" 0 "signed by $release_key, published in $scratch/KEYS.release" \
  check KEYS.release MORVALEN_PUBLISH=ON "$check_signature" "$signed"
expect "signed, to publish, its fingerprint written in groups" 0 "signed by $release_key, published" \
  check KEYS.spaced MORVALEN_PUBLISH=ON "$check_signature" "$signed"
expect "signed, to publish, the repository's KEYS" 1 "$source_dir/KEYS publishes no key" \
  timeout 60 env -u MORVALEN_KEYS_FILE MORVALEN_PUBLISH=ON "$check_signature" "$signed"
expect "signed by a key KEYS does not hold" 1 "is no good signature" \
  check KEYS.release MORVALEN_PUBLISH=ON "$check_signature" "$by_other"
expect "signed by a key KEYS holds but does not list" 1 "whose fingerprint $scratch/KEYS.unlisted does not list" \
  check KEYS.unlisted MORVALEN_PUBLISH=ON "$check_signature" "$signed"
expect "signed, to publish, SHA256SUMS changed" 1 "is no good signature" \
  check KEYS.release MORVALEN_PUBLISH=ON "$check_signature" "$changed"
expect "signed, not to publish, SHA256SUMS changed" 1 "is no good signature" \
  check "" "$check_signature" "$changed"
expect "the other key's own KEYS takes its signature" 0 "signed by $other_key, published" \
  check KEYS.other MORVALEN_PUBLISH=ON "$check_signature" "$by_other"

if ((failed)); then
  exit 1
fi
echo "publication: every case as expected"
