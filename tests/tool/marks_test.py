#!/usr/bin/env python3
"""Honest marks in the mail itself: the recovery field on top of each message
the tool changed or found damaged (and none on sound mail), the $Recovered
keyword on such Maildir files as a real IMAP server shows it, an .mbx
record's padding left out of what is written, and a chain cut at a lost block
called cut. Each checked against the folder writer's manifest and read back
with Python's email and mailbox, and with Dovecot."""
import email
import email.policy
import hashlib
import json
import mailbox
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from store_test import cut_short, forge, read  # noqa: E402
from tool_test import (Workspace, dbx_image, listing, mboxrd_unquote, run,  # noqa: E402
                       run_suites, sha256, text_mail)

SOURCE_DIR = os.environ.get("TABRIX_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "imap"))
import dovecot_server  # noqa: E402

FIELD = b"X-Tabrix-Recovered"


def parse(data):
    return email.message_from_bytes(data, policy=email.policy.default)


def manifest_bytes(folder, m):
    """A recovered message's bytes as the manifest gives them: its segments
    of the folder file, zeros where it says they are lost."""
    image = read(folder)
    data = bytearray(b"".join(image[at:at + n] for at, n in m["segments"]))
    for z in m["zeros"]:
        data[z["offset"]:z["offset"] + z["length"]] = bytes(z["length"])
    assert sha256(bytes(data)) == m["sha256"], m["index"]
    return bytes(data)


def sound(manifest, m):
    """Whether the manifest's message is a written one, whole, unchanged."""
    origin = m.get("origin")
    if not origin or origin["part"] != 0 or m["fixed"] or m["zeros"]:
        return False
    source = next(s for s in manifest["sources"] if s["id"] == origin["message"])
    return source["intact"] and source["found"] == m["index"]


def apply_changes(data, changes):
    out, at = b"", 0
    for c in changes:
        out += data[at:c["position"]] + c["text"].encode("utf-8")
        at = c["position"] + c["length"]
    return out + data[at:]


def strip_status(message):
    """A message of an mbox less the Status lines the tool put on top."""
    while message.startswith((b"Status: ", b"X-Status: ")):
        message = message.split(b"\n", 1)[1]
    return message


def mbox_flags(imap_flags):
    """The mbox flags (Status and X-Status letters) of a message's IMAP flags."""
    letters = {"\\Seen": "RO", "\\Answered": "A", "\\Flagged": "F"}
    return "".join(sorted("".join(letters.get(f, "") for f in imap_flags)))


class MarkedMailTest(Workspace):
    """Every output of one run: .eml files, an mbox, a Maildir, the report."""
    FOLDERS = [
        ("d.dbx", ["--seed", "61", "--messages", "40", "--deleted", "8", "--zero-sectors", "8",
                   "--garbage-sectors", "5"]),
        ("m.mbx", ["--seed", "62", "--messages", "40", "--zero-sectors", "10"]),
    ]

    def test_changed_and_damaged_mail_says_so_on_top_and_sound_mail_does_not(self):
        seen = {"marked": 0, "sound": 0}
        for name, args in self.FOLDERS:
            with self.subTest(folder=name):
                folder = self.path(name)
                manifest = forge(folder, *args)
                out, box, md = self.path(name + ".eml"), self.path(name + ".mbox"), \
                    self.path(name + ".maildir")
                # Entry by entry beside the manifest, which lists every
                # chain on its own.
                result = run("extract", folder, "-o", out, "--mbox", box, "--maildir", md,
                             "--json", "--no-rejoin")
                self.assertEqual(result.returncode, 0, result.stderr)
                report = json.loads(result.stdout)
                self.assertIs(report["positions_in_recovered_bytes"], True)
                entries = {e["index"]: e for e in report["messages"]}
                mbox = self.mbox_messages(box)
                mbox_bytes = [mboxrd_unquote(strip_status(b)) for b, _ in mbox]
                maildir_files = self.maildir_files(md)
                written = 0
                for m in manifest["messages"]:
                    if not m["openable"]:
                        continue
                    entry = entries[m["index"]]
                    data = read(entry["file"])
                    recovered = manifest_bytes(folder, m)
                    field = (entry["recovery_field"] or "").encode()
                    # The report's positions and hash are the library's bytes.
                    self.assertEqual(entry["sha256"], m["sha256"])
                    body = apply_changes(recovered, entry["changes"])
                    self.assertEqual(data, field + body[:len(body) - entry["padding"]])
                    self.assertEqual(entry["written_sha256"], sha256(data))
                    for z in m["zeros"]:
                        if z["length"] >= 64:
                            self.assertTrue(any(
                                d["position"] <= z["offset"] and
                                z["offset"] + z["length"] <= d["position"] + d["length"]
                                for d in entry["damage"]), (m["index"], z))
                    damaged = m["fixed"] or m["zeros"] or cut_short(manifest, m)
                    if damaged:
                        self.assertTrue(field, m["index"])
                        seen["marked"] += 1
                    if sound(manifest, m):
                        self.assertFalse(field, m["index"])
                        seen["sound"] += 1
                    parsed = parse(data)
                    if field:
                        # The first field, as mail readers see it.
                        self.assertTrue(data.startswith(FIELD + b": "))
                        note = str(parsed[FIELD.decode()])
                        self.assertEqual(note, " ".join(field.decode().split(" ", 1)[1].split()))
                        if m["fixed"]:
                            # The bytes its repair put in for lost ones.
                            replaced = sum(c["length"] for c in entry["changes"] if c["text"])
                            self.assertTrue(note.startswith(
                                "deleted message, %d bytes replaced" % replaced), note)
                        self.assertIn("$Recovered", maildir_files[data])
                    else:
                        self.assertIsNone(parsed[FIELD.decode()])
                        self.assertEqual(maildir_files[data], set())
                    # The mbox holds the same bytes (a final line feed added).
                    want = data if data.endswith(b"\n") else data + b"\n"
                    self.assertEqual(mbox_bytes[written], want, m["index"])
                    # The folder's marks, as mbox readers take them.
                    self.assertEqual(mbox[written][1], mbox_flags(entry["flags"]), m["index"])
                    written += 1
                self.assertEqual(written, len(mbox_bytes))
                self.assertEqual(written, len(maildir_files))
        print("\nrecovery field: on %d damaged or changed messages, on none of %d sound ones"
              % (seen["marked"], seen["sound"]), file=sys.stderr)
        self.assertGreater(seen["marked"], 10)
        self.assertGreater(seen["sound"], 30)

    def test_raw_writes_neither_field_nor_keyword(self):
        name, args = self.FOLDERS[0]
        folder = self.path(name)
        manifest = forge(folder, *args)
        out, md = self.path("raw"), self.path("raw.maildir")
        report = json.loads(run("extract", folder, "-o", out, "--maildir", md, "--raw", "--no-rejoin",
                                "--json").stdout)
        by_index = {m["index"]: m for m in manifest["messages"]}
        for entry in report["messages"]:
            if not entry["written"]:
                continue
            data = read(entry["file"])
            self.assertEqual(sha256(data), by_index[entry["index"]]["sha256"])
            self.assertEqual(entry["written_sha256"], entry["sha256"])
            self.assertIsNone(entry["recovery_field"])
            self.assertNotIn(FIELD, data)
        self.assertTrue(all(not flags for flags in self.maildir_files(md).values()))
        self.assertFalse(os.path.exists(os.path.join(md, "dovecot-keywords")))

    @staticmethod
    def mbox_messages(path):
        box = mailbox.mbox(path, create=False)
        try:
            return [(box.get_bytes(key), "".join(sorted(box[key].get_flags())))
                    for key in box.keys()]
        finally:
            box.close()

    @staticmethod
    def maildir_files(path):
        """{bytes: keywords} of a Maildir's messages, read with Python's
        mailbox and the Maildir's own dovecot-keywords."""
        names = {}
        keywords = os.path.join(path, "dovecot-keywords")
        if os.path.exists(keywords):
            for line in read(keywords).decode().splitlines():
                number, word = line.split(" ", 1)
                names[chr(ord("a") + int(number))] = word
        box = mailbox.Maildir(path, factory=None, create=False)
        out = {}
        for key in box.keys():
            message = box.get_message(key)
            flags = {names[f] for f in message.get_flags() if f.islower()}
            out[box.get_bytes(key)] = flags
        return out


class RecordPaddingTest(Workspace):
    def test_written_records_leave_their_padding_out_and_the_hashes_say_so(self):
        folder = self.path("p.mbx")
        manifest = forge(folder, "--seed", "63", "--messages", "30")
        out, box = self.path("out"), self.path("p.mbox")
        report = json.loads(run("extract", folder, "-o", out, "--mbox", box, "--json").stdout)
        raw = json.loads(run("extract", folder, "-o", self.path("raw"), "--raw",
                             "--json").stdout)
        entries = {e["index"]: e for e in report["messages"]}
        raw_entries = {e["index"]: e for e in raw["messages"]}
        padded = 0
        texts = []
        for m in manifest["messages"]:
            entry = entries[m["index"]]
            recovered = manifest_bytes(folder, m)
            padding = entry["padding"]
            self.assertIn(padding, (0, 1, 2, 3))
            self.assertEqual(recovered[len(recovered) - padding:], bytes(padding))
            padded += padding > 0
            data = read(entry["file"])
            self.assertEqual(data, recovered[:len(recovered) - padding])
            self.assertFalse(data.endswith(b"\0"))
            self.assertEqual(entry["sha256"], m["sha256"])
            self.assertEqual(entry["written_sha256"], sha256(data))
            self.assertEqual(entry["written_sha256"] == entry["sha256"], padding == 0)
            # --raw keeps the record's bytes, padding and all.
            self.assertEqual(read(raw_entries[m["index"]]["file"]), recovered)
            self.assertEqual(raw_entries[m["index"]]["written_sha256"], m["sha256"])
            self.assertIsNotNone(parse(data)["From"])
            texts.append(data)
        self.assertGreater(padded, 10)
        mb = mailbox.mbox(box, create=False)
        self.addCleanup(mb.close)
        got = [mboxrd_unquote(mb.get_bytes(k)) for k in mb.keys()]
        self.assertEqual(got, [t if t.endswith(b"\n") else t + b"\n" for t in texts])
        self.assertFalse(any(b"\0" in g[-8:] for g in got))


class CutChainsTest(Workspace):
    FOLDERS = [
        ["--seed", "71", "--messages", "50", "--garbage-sectors", "8"],
        ["--seed", "72", "--messages", "50", "--zero-sectors", "8", "--mix", "large"],
        ["--seed", "73", "--messages", "50", "--garbage-sectors", "5", "--zero-sectors", "5",
         "--deleted", "10"],
    ]

    def test_a_chain_that_ends_at_a_lost_block_is_marked_cut(self):
        cut = cut_marked = whole = whole_cut = 0
        for n, args in enumerate(self.FOLDERS):
            folder = self.path("c%d.dbx" % n)
            manifest = forge(folder, *args)
            # Entry by entry beside the manifest, which lists every chain
            # on its own.
            report = json.loads(run("list", "--json", "--no-rejoin", folder).stdout)
            rows = run("list", "--no-rejoin", folder).stdout.decode().splitlines()[1:]
            for entry, m, row in zip(report["messages"], manifest["messages"], rows):
                if not m["openable"]:
                    continue
                marked = "cut" in entry["damage_text"].split(", ")
                self.assertEqual(marked, any(d["cause"] == "cut" for d in entry["damage"]))
                self.assertEqual(marked, " cut" in row or ", cut" in row, row)
                if cut_short(manifest, m):
                    cut += 1
                    cut_marked += marked
                    self.assertNotEqual(entry["damage_text"], "whole")
                elif sound(manifest, m):
                    whole += 1
                    whole_cut += marked
                    self.assertEqual(entry["damage_text"], "whole")
        print("\ncut marks: %d of %d cut messages marked cut, %d of %d whole ones"
              % (cut_marked, cut, whole_cut, whole), file=sys.stderr)
        self.assertGreater(cut, 5)
        self.assertEqual(cut_marked, cut)
        self.assertEqual(whole_cut, 0)

    def test_a_missing_closing_boundary_counts_only_with_a_cut(self):
        head = (b"From: a@example.org\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
                b"Content-Type: multipart/mixed; boundary=\"=b\"\r\n\r\n"
                b"--=b\r\nContent-Type: text/plain\r\n\r\n")
        unclosed = head + b"x" * 1200 + b"\r\n"
        closed = unclosed + b"--=b--\r\n"
        image = bytearray(dbx_image([unclosed, closed, closed]))
        # The third message's second block lost: its header zeroed, as an
        # unreadable sector leaves it.
        second = 0x2AD4 + 2 * 528 * 3 + 528
        image[second:second + 16] = bytes(16)
        folder = self.write("b.dbx", bytes(image))
        # Kept apart from its tail, which would close it.
        report = json.loads(run("list", "--json", "--no-rejoin", folder).stdout)
        texts = [e["damage_text"] for e in report["messages"] if e["opened"]]
        self.assertEqual(texts[:2], ["whole", "whole"])
        self.assertEqual(texts[2], "cut, no closing MIME boundary")
        out = self.path("out")
        run("extract", "--no-rejoin", folder, "-o", out)
        files = [read(os.path.join(out, f)) for f in listing(out)]
        self.assertNotIn(FIELD, files[0] + files[1])
        self.assertEqual(str(parse(files[2])[FIELD.decode()]), "cut; no closing MIME boundary")


class MaildirKeywordTest(Workspace):
    """The Maildir served by a real Dovecot: the keyword in FETCH FLAGS."""

    def test_an_imap_client_sees_the_keyword_on_recovered_mail_only(self):
        reason = dovecot_server.unavailable_reason()
        if reason:
            self.skipTest(reason)
        folder = self.path("k.dbx")
        forge(folder, "--seed", "81", "--messages", "30", "--deleted", "6",
              "--zero-sectors", "4")
        with dovecot_server.DovecotServer(users={"anna": {"password": "pw"}}) as server:
            maildir = os.path.join(server.dir, "mail", "anna")
            result = run("extract", folder, "--maildir", maildir)
            self.assertEqual(result.returncode, 0, result.stderr)
            if os.getuid() == 0:
                # The server keeps the mail as nobody (see dovecot_server).
                nobody = __import__("pwd").getpwnam("nobody")
                for top, dirs, files in os.walk(maildir):
                    for name in [top] + [os.path.join(top, f) for f in dirs + files]:
                        os.chown(name, nobody.pw_uid, nobody.pw_gid)
            client = server.imap("anna")
            try:
                status, data = client.select("INBOX", readonly=True)
                self.assertEqual(status, "OK", data)
                status, data = client.fetch("1:*", "(FLAGS BODY.PEEK[])")
                self.assertEqual(status, "OK", data)
            finally:
                client.logout()
            files = os.listdir(os.path.join(maildir, "cur"))
        messages = [item for item in data if isinstance(item, tuple)]
        self.assertEqual(len(messages), len(files))
        marked = unmarked = 0
        for head, body in messages:
            flags = head[head.index(b"FLAGS (") + 7:].split(b")", 1)[0].split()
            if body.startswith(FIELD + b": "):
                self.assertIn(b"$Recovered", flags, head)
                marked += 1
            else:
                self.assertNotIn(b"$Recovered", flags, head)
                self.assertNotIn(FIELD, body.split(b"\r\n\r\n", 1)[0])
                unmarked += 1
        print("\nIMAP: %d messages with $Recovered, %d sound ones without" % (marked, unmarked),
              file=sys.stderr)
        self.assertGreater(marked, 5)
        self.assertGreater(unmarked, 10)


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
