#!/usr/bin/env python3
"""The install a user does: `cmake --install` into a prefix gives a tool
that runs from there alone, libraries with versioned names, a manual page
that lists every option --help lists, and completions that bash, zsh and
fish each use to complete a command and its options.

Run: install_test.py InstalledToolTest ManualPageTest CompletionTest.
Environment: TABRIX_BUILD_DIR, the build tree to install into a temporary
prefix (which the tests then move elsewhere, so that the tool must find its
libraries from its own place); or TABRIX_INSTALLED_PREFIX, a prefix already
installed (scripts/test gives one with the build tree moved away).
TABRIX_SAMPLES_DIR, the sample folders. CMAKE, the cmake to install with.
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import run_suites  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("TABRIX_BUILD_DIR")
INSTALLED = os.environ.get("TABRIX_INSTALLED_PREFIX")
SAMPLES = os.environ.get("TABRIX_SAMPLES_DIR", os.path.join(HERE, "..", "data", "samples"))
CMAKE = os.environ.get("CMAKE", "cmake")
TIMEOUT = 60

PREFIX = None  # set up once for the whole module
_scratch = None


def setUpModule():
    global PREFIX, _scratch
    if INSTALLED:
        PREFIX = INSTALLED
        return
    if not BUILD:
        raise unittest.SkipTest("neither TABRIX_BUILD_DIR nor TABRIX_INSTALLED_PREFIX is set")
    _scratch = tempfile.mkdtemp(prefix="tabrix-install.")
    first = os.path.join(_scratch, "first")
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", first], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=120)
    # The prefix moved after the install: nothing may name where it was.
    PREFIX = os.path.join(_scratch, "moved")
    os.rename(first, PREFIX)


def tearDownModule():
    if _scratch:
        shutil.rmtree(_scratch, ignore_errors=True)


def clean_env(**extra):
    """The environment less anything that could lead the loader or the
    shells to the build tree."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_LIBRARY_PATH", "LD_PRELOAD", "PYTHONPATH", "MANPATH")
           and not k.startswith("TABRIX_")}
    env.update(extra)
    return env


def tool():
    return os.path.join(PREFIX, "bin", "tabrix")


def run_tool(*args):
    return subprocess.run([tool(), *args], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, env=clean_env(), timeout=TIMEOUT)


def find(name):
    """The one installed file called `name`."""
    found = [os.path.join(d, name) for d, _, files in os.walk(PREFIX) if name in files]
    if len(found) != 1:
        raise AssertionError(f"{name}: {len(found)} installed files of that name: {found}")
    return found[0]


def dynamic_section(path):
    return subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                          check=True, timeout=TIMEOUT).stdout


