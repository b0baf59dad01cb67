#!/usr/bin/env python3
"""The tabrix command in the situations a careful command-line tool must
handle: the wrong file, a full disk, odd files, Ctrl-C, honest summaries,
outputs that are taken, wide text, and re-runs.

Run one group: situations_test.py WrongFileTest. Environment as for
tool_test.py. Exits 77 when every test of the group was skipped.
"""
import email
import email.policy
import hashlib
import json
import mailbox
import os
import select
import signal
import struct
import subprocess
import sys
import time
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import run_suites  # noqa: E402
from tool_test import (FROM_LINES, TOOL, Workspace, attachment_mail, dbx_image,  # noqa: E402
                       found_words, limit_file_size, listing, mbx_image, run, text_mail)

BOUND = 20  # seconds: a run that takes longer hangs


def mails(count, prefix="Message"):
    return [text_mail("%s %d" % (prefix, i), b"text\r\n" * 3, number=i) for i in range(count)]


def errors(result):
    return "\n".join(l for l in result.stderr.decode().splitlines() if l.startswith("tabrix: "))


class WrongFileTest(Workspace):
    """A file that is not what its name says is called what it looks like."""

    def setUp(self):
        super().setUp()
        self.texts = mails(3)
        self.mbx, _ = mbx_image(self.texts)
        self.dbx = dbx_image(self.texts)

    def test_each_file_is_called_what_it_looks_like(self):
        cases = [
            ("random.dbx", os.urandom(70000), "random or unknown data"),
            ("notes.dbx", b"Dear diary,\nnothing happened today.\n" * 20, "a text file"),
            ("one.mbx", FROM_LINES, "a single mail message"),
            ("unix.dbx", b"From a@b Mon Mar  1 00:00:00 2004\n" + FROM_LINES, "a Unix mbox"),
            ("zeros.mbx", bytes(4096), "nothing but zero bytes"),
            ("empty.dbx", b"", "an empty file"),
        ]
        for name, data, words in cases:
            folder = self.write(name, data)
            for args in (["list", folder], ["extract", folder, "-o", self.path(name + ".out")]):
                with self.subTest(file=name, command=args[0]):
                    result = run(*args)
                    self.assertEqual(result.returncode, 3, result.stderr)
                    self.assertIn(words, errors(result))
                    self.assertIn("is no .dbx or .mbx folder", errors(result))
                    self.assertFalse(os.path.exists(self.path(name + ".out")))  # nothing made

    def test_a_folder_is_read_as_what_its_content_shows_whatever_its_name(self):
        cases = [("mbx-named.dbx", self.mbx, "mbx", "record", "though its name ends in .dbx"),
                 ("dbx-named.mbx", self.dbx, "dbx", "blocks", "though its name ends in .mbx"),
                 ("recovered.bin", self.dbx, "dbx", "blocks", None)]
        for name, data, kind, word, note in cases:
            with self.subTest(file=name):
                folder = self.write(name, data)
                result = run("list", "--json", folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                report = json.loads(result.stdout)
                self.assertEqual(report["read_as"], kind)
                self.assertEqual([m["kind"] for m in report["messages"]], [word] * 3)
                if note:
                    self.assertIn("is read as a%s .%s folder" % ("n" if kind == "mbx" else "",
                                                                 kind), errors(result))
                    self.assertIn(note, errors(result))
                else:
                    self.assertEqual(errors(result), "")
                out = self.path(name + ".out")
                self.assertEqual(run("extract", folder, "-o", out).returncode, 0)
                with open(os.path.join(out, "00001.eml"), "rb") as f:
                    self.assertTrue(f.read().startswith(self.texts[1]))

    def test_a_store_reads_each_file_as_what_its_content_shows(self):
        # A headerless (carved) .mbx too: its records alone say what it is.
        carved = self.mbx[0x54:]
        # A message folder's class id (the test image leaves it zero).
        dbx = self.dbx[:4] + b"\xc5" + self.dbx[5:]
        cases = [("mbx-named.dbx", self.mbx, "mbx", "though its name ends in .dbx"),
                 ("carved-mbx.dbx", carved, "mbx", "though its name ends in .dbx"),
                 ("dbx-named.mbx", self.dbx, "dbx", "though its name ends in .mbx"),
                 ("Copy.idx", self.mbx, "mbx", "though its name ends in .idx"),
                 ("Inbox.bak", dbx, "dbx", "though its name ends in .bak"),
                 ("plain.mbx", self.mbx, "mbx", None)]
        store = self.path("Mail")
        os.mkdir(store)
        for name, data, _, _ in cases:
            self.write(os.path.join("Mail", name), data)
        # An .mbx folder's index, and text: no folder content.
        self.write("Mail/plain.idx", b"\x00\x01" * 300)
        self.write("Mail/notes.txt", b"nothing here\n")

        result = run("list", "--json", store)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        folders = {os.path.basename(f["folder"]): f for f in report["folders"]}
        self.assertEqual(sorted(folders), sorted(name for name, _, _, _ in cases))
        for name, _, kind, note in cases:
            with self.subTest(file=name):
                self.assertEqual(folders[name]["read_as"], kind)
                self.assertEqual(len(folders[name]["messages"]), 3)
                if note:
                    self.assertIn("note: %s is read as a%s .%s folder, as its content shows, %s"
                                  % (os.path.join(store, name), "n" if kind == "mbx" else "",
                                     kind, note), errors(result))
                else:
                    self.assertNotIn(name + " is read as", errors(result))
        others = {os.path.basename(o["path"]): o["why"] for o in report["not_folders"]}
        self.assertEqual(sorted(others), ["notes.txt", "plain.idx"])
        self.assertIn("the index of an .mbx folder", others["plain.idx"])

        out = self.path("out")
        result = run("extract", store, "--mbox", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name, _, _, _ in cases:
            with self.subTest(file=name):
                box = mailbox.mbox(os.path.join(out, name.rsplit(".", 1)[0] + ".mbox"),
                                   create=False)
                self.addCleanup(box.close)
                self.assertEqual(len(box), 3)
                self.assertEqual(box.get_bytes(box.keys()[1]).rstrip(b"\0"), self.texts[1])

    def test_as_that_finds_nothing_says_what_the_file_looks_like(self):
        cases = [("mbx-named.dbx", self.mbx, "dbx", "an .mbx folder; --as mbx reads it as one"),
                 ("dbx-named.mbx", self.dbx, "mbx", "a .dbx folder; --as dbx reads it as one")]
        for name, data, kind, words in cases:
            folder = self.write(name, data)
            for args in (["list", folder], ["extract", folder, "-o", self.path(name + ".out")]):
                with self.subTest(file=name, command=args[0]):
                    result = run(*args, "--as", kind)
                    self.assertEqual(result.returncode, 3, result.stderr)
                    self.assertIn("read as a%s .%s folder" % ("n" if kind == "mbx" else "", kind),
                                  errors(result))
                    self.assertIn(words, errors(result))
                    self.assertFalse(os.path.exists(self.path(name + ".out")))

    def test_as_reads_the_file_as_that_kind(self):
        cases = [("mbx-named.dbx", self.mbx, "mbx", "record"),
                 ("dbx-named.mbx", self.dbx, "dbx", "blocks"),
                 ("recovered.bin", self.dbx, "dbx", "blocks")]
        for name, data, kind, word in cases:
            with self.subTest(file=name):
                folder = self.write(name, data)
                result = run("list", "--json", "--as", kind, folder)
                self.assertEqual(result.returncode, 0, result.stderr)
                report = json.loads(result.stdout)
                self.assertEqual(report["read_as"], kind)
                self.assertEqual([m["kind"] for m in report["messages"]], [word] * 3)
                out = self.path(name + ".out")
                result = run("extract", folder, "--as", kind, "-o", out)
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(out, "00001.eml"), "rb") as f:
                    self.assertTrue(f.read().startswith(self.texts[1]))
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith("tabrix-as")], [])

    def test_as_takes_only_the_two_kinds(self):
        result = run("list", "--as", "eml", self.write("a.dbx", self.dbx))
        self.assertEqual(result.returncode, 2)

    def test_genuine_empty_folder_is_no_error(self):
        header = b"\xcf\xad\x12\xfe".ljust(0x2AD4, b"\0")
        result = run("list", self.write("empty.dbx", header))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"found 0 messages\n")


