#!/usr/bin/env python3
"""What the tool's sources include: the library only through its public
modern interface (include/tabrix/recovery.h), the MIME library only through
its own public headers, nothing of src/ and nothing of the slot interface;
and its rooms only the rooms below them. The library's own rooms (the
directories of src/) include each other in no loop, direct or round others.

Run: includes_test.py IncludesTest RoomOrderTest SourceRoomsTest. Environment:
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
ROOMS = ["cli", "mail", "repair", "host", "run", "output", "commands", "manual"]

# Headers outside the tool that it may name, by the path it names them with.
PUBLIC = {"tabrix/recovery.h", "quorvin/quorvin.h", "quorvin/read_text.h", "quorvin/arg.h",
          # the folder formats' layouts, which every reader of them shares
          "layout/dbx_layout.h", "layout/mbx_layout.h", "layout/bytes.h",
          # the disks' folders, found by the library beside the tool (tools/image)
          "tabrix_image/image.h", "tabrix_image/media_hashes.h", "tabrix_image/case_facts.h",
          # the IMAP delivery beside the tool (tools/imap)
          "imap/account.h", "imap/delivery.h",
          # folder names for mail servers, shared with the IMAP delivery (tools/mailnames)
          "mailnames/inbox_names.h", "mailnames/modified_utf7.h",
          "mailnames/recorded_name.h", "mailnames/role_names.h",
          # the message tree, read for the marks of each message
          "layout/dbx_message_tree.h"}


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


SRC = os.path.join(SOURCE, "src")


def source_room_links():
    """{room: {room it includes: [an include that shows it]}} for the rooms
    of src/, by the headers of src/ their files name."""
    rooms = sorted(d for d in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, d)))
    links = {room: {} for room in rooms}
    for room in rooms:
        for path in sources(os.path.join(SRC, room)):
            for _, name in includes(path):
                other = name.split("/")[0]
                if other in links and other != room and os.path.exists(os.path.join(SRC, name)):
                    links[room].setdefault(other, f"{os.path.relpath(path, SRC)} -> {name}")
    return links


def include_loops(links):
    """Every loop among rooms, each once, as the includes that close it:
    the strongly connected groups of the graph, with one cycle through each."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(room):  # Tarjan's algorithm; the graphs here are small
        index[room] = low[room] = len(index)
        stack.append(room)
        on_stack.add(room)
        for other in links.get(room, {}):
            if other not in index:
                visit(other)
                low[room] = min(low[room], low[other])
            elif other in on_stack:
                low[room] = min(low[room], index[other])
        if low[room] == index[room]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == room:
                    break
            if len(group) > 1:
                groups.append(set(group))

    for room in sorted(links):
        if room not in index:
            visit(room)
    loops = []
    for group in groups:
        # A shortest way back to the group's first room, step by step.
        start = min(group)
        paths = {start: [start]}
        frontier = [start]
        while frontier and start not in [o for r in frontier for o in links[r]]:
            nxt = []
            for r in frontier:
                for o in sorted(links[r]):
                    if o in group and o not in paths:
                        paths[o] = paths[r] + [o]
                        nxt.append(o)
            frontier = nxt
        last = next(r for r in frontier if start in links[r])
        cycle = paths[last] + [start]
        loops.append(" ; ".join(links[a][b] for a, b in zip(cycle, cycle[1:])))
    return loops


