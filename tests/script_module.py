# SPDX-FileCopyrightText: 2026 the morvalen authors
# SPDX-License-Identifier: MIT
"""A script of the tree loaded as a module, so a test can call its functions: the scripts have no
.py suffix (scripts/check/check-updates, packaging/write-notices), which import cannot take."""

import types


def load_script(name, path):
    """The script at PATH run as the module NAME (its main guard keeps it from running main)."""
    module = types.ModuleType(name)
    module.__file__ = path
    with open(path, encoding="utf-8") as source:
        exec(compile(source.read(), path, "exec"), module.__dict__)  # pylint: disable=exec-used
    return module
