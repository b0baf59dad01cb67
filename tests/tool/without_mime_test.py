#!/usr/bin/env python3
"""The tool built without the MIME library (-DTABRIX_BUILD_QUORVIN=OFF): it
says so in --help, has no save-attachments and no show --text, and reads
the header fields list and show give by itself.

Run: without_mime_test.py WithoutMimeTest. Environment: TABRIX_TOOL.
"""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import Workspace, dbx_image, run, run_suites, text_mail  # noqa: E402

SUBJECT = "=?utf-8?B?R3LDvMOfZSBhdXMgTcO8bmNoZW4=?="  # "Grüße aus München"


class WithoutMimeTest(Workspace):
    def setUp(self):
        super().setUp()
        self.folder = self.write("f.dbx", dbx_image([
            text_mail(SUBJECT, b"hello\r\n", sender="Jonas <jonas@example.org>", number=1),
            text_mail("Plain", b"there\r\n", number=2)]))

    def test_help_says_what_this_build_leaves_out(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"This build has no MIME library: there is no save-attachments and no "
                      b"show --text", result.stdout)
        self.assertNotIn(b"  save-attachments ", result.stdout)
        self.assertNotIn(b"--text", run("show", "--help").stdout)

    def test_what_needs_the_mime_library_is_refused_as_unknown(self):
        for args, words in ((["save-attachments", self.folder, "0", "-o", self.path("a")],
                             b'unknown command "save-attachments"'),
                            (["show", self.folder, "0", "--text"], b"unknown option --text")):
            with self.subTest(args=args[0]):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(words, result.stderr)
        self.assertFalse(os.path.exists(self.path("a")))

    def test_list_and_show_read_the_header_themselves(self):
        result = run("list", "--json", self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        first = json.loads(result.stdout)["messages"][0]
        self.assertEqual(first["subject"], "Grüße aus München")
        self.assertEqual(first["from_address"], "jonas@example.org")
        self.assertEqual(first["from_name"], "Jonas")
        result = run("show", self.folder, "0")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertIn("  Subject: Grüße aus München", lines)
        self.assertIn("  From: Jonas <jonas@example.org>", lines)
        self.assertTrue(lines[-1].startswith("parts: not listed (this build of tabrix has no "
                                             "MIME library"), lines)

    def test_extract_writes_every_message_as_it_is(self):
        result = run("extract", self.folder, "-o", self.path("out"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("out", "00001.eml"), "rb") as f:
            self.assertEqual(f.read(), text_mail("Plain", b"there\r\n", number=2))


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
