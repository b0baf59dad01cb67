#!/usr/bin/env python3
"""Recovered folders delivered into a real IMAP server: Dovecot, started by
this module on free ports of 127.0.0.1 with a throwaway configuration and a
certificate authority of its own, reached over imaps. What the server then
holds is read back with Python's imaplib.

Environment: TABRIX_IMAP_DELIVER (the command that delivers: the tool's
`extract`), TABRIX_FORGE, TABRIX_SAMPLES_DIR.
"""
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dovecot_server import DovecotServer, unavailable_reason  # noqa: E402
import imap_checks as ic  # noqa: E402

SERVER = None
WORK = None
USERS = {
    "anna": {"password": "anna-secret"},
    "bert": {"password": "bert-secret"},
    "carl": {"password": "carl-secret", "quota": "40K"},
    "dora": {"password": "dora-secret", "max_mail_size": "3K"},
    "erik": {"password": "erik-secret"},
    "fred": {"password": "fred-secret"},
    "gina": {"password": "gina-secret"},
    "hans": {"password": "hans-secret"},
    "kurt": {"password": "kurt-secret"},
    "lena": {"password": "lena-secret"},
    "mona": {"password": "mona-secret"},
    "nina": {"password": "nina-secret"},
    "olga": {"password": "olga-secret"},
}


def setUpModule():
    global SERVER, WORK
    reason = unavailable_reason()
    if reason or not ic.DELIVER or not ic.FORGE:
        raise unittest.SkipTest(reason or "TABRIX_IMAP_DELIVER and TABRIX_FORGE are not set")
    SERVER = DovecotServer(USERS, oauth=("oauthbearer", "xoauth2")).start()
    WORK = tempfile.mkdtemp(prefix="tabrix-imap-")


def tearDownModule():
    if SERVER:
        SERVER.cleanup()
    if WORK:
        shutil.rmtree(WORK, ignore_errors=True)


def store(name, folders):
    """A store directory of forged folders: {file name: forge args}."""
    directory = os.path.join(WORK, name)
    os.makedirs(directory)
    manifests = {}
    for file_name, args in folders.items():
        _, manifests[file_name] = ic.forge(directory, file_name, *args)
    return directory, manifests