class InstalledToolTest(unittest.TestCase):
    def test_the_tool_runs_from_the_prefix_alone(self):
        result = run_tool("--version")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^tabrix \d+\.\d+\.\d+\n$")
        result = run_tool("list", os.path.join(SAMPLES, "one-message.dbx"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("found 1 message", result.stderr)

    def test_its_libraries_are_the_prefix_ones_found_from_its_own_place(self):
        runpath = re.search(r"\((?:RUNPATH|RPATH)\)\s+Library r\w*path: \[(.*)\]",
                            dynamic_section(tool()))
        self.assertIsNotNone(runpath, "the installed tool has no RUNPATH")
        for entry in runpath.group(1).split(":"):
            self.assertTrue(entry.startswith("$ORIGIN"), f"RUNPATH entry {entry!r}")
        # What the loader resolves, without any help from the environment.
        loaded = subprocess.run([tool()], env=clean_env(LD_TRACE_LOADED_OBJECTS="1"),
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=TIMEOUT).stdout
        ours = re.findall(r"^\s*(lib(?:tabrix|quorvin)\S*) => (\S+)", loaded, re.M)
        self.assertTrue(ours, loaded)
        prefix = os.path.realpath(PREFIX)
        for name, path in ours:
            self.assertTrue(os.path.realpath(path).startswith(prefix + os.sep),
                            f"{name} is loaded from {path}, outside {PREFIX}")
        self.assertNotIn("not found", loaded)

    def test_shared_libraries_carry_versioned_names(self):
        libraries = {}
        for d, _, files in os.walk(PREFIX):
            for f in files:
                m = re.fullmatch(r"(lib(?:tabrix|quorvin)[\w-]*)\.so(\.[\d.]+)?", f)
                if m and not os.path.islink(os.path.join(d, f)):
                    libraries.setdefault(m.group(1), []).append(os.path.join(d, f))
        self.assertIn("libtabrix-recovery", libraries)
        for library, files in libraries.items():
            with self.subTest(library=library):
                self.assertEqual(len(files), 1, files)
                self.assertRegex(os.path.basename(files[0]),
                                 re.escape(library) + r"\.so\.\d+\.\d+\.\d+$")
                soname = re.search(r"\(SONAME\)\s+Library soname: \[(.*)\]",
                                   dynamic_section(files[0]))
                self.assertIsNotNone(soname)
                self.assertRegex(soname.group(1), "^" + re.escape(library) + r"\.so\.\d+$")
                # The name the loader asks for is there beside it.
                self.assertTrue(os.path.exists(os.path.join(os.path.dirname(files[0]),
                                                            soname.group(1))))


# --- the manual page ----------------------------------------------------------

def help_names(args):
    """The options and positional arguments `tabrix ARGS --help` lists,
    and the commands it lists (for the tool's own help)."""
    result = run_tool(*args, "--help")
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    names, commands, section = set(), [], None
    for line in result.stdout.splitlines():
        heading = re.match(r"^(\w+):$", line)
        if heading:
            section = heading.group(1)
            continue
        entry = re.match(r"^  (\S+)", line)
        if not entry or not section:
            continue
        if section == "Subcommands":
            commands.append(entry.group(1))
        elif section in ("Options", "Positionals"):
            names.update(entry.group(1).split(","))
    return names, commands


def man_text():
    page = find("tabrix.1")
    result = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                            env=clean_env(MANWIDTH="200", MANPAGER="cat", PAGER="cat"),
                            timeout=TIMEOUT)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return result.stdout


def man_sections(text):
    """{"": the tool's own options, COMMAND: its options}: the names in the
    tags of each option list of the rendered page."""
    sections, current, heading = {}, None, None
    previous, positionals = "", set()
    for line in text.splitlines():
        # An item's tag starts after a blank line or a heading; a
        # paragraph's later lines, at the same indent, do not.
        after_blank = not previous.strip() or re.match(r"^ {0,3}\S", previous)
        previous = line
        top = re.match(r"^([A-Z][A-Z ]+)$", line)
        if top:
            heading = top.group(1)
            current = "" if heading == "OPTIONS" else None
            if current is not None:
                sections.setdefault(current, set())
            continue
        sub = re.match(r"^   (\S+)$", line)
        if heading == "COMMANDS" and sub:
            current = sub.group(1)
            sections.setdefault(current, set())
            continue
        tag = re.match(r"^ {7}(\S.*)$", line)
        if current is None or not tag:
            continue
        if tag.group(1).startswith("tabrix "):
            # The command's synopsis names its positional arguments.
            positionals = {w.rstrip(".") for w in tag.group(1).split()[2:] if w != "[options]"}
            continue
        if after_blank:
            # "-o, --output OUTPUT" or "PATH...", maybe with its text after it.
            names = re.match(r"(-[\w-]+(?:, -[\w-]+)*|[\w-]+(?:\.\.\.)?)(?:\s|$)", tag.group(1))
            if names and (names.group(1).startswith("-") or
                          names.group(1).rstrip(".") in positionals):
                sections[current].update(n.rstrip(".") for n in names.group(1).split(", "))
    return sections


class ManualPageTest(unittest.TestCase):
    def test_the_page_lists_every_option_help_lists(self):
        sections = man_sections(man_text())
        own, commands = help_names([])
        self.assertEqual(sections.get(""), own)
        self.assertTrue(commands)
        # Every command of --help has its section, and none other is there.
        self.assertEqual(set(sections) - {""}, set(commands))
        for command in commands:
            with self.subTest(command=command):
                names, _ = help_names([command])
                # -h/--help, every command's, is listed once with the tool's own.
                self.assertEqual(sections[command] | {"-h", "--help"}, names)

    def test_the_reading_of_the_page_sees_what_is_there(self):
        text = ("NAME\n       tabrix - x\n\nOPTIONS\n       -h, --help\n              help\n"
                "COMMANDS\n   list\n       tabrix list [options] PATH...\n\n"
                "       PATH...\n              paths\n\n       --as dbx|mbx\n              kind\n"
                "   cat\n       tabrix cat [options] image...\n\n       Writes one message; see\n"
                "       INDEX and -x\n\n       Paragraph two\n\n       image...\n"
                "              images\n\n       -o, --output OUTPUT\n              dir\n"
                "EXIT STATUS\n       0      fine\n")
        self.assertEqual(man_sections(text), {"": {"-h", "--help"}, "list": {"PATH", "--as"},
                                              "cat": {"image", "-o", "--output"}})


# --- completions ------------------------------------------------------------------

def strip_terminal(data):
    """Text of what a shell drew: escape sequences and controls dropped."""
    text = data.decode("utf-8", "replace")
    text = re.sub(r"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>]|\x1b\][^\x07]*\x07",
                  "", text)
    return re.sub(r"[\x00-\x08\x0b-\x1f\x7f]", "", text)


def typed_completion(shell, setup, typed):
    """Runs `shell` on a pseudo-terminal, runs `setup`, types `typed` and a
    Tab; gives what the shell drew after the Tab."""
    env = clean_env(TERM="xterm", HOME=tempfile.mkdtemp(prefix="tabrix-shell."), PS1="$ ",
                    PROMPT="$ ", PATH=os.path.join(PREFIX, "bin") + os.pathsep +
                    os.environ.get("PATH", ""))
    pid, master = pty.fork()
    if pid == 0:
        os.execvpe(shell[0], shell, env)
    try:
        def read_for(seconds):
            seen, deadline = b"", time.monotonic() + seconds
            while time.monotonic() < deadline:
                ready, _, _ = select.select([master], [], [], 0.1)
                if ready:
                    try:
                        chunk = os.read(master, 65536)
                    except OSError:
                        break
                    if not chunk:
                        break
                    seen += chunk
            return seen

        def settle():
            """Reads until the shell has been quiet for a moment."""
            seen = b""
            while True:
                chunk = read_for(0.5)
                seen += chunk
                if not chunk:
                    return seen

        os.write(master, setup.encode() + b"\n")
        os.write(master, b"echo READY-FOR-TAB\n")
        seen, deadline = b"", time.monotonic() + TIMEOUT
        while b"READY-FOR-TAB\r\n" not in seen.replace(b"echo READY-FOR-TAB", b""):
            if time.monotonic() > deadline:
                raise AssertionError(f"{shell[0]} did not start:\n{strip_terminal(seen)}")
            seen += read_for(0.2)
        settle()
        os.write(master, typed.encode())
        settle()
        os.write(master, b"\t")
        return strip_terminal(settle())
    finally:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        os.close(master)
        shutil.rmtree(env["HOME"], ignore_errors=True)


def available(shell):
    if shutil.which(shell) is None:
        raise unittest.SkipTest(f"{shell} is not installed (scripts/bootstrap installs it)")


# (what is typed, what the Tab must add): a command, then one of its options.
TYPED = [("tabrix ext", "ract"), ("tabrix extract --mail", "dir")]


class CompletionTest(unittest.TestCase):
    def check(self, shell, setup):
        for typed, added in TYPED:
            with self.subTest(shell=shell[0], typed=typed):
                drawn = typed_completion(shell, setup, typed)
                self.assertTrue(drawn.startswith(added), repr(drawn))

    def test_bash(self):
        available("bash")
        script = os.path.join(PREFIX, "share", "bash-completion", "completions", "tabrix")
        self.check(["bash", "--norc", "--noprofile", "-i"], f"source '{script}'")

    def test_zsh(self):
        available("zsh")
        functions = os.path.dirname(find("_tabrix"))
        self.check(["zsh", "-f", "-i"],
                   f"fpath=('{functions}' $fpath); autoload -U compinit; compinit -u -D")

    def test_fish(self):
        available("fish")
        script = find("tabrix.fish")
        for typed, added in TYPED:
            with self.subTest(typed=typed):
                # fish's own way of asking what it would offer.
                env = clean_env(HOME=tempfile.mkdtemp(prefix="tabrix-shell."),
                                XDG_CONFIG_HOME="/nonexistent", XDG_DATA_HOME="/nonexistent")
                try:
                    result = subprocess.run(
                        ["fish", "--no-config", "-c", f"source '{script}'; complete -C '{typed}'"],
                        capture_output=True, text=True, env=env, timeout=TIMEOUT)
                finally:
                    shutil.rmtree(env["HOME"], ignore_errors=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                offered = [line.split("\t")[0] for line in result.stdout.splitlines()]
                self.assertEqual(offered, [typed.split()[-1] + added], result.stdout)


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
