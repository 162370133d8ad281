#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 the morvalen authors
# SPDX-License-Identifier: MIT
"""The entries of .zip files that do not carry a given time: scripts/check/check-reproducible asks
it of the release's .zip, whose every entry must carry the commit's time.

As a command, for the shell:
    scripts/lib/zip_stale_entries.py EPOCH ZIP...   each entry of each ZIP whose time is not
                                                    EPOCH's (seconds since 1970, UTC), one a line:
                                                    "<zip's name>: <its time> <entry's name>"
A .zip's time is a DOS time, to two seconds, read as UTC (scripts/release writes it in UTC): an odd
EPOCH is taken a second earlier, as zip writes it. Exit status 2 when a ZIP cannot be read.
"""

import datetime
import os
import sys
import zipfile


def expected_time(epoch):
    """EPOCH as a .zip entry's (year, month, day, hour, minute, second), in UTC."""
    even = epoch & ~1
    return datetime.datetime.fromtimestamp(even, datetime.timezone.utc).timetuple()[:6]


def stale_entries(epoch, paths):
    """The report's lines for the entries of PATHS whose time is not EPOCH's, in the .zip's order."""
    expected = expected_time(epoch)
    for path in paths:
        with zipfile.ZipFile(path) as archive:
            for entry in archive.infolist():
                if entry.date_time != expected:
                    yield f"{os.path.basename(path)}: {entry.date_time} {entry.filename}"


def main(argv):
    if len(argv) < 2 or not argv[0].isdigit():
        print(__doc__.split("\n\n", 1)[1].rstrip(), file=sys.stderr)
        return 2
    try:
        for line in stale_entries(int(argv[0]), argv[1:]):
            print(line)
    except (OSError, zipfile.BadZipFile) as error:
        print(f"zip_stale_entries.py: {error}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
