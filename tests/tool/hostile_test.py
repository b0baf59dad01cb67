#!/usr/bin/env python3
"""Hostile folders: files forged to hold a record or a block header every few
bytes cost the tool a bounded multiple of their size (2n + 64 MiB for an
.mbx of n bytes, n/4 + 64 MiB for a .dbx), every record still listed; names
that carry terminal controls reach the terminal filtered and the JSON as
they are.

Each input is built by the test, small; the bounds are asserted on the
process's peak resident memory in a plain build (a sanitizer's own memory
is no measure of the tool's), and every run is under a hard timeout and an
address-space limit that only a blow-up would reach.

Run one group: hostile_test.py HostileFoldersTest. Environment: TABRIX_TOOL,
TABRIX_SANITIZE (the build's sanitizers, empty for a plain build).
"""
import json
import os
import re
import resource
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import (TOOL, Workspace, has_control_characters, mbx_image,  # noqa: E402
                       run, run_suites, text_mail)

SANITIZED = bool(os.environ.get("TABRIX_SANITIZE"))
MIB = 1 << 20
# Only a hang would reach these.
TIMEOUT = 600
ADDRESS_SPACE = 4 << 30


def mbx_header():
    header = bytearray(0x54)
    header[0:4] = b"JMF6"
    header[4:8] = bytes([3, 0, 1, 0])
    header[0x14] = 1
    return bytes(header)


# Each builder gives the file's bytes and how many records or chains it holds.

