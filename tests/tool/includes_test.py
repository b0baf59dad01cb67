#!/usr/bin/env python3
"""What the tool's sources include: the library only through its public
modern interface (include/tabrix/recovery.h), the MIME library only through
its own public headers, nothing of src/ and nothing of the slot interface.

Run: includes_test.py IncludesTest. Environment: TABRIX_SOURCE_DIR, the
project's source tree.
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import run_suites  # noqa: E402

SOURCE = os.environ.get("TABRIX_SOURCE_DIR",
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
TOOL = os.path.join(SOURCE, "tools", "tabrix")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)

# Headers outside the tool that it may name, by the path it names them with.
PUBLIC = {"tabrix/recovery.h", "quorvin/quorvin.h", "quorvin/read_text.h", "quorvin/arg.h"}


def sources(root):
    for directory, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith((".h", ".cc")):
                yield os.path.join(directory, name)


def includes(path):
    with open(path, encoding="utf-8") as f:
        return INCLUDE.findall(f.read())


def problem(path, form, name):
    """Why an include of `name` in `path` is not allowed, or None."""
    if name == "tabrix/tabrix.h":
        return "the slot interface: the tool stands on the modern one"
    if os.path.exists(os.path.join(SOURCE, "src", name)):
        return "a header of the library's own sources (src/)"
    if form == '"' and name not in PUBLIC and not os.path.exists(os.path.join(TOOL, name)):
        return "neither the tool's own header nor a public one"
    return None


class IncludesTest(unittest.TestCase):
    def test_the_tool_includes_only_public_headers_and_its_own(self):
        found = []
        for path in sources(TOOL):
            for form, name in includes(path):
                why = problem(path, form, name)
                if why:
                    found.append(f"{os.path.relpath(path, SOURCE)}: {name}: {why}")
        self.assertEqual(found, [])

    def test_the_rule_catches_what_it_is_for(self):
        here = os.path.join(TOOL, "main.cc")
        self.assertIsNotNone(problem(here, '"', "tabrix/tabrix.h"))
        self.assertIsNotNone(problem(here, '"', "dbx/dbx_scan.h"))
        self.assertIsNotNone(problem(here, "<", "recovery/message_core.h"))
        self.assertIsNotNone(problem(here, '"', "platform/file.h"))
        self.assertIsNone(problem(here, '"', "tabrix/recovery.h"))
        self.assertIsNone(problem(here, "<", "nlohmann/json.hpp"))


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