class SourceRoomsTest(unittest.TestCase):
    def test_no_two_rooms_of_the_library_include_each_other(self):
        self.assertEqual(include_loops(source_room_links()), [])

    def test_the_rule_catches_what_it_is_for(self):
        line = {"reader": {}, "platform": {"reader": "p"}, "folder": {"platform": "f"}}
        self.assertEqual(include_loops(line), [])
        both_ways = {"folder": {"message": "f->m"}, "message": {"folder": "m->f"}}
        self.assertEqual(include_loops(both_ways), ["f->m ; m->f"])
        round_three = {"a": {"b": "a->b"}, "b": {"c": "b->c"}, "c": {"a": "c->a"},
                       "d": {"a": "d->a"}}
        self.assertEqual(include_loops(round_three), ["a->b ; b->c ; c->a"])
        # Two separate loops are two findings.
        two = {"a": {"b": "a->b"}, "b": {"a": "b->a"}, "c": {"d": "c->d"}, "d": {"c": "d->c"}}
        self.assertEqual(sorted(include_loops(two)), ["a->b ; b->a", "c->d ; d->c"])


# Namespace-scope variables, static locals and thread-locals that are not
# constant: state that carries data sideways between the tool's parts.
DECLARATION = re.compile(r"^\s*(?:static\s+|thread_local\s+|inline\s+)*"
                         r"(?P<type>[A-Za-z_][\w:<>,*&() ]*?[\s*&])(?P<name>\w+)"
                         r"\s*(?:=[^=].*|\{.*\})?;\s*$")
NOT_VARIABLES = ("return ", "using ", "typedef ", "namespace ", "class ", "struct ", "enum ",
                 "template", "extern ", "friend ", "#", "case ", "delete ", "goto ", "throw ")
# The one piece of mutable state: the flag a signal handler may set.
ALLOWED = {("cli/interrupt.cc", "volatile sig_atomic_t caught = 0;")}


def constant(kind):
    """Whether a declaration's type (what stands before its name) makes it constant."""
    words = kind.split()
    if "constexpr" in words:
        return True
    if "*" in kind:  # a pointer is constant when the last '*' is followed by const
        return kind[kind.rindex("*"):].replace("*", " ").split()[:1] == ["const"]
    return "const" in words or kind.lstrip().startswith("const ")


def mutable_state(path):
    """Lines of `path` that hold mutable state that outlives a call: at
    namespace scope, or static or thread_local in a function."""
    found = []
    depth = 0  # of braces that are not a namespace's
    with open(path, encoding="utf-8") as f:
        for line in f:
            code = line.split("//")[0].rstrip()
            stripped = code.strip()
            m = DECLARATION.match(code)
            lasting = depth == 0 or re.match(r"^\s*(static|thread_local)\b", code)
            left = code.split("=")[0].replace("()>", ">")
            # A function's declaration, or the last line of one's parameters.
            function = "(" in left or ")" in left or stripped.endswith(");")
            if (m and lasting and not stripped.startswith(NOT_VARIABLES) and not function and
                    not constant(m.group("type"))):
                found.append(stripped)
            # A namespace's braces open and close no scope of their own here.
            if not re.match(r"^\s*namespace\b", code) and \
                    not re.match(r"^\s*}\s*//\s*namespace", line):
                depth += code.count("{") - code.count("}")
    return found


class StateTest(unittest.TestCase):
    def test_no_mutable_static_state_but_the_signal_flag(self):
        found = []
        for path in sources(TOOL):
            rel = os.path.relpath(path, TOOL)
            found += [f"{rel}: {line}" for line in mutable_state(path)
                      if (rel, line) not in ALLOWED]
        self.assertEqual(found, [])

    def test_the_rule_catches_what_it_is_for(self):
        import tempfile
        with tempfile.NamedTemporaryFile("w", suffix=".cc", delete=False) as f:
            f.write("namespace x {\nnamespace {\nstd::string last_complaint;\n"
                    "Progress* active = nullptr;\nconstexpr int kFine = 1;\n"
                    "const char* const kAlsoFine = \"\";\n"
                    "const std::string* scan_path = nullptr;\n"
                    "thread_local const std::function<bool()>* stop_asked = nullptr;\n"
                    "}  // namespace\n"
                    "int F(int a);\nint F() {\n  static int calls = 0;\n"
                    "  static const int kOk = 2;\n  thread_local char* buffer;\n"
                    "  static StdOut out;\n  int local = 0;\n  return local;\n}\n"
                    "}  // namespace x\n")
        try:
            self.assertEqual(mutable_state(f.name),
                             ["std::string last_complaint;", "Progress* active = nullptr;",
                              "const std::string* scan_path = nullptr;",
                              "thread_local const std::function<bool()>* stop_asked = nullptr;",
                              "static int calls = 0;", "thread_local char* buffer;",
                              "static StdOut out;"])
        finally:
            os.remove(f.name)