class OddFileTest(Workspace):
    """What is not a regular file or a block device is refused before it is
    opened for reading, in a bounded time."""

    def test_odd_files_are_refused_at_once(self):
        os.mkfifo(self.path("pipe.dbx"))
        os.symlink("/dev/urandom", self.path("random.dbx"))
        os.symlink("/proc/self/status", self.path("status.mbx"))
        os.mkdir(self.path("dir.dbx"))
        cases = [("pipe.dbx", "a FIFO"), ("random.dbx", "a character device"),
                 ("status.mbx", "/proc"), ("dir.dbx", "a directory")]
        for name, words in cases:
            for args in (["list"], ["list", "--json"], ["cat"], ["show"]):
                with self.subTest(file=name, args=args):
                    extra = ["0"] if args[0] in ("cat", "show") else []
                    result = run(*args, self.path(name), *extra, timeout=BOUND)
                    self.assertEqual(result.returncode, 3, result.stderr)
                    self.assertIn(words, errors(result))
                    if "--json" in args:
                        report = json.loads(result.stdout)
                        self.assertEqual(report["error"]["exit_code"], 3)
                        self.assertIn(words, report["error"]["message"])


class JsonOnFailureTest(Workspace):
    def test_a_failed_command_still_prints_one_json_object(self):
        good = self.write("good.dbx", dbx_image(mails(2)))
        os.mkdir(self.path("taken"))
        self.write("taken/00000.eml", b"mine")
        cases = [
            (3, ["list", "--json", self.path("missing.dbx")], "No such file"),
            (3, ["extract", "--json", self.write("t.dbx", b"text\n" * 9), "-o", self.path("o")],
             "a text file"),
            (2, ["extract", "--json", good, "-o", self.path("taken")], "already holds"),
            (2, ["extract", "--json", good], "needs -o DIR"),
            (2, ["list", "--json"], "PATH"),
            (2, ["list", "--json", good, "--bogus"], "unknown option --bogus"),
        ]
        for code, args, words in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, code, result.stderr)
                report = json.loads(result.stdout)
                self.assertEqual(report["error"]["exit_code"], code)
                self.assertIn(words, report["error"]["message"])