class DeliveryTest(unittest.TestCase):
    def check_folder(self, client, mailbox, folder, manifest, raw=False):
        """Every message the scan finds in `folder` is in `mailbox` once, with
        the bytes `extract` writes of it to a file (a deleted message's
        repaired; with `raw` as recovered), its Date as INTERNALDATE and its
        flags."""
        held = ic.fetch_all(client, mailbox)
        by_sha = {}
        for m in held:
            by_sha.setdefault(ic.sha(m["bytes"]), []).append(m)
        sources = {s["found"]: s for s in manifest["sources"] if s["found"] is not None}
        # The messages that start at a message's own head; fragments (tails
        # whose start is lost) are not delivered.
        expected = [r for r in manifest["messages"] if r["openable"] and r["index"] in sources]
        self.assertEqual(len(held), len(expected), mailbox)
        written = ic.written_by_extract(folder, raw)
        with open(folder, "rb") as f:
            image = f.read()
        for r in expected:
            text = b"".join(image[o:o + n] for o, n in r["segments"])
            self.assertEqual(hashlib.sha256(text).hexdigest(), r["sha256"])
            # What a file gets: the library's bytes, but a deleted message's
            # repaired unless raw.
            self.assertEqual(written[r["index"]] == text, raw or not r["fixed"],
                             f"{mailbox}: message {r['index']}")
            # Stored over BINARY; BODY[] gives a NUL back as 0x80.
            copies = by_sha.get(
                hashlib.sha256(written[r["index"]].replace(b"\0", b"\x80")).hexdigest(), [])
            self.assertEqual(len(copies), 1, f"{mailbox}: message {r['index']}")
            got = copies[0]
            source = sources[r["index"]]
            self.assertEqual(got["flags"], ic.expected_flags(source),
                             f"{mailbox}: message {r['index']}")
            if source["state"] == "live":
                # The instant; Dovecot's Maildir keeps no zone of its own.
                self.assertEqual(got["date"], ic.header_date(got["bytes"]),
                                 f"{mailbox}: message {r['index']}")
                self.assertEqual(int(got["date"].timestamp()), source["date"])
        return held

    def test_every_message_reachable_with_its_date_and_flags(self):
        directory, manifests = store("anna", {
            "Inbox.dbx": ["--seed", "12", "--messages", "25", "--deleted", "3", "--mix", "small"],
            "Entwürfe.dbx": ["--seed", "13", "--messages", "6", "--mix", "small"],
            "Sent Items.dbx": ["--seed", "14", "--messages", "60", "--mix", "small"],
        })
        # Files of a store that hold no mail: its list of folders, a note.
        with open(os.path.join(directory, "Folders.dbx"), "wb") as f:
            f.write(b"\xcf\xad\x12\xfe\xc6" + bytes(9404))
        with open(os.path.join(directory, "notes.txt"), "w") as f:
            f.write("passwords are not here\n")
        r = ic.deliver(SERVER, "anna", [directory])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn(b"certificate checked", r.stderr)
        for name in (b"Folders.dbx", b"notes.txt"):
            self.assertIn(name + b": holds no mail", r.stderr)
        self.assertIn(b"3 folders: ", r.stderr)
        client = SERVER.imap("anna")
        try:
            names = {line.decode().rsplit(' "." ', 1)[1].strip('"') for line in client.list()[1]}
            self.assertEqual(names, {"INBOX", "Entw&APw-rfe", "Sent Items"})
            held = self.check_folder(client, "INBOX", os.path.join(directory, "Inbox.dbx"),
                              manifests["Inbox.dbx"])
            self.check_folder(client, '"Entw&APw-rfe"', os.path.join(directory, "Entwürfe.dbx"),
                              manifests["Entwürfe.dbx"])
            self.check_folder(client, '"Sent Items"', os.path.join(directory, "Sent Items.dbx"),
                              manifests["Sent Items.dbx"])
            # The marks vary, so the check above means something.
            flags = [frozenset(m["flags"]) for m in held]
            self.assertGreater(len(set(flags)), 2, flags)
        finally:
            client.logout()

    def test_deleted_messages_go_as_extract_writes_them_and_raw_as_recovered(self):
        for user, raw in (("lena", False), ("mona", True)):
            with self.subTest(raw=raw):
                directory, manifests = store(user, {
                    "Posteingang.dbx": ["--seed", "81", "--messages", "10", "--deleted", "6",
                                        "--mix", "small"],
                })
                self.assertGreater(sum(m["fixed"] for m in manifests["Posteingang.dbx"]
                                       ["messages"]), 0)
                r = ic.deliver(SERVER, user, [directory], extra=["--raw"] if raw else [])
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                client = SERVER.imap(user)
                try:
                    # A localised Inbox is the account's INBOX.
                    self.check_folder(client, "INBOX", os.path.join(directory, "Posteingang.dbx"),
                                      manifests["Posteingang.dbx"], raw=raw)
                finally:
                    client.logout()

    def test_inbox_found_by_the_name_its_folder_records(self):
        # The Inbox kept under another file name, as a recycle bin saves it.
        directory, manifests = store("nina", {
            "Dc7.dbx": ["--seed", "85", "--messages", "4", "--folder-name", "Inbox"],
            "Sent Items.dbx": ["--seed", "86", "--messages", "2"],
        })
        r = ic.deliver(SERVER, "nina", [directory])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn(b"Dc7 -> INBOX: 4 appended", r.stderr)
        client = SERVER.imap("nina")
        try:
            names = {line.decode().rsplit(' "." ', 1)[1].strip('"') for line in client.list()[1]}
            self.assertEqual(names, {"INBOX", "Sent Items"})
            self.check_folder(client, "INBOX", os.path.join(directory, "Dc7.dbx"),
                              manifests["Dc7.dbx"])
        finally:
            client.logout()

    def test_prefix_puts_everything_under_one_folder(self):
        directory, manifests = store("bert", {
            "Inbox.dbx": ["--seed", "21", "--messages", "4", "--mix", "small"],
            "Entwürfe.dbx": ["--seed", "22", "--messages", "3", "--mix", "small"],
        })
        r = ic.deliver(SERVER, "bert", [directory], prefix="Recovered%202004")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        client = SERVER.imap("bert")
        try:
            names = {line.decode().rsplit(' "." ', 1)[1].strip('"') for line in client.list()[1]}
            self.assertEqual(names, {"INBOX", "Recovered 2004", "Recovered 2004.Inbox",
                                     "Recovered 2004.Entw&APw-rfe"})
            self.check_folder(client, '"Recovered 2004.Inbox"', os.path.join(directory, "Inbox.dbx"),
                              manifests["Inbox.dbx"])
            self.check_folder(client, '"Recovered 2004.Entw&APw-rfe"', os.path.join(directory, "Entwürfe.dbx"),
                              manifests["Entwürfe.dbx"])
            self.assertEqual(ic.count(client, "INBOX"), 0)
        finally:
            client.logout()

    def test_resumed_run_after_an_interrupt_appends_nothing_twice(self):
        directory, manifests = store("erik", {
            "Inbox.dbx": ["--seed", "31", "--messages", "120", "--deleted", "4", "--mix", "small"],
        })
        # Slowed down, so that the interrupt comes while messages are sent.
        proxy = ic.Proxy(SERVER.imaps_port, delay=0.01)
        client = SERVER.imap("erik")
        try:
            p = ic.deliver(SERVER, "erik", [directory], port=proxy.port, background=True)
            deadline = time.monotonic() + 60
            while ic.count(client, "INBOX") < 10 and time.monotonic() < deadline:
                time.sleep(0.02)
            p.send_signal(signal.SIGINT)
            _, err = p.communicate(timeout=60)
            self.assertEqual(p.returncode, -signal.SIGINT, err.decode())
            self.assertIn(b"stopped", err)
            partial = ic.fetch_all(client, "INBOX")
            self.assertGreaterEqual(len(partial), 10)
            self.assertLess(len(partial), 120, "the interrupt came too late to test anything")
            # No half message: each is one of the folder's, whole.
            known = {m["sha256"] for m in manifests["Inbox.dbx"]["messages"] if m["openable"]}
            for m in partial:
                self.assertIn(ic.sha(m["bytes"]), known)

            r = ic.deliver(SERVER, "erik", [directory])
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            # The message in flight at the interrupt may have got in after
            # the look above: at least what was there is found again.
            m = re.search(rb"(\d+) appended, (\d+) already there", r.stderr)
            self.assertTrue(m, r.stderr.decode())
            appended, there = int(m.group(1)), int(m.group(2))
            self.assertGreaterEqual(there, len(partial))
            self.assertEqual(appended + there, 120)
            self.check_folder(client, "INBOX", os.path.join(directory, "Inbox.dbx"),
                              manifests["Inbox.dbx"])
            # And once more: nothing left to do.
            r = ic.deliver(SERVER, "erik", [directory])
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertIn(b": 0 appended,", r.stderr)
            self.check_folder(client, "INBOX", os.path.join(directory, "Inbox.dbx"),
                              manifests["Inbox.dbx"])
        finally:
            client.logout()
            proxy.close()

    def test_dropped_connection_is_made_again(self):
        directory, manifests = store("fred", {
            "Inbox.dbx": ["--seed", "41", "--messages", "40", "--mix", "small"],
        })
        # Cut in the middle of a message, or just after the server got a
        # piece whose reply never comes back.
        for cut, whole_piece in ((20000, False), (45000, False), (30000, True), (60000, True)):
            with self.subTest(cut=cut, whole_piece=whole_piece):
                client = SERVER.imap("fred")
                client.select("INBOX")
                if ic.count(client, "INBOX"):
                    client.store("1:*", "+FLAGS", "\\Deleted")
                    client.expunge()
                proxy = ic.Proxy(SERVER.imaps_port, cut_after=cut, whole_piece=whole_piece)
                try:
                    r = ic.deliver(SERVER, "fred", [directory], port=proxy.port)
                    self.assertEqual(r.returncode, 0, r.stderr.decode())
                    self.assertEqual(proxy.cuts, 1)
                    self.assertIn(b"dropped and was made again 1 time", r.stderr)
                    # Each message once, whether or not it got in before the cut.
                    self.check_folder(client, "INBOX", os.path.join(directory, "Inbox.dbx"),
                                      manifests["Inbox.dbx"])
                    if whole_piece:
                        # The message whose reply was lost is found, not sent again.
                        self.assertIn(b"39 appended, 1 already there", r.stderr)
                finally:
                    client.logout()
                    proxy.close()

    def test_server_refuses_some_messages_and_the_run_goes_on(self):
        cases = [
            # user, what the server says, the message limit
            ("carl", b"Quota exceeded", "quota of 40 KiB"),
            ("dora", b"maximum size", "messages of at most 3 KiB"),
        ]
        for user, words, what in cases:
            with self.subTest(what):
                directory, manifests = store(user, {
                    "Inbox.dbx": ["--seed", "51", "--messages", "50", "--mix", "small"],
                })
                r = ic.deliver(SERVER, user, [directory])
                err = r.stderr.decode()
                self.assertEqual(r.returncode, 1, err)
                refused = [line for line in err.splitlines() if "the server refused it" in line]
                self.assertTrue(refused, err)
                for line in refused:
                    self.assertRegex(line, r"^tabrix: Inbox: message \d+ was not written: \(\d+ bytes\) ")
                    self.assertIn(words.decode().lower(), line.lower())
                client = SERVER.imap(user)
                try:
                    held = ic.fetch_all(client, "INBOX")
                finally:
                    client.logout()
                self.assertEqual(len(held) + len(refused), 50, err)
                self.assertIn(f"{len(held)} appended, {len(refused)} refused", err)
                # The run went on past the first refusal.
                first_refused = int(refused[0].split()[3])
                indexes = {m["sha256"]: m["index"] for m in manifests["Inbox.dbx"]["messages"]}
                self.assertTrue(any(indexes[ic.sha(m["bytes"])] > first_refused for m in held)
                                or user == "carl", err)

    def test_wrong_password(self):
        directory, _ = store("hans", {"Inbox.dbx": ["--seed", "61", "--messages", "2"]})
        r = ic.deliver(SERVER, "hans", [directory], password="not-the-password")
        out = r.stdout + r.stderr
        self.assertEqual(r.returncode, 3, out.decode())
        self.assertIn(b"the server refused the password for hans", r.stderr)
        self.assertNotIn(b"not-the-password", out)
        client = SERVER.imap("hans")
        try:
            self.assertEqual(ic.count(client, "INBOX"), 0)
        finally:
            client.logout()

    def test_oauth2_token(self):
        """A bearer token logs in (OAUTHBEARER, which the server offers beside
        XOAUTH2); one that is expired or not signed by the issuer does not."""
        directory, manifests = store("kurt", {"Inbox.dbx": ["--seed", "91", "--messages", "3"]})
        cases = [
            ("a good token", SERVER.token("kurt"), 0),
            ("an expired token", SERVER.token("kurt", lifetime=-60), 3),
            ("a token signed by someone else", SERVER.token("kurt", key=b"k" * 32), 3),
        ]
        for what, token, code in cases:
            with self.subTest(what):
                r = ic.deliver(SERVER, "kurt", [directory], token=token, password="")
                out = (r.stdout + r.stderr).decode()
                self.assertEqual(r.returncode, code, out)
                self.assertNotIn(token, out)
                if code:
                    self.assertIn("the server refused the OAuth2 token for kurt", out)
        self.assertIn("method=OAUTHBEARER", SERVER.log())
        client = SERVER.imap("kurt")
        try:
            self.check_folder(client, "INBOX", os.path.join(directory, "Inbox.dbx"),
                              manifests["Inbox.dbx"])
        finally:
            client.logout()

    def test_message_with_nul_bytes_and_one_without_message_id(self):
        eml = os.path.join(WORK, "gina-eml")
        os.makedirs(eml)
        texts = {
            "1.eml": (b"From: a@example.org\r\nTo: b@example.org\r\nSubject: zeros\r\n"
                      b"Message-ID: <nul@example.org>\r\nDate: Tue, 2 Mar 2004 10:11:12 +0100\r\n"
                      b"\r\nBefore\x00\x00\x00 and after.\r\n"),
            "2.eml": (b"From: a@example.org\r\nTo: b@example.org\r\nSubject: no id\r\n"
                      b"Date: Wed, 3 Mar 2004 10:11:12 -0500\r\n\r\nNo Message-ID here.\r\n"),
        }
        for name, text in texts.items():
            with open(os.path.join(eml, name), "wb") as f:
                f.write(text)
        directory = os.path.join(WORK, "gina")
        os.makedirs(directory)
        ic.forge(directory, "Inbox.dbx", "--from-eml", eml, "--seed", "71")
        for run in range(2):
            r = ic.deliver(SERVER, "gina", [directory])
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertIn(b"2 appended" if run == 0 else b"0 appended, 2 already there", r.stderr)
        client = SERVER.imap("gina")
        try:
            held = ic.fetch_all(client, "INBOX", binary=True)
        finally:
            client.logout()
        self.assertEqual(len(held), 2)
        by_subject = {b"zeros" if b"Subject: zeros" in m["bytes"] else b"no id": m for m in held}
        # Over BINARY the NUL bytes arrive as they are, and nothing is marked.
        self.assertEqual(by_subject[b"zeros"]["bytes"], texts["1.eml"])
        self.assertNotIn("$Recovered", by_subject[b"zeros"]["flags"])
        # Without a Message-ID the digest field is on top, the rest unchanged.
        self.assertTrue(by_subject[b"no id"]["bytes"].startswith(ic.DIGEST_FIELD))
        self.assertEqual(ic.without_digest(by_subject[b"no id"]["bytes"]), texts["2.eml"])
        self.assertEqual(by_subject[b"no id"]["date"].timestamp(), 1078326672)

    def test_internaldate_is_the_date_the_files_carry(self):
        """INTERNALDATE by the one date rule, as `extract --json` reports it:
        a whole Date; for a deleted copy whose Date lost bytes the first
        Received date; without dates the folder file's time."""
        eml = os.path.join(WORK, "olga-eml")
        os.makedirs(eml)
        def at_512(subject, date, lost):
            """A message whose Date has `lost` at position 512, where a
            freed block loses 4 bytes."""
            head = (b"Received: from relay.example.org by mx.example.net; "
                    b"Tue, 4 Mar 2003 17:40:00 +0100\r\nFrom: a@example.org\r\n"
                    b"Subject: " + subject + b"\r\nMessage-ID: <" + subject + b"@example.org>\r\n")
            pad = 512 - (len(head) + len(b"X-Pad: \r\n") + date.index(lost))
            return head + b"X-Pad: " + b"x" * pad + b"\r\n" + date + b"\r\nBody\r\n"
        date = b"Date: Tue, 4 Mar 2003 12:05:41 -0330\r\n"
        texts = {
            # The deleted copy's zone is lost: its Received date counts.
            "a.eml": at_512(b"zone", date, b" -03"),
            # The deleted copy's field name is lost: the repaired Date counts,
            # not the Received date that the bytes as recovered would give.
            "b.eml": at_512(b"name", date, b"Date"),
            "c.eml": (b"From: a@example.org\r\nSubject: no dates\r\n"
                      b"Message-ID: <n@example.org>\r\n\r\nBody\r\n"),
        }
        for name, text in texts.items():
            with open(os.path.join(eml, name), "wb") as f:
                f.write(text)
        directory = os.path.join(WORK, "olga")
        os.makedirs(directory)
        folder, _ = ic.forge(directory, "Inbox.dbx", "--from-eml", eml, "--copies", "2")
        os.utime(folder, (1100000000, 1100000000))
        r = ic.deliver(SERVER, "olga", [directory])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        report = subprocess.run([*ic.DELIVER, "--json", folder, "-o", os.path.join(WORK, "olga-o")],
                                capture_output=True, timeout=120)
        self.assertEqual(report.returncode, 0, report.stderr.decode())
        messages = json.loads(report.stdout)["messages"]
        self.assertEqual(sorted(m["date_source"] for m in messages),
                         ["date", "date", "date", "folder_time", "received"])
        client = SERVER.imap("olga")
        try:
            held = ic.fetch_all(client, "INBOX")
        finally:
            client.logout()
        self.assertEqual(sorted(int(m["date"].timestamp()) for m in held),
                         sorted(m["date_unix"] for m in messages))


if __name__ == "__main__":
    ic.main()