def header_room(name):
    """The room a quoted include names by its first component, or None."""
    return name.split("/")[0] if "/" in name else None


def loops(graph):
    """Every cycle of a graph {room: {rooms it includes}}, each as a path
    that starts and ends at its smallest room."""
    found = set()

    def walk(start, at, path):
        for nxt in sorted(graph.get(at, ())):
            if nxt == start:
                found.add(tuple(path + [start]))
            elif nxt not in path and nxt > start:
                walk(start, nxt, path + [nxt])

    for room in sorted(graph):
        walk(room, room, [room])
    return sorted(found)


def room_graph(root, rooms):
    """{room: {other rooms its files include}} for the directories `rooms` of `root`."""
    graph = {room: set() for room in rooms}
    for room in rooms:
        for path in sources(os.path.join(root, room)):
            for form, name in includes(path):
                other = header_room(name)
                if form == '"' and other in rooms and other != room:
                    graph[room].add(other)
    return graph


LIBRARIES = {"image": os.path.join(SOURCE, "tools", "image"),
             "imap": os.path.join(SOURCE, "tools", "imap")}


class LibrariesBesideTheToolTest(unittest.TestCase):
    """tools/image finds folders on media and tools/imap delivers: neither
    writes, reports, dedupes or parses options, so neither includes the
    tool's rooms or the option parser."""

    def forbidden(self, path):
        found = []
        for form, name in includes(path):
            if name.startswith("CLI/"):
                found.append(f"{name}: the option parser")
            elif header_room(name) in ROOMS and os.path.exists(os.path.join(TOOL, name)):
                found.append(f"{name}: a room of the tool")
            elif name == "tabrix/tabrix.h":
                found.append(f"{name}: the slot interface")
            elif form == '"' and os.path.exists(os.path.join(SOURCE, "src", name)):
                found.append(f"{name}: the library's own sources")
        return found

    def test_they_include_nothing_of_the_tool(self):
        found = []
        for library, root in LIBRARIES.items():
            for path in sources(root):
                found += [f"{os.path.relpath(path, SOURCE)}: {why}" for why in self.forbidden(path)]
        self.assertEqual(found, [])

    def test_the_rule_catches_what_it_is_for(self):
        import tempfile
        with tempfile.NamedTemporaryFile("w", suffix=".cc", delete=False) as f:
            f.write('#include <CLI/CLI.hpp>\n#include "output/outputs.h"\n'
                    '#include "cli/exit_codes.h"\n#include "tabrix/recovery.h"\n')
        try:
            self.assertEqual(len(self.forbidden(f.name)), 3)
        finally:
            os.remove(f.name)


class IncludeLoopTest(unittest.TestCase):
    """No two of the tool's rooms include each other, directly or round a
    loop (the library's rooms: SourceRoomsTest)."""

    def test_no_loop_between_the_tools_rooms(self):
        self.assertEqual(loops(room_graph(TOOL, ROOMS)), [])

    def test_the_rule_catches_what_it_is_for(self):
        self.assertEqual(loops({"a": {"b"}, "b": {"c"}, "c": {"a"}, "d": {"a"}}),
                         [("a", "b", "c", "a")])
        self.assertEqual(loops({"a": {"b"}, "b": {"a"}}), [("a", "b", "a")])
        self.assertEqual(loops({"a": {"b"}, "b": set()}), [])


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
