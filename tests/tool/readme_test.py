#!/usr/bin/env python3
"""The README's examples, run: every shell session and every code block
that the README marks is run on the fixtures its mark names, and what it
prints must be what the README shows.

A mark is an HTML comment (invisible on the rendered page) right before a
fenced block, blank lines allowed between; each line of it is `key: value`:

    <!-- readme-test
    fixture: tabrix-forge dbx Inbox.dbx --seed 12 --messages 5
    fixture: cp "$TABRIX_SAMPLES/one-message.dbx" One.dbx
    -->

  fixture: a shell command run before the block in the block's own empty
           directory (`tabrix`, `tabrix-forge` on PATH, $TABRIX_SAMPLES the
           samples directory, $TABRIX_BUILD_DIR the build tree, $HOME a
           directory of the block's own); any number of them, in order
  exit:    the exit codes the block's commands end with, in order (default 0
           for each); for a code block, the program's
  run:     for a code block, how to run it (default `./example`, the built
           C++ program, or `python3 example.py`)
  skip:    why the block is not run (it is then listed as skipped)

A one-line mark works too: `<!-- readme-test skip: needs a real disk -->`.

A session is a block with `$ COMMAND` lines (a line ending in `\\`
continues on the next): each command runs in bash on a pseudo-terminal, as
someone would type it, and what the screen then shows (progress bars drawn
and cleared, stdout and stderr as they came) must match the lines below the
command, up to the next `$` line: exactly, but for trailing spaces and
blank lines at the end, and for `...` alone on a line (indented or not),
which stands for one or more lines the README leaves out. Code blocks
(```cpp or ```c++, ```python) are built against the build's public header
and library (C++) or run with the build's Python module on PYTHONPATH, and
must exit as the mark says. Every session and code block must be marked,
to run or with the reason it is skipped, so that no example goes unchecked
by being forgotten; other blocks (output alone, commands without a `$ `
prompt such as the quick start's) need no mark.

Environment: TABRIX_README (the README), TABRIX_TOOL, TABRIX_FORGE,
TABRIX_SAMPLES_DIR, TABRIX_BUILD_DIR (the build tree, which a fixture may
link); TABRIX_CXX, TABRIX_CXX_FLAGS, TABRIX_INCLUDE_DIR,
TABRIX_LIBRARY and TABRIX_MORE_LIBRARIES (the modern interface's) for C++
blocks; TABRIX_PYTHON_PATH, the directory of the
build's Python module, for Python blocks (they are skipped without it).
Run one group: readme_test.py ReadmeExamplesTest.
"""
import difflib
import fcntl
import functools
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from dataclasses import dataclass, field
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import run_suites  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.environ.get("TABRIX_README", os.path.join(HERE, "..", "..", "README.md"))
TOOL = os.environ.get("TABRIX_TOOL")
FORGE = os.environ.get("TABRIX_FORGE")
SAMPLES = os.environ.get("TABRIX_SAMPLES_DIR", os.path.join(HERE, "..", "data", "samples"))
CXX = os.environ.get("TABRIX_CXX")
CXX_FLAGS = os.environ.get("TABRIX_CXX_FLAGS", "")
INCLUDE_DIR = os.environ.get("TABRIX_INCLUDE_DIR")
INCLUDE_DIR = INCLUDE_DIR and os.path.abspath(INCLUDE_DIR)
LIBRARY = os.environ.get("TABRIX_LIBRARY")
# The modern interface's library, linked too where it is built.
MORE_LIBRARIES = os.environ.get("TABRIX_MORE_LIBRARIES", "").split()
PYTHON_PATH = os.environ.get("TABRIX_PYTHON_PATH", "")
# What the interpreter must load first for a sanitized module (see
# tests/CMakeLists.txt); its leak check is off, the interpreter's own
# allocations at exit being no leak of ours.
PYTHON_PRELOAD = os.environ.get("TABRIX_PYTHON_PRELOAD", "")

