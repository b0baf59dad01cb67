#!/usr/bin/env python3
"""What the tool's sources include: the library only through its public
modern interface (include/tabrix/recovery.h), the MIME library only through
its own public headers, nothing of src/ and nothing of the slot interface;
and its rooms only the rooms below them.

Run: includes_test.py IncludesTest RoomOrderTest. Environment:
TABRIX_SOURCE_DIR, the project's source tree.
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

# The tool's rooms, from the floor up: each stands on those before it.
ROOMS = ["cli", "mail", "repair", "host", "run", "output", "commands"]

# Headers outside the tool that it may name, by the path it names them with.
PUBLIC = {"tabrix/recovery.h", "quorvin/quorvin.h", "quorvin/read_text.h", "quorvin/arg.h",
          # the folder formats' layouts, which every reader of them shares
          "layout/dbx_layout.h", "layout/mbx_layout.h"}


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


def room_of(path):
    """The room a file of the tool lies in; len(ROOMS) for main.cc, above them all."""
    parts = os.path.relpath(path, TOOL).split(os.sep)
    return ROOMS.index(parts[0]) if len(parts) > 1 and parts[0] in ROOMS else None


def upward(path, name):
    """Whether `path` (a file of room R) names a header of a room above R."""
    here = room_of(path)
    if here is None:
        here = len(ROOMS)
    first = name.split("/")[0]
    return first in ROOMS and ROOMS.index(first) > here


def room_links(cmake_text):
    """The rooms a room's CMakeLists names as libraries (tabrix_tool_ROOM)."""
    return set(re.findall(r"\btabrix_tool_(?!room\b)(\w+)", cmake_text))


class RoomOrderTest(unittest.TestCase):
    def test_every_file_lies_in_a_room(self):
        loose = [os.path.relpath(p, TOOL) for p in sources(TOOL)
                 if room_of(p) is None and os.path.relpath(p, TOOL) != "main.cc"]
        self.assertEqual(loose, [])

    def test_no_include_runs_back_up_the_room_order(self):
        found = []
        for path in sources(TOOL):
            for form, name in includes(path):
                if upward(path, name):
                    found.append(f"{os.path.relpath(path, TOOL)} includes {name}")
        self.assertEqual(found, [])

    def test_each_room_links_only_the_rooms_below_it(self):
        found = []
        for rank, room in enumerate(ROOMS):
            with open(os.path.join(TOOL, room, "CMakeLists.txt"), encoding="utf-8") as f:
                for other in room_links(f.read()):
                    if other not in ROOMS:
                        found.append(f"{room} names tabrix_tool_{other}, which is no room")
                    elif ROOMS.index(other) > rank:
                        found.append(f"{room} links {other}, a room above it")
        self.assertEqual(found, [])

    def test_the_rules_catch_what_they_are_for(self):
        self.assertTrue(upward(os.path.join(TOOL, "mail", "mail_date.cc"), "run/open_folder.h"))
        self.assertTrue(upward(os.path.join(TOOL, "repair", "lost_runs.cc"), "host/mime_message.h"))
        self.assertTrue(upward(os.path.join(TOOL, "cli", "progress.cc"), "commands/commands.h"))
        self.assertFalse(upward(os.path.join(TOOL, "run", "store_reader.cc"), "host/message_bytes.h"))
        self.assertFalse(upward(os.path.join(TOOL, "main.cc"), "commands/commands.h"))
        self.assertEqual(room_links("target_link_libraries(tabrix_tool_run PUBLIC tabrix_tool_host)"),
                         {"run", "host"})


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