def markers_every_two_bytes(size):
    """00 7F 00 7F repeated: a record marker at every second byte, each
    record of no bytes (the next marker lies inside its header)."""
    return b"\x00\x7f\x00\x7f" * (size // 4), size // 2 - 1


def empty_records(size):
    """An .mbx header, then records of no text, 16 bytes each."""
    record = b"\x00\x7f\x00\x7f" + struct.pack("<III", 1, 16, 0)
    count = (size - 0x54) // len(record)
    return mbx_header() + record * count, count


def tiny_mail_records(size):
    """An .mbx header, then records of a few bytes of mail each."""
    text = b"Subject: hi\r\n\r\nxyzw!"
    record = b"\x00\x7f\x00\x7f" + struct.pack("<III", 1, 16 + len(text), len(text)) + text
    count = (size - 0x54) // len(record)
    return mbx_header() + record * count, count


def markers_in_one_text(size):
    """An .mbx header, one record whose size field claims 2 GiB, then the
    marker at every second byte: each marker lies in the first record's
    text by its size field, and none has a header that fits."""
    text = 0x7FFFFFF0
    record = b"\x00\x7f\x00\x7f" + struct.pack("<III", 1, 16 + text, text) + b"Subject: x\r\n\r\n"
    return mbx_header() + record + b"\x00\x7f\x00\x7f" * ((size - 0x54 - len(record)) // 4), 1


def tiny_chains(size):
    """A .dbx block header every 34 bytes, each a chain of one block that
    starts like mail: more heads than the scan's index keeps (one block per
    64 bytes of file, and 4096 more)."""
    text = b"Subject: hi\r\n\r\nxy"
    block = struct.pack("<IIII", 0, 512, len(text), 0) + text
    data = block * (size // len(block))
    return data, min(len(data) // len(block), len(data) // 64 + 4096)


def peak_run(args, cwd=None):
    """Runs the tool, standard output to nowhere: (exit code, stderr, peak
    resident KiB)."""
    def limited():
        if not SANITIZED:
            resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))

    with tempfile.TemporaryFile() as err:
        process = subprocess.Popen([TOOL, *args], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=err, cwd=cwd,
                                   preexec_fn=limited)
        timer = threading.Timer(TIMEOUT, process.kill)
        timer.start()
        try:
            _, status, usage = os.wait4(process.pid, 0)
        finally:
            timer.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return process.returncode, err.read(), usage.ru_maxrss


class HostileFoldersTest(Workspace):
    """Each row of hostile folders: it ends, every record is there, and the
    peak memory stays within the bound."""

    def assert_within(self, peak_kib, bound_bytes, what):
        if SANITIZED:
            return
        self.assertLessEqual(peak_kib * 1024, bound_bytes,
                             "%s: %.1f MiB at peak, bound %.1f MiB" % (
                                 what, peak_kib / 1024, bound_bytes / MIB))

    def test_a_marker_every_two_bytes_lists_every_record_in_bounded_memory(self):
        size = 4 * MIB
        data, records = markers_every_two_bytes(size)
        folder = self.write("markers.mbx", data)
        code, err, peak = peak_run(["list", folder])
        self.assertEqual(code, 0, err)
        self.assertIn(b"found 0 messages and %d empty records" % records, err)
        self.assert_within(peak, 2 * size + 64 * MIB, "list")

    def test_markers_in_one_records_text_list_as_that_record_in_bounded_memory(self):
        size = 4 * MIB
        data, records = markers_in_one_text(size)
        folder = self.write("in-text.mbx", data)
        code, err, peak = peak_run(["list", folder])
        self.assertEqual(code, 0, err)
        self.assertIn(b"found %d message" % records, err)
        self.assert_within(peak, 2 * size + 64 * MIB, "list")

    def test_empty_records_list_and_extract_in_bounded_memory(self):
        size = 4 * MIB
        data, records = empty_records(size)
        folder = self.write("empty.mbx", data)
        for args in (["list", folder], ["extract", folder, "-o", self.path("out")]):
            code, err, peak = peak_run(args)
            self.assertEqual(code, 0, err)
            self.assertIn(b"found 0 messages and %d empty records" % records, err)
            self.assert_within(peak, 2 * size + 64 * MIB, args[0])

    def test_tiny_mail_records_list_and_extract_in_bounded_memory(self):
        size = 2 * MIB
        data, records = tiny_mail_records(size)
        folder = self.write("tiny.mbx", data)
        out = self.path("out")
        for args in (["list", folder], ["extract", folder, "--mbox", out + ".mbox"],
                     ["extract", folder, "-o", out]):
            code, err, peak = peak_run(args)
            self.assertEqual(code, 0, err)
            self.assertIn(b"found %d messages" % records, err)
            self.assert_within(peak, 2 * size + 64 * MIB, args[-2])
        self.assertEqual(len(os.listdir(out)), records)

    def test_a_dbx_of_tiny_chains_lists_and_extracts_in_bounded_memory(self):
        size = 4 * MIB
        data, chains = tiny_chains(size)
        folder = self.write("tiny.dbx", data)
        for args in (["list", folder], ["extract", folder, "--mbox", self.path("out.mbox")]):
            code, err, peak = peak_run(args)
            self.assertEqual(code, 0, err)
            self.assertIn(b"found %d messages" % chains, err)
            self.assert_within(peak, size // 4 + 64 * MIB, args[0])


class HostileNamesTest(Workspace):
    """A folder's name is outside input: what reaches the terminal is
    filtered by the printable rule, what the JSON says is the name itself."""

    # A bidi override, an escape sequence, a bell and a tag character.
    NAME = "In\u202ebox\x1b[31m\x07\U000e0041"

    def assert_clean(self, text, what):
        self.assertFalse(has_control_characters(text), (what, text))
        for hidden in ("\u202e", "\U000e0041"):
            self.assertNotIn(hidden.encode(), text, what)

    def test_names_reach_the_terminal_filtered_and_the_json_as_they_are(self):
        store = self.path("store")
        os.mkdir(store)
        folder = os.path.join(store, self.NAME + ".mbx")
        with open(folder, "wb") as f:
            f.write(mbx_image([text_mail("Subject %d" % i, b"text\r\n", number=i)
                               for i in range(3)])[0])
        with open(os.path.join(store, self.NAME + ".txt"), "wb") as f:
            f.write(b"no mail")
        runs = [["list", store], ["list", folder], ["show", folder, "0"], ["cat", folder, "9"],
                ["extract", store, "-o", self.path("eml")],
                ["extract", store, "--mbox", self.path("mbox")],
                ["extract", store, "--maildir", self.path("maildir")],
                ["list", os.path.join(store, self.NAME + ".txt")]]
        for args in runs:
            result = run(*args)
            self.assertIn(result.returncode, (0, 1, 2, 3), (args, result.stderr))
            self.assert_clean(result.stderr, args)
            if args[0] != "cat":
                self.assert_clean(result.stdout, args)
        # The name is there, filtered, and not lost.
        listed = run("list", store)
        self.assertIn(b"In?box?[31m??", listed.stderr)
        listed = run("list", "--json", store)
        report = json.loads(listed.stdout)
        self.assertIn("folders", report, listed.stderr)
        self.assertIn(folder, [f["folder"] for f in report["folders"]])
        self.assertIn(os.path.join(store, self.NAME + ".txt"),
                      [o["path"] for o in report["not_folders"]])


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