class FullDiskTest(Workspace):
    """Writes to a full standard output fail loudly, as coreutils do."""

    def test_every_command_says_standard_output_cannot_be_written(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        # Enough rows and JSON to pass any buffer several times over.
        texts = mails(3000) + [attachment_mail()]
        folder = self.write("f.dbx", dbx_image(texts))
        last = str(len(texts) - 1)
        cases = [
            ["list", folder], ["list", "--json", folder], ["show", folder, last],
            ["cat", folder, last], ["extract", "--json", folder, "-o", self.path("o")],
            ["extract", folder, "--mbox", "-"],
        ]
        for args in cases:
            with self.subTest(args=args[:2]):
                with open("/dev/full", "wb") as full:
                    result = run(*args, stdout=full, stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("cannot write to standard output: No space left on device",
                              errors(result))
        # What save-attachments says goes to stderr, as extract's does: its
        # standard output stays empty.
        with open("/dev/full", "wb") as full:
            result = run("save-attachments", folder, last, "-o", self.path("att"), stdout=full,
                         stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"wrote " + self.path("att").encode() + b"/", result.stderr)


def on_terminal_until(args, marker):
    """Starts the tool with stderr on a pseudo-terminal and returns the
    process once `marker` has appeared there (or it ended)."""
    master, slave = os.openpty()
    process = subprocess.Popen([TOOL, *args], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = b""
    deadline = time.monotonic() + BOUND
    while marker not in seen and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if ready:
            try:
                seen += os.read(master, 65536)
            except OSError:
                break
    return process, master


class InterruptEverywhereTest(Workspace):
    """Ctrl-C stops every command at once, with the shell's status 130 (the
    process ends by SIGINT after its clean-up)."""

    def stop(self, process, *fds):
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=BOUND)
        finally:
            process.kill()
            for fd in fds:
                os.close(fd)
        self.assertEqual(process.returncode, -signal.SIGINT)

    def test_during_the_scan(self):
        # Sparse files big enough that the scan takes a while; an .mbx scan
        # cannot be asked to stop, so the tool must end it itself.
        for name, data in (("big.dbx", dbx_image(mails(2))), ("big.mbx", mbx_image(mails(2))[0])):
            for command in (["list"], ["show", "0"], ["extract", "-o", self.path(name + ".out")]):
                with self.subTest(folder=name, command=command[0]):
                    folder = self.write(name, data)
                    os.truncate(folder, 3 << 30)
                    process, master = on_terminal_until(
                        [command[0], folder, *command[1:]], b"scanning [")
                    self.stop(process, master)
                    self.assertFalse(os.path.exists(self.path(name + ".out")))

    def test_during_the_scan_of_a_stores_folder(self):
        store = self.path("Mail")
        os.mkdir(store)
        image = dbx_image(mails(2))
        image = image[:4] + b"\xc5" + image[5:]  # a message folder's class id
        self.write("Mail/A.dbx", image)
        big = self.write("Mail/B.dbx", image)
        os.truncate(big, 3 << 30)
        self.write("Mail/C.dbx", image)
        process, master = on_terminal_until(["extract", store, "-o", self.path("out")],
                                            b"scanning [")
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=BOUND)
            seen = b""
            while select.select([master], [], [], 1)[0]:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            process.kill()
            os.close(master)
        self.assertEqual(process.returncode, -signal.SIGINT)
        text = seen.decode(errors="replace")
        # The folder whose scan stopped is named, and the summary counts
        # only what was scanned.
        self.assertIn("tabrix: interrupted while scanning %s; nothing of it was written" % big,
                      text)
        self.assertIn("1 folder: found 2 messages, wrote 2; the run stopped before 2 more "
                      "folders", text)
        self.assertEqual(listing(self.path("out")), ["A"])

    def test_while_writing_to_a_reader_that_stopped(self):
        folder = self.write("f.dbx", dbx_image(mails(3000) + [b"Subject: big\r\n\r\n" +
                                                             b"x" * (4 << 20)]))
        for args in (["list", folder], ["list", "--json", folder], ["cat", folder, "3000"],
                     ["extract", folder, "--mbox", "-"]):
            with self.subTest(args=args[:2]):
                process = subprocess.Popen([TOOL, *args], stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                process.stdout.read(1)  # it has begun, and blocks on the full pipe soon
                self.stop(process)
                process.stdout.close()


class SummaryTest(Workspace):
    def test_fragments_are_counted_apart_from_messages(self):
        folder = self.write("f.dbx", dbx_image(mails(4) + [None] * 2))
        cases = [(["list", folder], found_words(4, 2)),
                 (["extract", folder, "-o", self.path("o")], found_words(4, 2) + ", wrote 4")]
        for args, words in cases:
            with self.subTest(command=args[0]):
                result = run(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr.decode().splitlines()[-1], words)

    def test_a_run_that_stops_counts_what_the_scan_found(self):
        # The fragments lie past the point where each run stops: the summary
        # still counts them as the scan found them, as a whole run does.
        texts = mails(3) + [text_mail("Big", b"y\r\n" * 5000, number=9)] + mails(2000) + \
            [None] * 3
        folder = self.write("f.dbx", dbx_image(texts))
        whole = found_words(2004, 3)
        self.assertEqual(run("list", folder).stderr.decode().splitlines()[-1], whole)

        # A full disk: the big message does not fit.
        result = run("extract", folder, "-o", self.path("o"), preexec_fn=limit_file_size(8192))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines()[-1],
                         whole + ", wrote 3, 2001 not written because the run stopped")
        result = run("extract", folder, "-o", self.path("j"), "--json",
                     preexec_fn=limit_file_size(8192))
        report = json.loads(result.stdout)
        self.assertEqual((report["found"], report["fragments"], report["written"]), (2007, 3, 3))
        self.assertIsNotNone(report["stopped"])

        # Ctrl-C while standard output is not read.
        process = subprocess.Popen([TOOL, "extract", folder, "--mbox", "-"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        try:
            process.stdout.read(1)  # it has begun, and blocks on the full pipe soon
            time.sleep(0.5)
            process.send_signal(signal.SIGINT)
            err = process.communicate(timeout=BOUND)[1].decode()
        finally:
            process.kill()
        self.assertEqual(process.returncode, -signal.SIGINT, err)
        self.assertIn("extract stopped: interrupted", err)
        last = err.splitlines()[-1]
        self.assertTrue(last.startswith(whole + ", wrote "), last)
        self.assertTrue(last.endswith(" not written because the run stopped"), last)

    def test_mbox_on_standard_output_says_what_reached_it(self):
        folder = self.write("f.dbx", dbx_image(mails(5)))
        result = run("extract", folder, "--mbox", "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        err = result.stderr.decode()
        self.assertIn("wrote message 0 to standard output (", err)
        self.assertNotIn("kept", err)
        self.assertNotIn("already complete", err)
        self.assertEqual(err.splitlines()[-1], "found 5 messages, wrote 5")
        if not os.path.exists("/dev/full"):
            return
        # Messages the buffer took but the system refused were not written.
        cases = [([], ["tabrix: partial output: none; no complete message reached standard "
                       "output", "found 5 messages, wrote 0, 5 not written because the run "
                       "stopped"]),
                 (["-o", self.path("o")],
                  ["tabrix: partial output: 5 complete messages are left in %s (00000.eml to "
                   "00004.eml); no complete message reached standard output" % self.path("o"),
                   "found 5 messages, wrote 5 (0 of them reached standard output), 0 not "
                   "written because the run stopped"])]
        for extra, lines in cases:
            with self.subTest(extra=extra):
                with open("/dev/full", "wb") as full:
                    result = run("extract", folder, "--mbox", "-", *extra, stdout=full,
                                 stderr=subprocess.PIPE)
                self.assertEqual(result.returncode, 1, result.stderr)
                err = result.stderr.decode()
                self.assertEqual(err.count("cannot write to standard output"), 1, err)
                self.assertEqual(err.splitlines()[-2:], lines)

    def test_messages_lost_after_the_scan_are_named_not_written(self):
        texts = mails(3000)
        image, _ = mbx_image(texts)
        kept = 2000
        cut = 0x54 + sum((16 + len(t) + 3) // 4 * 4 for t in texts[:kept])
        folder = self.write("f.mbx", image)
        out = self.path("out")
        # stderr is not read past its first line until the file is cut: the
        # tool blocks on the full pipe some 1,200 messages in, before the cut.
        process = subprocess.Popen([TOOL, "extract", folder, "-o", out],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            self.assertTrue(process.stderr.readline().startswith(b"scan finished"))
            os.truncate(folder, cut)  # another program cuts the folder
            err = process.communicate(timeout=BOUND)[1]
        finally:
            process.kill()
        self.assertEqual(process.returncode, 1, err)
        # Every message past the cut lies wholly beyond the file's new end.
        lost = [line for line in err.splitlines()
                if b"the folder file is shorter now than when it was scanned" in line]
        self.assertEqual(len(lost), len(texts) - kept)
        self.assertNotIn(b"its bytes are all zeros", err)
        self.assertIn(b"message %d was not written" % kept, lost[0])
        self.assertIn(b"message %d was not written" % (len(texts) - 1), lost[-1])
        self.assertEqual(listing(out), ["%05d.eml" % i for i in range(kept)])
        self.assertIn(b"wrote %d, %d could not be written" % (kept, len(texts) - kept), err)

    def test_folder_larger_than_4_gib_is_scanned_whole(self):
        # Two messages at the start, one past 4 GiB.
        texts = mails(3)
        folder = self.write("big.dbx", dbx_image(texts[:2]))
        # A carved piece of another folder: its blocks name their old places.
        tail = dbx_image(texts[2:])[0x2AD4:]
        at = (4 << 30) + (1 << 20)
        with open(folder, "r+b") as f:
            f.seek(at)
            f.write(tail)
        os.truncate(folder, (4 << 30) + (1 << 29))
        result = run("list", folder, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertNotIn("were scanned", errors(result))
        report = json.loads(run("list", "--json", folder, timeout=120).stdout)
        self.assertEqual((report["file_size"], report["scanned"]),
                         ((4 << 30) + (1 << 29), (4 << 30) + (1 << 29)))
        self.assertEqual([m["subject"] for m in report["messages"]],
                         ["Message %d" % i for i in range(3)])
        self.assertEqual(report["messages"][2]["segments"][0]["offset"], at + 16)


    def test_message_larger_than_the_memory_fails_alone(self):
        # A 2 GiB + 1 MiB record (its next marker lost), the rest of the
        # folder two small messages before it; the tool may use 1.5 GiB.
        image, _ = mbx_image(mails(2))
        folder = self.write("huge.mbx", image + b"\x00\x7f\x00\x7f" + b"\x00" * 12 +
                            b"Subject: huge\r\n\r\nbody\r\n")
        os.truncate(folder, (2 << 30) + (1 << 20))

        def limited():
            import resource
            resource.setrlimit(resource.RLIMIT_AS, (3 << 29, 3 << 29))

        out = self.path("out")
        result = subprocess.run([TOOL, "extract", folder, "-o", out], stdin=subprocess.DEVNULL,
                                capture_output=True, preexec_fn=limited, timeout=BOUND)
        if b"Sanitizer" in result.stderr:
            self.skipTest("a sanitizer build cannot run with its address space bounded")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"message 2 was not written: it cannot be read: there is not enough "
                      b"memory", result.stderr)
        self.assertEqual(listing(out), ["00000.eml", "00001.eml"])


class OutputsFirstTest(Workspace):
    """Outputs are checked before the scan, by one rule for every path."""

    def setUp(self):
        super().setUp()
        self.folder = self.write("f.dbx", dbx_image(mails(3)))

    def test_taken_outputs_are_refused_before_the_folder_is_read(self):
        os.mkdir(self.path("taken"))
        self.write("taken/00042.eml", b"mine")
        self.write("old.mbox", b"From x\n\nold\n")
        missing = self.path("missing.dbx")  # a scan would fail with 3
        cases = [(["-o", self.path("taken")], "already holds numbered .eml files"),
                 (["--mbox", self.path("old.mbox")], "already exists"),
                 (["-o", self.path("a/b/c")], "only the last directory of the path is created"),
                 (["--maildir", self.path("a/b/c")],
                  "cannot create directory %s: %s is not an existing directory (only the last "
                  "directory of the path is created)" % (self.path("a/b/c"), self.path("a/b"))),
                 (["--mbox", self.path("a/b/c.mbox")],
                  "cannot create %s: %s is not an existing directory (the mbox's directory is "
                  "not created)" % (self.path("a/b/c.mbox"), self.path("a/b"))),
                 (["--mbox", self.path("taken")], "%s is a directory; --mbox takes the name of "
                  "a new file" % self.path("taken")),
                 (["--maildir", self.folder], "%s is not a directory" % self.folder)]
        for args, words in cases:
            for folder in (missing, self.folder):
                with self.subTest(args=args, folder=folder):
                    result = run("extract", folder, *args)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(words, errors(result))
                    # Before the scan, and in the same words for every output.
                    self.assertNotIn(b"scan finished", result.stderr)
                    self.assertIn("nothing was written", errors(result))
        self.assertFalse(os.path.exists(self.path("a")))

    def test_only_the_last_name_of_a_path_is_never_followed(self):
        os.mkdir(self.path("real"))
        os.symlink(self.path("real"), self.path("link"))
        cases = [(0, ["-o", self.path("link/sub")]), (0, ["--mbox", self.path("link/x.mbox")]),
                 (2, ["-o", self.path("link")]), (0, ["-o", self.path("new")])]
        for code, args in cases:
            with self.subTest(args=args):
                self.assertEqual(run("extract", self.folder, *args).returncode, code)
        self.assertEqual(listing(self.path("real")), ["sub", "x.mbox"])

    def test_help_states_the_rule(self):
        text = run("extract", "--help").stdout.decode()
        self.assertIn("created if missing, but not its parents", text)
        self.assertIn("never through a symbolic link", text)
        self.assertIn("130 interrupted", text)
        self.assertIn("143 ended by SIGTERM", text)
        # Every command is listed where a newcomer looks first.
        top = run("--help").stdout.decode()
        for command in ("list", "extract", "cat", "show", "save-attachments", "image"):
            self.assertIn("  " + command + " ", top)


class JsonSchemaTest(Workspace):
    def test_list_and_extract_describe_each_message_alike(self):
        texts = mails(3)
        folder = self.write("f.dbx", dbx_image(texts + [texts[1], None]))
        listed = json.loads(run("list", "--json", folder).stdout)
        result = run("extract", "--json", folder, "-o", self.path("o"))
        self.assertEqual(result.returncode, 0, result.stderr)
        extracted = json.loads(result.stdout)
        for report in (listed, extracted):
            self.assertEqual((report["found"], report["opened"], report["fragments"]), (5, 4, 1))
            entries = report["messages"]
            self.assertEqual([e["kind"] for e in entries], ["blocks"] * 4 + ["fragment"])
            self.assertEqual([e["duplicate_of"] for e in entries[:4]], [None, None, None, 1])
            for entry, text in zip(entries, texts + [texts[1]]):
                self.assertEqual(entry["sha256"], hashlib.sha256(text).hexdigest())
                parsed = email.message_from_bytes(text, policy=email.policy.default)
                self.assertEqual(entry["message_id"], parsed["message-id"])
                self.assertEqual(entry["subject"], parsed["subject"])
                self.assertEqual(entry["from"], parsed["from"])
                self.assertEqual(entry["date"], "2004-03-01T12:34:56+01:00")
            self.assertIn("chain", entries[4]["error"])
        self.assertEqual([e["written"] for e in extracted["messages"]], [True] * 4 + [False])

    def test_segments_and_damage_come_from_the_librarys_report(self):
        texts = [text_mail("Message %d" % i, b"a line of text\r\n" * 100, number=i)
                 for i in range(3)]
        freed = bytearray(dbx_image(texts))
        # The second message deleted: its blocks freed, their first 4 bytes
        # the free list's pointer (dbx_image lays the chains out in order).
        blocks = [(len(t) + 511) // 512 for t in texts]
        for k in range(blocks[1]):
            at = 0x2AD4 + (blocks[0] + k) * 528
            freed[at:at + 20] = (struct.pack("<III", at, 508, 528) + freed[at + 12:at + 16] +
                                 struct.pack("<I", 0x11223344))
        folder = self.write("f.dbx", bytes(freed))
        report = json.loads(run("list", "--json", folder).stdout)
        self.assertEqual(report["schema"], 1)
        for entry in report["messages"]:
            data = b"".join(freed[s["offset"]:s["offset"] + s["length"]]
                            for s in entry["segments"])
            self.assertEqual(hashlib.sha256(data).hexdigest(), entry["sha256"])
        deleted = report["messages"][1]
        self.assertEqual(deleted["kind"], "freed blocks")
        causes = {(d["cause"], d["known"]) for d in deleted["damage"]}
        self.assertEqual(causes, {("overwritten", True), ("unknown length", False)})
        self.assertEqual([d["position"] for d in deleted["damage"] if d["cause"] == "overwritten"],
                         list(range(0, deleted["size"], 512)))
        self.assertEqual(report["messages"][0]["damage"], [])
        failed = json.loads(run("list", "--json", self.path("missing.dbx")).stdout)
        self.assertEqual(failed["schema"], 1)

    def test_show_calls_an_mbx_message_a_record(self):
        folder = self.write("f.mbx", mbx_image(mails(2))[0])
        self.assertIn(b"\nkind: record\n", run("show", folder, "1").stdout)


def columns(text):
    return sum(0 if unicodedata.combining(c) else
               2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


class DisplayTest(Workspace):
    def test_columns_are_cut_by_display_width(self):
        texts = [text_mail("x" * 1_000_000, b"a\r\n", number=1),
                 text_mail("会議の議事録と来週の予定について、皆さんのご意見をお聞かせください" * 3,
                           b"b\r\n", sender="山田太郎 <yamada@example.jp>", number=2),
                 text_mail("plain", b"c\r\n", sender="Zoë Ünal <zoe@example.org>", number=3)]
        result = run("list", self.write("f.dbx", dbx_image(texts)))
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = result.stdout.decode().splitlines()
        subject_at = rows[0].index("SUBJECT")
        for row in rows[1:]:
            self.assertLessEqual(columns(row), subject_at + 60, row)
        # Wide and accented names pad FROM to the same column in every row.
        for row, start in zip(rows[1:], ("xxx", "会議", "plain")):
            self.assertEqual(columns(row[:row.index(start)]), subject_at, row)
        self.assertIn("山田太郎 <yamada@example.jp>", rows[2])

    def test_bidi_controls_are_replaced(self):
        subject = "invoice \u202eexe.pdf\u202c \u2066x\u2069 \u200fy"
        result = run("list", self.write("f.dbx", dbx_image([text_mail(subject, b"a\r\n")])))
        shown = result.stdout.decode().splitlines()[1]
        self.assertIn("invoice ?exe.pdf? ?x? ?y", shown)

    def test_index_width_follows_the_count(self):
        texts = mails(100_001)
        texts[7] = attachment_mail()
        folder = self.write("f.mbx", mbx_image(texts)[0])
        result = run("list", folder, timeout=120)
        # Message number 32512 (and 98049) writes a marker that overlaps the
        # next one: a second marker 2 bytes in, whose header does not fit,
        # inside the record by its size field. The record goes on over it.
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines()[-1], "found 100001 messages")
        # Without the rejoin each marker is a record, as the slot interface
        # reads them: an empty one, which is no failure.
        result = run("list", "--no-rejoin", folder, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.decode().splitlines()[-1],
                         "found 100001 messages and 2 empty records (no bytes)")
        rows = result.stdout.decode().splitlines()
        self.assertTrue(rows[1].startswith("     0  "), rows[1])
        self.assertTrue(rows[-1].startswith("100002  "), rows[-1])
        self.assertIn(b"(save-attachments writes 000007-00.bin)", run("show", folder, "7").stdout)
        result = run("save-attachments", folder, "7", "-o", self.path("att"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listing(self.path("att")), ["000007-00.bin", "000007-01.txt",
                                                     "000007-02.pdf"])


class CommandLineTest(Workspace):
    def test_mbox_dash_is_standard_output(self):
        texts = mails(3)
        result = run("extract", self.write("f.dbx", dbx_image(texts)), "--mbox", "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(os.path.exists(self.path("-")))
        box = self.write("out.mbox", result.stdout)
        parsed = mailbox.mbox(box, create=False)
        self.addCleanup(parsed.close)
        self.assertEqual([parsed.get_bytes(k) for k in parsed.keys()], texts)

    def test_version_and_unknown_options(self):
        cases = [(0, ["--version"], "stdout", "tabrix 0."),
                 (2, ["--bogus"], "stderr", "tabrix: unknown option --bogus"),
                 (2, ["list", "x.dbx", "--bogus"], "stderr", "unknown option --bogus"),
                 (2, ["frobnicate"], "stderr", "unknown command \"frobnicate\""),
                 (2, [], "stderr", "tabrix: a command is required"),
                 (2, ["list"], "stderr", "tabrix: PATH is required"),
                 (2, ["extract", "x.dbx", "-o", "o", "-j", "0"], "stderr",
                  "tabrix: --jobs: Value 0 not in range"),
                 (2, ["show", "x.dbx", "0", "--as", "eml"], "stderr", "tabrix: --as: eml not in"),
                 (2, ["cat", "x.dbx", "0", "extra"], "stderr", "tabrix: "),
                 (2, ["image"], "stderr", "tabrix: image is required (see tabrix image --help)")]
        for code, args, stream, words in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, code)
                self.assertIn(words, getattr(result, stream).decode())
                if code != 0:
                    # One voice: every line the tool says is its own.
                    for line in result.stderr.decode().splitlines():
                        self.assertTrue(line.startswith("tabrix"), line)


class MboxDateTest(Workspace):
    def test_from_line_date_falls_back_to_received_then_the_file_time(self):
        received = (b"Received: from relay (relay [10.0.0.1])\r\n by mx; Tue, 2 Mar 2004 "
                    b"09:08:07 +0200 (EET)\r\nReceived: from a by b; Mon, 1 Mar 2004 00:00:00 "
                    b"+0000\r\n")
        texts = [text_mail("dated", b"a\r\n", number=1),
                 received + b"Subject: no date\r\n\r\nb\r\n",
                 b"Subject: nothing\r\nDate: not a date\r\n\r\nc\r\n"]
        folder = self.write("f.dbx", dbx_image(texts))
        os.utime(folder, (1100000000, 1100000000))  # Tue Nov  9 11:33:20 2004 UTC
        result = run("extract", folder, "--mbox", self.path("o.mbox"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("o.mbox"), "rb") as f:
            lines = [l for l in f.read().split(b"\n") if l.startswith(b"From ")]
        self.assertEqual([l.split(b" ", 2)[2] for l in lines],
                         [b"Mon Mar  1 11:34:56 2004", b"Tue Mar  2 07:08:07 2004",
                          b"Tue Nov  9 11:33:20 2004"])


class ResumeTest(Workspace):
    def setUp(self):
        super().setUp()
        self.texts = mails(6)
        self.folder = self.write("f.dbx", dbx_image(self.texts))
        self.out = self.path("o")
        self.assertEqual(run("extract", self.folder, "-o", self.out).returncode, 0)

    def test_resume_writes_only_what_is_missing(self):
        for name in ("00002.eml", "00005.eml"):
            os.unlink(os.path.join(self.out, name))
        kept = os.stat(os.path.join(self.out, "00000.eml"))
        result = run("extract", self.folder, "-o", self.out, "--resume")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"wrote 6 (4 already complete, kept)", result.stderr)
        for i, text in enumerate(self.texts):
            with open(os.path.join(self.out, "%05d.eml" % i), "rb") as f:
                self.assertEqual(f.read(), text)
        self.assertEqual(os.stat(os.path.join(self.out, "00000.eml")).st_mtime_ns,
                         kept.st_mtime_ns)

    def test_a_file_with_other_bytes_is_named_and_never_touched(self):
        for name, data in (("00001.eml", b"mine"), ("00003.eml", self.texts[3] + b"more")):
            self.write("o/" + name, data)
        result = run("extract", self.folder, "-o", self.out, "--resume")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("00001.eml exists with other bytes", errors(result))
        self.assertIn("00003.eml exists with other bytes", errors(result))
        with open(os.path.join(self.out, "00001.eml"), "rb") as f:
            self.assertEqual(f.read(), b"mine")


class ResumeMboxTest(Workspace):
    def setUp(self):
        super().setUp()
        self.folder = self.write("f.dbx", dbx_image(mails(6)))
        self.assertEqual(run("extract", self.folder, "--mbox", self.path("whole.mbox")).returncode,
                         0)
        with open(self.path("whole.mbox"), "rb") as f:
            self.whole = f.read()
        self.starts = [i for i in range(len(self.whole))
                       if self.whole.startswith(b"From ", i) and (i == 0 or
                                                                  self.whole[i - 1:i] == b"\n")]

    def test_resume_appends_what_a_cut_mbox_lacks(self):
        # Cut at a message boundary (as extract leaves it) and inside one.
        for cut in (self.starts[3], self.starts[4] + 7):
            with self.subTest(cut=cut):
                box = self.write("cut.mbox", self.whole[:cut])
                result = run("extract", self.folder, "--mbox", box, "--resume")
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(box, "rb") as f:
                    self.assertEqual(f.read(), self.whole)
        self.assertIn(b"wrote 6 (4 already complete, kept)", result.stderr)

    def test_an_mbox_that_is_not_this_runs_is_left_as_it_is(self):
        cases = [(self.whole[:self.starts[2]] + b"From x\n\nother\n", "holds other bytes"),
                 (self.whole + b"From x\n\nmore\n", "holds more than this run writes")]
        for data, words in cases:
            with self.subTest(words=words):
                box = self.write("other.mbox", data)
                result = run("extract", self.folder, "--mbox", box, "--resume")
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(words, errors(result))
                with open(box, "rb") as f:
                    self.assertEqual(f.read(), data)


class ResumeBothTest(Workspace):
    def test_a_changed_eml_fails_alone_and_the_mbox_goes_on(self):
        texts = mails(6)
        folder = self.write("f.dbx", dbx_image(texts))
        out, box = self.path("o"), self.path("all.mbox")
        self.assertEqual(run("extract", folder, "-o", out, "--mbox", box).returncode, 0)
        with open(box, "rb") as f:
            whole = f.read()
        # As an interrupted run leaves them: the mbox cut inside message 3,
        # 00004.eml and 00005.eml not written; then someone edits 00002.eml.
        starts = [i for i in range(len(whole)) if whole.startswith(b"From ", i) and
                  (i == 0 or whole[i - 1:i] == b"\n")]
        self.write("all.mbox", whole[:starts[3] + 20])
        for name in ("00004.eml", "00005.eml"):
            os.unlink(os.path.join(out, name))
        self.write("o/00002.eml", texts[2] + b"my note\r\n")

        result = run("extract", folder, "-o", out, "--mbox", box, "--resume")
        self.assertEqual(result.returncode, 1, result.stderr)
        err = result.stderr.decode()
        self.assertIn("message 2 was not written: %s/00002.eml exists with other bytes" % out,
                      errors(result))
        self.assertNotIn("cannot resume", err)
        self.assertEqual(err.splitlines()[-1], "found 6 messages, wrote 5 (2 already complete, "
                         "kept), 1 could not be written")
        self.assertIn("wrote message 3 to %s (" % box, err)
        self.assertIn("; kept %s/00003.eml (already complete)" % out, err)
        with open(box, "rb") as f:
            self.assertEqual(f.read(), whole)  # continued from its last complete message
        with open(os.path.join(out, "00002.eml"), "rb") as f:
            self.assertEqual(f.read(), texts[2] + b"my note\r\n")  # left as it is
        for i in (0, 1, 3, 4, 5):
            with open(os.path.join(out, "%05d.eml" % i), "rb") as f:
                self.assertEqual(f.read(), texts[i])
        parsed = mailbox.mbox(box, create=False)
        self.addCleanup(parsed.close)
        self.assertEqual([parsed.get_bytes(k) for k in parsed.keys()], texts)


def nested_mail(depth, shallow_leaf=False):
    """A message whose PDF attachment lies `depth` multiparts deep, with a
    text leaf beside the outermost level when `shallow_leaf`."""
    text = b"From: a@example.org\r\nSubject: deep\r\nMIME-Version: 1.0\r\n"
    text += b'Content-Type: multipart/mixed; boundary="top"\r\n\r\n--top\r\n'
    if shallow_leaf:
        text += b"Content-Type: text/plain\r\n\r\nnear the top\r\n--top\r\n"
    for i in range(depth - 1):
        text += b'Content-Type: multipart/mixed; boundary="b%d"\r\n\r\n--b%d\r\n' % (i, i)
    text += (b'Content-Type: application/pdf\r\nContent-Disposition: attachment; '
             b'filename="x.pdf"\r\n\r\n%PDF-1.4\r\n')
    for i in reversed(range(depth - 1)):
        text += b"\r\n--b%d--\r\n" % i
    return text + b"\r\n--top--\r\n"


class DeepMimeTest(Workspace):
    def test_parts_below_the_depth_the_mime_library_follows_are_named(self):
        folder = self.write("f.dbx", dbx_image([nested_mail(1500), nested_mail(1500, True),
                                                nested_mail(1000)]))
        cases = [("0", 1, "1500 multipart headers, more than the 1024 levels the MIME library "
                          "follows: none of its parts was reached"),
                 ("1", 1, "parts nested deeper than that were not reached"),
                 ("2", 0, None)]
        for index, code, words in cases:
            for args in (["show", folder, index],
                         ["save-attachments", folder, index, "-o", self.path("a" + index)]):
                with self.subTest(command=args[0], message=index):
                    result = run(*args)
                    self.assertEqual(result.returncode, code, result.stderr)
                    if words:
                        self.assertIn(words, errors(result))
        self.assertEqual(listing(self.path("a2")), ["00002-00.pdf"])  # 1000 deep: reached


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
