#!/usr/bin/env python3
"""The account's side of delivery against a Dovecot server of its own (one
that does not offer BINARY, and takes OAuth2 tokens over XOAUTH2 only): which
certificates are trusted, what imap:// is allowed, what a NUL byte becomes
without BINARY, XOAUTH2. Environment as for dovecot_test.py."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dovecot_server import DovecotServer, free_ports, make_authority, unavailable_reason  # noqa: E402,E501
import imap_checks as ic  # noqa: E402

SERVER = None
WORK = None
USERS = {"ines": {"password": "ines-secret"}, "jan": {"password": "jan-secret"}}


def setUpModule():
    global SERVER, WORK
    reason = unavailable_reason()
    if reason or not ic.DELIVER or not ic.FORGE:
        raise unittest.SkipTest(reason or "TABRIX_IMAP_DELIVER and TABRIX_FORGE are not set")
    SERVER = DovecotServer(USERS, binary=False, oauth=("xoauth2",)).start()
    WORK = tempfile.mkdtemp(prefix="tabrix-imap-")


def tearDownModule():
    if SERVER:
        SERVER.cleanup()
    if WORK:
        shutil.rmtree(WORK, ignore_errors=True)


class AccountTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.store = os.path.join(WORK, "store")
        os.makedirs(cls.store)
        ic.forge(cls.store, "Inbox.dbx", "--seed", "81", "--messages", "3", "--mix", "small")
        other = os.path.join(WORK, "other-authority")
        os.makedirs(other)
        cls.other_ca = make_authority(other)[0]

    def test_which_connections_are_made(self):
        plain = f"imap://jan@localhost:{SERVER.imap_port}/"
        cases = [
            # what, arguments to deliver, exit code, words that must appear
            ("the system's authorities do not know the test's",
             dict(ca_file=None), 3, "certificate is not trusted"),
            ("another authority", dict(ca_file=self.other_ca), 3, "certificate is not trusted"),
            ("--insecure, loudly", dict(ca_file=None, extra=["--insecure"]), 0,
             "WARNING: --insecure"),
            ("imaps:// to the plain port", dict(url=plain.replace("imap:", "imaps:")), 3,
             "TLS handshake"),
            ("imap:// to this machine", dict(url=plain), 0, "unencrypted (this machine only)"),
            ("imap:// elsewhere, refused before connecting",
             dict(url="imap://jan@192.0.2.1/"), 2, "only to this machine"),
            ("nothing listening", dict(url=f"imaps://jan@localhost:{free_ports(1)[0]}/"), 3,
             "cannot connect"),
            ("an OAuth2 token over XOAUTH2", dict(token=SERVER.token("jan")), 0,
             "certificate checked"),
            ("a token for someone else", dict(token=SERVER.token("ines")), 3,
             "refused the OAuth2 token for jan"),
        ]
        for what, kwargs, code, words in cases:
            with self.subTest(what):
                r = ic.deliver(SERVER, "jan", [self.store], **kwargs)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, code, err)
                self.assertIn(words, err)
                self.assertNotIn("jan-secret", err + r.stdout.decode())
                if "token" in kwargs:
                    self.assertNotIn(kwargs["token"], err + r.stdout.decode())

    def test_nul_bytes_without_binary(self):
        eml = os.path.join(WORK, "nul-eml")
        os.makedirs(eml)
        text = (b"From: a@example.org\r\nSubject: zeros\r\nMessage-ID: <nul@example.org>\r\n"
                b"Date: Tue, 2 Mar 2004 10:11:12 +0100\r\n\r\nBefore\x00\x00\x00 and after.\r\n")
        with open(os.path.join(eml, "1.eml"), "wb") as f:
            f.write(text)
        directory = os.path.join(WORK, "nul")
        os.makedirs(directory)
        ic.forge(directory, "Inbox.dbx", "--from-eml", eml, "--seed", "82")
        r = ic.deliver(SERVER, "ines", [directory])
        err = r.stderr.decode()
        self.assertEqual(r.returncode, 0, err)
        self.assertIn("the server has no BINARY: a NUL byte is sent as a space", err)
        self.assertIn("Inbox message 0: 3 NUL bytes sent as spaces", err)
        client = SERVER.imap("ines")
        try:
            held = ic.fetch_all(client, "INBOX")
        finally:
            client.logout()
        self.assertEqual(len(held), 1)
        self.assertEqual(held[0]["bytes"], text.replace(b"\0", b" "))
        self.assertIn("$Recovered", held[0]["flags"])
        # Run again: the changed copy is recognised.
        r = ic.deliver(SERVER, "ines", [directory])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn(b"0 appended, 1 already there", r.stderr)


if __name__ == "__main__":
    ic.main()
