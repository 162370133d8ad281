#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the morvalen authors
# SPDX-License-Identifier: MIT
"""The needs an end-to-end build provides (tests/e2e_builds.py), for the shell: scripts/test-all
requires them of the machine (MORVALEN_REQUIRED_NEEDS), so that a `plain` build's table there runs
every row that build runs.

As a command:
    scripts/lib/e2e_build_needs.py BUILD   the names of the needs BUILD provides, sorted, separated
                                           by commas, on one line (empty when it provides none)
"""

import os
import sys

# tests/ is the project's tree: importing from it leaves no __pycache__ there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tests"))
from e2e_builds import BUILDS  # noqa: E402


def provided(build):
    """The names of the needs BUILD provides, sorted."""
    return sorted(need.name for need in BUILDS[build].provides)


def main(argv):
    if len(argv) != 1:
        print(__doc__.split("\n\n", 1)[1].rstrip(), file=sys.stderr)
        return 2
    if argv[0] not in BUILDS:
        print(f"e2e_build_needs.py: no build {argv[0]!r} in tests/e2e_builds.py: "
              + ", ".join(sorted(BUILDS)), file=sys.stderr)
        return 2
    print(",".join(provided(argv[0])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
