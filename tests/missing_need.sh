# SPDX-FileCopyrightText: 2026 the morvalen authors
# SPDX-License-Identifier: MIT
# Sourced by the shell tests (bash 3.2, as on macOS): missing_need NEED DESCRIPTION WHAT HINT ends
# a test that lacks NEED (a name of tests/e2e_needs.py) with ctest's skip status 77, naming the need
# ("NEED (DESCRIPTION)", as the other skips do) and how to provide it, or fails it where
# MORVALEN_REQUIRED_NEEDS says this machine is provisioned for it.
missing_need() {
  required=",${MORVALEN_REQUIRED_NEEDS:-},"
  case ${required// /} in
    *,"$1",*)
      echo "FAIL: $3, but this machine is provisioned for $1 (MORVALEN_REQUIRED_NEEDS): $4" >&2
      exit 1
      ;;
  esac
  echo "SKIP: $1 ($2): $3; $4" >&2
  exit 77
}