TIMEOUT = 120
CPP_INFO = {"cpp", "c++", "cxx", "cc"}
PYTHON_INFO = {"python", "python3", "py"}
MARK_KEYS = {"fixture", "run", "exit", "skip"}
FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})\s*([^\s`]*)")


# --- the README's blocks ----------------------------------------------------

@dataclass
class Mark:
    line: int
    fixtures: list = field(default_factory=list)
    run: str = None
    exit: list = None
    skip: str = None


@dataclass
class Command:
    line: int
    text: str
    expected: list


@dataclass
class Block:
    line: int  # of the opening fence, from 1
    info: str
    lines: list
    mark: Mark = None

    @property
    def kind(self):
        if self.info.lower() in CPP_INFO:
            return "cpp"
        if self.info.lower() in PYTHON_INFO:
            return "python"
        if any(line.startswith("$ ") for line in self.lines):
            return "session"
        return None


def parse_mark(text, line, problems):
    mark = Mark(line)
    for entry in text.splitlines():
        entry = entry.strip()
        if not entry:
            continue
        key, colon, value = entry.partition(":")
        key, value = key.strip(), value.strip()
        if not colon or key not in MARK_KEYS:
            problems.append(f"line {line}: readme-test mark: {entry!r} is no "
                            f"`key: value` of {', '.join(sorted(MARK_KEYS))}")
        elif key == "fixture":
            mark.fixtures.append(value)
        elif key == "exit":
            try:
                mark.exit = [int(code) for code in value.split()]
            except ValueError:
                problems.append(f"line {line}: readme-test mark: exit {value!r} is no list of codes")
        else:
            setattr(mark, key, value)
    return mark


def find_blocks(markdown):
    """The fenced blocks of a Markdown text with their marks, and the
    problems of the marks (a mark that no block follows, an unknown key)."""
    lines = markdown.splitlines()
    blocks, problems = [], []
    pending = None
    i = 0
    while i < len(lines):
        line = lines[i]
        fence = FENCE.match(line)
        if fence:
            indent, ticks, info = fence.groups()
            start = i + 1
            closing = re.compile(r"^ {0,3}" + re.escape(ticks[0]) + "{%d,}\\s*$" % len(ticks))
            body = []
            i += 1
            while i < len(lines) and not closing.match(lines[i]):
                text = lines[i]
                body.append(text[len(indent):] if text.startswith(indent) else text.lstrip())
                i += 1
            blocks.append(Block(start, info, body, pending))
            pending = None
            i += 1
            continue
        comment = re.match(r"^\s*<!--\s*readme-test\b", line)
        if comment:
            start = i
            text = line[comment.end():]
            while "-->" not in text and i + 1 < len(lines):
                i += 1
                text += "\n" + lines[i]
            if "-->" not in text:
                problems.append(f"line {start + 1}: readme-test mark is never closed")
            if pending:
                problems.append(f"line {pending.line}: readme-test mark is followed by "
                                "another mark, not by a fenced block")
            pending = parse_mark(text.split("-->")[0], start + 1, problems)
        elif line.strip() and pending:
            problems.append(f"line {pending.line}: readme-test mark is not right before a "
                            "fenced block")
            pending = None
        i += 1
    if pending:
        problems.append(f"line {pending.line}: readme-test mark is not right before a "
                        "fenced block")
    for block in blocks:
        if block.kind and not block.mark:
            problems.append(f"line {block.line}: a {block.kind} block without a readme-test "
                            "mark: mark it with its fixtures, or `skip:` and why")
        if block.kind == "session":
            try:
                session_commands(block)
            except ValueError as e:
                problems.append(str(e))
        if block.mark and not block.kind:
            problems.append(f"line {block.line}: a readme-test mark on a block that is no "
                            "session (`$ ` lines) and no ```cpp or ```python block")
    return blocks, problems


def session_commands(block):
    """The commands of a session, each with the lines the README shows for it."""
    commands = []
    lines = iter(enumerate(block.lines, block.line + 1))
    for number, line in lines:
        if line.startswith("$ "):
            text = line[2:]
            while text.endswith("\\"):
                _, more = next(lines, (number, ""))
                text += "\n" + more  # bash takes the backslash and line feed as a space
            commands.append(Command(number, text, []))
        elif commands:
            commands[-1].expected.append(line)
        elif line.strip():
            raise ValueError(f"line {number}: output before the session's first `$` line")
    for command in commands:
        command.expected = trimmed(command.expected)
    return commands


# --- comparing output ---------------------------------------------------------

def trimmed(lines):
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def is_elision(line):
    return line.strip() == "..."


def matches(expected, actual):
    """Whether the lines match, an elision line standing for one or more."""
    expected, actual = trimmed(expected), trimmed(actual)

    @functools.lru_cache(maxsize=None)
    def match(i, j):
        if i == len(expected):
            return j == len(actual)
        if is_elision(expected[i]):
            return any(match(i + 1, k) for k in range(j + 1, len(actual) + 1))
        return j < len(actual) and expected[i] == actual[j] and match(i + 1, j + 1)

    return match(0, 0)


def screen(data):
    """The lines a terminal shows after these bytes: a carriage return goes
    back to the line's start, ESC [ K clears the rest of the line (how the
    progress bar is drawn and cleared); other bytes are shown as they are."""
    text = data.decode("utf-8", "replace")
    lines, current, column = [], [], 0
    i = 0
    while i < len(text):
        if text.startswith("\x1b[K", i):
            del current[column:]
            i += 3
            continue
        ch = text[i]
        if ch == "\n":
            lines.append("".join(current))
            current, column = [], 0
        elif ch == "\r":
            column = 0
        elif ch == "\b":
            column = max(column - 1, 0)
        else:
            if column < len(current):
                current[column] = ch
            else:
                current.append(ch)
            column += 1
        i += 1
    if current:
        lines.append("".join(current))
    return lines


def shown(lines, limit=120):
    out = [repr(line)[1:-1] if re.search(r"[\x00-\x1f\x7f]", line) else line
           for line in lines[:limit]]
    if len(lines) > limit:
        out.append(f"[{len(lines) - limit} more lines]")
    return "\n".join("    | " + line for line in out)


# --- running ------------------------------------------------------------------

def run_on_terminal(command, cwd, env):
    """Runs a shell command with a pseudo-terminal as its standard input,
    output and error; returns its exit code and all it wrote."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
    try:
        process = subprocess.Popen(["bash", "-c", command], stdin=slave, stdout=slave,
                                   stderr=slave, cwd=cwd, env=env, start_new_session=True)
    finally:
        os.close(slave)
    chunks = []
    deadline = time.monotonic() + TIMEOUT
    try:
        while True:
            ready, _, _ = select.select([master], [], [], max(deadline - time.monotonic(), 0))
            if not ready:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                raise AssertionError(f"`{command}` did not end within {TIMEOUT} s")
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO: every writer closed the terminal
                break
            if not data:
                break
            chunks.append(data)
        return process.wait(timeout=TIMEOUT), b"".join(chunks)
    finally:
        os.close(master)


class Sandbox:
    """A block's own directory, with the tools on PATH."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="tabrix-readme.")
        self.dir = os.path.join(self.root, "work")
        bin_dir = os.path.join(self.root, "bin")
        os.mkdir(self.dir)
        os.mkdir(bin_dir)
        # python3 is this one, the interpreter the build's module is for.
        for name, target in (("tabrix", TOOL), ("tabrix-forge", FORGE),
                             ("python3", sys.executable)):
            if target:
                os.symlink(os.path.abspath(target), os.path.join(bin_dir, name))
        # A home of its own, so that `~/...` in an example stays in here.
        home = os.path.join(self.root, "home")
        os.mkdir(home)
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
                        TABRIX_SAMPLES=os.path.abspath(SAMPLES), HOME=home)

    def shell(self, command, **kwargs):
        return subprocess.run(["bash", "-c", command], cwd=self.dir, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                              **kwargs)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Skip(Exception):
    pass


def expected_exits(mark, count):
    codes = mark.exit if mark.exit is not None else [0] * count
    if len(codes) != count:
        raise AssertionError(f"line {mark.line}: `exit` gives {len(codes)} codes "
                             f"for {count} commands")
    return codes


def check_block(block):
    """Runs a marked block; raises AssertionError with what differs, Skip
    with why it cannot run here, else returns a line saying what it did."""
    mark = block.mark
    if mark.skip:
        raise Skip(mark.skip)
    if not TOOL:
        raise Skip("TABRIX_TOOL is not set")
    if not FORGE and any("tabrix-forge" in f for f in mark.fixtures):
        raise Skip("tabrix-forge is not built")
    box = Sandbox()
    try:
        for fixture in mark.fixtures:
            result = box.shell(fixture)
            if result.returncode != 0:
                raise AssertionError(f"line {mark.line}: fixture `{fixture}` exited "
                                     f"{result.returncode}:\n{shown(screen(result.stderr))}")
        if block.kind == "session":
            return check_session(block, box)
        return check_program(block, box)
    finally:
        box.remove()


def check_session(block, box):
    commands = session_commands(block)
    for command, code in zip(commands, expected_exits(block.mark, len(commands))):
        status, output = run_on_terminal(command.text, box.dir, box.env)
        got = screen(output)
        where = f"README line {command.line}: `$ {command.text}`"
        if not matches(command.expected, got):
            diff = "\n".join(difflib.unified_diff(command.expected, trimmed(got), "README",
                                                  "the run", lineterm="", n=2))
            raise AssertionError(f"{where} printed other lines than the README shows "
                                 f"(`...` stands for one or more lines):\n{diff}\n"
                                 f"  the run printed:\n{shown(got)}")
        if status != code:
            raise AssertionError(f"{where} exited {status}, not {code}:\n{shown(got)}")
    return f"{len(commands)} commands printed what the README shows"


def check_program(block, box):
    source = "\n".join(block.lines) + "\n"
    if block.kind == "cpp":
        if not (CXX and INCLUDE_DIR and LIBRARY):
            raise Skip("no compiler and library given (TABRIX_CXX, TABRIX_INCLUDE_DIR, "
                       "TABRIX_LIBRARY)")
        with open(os.path.join(box.dir, "example.cc"), "w", encoding="utf-8") as f:
            f.write(source)
        compile_line = [CXX, "-std=c++17", "-Wall", "-Wextra", "-Werror",
                        *shlex.split(CXX_FLAGS), "-I", INCLUDE_DIR, "example.cc", "-o",
                        "example", LIBRARY, *MORE_LIBRARIES,
                        "-Wl,-rpath," + os.path.dirname(LIBRARY)]
        result = subprocess.run(compile_line, cwd=box.dir, capture_output=True,
                                timeout=TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"README line {block.line}: the C++ example does not build:\n"
                                 + shown(screen(result.stdout + result.stderr)))
        run = block.mark.run or "./example"
    else:
        if not PYTHON_PATH:
            raise Skip("the build has no Python module yet (TABRIX_PYTHON_PATH is not set)")
        box.env["PYTHONPATH"] = os.pathsep.join(
            filter(None, [PYTHON_PATH, box.env.get("PYTHONPATH")]))
        if PYTHON_PRELOAD:
            box.env["LD_PRELOAD"] = PYTHON_PRELOAD
            box.env["ASAN_OPTIONS"] = "detect_leaks=0"
        with open(os.path.join(box.dir, "example.py"), "w", encoding="utf-8") as f:
            f.write(source)
        run = block.mark.run or "python3 example.py"
    (code,) = expected_exits(block.mark, 1)
    result = box.shell(run)
    if result.returncode != code:
        raise AssertionError(f"README line {block.line}: `{run}` exited {result.returncode}, "
                             f"not {code}:\n" + shown(screen(result.stdout + result.stderr)))
    return f"`{run}` exited {code}"


# --- the tests ------------------------------------------------------------------

class ReadmeExamplesTest(unittest.TestCase):
    """One test per marked block of the README, named by its line."""

    maxDiff = None

    def test_every_session_and_code_block_is_marked(self):
        self.assertEqual(README_PROBLEMS, [])


def add_block_tests(blocks, prefix=""):
    for block in blocks:
        if not (block.mark and block.kind):  # a stray mark is one of README_PROBLEMS
            continue

        def test(self, block=block):
            try:
                said = check_block(block)
            except Skip as why:
                self.skipTest(str(why))
            print(f"\n  {said}", file=sys.stderr, end=" ")

        first = block.lines[0].strip() if block.lines else ""
        test.__doc__ = f"README line {block.line}: {block.kind}: {first[:60]}"
        setattr(ReadmeExamplesTest, f"test_{prefix}line_{block.line:04d}_{block.kind}", test)


with open(README, encoding="utf-8") as readme:
    README_BLOCKS, README_PROBLEMS = find_blocks(readme.read())
add_block_tests(README_BLOCKS)
# The guides beside the README (docs/): their examples are run the same way.
DOCS = os.path.join(os.path.dirname(os.path.abspath(README)), "docs")
for _name in sorted(os.listdir(DOCS)) if os.path.isdir(DOCS) else []:
    if not _name.endswith(".md"):
        continue
    with open(os.path.join(DOCS, _name), encoding="utf-8") as _doc:
        _blocks, _problems = find_blocks(_doc.read())
    README_PROBLEMS += [f"docs/{_name}: {p}" for p in _problems]
    add_block_tests(_blocks, prefix=re.sub(r"\W", "_", _name[:-3]) + "_")


class ReadmeHarnessTest(unittest.TestCase):
    """The harness itself: it finds what differs and refuses unmarked examples."""

    def test_elision_stands_for_one_or_more_lines(self):
        cases = [
            (["a", "b"], ["a", "b"], True),
            (["a", "b"], ["a", "c"], False),
            (["a"], ["a", "b"], False),
            (["a", "..."], ["a", "b", "c"], True),
            (["a", "..."], ["a"], False),
            (["a", "  ...", "d"], ["a", "b", "c", "d"], True),
            (["...", "d"], ["d"], False),
            (["...", "c", "..."], ["a", "b", "c", "d"], True),
            (["...", "x", "..."], ["a", "b", "c", "d"], False),
            (["a  ", "b", ""], ["a", "b  ", "", ""], True),
            (["a", "", "b"], ["a", "b"], False),
            (["a..."], ["a b"], False),
        ]
        for expected, actual, want in cases:
            with self.subTest(expected=expected, actual=actual):
                self.assertEqual(matches(expected, actual), want)

    def test_the_screen_is_what_a_terminal_shows(self):
        cases = [
            (b"one\r\ntwo\r\n", ["one", "two"]),
            (b"scanning [##--] 50%\rscanning [####] 100%\r\x1b[Kfound 3\r\n", ["found 3"]),
            (b"abcdef\rxy\r\n", ["xycdef"]),
            (b"abcdef\rxy\x1b[K\n", ["xy"]),
            (b"caf\xc3\xa9\n\x1b[1mbold\n", ["café", "\x1b[1mbold"]),
            (b"no end", ["no end"]),
        ]
        for data, want in cases:
            with self.subTest(data=data):
                self.assertEqual(screen(data), want)

    def test_marks_are_required_and_checked(self):
        fence = "```"
        cases = [
            ("an unmarked session", f"{fence}\n$ tabrix --version\n{fence}\n", "without a"),
            ("an unmarked python block", f"{fence}python\nprint(1)\n{fence}\n", "without a"),
            ("an unmarked c++ block", f"{fence}c++\nint main() {{}}\n{fence}\n", "without a"),
            ("a plain block", f"{fence}\nInbox: found 3 messages\n{fence}\n", None),
            ("a mark before a paragraph",
             f"<!-- readme-test -->\ntext\n{fence}\nfound\n{fence}\n",
             "not right before"),
            ("a mark at the end", "text\n<!-- readme-test -->\n", "not right before"),
            ("an unknown key", f"<!-- readme-test\nfixtures: x\n-->\n{fence}\n$ ls\n{fence}\n",
             "no `key: value`"),
            ("a bad exit", f"<!-- readme-test exit: zero -->\n{fence}\n$ ls\n{fence}\n",
             "no list of codes"),
            ("output before the first command",
             f"<!-- readme-test -->\n{fence}\nfound\n$ ls\n{fence}\n", "before the session's"),
            ("a mark on a plain block", f"<!-- readme-test -->\n{fence}\nfound\n{fence}\n",
             "no session"),
            ("a mark shown inside a block",
             f"{fence}\n<!-- readme-test -->\n{fence}\n\n{fence}\nfound\n{fence}\n", None),
            ("a marked session", f"<!-- readme-test skip: a real disk -->\n\n"
             f"{fence}console\n$ tabrix list /dev/sdb\n{fence}\n", None),
            ("a session in a list item",
             f"- one\n\n  <!-- readme-test -->\n  {fence}\n  $ ls\n  {fence}\n", None),
        ]
        for name, markdown, problem in cases:
            with self.subTest(name):
                _, problems = find_blocks(markdown)
                if problem is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(problem, problems[0])

    def test_blocks_keep_their_line_and_lines(self):
        markdown = ("# title\n\n<!-- readme-test\nfixture: touch a\nexit: 0 3\n-->\n"
                    "```\n$ tabrix list \\\n  a b\n...\n\n$ tabrix cat a 9\nout\n```\n")
        (block,), problems = find_blocks(markdown)
        self.assertEqual(problems, [])
        self.assertEqual((block.line, block.kind, block.mark.fixtures, block.mark.exit),
                         (7, "session", ["touch a"], [0, 3]))
        commands = session_commands(block)
        self.assertEqual([(c.line, c.text, c.expected) for c in commands],
                         [(8, "tabrix list \\\n  a b", ["..."]), (12, "tabrix cat a 9", ["out"])])

    def check(self, markdown):
        (block,), problems = find_blocks(markdown)
        self.assertEqual(problems, [])
        return check_block(block)

    def test_a_session_must_print_what_it_shows_and_exit_as_marked(self):
        if not TOOL:
            self.skipTest("TABRIX_TOOL is not set")
        version = subprocess.run([TOOL, "--version"], capture_output=True,
                                 check=True).stdout.decode().strip()
        ok = f"<!-- readme-test -->\n```\n$ tabrix --version\n{version}\n```\n"
        self.check(ok)
        with self.assertRaisesRegex(AssertionError, "other lines"):
            self.check(ok.replace(version, version + ".1"))
        with self.assertRaisesRegex(AssertionError, "other lines"):
            self.check(ok.replace(version, version + "\nmore"))
        missing = "```\n$ tabrix list missing.dbx\n...\n```\n"
        with self.assertRaisesRegex(AssertionError, "exited 3, not 0"):
            self.check("<!-- readme-test -->\n" + missing)
        self.check("<!-- readme-test exit: 3 -->\n" + missing)
        # Fixtures are made in the block's directory before the block runs.
        self.check("<!-- readme-test\nfixture: printf 'x\\n' > a.txt\n"
                   'fixture: cp "$TABRIX_SAMPLES/one-message.dbx" One.dbx\n-->\n'
                   "```\n$ cat a.txt\nx\n$ tabrix list One.dbx\n...\n"
                   "found 1 message\n```\n")
        with self.assertRaisesRegex(AssertionError, "fixture `false` exited 1"):
            self.check("<!-- readme-test fixture: false -->\n```\n$ true\n```\n")

    def test_a_python_block_runs_with_the_module_or_is_skipped(self):
        block = ("<!-- readme-test -->\n```python\nimport tabrix\n"
                 "raise SystemExit(tabrix.CODE)\n```\n")
        this = sys.modules[__name__]
        with mock.patch.object(this, "PYTHON_PATH", ""):
            with self.assertRaisesRegex(Skip, "no Python module"):
                self.check(block)
        module_dir = tempfile.mkdtemp(prefix="tabrix-readme-module.")
        self.addCleanup(shutil.rmtree, module_dir)
        with open(os.path.join(module_dir, "tabrix.py"), "w", encoding="utf-8") as f:
            f.write("CODE = 5\n")
        with mock.patch.object(this, "PYTHON_PATH", module_dir):
            with self.assertRaisesRegex(AssertionError, "exited 5, not 0"):
                self.check(block)
            self.check(block.replace("readme-test", "readme-test exit: 5"))

    def test_a_cpp_block_is_built_against_the_library_and_run(self):
        if not (CXX and INCLUDE_DIR and LIBRARY):
            self.skipTest("no compiler and library given")
        program = ('#include "tabrix/tabrix.h"\n'
                   "int main() {\n"
                   "  if (OE_StartupTabrix(0) != tabrix::kOk) return 9;\n"
                   "  OE_ShutDownTabrix();\n"
                   "  return %s;\n"
                   "}\n")
        self.check("<!-- readme-test exit: 4 -->\n```c++\n" + program % "4" + "```\n")
        with self.assertRaisesRegex(AssertionError, "exited 4, not 0"):
            self.check("<!-- readme-test -->\n```c++\n" + program % "4" + "```\n")
        with self.assertRaisesRegex(AssertionError, "does not build"):
            self.check("<!-- readme-test -->\n```c++\nint main() { int unused; }\n```\n")


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
