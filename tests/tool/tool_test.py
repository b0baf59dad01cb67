#!/usr/bin/env python3
"""The tabrix command as people run it: on folders from the forge (checked
against its manifest) and on small hand-made folders with chosen messages.

Run one group: tool_test.py ExtractForgedTest. Environment: TABRIX_TOOL (the
binary), TABRIX_FORGE (tabrix-forge; the forged groups skip without it).
Exits 77 when every test of the group was skipped.
"""
import email
import email.policy
import json
import mailbox
import os
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
from email.message import EmailMessage

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from forged import FORGE, FORGED, forge, sha256  # noqa: E402,F401

TOOL = os.environ.get("TABRIX_TOOL", "tabrix")


def run(*args, **kwargs):
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    kwargs.setdefault("timeout", 60)
    if "stdout" not in kwargs:
        kwargs["capture_output"] = True
    return subprocess.run([TOOL, *args], **kwargs)


def has_control_characters(data):
    """C0 controls other than line feed, DEL, and C1 controls in UTF-8."""
    return re.search(rb"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]", data) is not None


def mboxrd_unquote(data):
    return re.sub(rb"(?m)^>(>*From )", rb"\1", data)


def found_words(messages, fragments):
    """The tool's count of what a folder gave: messages, then fragments."""
    text = "found %d message%s" % (messages, "" if messages == 1 else "s")
    if fragments == 1:
        text += " and 1 fragment (a chain whose start is lost)"
    elif fragments:
        text += " and %d fragments (chains whose start is lost)" % fragments
    return text


def listing(directory):
    return sorted(os.listdir(directory)) if os.path.isdir(directory) else []


# --- hand-made folders ------------------------------------------------------

def dbx_image(texts):
    """A .dbx of counted blocks, one chain per text. A text of None is a
    chain whose first block starts like no mail header (cannot be opened)."""
    image = bytearray(b"\xcf\xad\x12\xfe".ljust(0x2AD4, b"\0"))
    for text in texts:
        if text is None:
            text = b"\0" * 8 + b"not a header" + b"\0" * 492
        pieces = [text[i:i + 512] for i in range(0, len(text), 512)]
        for k, piece in enumerate(pieces):
            here = len(image)
            following = here + 528 if k + 1 < len(pieces) else 0
            image += struct.pack("<IIII", here, 512, len(piece), following)
            image += piece.ljust(512, b"\0")
    return bytes(image)


def mbx_image(texts):
    """A .mbx with one record per text; returns (image, recovered bytes of
    each message: the text and its zero padding)."""
    records = bytearray()  # bytes would be copied whole at every record
    recovered = []
    for number, text in enumerate(texts, 1):
        size = (16 + len(text) + 3) // 4 * 4
        padding = b"\0" * (size - 16 - len(text))
        records += struct.pack("<4sIII", b"\x00\x7f\x00\x7f", number, size, len(text))
        records += text + padding
        recovered.append(text + padding)
    header = b"JMF6\x03\x00\x01\x00" + struct.pack("<III", len(texts), len(texts),
                                                    0x54 + len(records)) + b"\x01"
    return header.ljust(0x54, b"\0") + bytes(records), recovered


def text_mail(subject, body, sender="Alice Example <alice@example.org>",
              date="Mon, 01 Mar 2004 12:34:56 +0100", number=1):
    head = (f"From: {sender}\r\nTo: Bob <bob@example.net>\r\nSubject: {subject}\r\n"
            f"Date: {date}\r\nMessage-ID: <{number}@example.org>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\n")
    return head.encode() + body


FROM_LINES = text_mail(
    "Lines that begin with From",
    b"From the start of a line.\r\n>From a quoted line.\r\n>>From twice quoted.\r\n"
    b"From\r\nFromage\r\n\r\nFrom the last line\r\n", number=1)

ATTACHMENT_BYTES = {
    "data.BIN": bytes(range(256)) * 40,
    "../../evil name.txt": b"plain text\r\nwith CR LF\nand LF\n\x00and a NUL",
    "report.pdf": b"%PDF-1.4\n" + bytes(range(255, -1, -1)) * 3,
}


def attachment_mail():
    msg = EmailMessage()
    msg["From"] = "Carol <carol@example.org>"
    msg["To"] = "bob@example.net"
    msg["Subject"] = "Three attachments"
    msg["Date"] = "Tue, 02 Mar 2004 08:00:00 +0000"
    msg.set_content("See the files.\n")
    msg.add_attachment(ATTACHMENT_BYTES["data.BIN"], maintype="application",
                       subtype="octet-stream", filename="data.BIN")
    msg.add_attachment(ATTACHMENT_BYTES["../../evil name.txt"], maintype="text",
                       subtype="plain", filename="../../evil name.txt")
    msg.add_attachment(ATTACHMENT_BYTES["report.pdf"], maintype="application",
                       subtype="pdf", filename="report.pdf")
    return msg.as_bytes(policy=email.policy.SMTP)


def forwarding_mail():
    inner = EmailMessage()
    inner["From"] = "Dave <dave@example.org>"
    inner["Subject"] = "The inner message"
    inner.set_content("Inner text.\n")
    outer = EmailMessage()
    outer["From"] = "Erin <erin@example.org>"
    outer["Subject"] = "Forwarded"
    outer.set_content("Below.\n")
    outer.add_attachment(inner)
    return outer.as_bytes(policy=email.policy.SMTP)


HOSTILE = text_mail("hello \x1b]0;owned\x07\x1b[2J there =?UTF-8?B?G1szMW1yZWQ=?=",
                    b"Body.\r\n", number=3)


class Workspace(unittest.TestCase):
    """A fresh temporary directory per test."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tabrix-tool-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, *names):
        return os.path.join(self.tmp, *names)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)


class Forged:
    """Every folder of FORGED, forged once per group, with its manifest."""
    folders = {}

    @classmethod
    def forge_all(cls):
        if not FORGE:
            raise unittest.SkipTest("tabrix-forge is not built")
        if cls.folders:
            return
        cls.dir = tempfile.mkdtemp(prefix="tabrix-forged-")
        for name, args in FORGED:
            out = os.path.join(cls.dir, name)
            cls.folders[name] = (out, forge(out, *args))

    @classmethod
    def remove_all(cls):
        if cls.folders:
            shutil.rmtree(cls.dir, True)
            cls.folders = {}


def source_of(manifest, message):
    """The written message whose own head this recovered message starts at,
    when its bytes are that message's text; else None."""
    origin = message.get("origin")
    if not origin or origin["part"] != 0:
        return None
    for source in manifest["sources"]:
        if source["id"] == origin["message"]:
            return source if source["intact"] and source["found"] == message["index"] else None
    return None


class ExtractForgedTest(Workspace):
    @classmethod
    def setUpClass(cls):
        Forged.forge_all()

    @classmethod
    def tearDownClass(cls):
        Forged.remove_all()

    def test_raw_eml_files_hold_the_bytes_the_manifest_expects(self):
        for name, (folder, manifest) in Forged.folders.items():
            with self.subTest(folder=name):
                out = self.path(name + ".out")
                # The manifest's recovery takes each chain on its own.
                result = run("extract", folder, "-o", out, "--raw", "--no-rejoin")
                messages = manifest["messages"]
                openable = [m for m in messages if m["openable"]]
                # What cannot be opened is a fragment: no failure.
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(listing(out), ["%05d.eml" % m["index"] for m in openable])
                for m in openable:
                    with open(os.path.join(out, "%05d.eml" % m["index"]), "rb") as f:
                        data = f.read()
                    self.assertEqual(len(data), m["length"], m["index"])
                    self.assertEqual(sha256(data), m["sha256"], m["index"])
                summary = found_words(len(openable), len(messages) - len(openable))
                summary += ", wrote %d" % len(openable)
                self.assertEqual(summary.encode(), result.stderr.splitlines()[-1])

    def test_python_email_parses_every_eml(self):
        for name, (folder, manifest) in Forged.folders.items():
            with self.subTest(folder=name):
                out = self.path(name + ".out")
                run("extract", folder, "-o", out)
                by_index = {m["index"]: m for m in manifest["messages"]}
                for file in listing(out):
                    with open(os.path.join(out, file), "rb") as f:
                        parsed = email.message_from_bytes(f.read(), policy=email.policy.default)
                    for part in parsed.walk():
                        part.get_content_type()
                    source = source_of(manifest, by_index[int(file[:5])])
                    if source is not None:
                        self.assertEqual(parsed["subject"], source["subject"], file)
                        self.assertEqual(parsed["from"].addresses[0].addr_spec,
                                         source["from_address"], file)

    def test_json_report_names_every_file_written(self):
        folder, manifest = Forged.folders["damaged.dbx"]
        out = self.path("out")
        result = run("extract", folder, "-o", out, "--json", "--no-rejoin")
        report = json.loads(result.stdout)
        self.assertEqual(report["found"], len(manifest["messages"]))
        written = [e for e in report["messages"] if e["written"]]
        self.assertEqual(report["written"], len(written))
        for entry, m in zip(report["messages"], manifest["messages"]):
            self.assertEqual(entry["index"], m["index"])
            self.assertEqual(entry["written"], m["openable"])
            if entry["written"]:
                self.assertEqual(entry["size"], m["length"])
                self.assertEqual(entry["fixed_block"], m["fixed"])
                self.assertTrue(os.path.isfile(entry["file"]))
            else:
                self.assertIn("block chain", entry["error"])


class ListForgedTest(Workspace):
    @classmethod
    def setUpClass(cls):
        Forged.forge_all()

    @classmethod
    def tearDownClass(cls):
        Forged.remove_all()

    def test_json_matches_the_manifest(self):
        for name, (folder, manifest) in Forged.folders.items():
            with self.subTest(folder=name):
                result = run("list", "--json", "--no-rejoin", folder)
                report = json.loads(result.stdout)
                listed = report["messages"]
                self.assertEqual(report["found"], len(manifest["messages"]))
                self.assertEqual([e["index"] for e in listed],
                                 [m["index"] for m in manifest["messages"]])
                checked = 0
                for entry, m in zip(listed, manifest["messages"]):
                    self.assertEqual(entry["opened"], m["openable"], m["index"])
                    if not m["openable"]:
                        continue
                    self.assertEqual(entry["size"], m["length"], m["index"])
                    self.assertEqual(entry["fixed_block"], m["fixed"], m["index"])
                    source = source_of(manifest, m)
                    if source is None or m["fixed"]:
                        continue
                    checked += 1
                    self.assertTrue(entry["parsed"], m["index"])
                    self.assertEqual(entry["subject"], source["subject"], m["index"])
                    self.assertEqual(entry["from_address"], source["from_address"], m["index"])
                    self.assertEqual(entry["from_name"], source["from_name"], m["index"])
                    self.assertEqual(entry["date_unix"], source["date"], m["index"])
                    self.assertIsNotNone(entry["date"])
                self.assertGreater(checked, 0)

    def test_table_has_one_row_per_message(self):
        folder, manifest = Forged.folders["damaged.dbx"]
        result = run("list", folder, "--no-rejoin")
        rows = result.stdout.decode().splitlines()
        self.assertTrue(rows[0].startswith("INDEX"))
        self.assertEqual([int(r.split()[0]) for r in rows[1:]],
                         [m["index"] for m in manifest["messages"]])
        for row, m in zip(rows[1:], manifest["messages"]):
            if not m["openable"]:
                self.assertIn("fragment      a chain whose start is lost", row)
            elif m["fixed"]:
                self.assertIn("freed blocks", row)


class RejoinTest(Workspace):
    """A message cut at a lost block comes back with the fragment that holds
    its tail: one message, the lost block as zeros, marked, the fragment no
    longer on its own; --no-rejoin keeps every chain apart."""

    def setUp(self):
        super().setUp()
        if not FORGE:
            self.skipTest("tabrix-forge is not built")
        self.folder = self.path("cut.dbx")
        self.manifest = forge(self.folder, "dbx", "--seed", "3", "--messages", "30",
                              "--deleted", "4", "--zero-sectors", "3", "--garbage-sectors", "2")
        with open(self.folder, "rb") as f:
            self.bytes = f.read()

    def listed(self, *extra):
        result = run("list", "--json", self.folder, *extra)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)["messages"]

    def test_a_cut_message_is_written_with_its_tail(self):
        joined = self.listed()
        apart = {e["index"]: e for e in self.listed("--no-rejoin")}
        by_head = {m["offset"]: m for m in self.manifest["messages"]}
        rejoined = [e for e in joined
                    if any(d["cause"] == "rejoined" for d in e.get("damage") or [])]
        self.assertGreater(len(rejoined), 0)
        out = self.path("out")
        result = run("extract", self.folder, "-o", out, "--raw")
        self.assertEqual(result.returncode, 0, result.stderr)
        taken = set()
        for e in rejoined:
            i = e["index"]
            self.assertIn("rejoined", e["damage_text"])
            with open(os.path.join(out, "%05d.eml" % i), "rb") as f:
                data = f.read()
            # The file's bytes at the segments, a lost block as 512 zeros.
            expected = b"".join(b"\0" * s["length"] if s["offset"] is None
                                else self.bytes[s["offset"]:s["offset"] + s["length"]]
                                for s in e["segments"])
            self.assertEqual(data, expected, i)
            self.assertEqual(e["size"], len(data))
            # It begins with the chain as read on its own, which was cut.
            alone = run("cat", self.folder, str(i), "--no-rejoin").stdout
            self.assertTrue(data.startswith(alone), i)
            self.assertEqual(len(alone), apart[i]["size"])
            self.assertTrue(any(d["cause"] == "cut" for d in apart[i]["damage"]), i)
            # Every piece behind a lost block is a fragment of the same
            # written message, right behind it.
            origin = by_head[e["segments"][0]["offset"] - 16]["origin"]["message"]
            segments = e["segments"]
            for k in range(1, len(segments)):
                if segments[k - 1]["offset"] is None and segments[k]["offset"] is not None:
                    head = by_head[segments[k]["offset"] - 16]
                    self.assertEqual(head["origin"]["message"], origin, i)
                    self.assertFalse(head["openable"])
                    taken.add(head["index"])
            self.assertEqual(run("cat", self.folder, str(i)).stdout, data)
        listed = {e["index"] for e in joined}
        for f in taken:
            self.assertNotIn(f, listed)
            self.assertIn(f, apart)
            self.assertEqual(apart[f]["kind"], "fragment")
            result = run("show", self.folder, str(f))
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"is the tail of message", result.stderr)

    def test_the_rejoined_message_is_mail(self):
        joined = self.listed()
        i = next(e["index"] for e in joined
                 if any(d["cause"] == "rejoined" for d in e.get("damage") or []))
        out = self.path("out")
        run("extract", self.folder, "-o", out)
        with open(os.path.join(out, "%05d.eml" % i), "rb") as f:
            parsed = email.message_from_bytes(f.read(), policy=email.policy.default)
        self.assertIsNotNone(parsed["subject"])
        for part in parsed.walk():
            part.get_content_type()
        shown = run("show", self.folder, str(i))
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn(b"size: %d bytes" % next(e["size"] for e in joined if e["index"] == i),
                      shown.stdout)

    def test_no_rejoin_lists_every_chain_as_the_manifest_does(self):
        apart = self.listed("--no-rejoin")
        self.assertEqual([e["index"] for e in apart],
                         [m["index"] for m in self.manifest["messages"]])
        self.assertFalse(any(d["cause"] == "rejoined"
                             for e in apart for d in e.get("damage") or []))


class MboxTest(Workspace):
    def mbox_round_trip(self, folder, expected):
        out = self.path("all.mbox")
        result = run("extract", folder, "--mbox", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        box = mailbox.mbox(out, create=False)
        self.addCleanup(box.close)
        self.assertEqual(len(box), len(expected))
        for key, want in zip(box.keys(), expected):
            self.assertEqual(mboxrd_unquote(box.get_bytes(key)), want)
        return box

    def test_python_mailbox_reads_back_the_same_messages(self):
        texts = [FROM_LINES, attachment_mail(), text_mail("Second", b"From here.\r\n", number=2)]
        for kind in ("dbx", "mbx"):
            with self.subTest(kind=kind):
                if kind == "dbx":
                    folder, expected = self.write("f.dbx", dbx_image(texts)), texts
                else:
                    image, recovered = mbx_image(texts)
                    self.assertTrue(any(r != t for r, t in zip(recovered, texts)))
                    folder = self.write("f.mbx", image)
                    # Each record's zero padding is left out, and mbox
                    # gives each message a final line feed.
                    expected = [t if t.endswith(b"\n") else t + b"\n" for t in texts]
                box = self.mbox_round_trip(folder, expected)
                self.assertTrue(box[0].get_from().startswith("alice@example.org "))
                with open(self.path("all.mbox"), "rb") as f:
                    self.assertIn(b"\n>From the start of a line.", f.read())
                os.remove(self.path("all.mbox"))

    def test_forged_folder_gives_the_same_messages_as_its_eml_files(self):
        try:
            Forged.forge_all()
        except unittest.SkipTest:
            self.skipTest("tabrix-forge is not built")
        self.addCleanup(Forged.remove_all)
        for name in ("damaged.dbx", "damaged.mbx"):
            with self.subTest(folder=name):
                folder, _ = Forged.folders[name]
                out, box_path = self.path(name + ".out"), self.path(name + ".mbox")
                run("extract", folder, "-o", out, "--mbox", box_path)
                box = mailbox.mbox(box_path, create=False)
                self.addCleanup(box.close)
                files = listing(out)
                self.assertEqual(len(box), len(files))
                for key, file in zip(box.keys(), files):
                    with open(os.path.join(out, file), "rb") as f:
                        data = f.read()
                    if not data.endswith(b"\n"):
                        data += b"\n"
                    self.assertEqual(mboxrd_unquote(box.get_bytes(key)), data, file)


class AttachmentsTest(Workspace):
    def setUp(self):
        super().setUp()
        self.folder = self.write("a.dbx", dbx_image(
            [attachment_mail(), forwarding_mail(), FROM_LINES]))

    def test_saved_attachments_equal_the_originals(self):
        out = self.path("att")
        result = run("save-attachments", self.folder, "0", "-o", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        names = {"00000-00.bin": "data.BIN", "00000-01.txt": "../../evil name.txt",
                 "00000-02.pdf": "report.pdf"}
        self.assertEqual(listing(out), sorted(names))
        for file, original in names.items():
            with open(os.path.join(out, file), "rb") as f:
                self.assertEqual(f.read(), ATTACHMENT_BYTES[original], file)
        self.assertEqual(listing(self.tmp), ["a.dbx", "att"])  # nothing beside it
        self.assertIn(b"message 0: 3 attachments, wrote 3", result.stderr)
        # Progress and notes on one stream, as extract gives them.
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"wrote %s/00000-00.bin (10240 bytes, " % out.encode(), result.stderr)

    def test_attached_message_is_saved_whole(self):
        out = self.path("att")
        result = run("save-attachments", self.folder, "1", "-o", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listing(out), ["00001-00.bin"])
        with open(os.path.join(out, "00001-00.bin"), "rb") as f:
            inner = email.message_from_bytes(f.read(), policy=email.policy.default)
        self.assertEqual(inner["subject"], "The inner message")

    def test_show_gives_headers_parts_and_attachments(self):
        result = run("show", self.folder, "0")
        self.assertEqual(result.returncode, 0, result.stderr)
        text = result.stdout.decode()
        self.assertIn("Subject: Three attachments", text)
        self.assertIn("application/octet-stream, 10240 bytes, file \"data.BIN\"", text)
        self.assertIn("attachments: 3", text)
        self.assertIn("(save-attachments writes 00000-01.txt)", text)
        nested = run("show", self.folder, "1").stdout.decode()
        self.assertRegex(nested, r"\n  2  message/rfc822")
        self.assertRegex(nested, r"\n    2\.1  text/plain")
        self.assertIn("Subject: The inner message", nested)

    def test_message_without_attachments_writes_nothing(self):
        result = run("save-attachments", self.folder, "2", "-o", self.path("att"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"has no attachments", result.stderr)
        self.assertFalse(os.path.exists(self.path("att")))

    def test_existing_attachment_file_is_never_touched(self):
        os.mkdir(self.path("att"))
        self.write("att/00000-01.txt", b"mine")
        result = run("save-attachments", self.folder, "0", "-o", self.path("att"))
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"00000-01.txt already exists", result.stderr)
        self.assertEqual(listing(self.path("att")), ["00000-01.txt"])
        with open(self.path("att/00000-01.txt"), "rb") as f:
            self.assertEqual(f.read(), b"mine")


class ExitCodesTest(Workspace):
    def setUp(self):
        super().setUp()
        self.good = self.write("good.dbx", dbx_image([FROM_LINES, attachment_mail()]))
        self.broken = self.write("broken.dbx", dbx_image([FROM_LINES, None, HOSTILE]))
        self.zeros = self.write("zeros.mbx", mbx_image([FROM_LINES, b"\0" * 3000, HOSTILE])[0])
        self.write("notes.txt", b"not a folder")
        os.mkdir(self.path("dir.dbx"))

    def test_each_exit_code(self):
        out = lambda name: self.path(name)  # noqa: E731
        cases = [
            (0, ["list", self.good]),
            (0, ["extract", self.good, "-o", out("o1")]),
            (0, ["cat", self.good, "1"]),
            (0, ["show", self.good, "0"]),
            (0, ["--help"]),
            (0, ["extract", "--help"]),
            # A fragment is no failure; a message of nothing but zeros is.
            (0, ["list", self.broken]),
            (0, ["extract", self.broken, "-o", out("o2")]),
            (0, ["extract", self.broken, "--mbox", out("b.mbox")]),
            (1, ["list", self.zeros]),
            (1, ["extract", self.zeros, "-o", out("o4")]),
            (1, ["cat", self.zeros, "1"]),
            (1, ["cat", self.broken, "1"]),
            (1, ["show", self.broken, "1"]),
            (2, []),
            (2, ["frobnicate", self.good]),
            (2, ["list"]),
            (2, ["list", self.good, "--bogus"]),
            (2, ["extract", self.good]),
            (2, ["cat", self.good, "x"]),
            (2, ["cat", self.good, "-1"]),
            (2, ["cat", self.good, "2"]),
            (2, ["save-attachments", self.good, "1"]),
            (3, ["list", self.path("missing.dbx")]),
            (3, ["extract", self.path("notes.txt"), "-o", out("o3")]),
            (3, ["cat", self.path("dir.dbx"), "0"]),
        ]
        for code, args in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, code, result.stderr)

    def test_errors_say_what_went_wrong_and_name_the_file(self):
        cases = [
            (["list", self.path("missing.dbx")], [self.path("missing.dbx"), "No such file"]),
            (["list", self.path("notes.txt")], [self.path("notes.txt"), ".dbx or .mbx"]),
            (["list", self.path("dir.dbx")], [self.path("dir.dbx"), "directory"]),
            (["cat", self.broken, "1"], ["message 1", self.broken, "block chain"]),
            (["cat", self.good, "7"], ["no message 7", "2 messages (0 to 1)"]),
            (["cat", self.broken, "1"], ["fragment", "a chain whose start is lost"]),
            (["extract", self.zeros, "-o", self.path("o")],
             ["message 1 was not written", "all zeros"]),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                err = run(*args).stderr.decode()
                complaints = "\n".join(l for l in err.splitlines() if l.startswith("tabrix: "))
                self.assertTrue(complaints, err)
                for word in words:
                    self.assertIn(word, complaints)

    def test_fragment_leaves_the_others_written(self):
        result = run("extract", self.broken, "-o", self.path("o"))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(listing(self.path("o")), ["00000.eml", "00002.eml"])
        self.assertEqual(result.stderr.splitlines()[-1],
                         b"found 2 messages and 1 fragment (a chain whose start is lost), wrote 2")

    def test_message_of_zeros_is_named_and_not_written(self):
        for args in (["-o", self.path("o")], ["--mbox", self.path("z.mbox")]):
            with self.subTest(args=args):
                result = run("extract", self.zeros, *args)
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"message 1 was not written: its bytes are all zeros", result.stderr)
                self.assertIn(b"found 3 messages, wrote 2, 1 could not be written",
                              result.stderr)
        self.assertEqual(listing(self.path("o")), ["00000.eml", "00002.eml"])
        box = mailbox.mbox(self.path("z.mbox"), create=False)
        self.addCleanup(box.close)
        self.assertEqual(len(box), 2)


def limit_file_size(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # writes then fail with EFBIG
    return apply


class SafeOutputTest(Workspace):
    def setUp(self):
        super().setUp()
        self.texts = [FROM_LINES, text_mail("Two", b"x\r\n", number=2),
                      text_mail("Three", b"y\r\n" * 5000, number=3),
                      text_mail("Four", b"z\r\n", number=4)]
        self.folder = self.write("f.dbx", dbx_image(self.texts))

    def test_existing_file_is_never_touched_and_nothing_is_written(self):
        os.mkdir(self.path("out"))
        self.write("out/00001.eml", b"keep me")
        before = os.stat(self.path("out/00001.eml"))
        result = run("extract", self.folder, "-o", self.path("out"))
        self.assertEqual(result.returncode, 2)
        self.assertIn(self.path("out").encode() + b" already holds numbered .eml files",
                      result.stderr)
        self.assertIn(b"nothing was written", result.stderr)
        self.assertEqual(listing(self.path("out")), ["00001.eml"])
        after = os.stat(self.path("out/00001.eml"))
        self.assertEqual((before.st_mtime_ns, before.st_size), (after.st_mtime_ns, after.st_size))
        with open(self.path("out/00001.eml"), "rb") as f:
            self.assertEqual(f.read(), b"keep me")

    def test_links_inside_the_directory_are_not_followed(self):
        os.mkdir(self.path("out"))
        os.symlink(self.path("outside"), self.path("out/00000.eml"))       # dangling
        self.write("victim", b"untouched")
        os.symlink(self.path("victim"), self.path("out/00002.eml"))
        result = run("extract", self.folder, "-o", self.path("out"))
        self.assertEqual(result.returncode, 2)
        self.assertFalse(os.path.lexists(self.path("outside")))
        with open(self.path("victim"), "rb") as f:
            self.assertEqual(f.read(), b"untouched")
        self.assertEqual(listing(self.path("out")), ["00000.eml", "00002.eml"])

    def test_directory_that_is_a_link_is_refused(self):
        os.mkdir(self.path("real"))
        os.symlink(self.path("real"), self.path("link"))
        result = run("extract", self.folder, "-o", self.path("link"))
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"symbolic link", result.stderr)
        self.assertEqual(listing(self.path("real")), [])

    def test_existing_mbox_is_never_touched(self):
        self.write("all.mbox", b"From x\n\nold\n")
        os.symlink(self.path("elsewhere.mbox"), self.path("link.mbox"))
        for name in ("all.mbox", "link.mbox"):
            with self.subTest(mbox=name):
                result = run("extract", self.folder, "--mbox", self.path(name))
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"already exists", result.stderr)
        with open(self.path("all.mbox"), "rb") as f:
            self.assertEqual(f.read(), b"From x\n\nold\n")
        self.assertFalse(os.path.lexists(self.path("elsewhere.mbox")))

    def test_write_failure_stops_and_reports_the_complete_files(self):
        out = self.path("out")
        result = run("extract", self.folder, "-o", out, preexec_fn=limit_file_size(8192))
        self.assertEqual(result.returncode, 1, result.stderr)
        err = result.stderr.decode()
        self.assertIn("cannot write %s/00002.eml" % out, err)
        self.assertIn("partial output: 2 complete messages are left in %s "
                      "(00000.eml to 00001.eml)" % out, err)
        self.assertIn("found 4 messages, wrote 2", err)
        self.assertEqual(listing(out), ["00000.eml", "00001.eml"])  # the cut one is gone
        for i in (0, 1):
            with open(os.path.join(out, "%05d.eml" % i), "rb") as f:
                self.assertEqual(f.read(), self.texts[i])

    def test_mbox_write_failure_leaves_only_complete_messages(self):
        box_path = self.path("all.mbox")
        limit = len(self.texts[0]) + len(self.texts[1]) + 2000
        result = run("extract", self.folder, "--mbox", box_path,
                     preexec_fn=limit_file_size(limit))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"partial output: 2 complete messages are left in " + box_path.encode(),
                      result.stderr)
        box = mailbox.mbox(box_path, create=False)
        self.addCleanup(box.close)
        self.assertEqual([mboxrd_unquote(box.get_bytes(k)) for k in box.keys()], self.texts[:2])


class InterruptTest(Workspace):
    def test_interrupted_extract_leaves_only_complete_files_and_says_so(self):
        texts = [text_mail("Message %d" % i, b"text\r\n" * 40, number=i) for i in range(3000)]
        folder = self.write("f.dbx", dbx_image(texts))
        out = self.path("out")
        # Its stderr is not read until the signal is sent: the tool blocks on
        # a full pipe long before the last of its 3000 lines, so the signal
        # always comes mid-run.
        process = subprocess.Popen([TOOL, "extract", folder, "-o", out],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        try:
            for _ in range(3000):  # until the first file is there
                if listing(out) or process.poll() is not None:
                    break
                time.sleep(0.01)
            process.send_signal(signal.SIGINT)
            _, err = process.communicate(timeout=60)
        finally:
            process.kill()
        self.assertEqual(process.returncode, -signal.SIGINT, err)  # the shell's 130
        self.assertIn(b"extract stopped: interrupted", err)
        files = listing(out)
        # The signal may come after the first file already: "1 ... message is";
        # on a busy machine it may also come while the first is still being
        # written, which is then taken back.
        noun = b"message is" if len(files) == 1 else b"messages are"
        if files:
            self.assertIn(b"partial output: %d complete %s left in %s" % (
                len(files), noun, out.encode()), err)
        else:
            self.assertIn(b"partial output: none; no complete message was written", err)
        self.assertLess(len(files), len(texts))
        self.assertEqual(files, ["%05d.eml" % i for i in range(len(files))])
        for i, file in enumerate(files):
            with open(os.path.join(out, file), "rb") as f:
                self.assertEqual(f.read(), texts[i], file)


def run_on_terminal(args):
    """Runs the tool with stderr on a pseudo-terminal; returns (code, what
    the terminal got, stdout)."""
    master, slave = os.openpty()
    process = subprocess.Popen([TOOL, *args], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            process.kill()
            break
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal is closed once the tool has gone
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    stdout = process.stdout.read()
    process.stdout.close()
    return process.wait(timeout=30), seen, stdout


BAD_SECTOR_FS = os.environ.get("TABRIX_BAD_SECTOR_FS")


def bar_frames(terminal, step):
    """(done, total, eta) of every frame of the bar `step` drew ("scanning"
    gives done in percent of 100); eta is None where the frame had none."""
    frames = []
    for frame in terminal.decode("utf-8", "replace").split("\r"):
        frame = frame.replace("\x1b[K", "")
        m = re.match(r"scanning \[[#-]{30}\] +(\d+)%( ETA (\d+):(\d\d))?$", frame) \
            if step == "scanning" else \
            re.match(r"writing  \[[#-]{30}\] (\d+)/(\d+)( ETA (\d+):(\d\d))?$", frame)
        if not m:
            continue
        if step == "scanning":
            done, total, eta = int(m.group(1)), 100, m.group(2) and (int(m.group(3)) * 60 +
                                                                      int(m.group(4)))
        else:
            done, total, eta = int(m.group(1)), int(m.group(2)), m.group(3) and (
                int(m.group(4)) * 60 + int(m.group(5)))
        frames.append((done, total, eta or None))
    return frames


class SlowSectors:
    """A folder served by the FUSE file system of unreadable sectors, each
    read of one taking a while: a scan of some seconds."""

    def __init__(self, directory, name, data, sectors, slow_ms):
        self.back = os.path.join(directory, "back")
        self.mount = os.path.join(directory, "mnt")
        os.mkdir(self.back)
        os.mkdir(self.mount)
        with open(os.path.join(self.back, name), "wb") as f:
            f.write(data)
        spec = name + "=" + ",".join(str(s) for s in sectors)
        self.process = subprocess.Popen([BAD_SECTOR_FS, f"--slow={slow_ms}", self.back,
                                         self.mount, spec], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.path = os.path.join(self.mount, name)
        for _ in range(500):
            if os.path.exists(self.path) or self.process.poll() is not None:
                break
            time.sleep(0.01)
        if not os.path.exists(self.path):
            self.close()
            raise unittest.SkipTest("the FUSE file system cannot be mounted here")

    def close(self):
        self.process.terminate()  # auto_unmount: the mount goes with it
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.process.stderr.close()


def run_slowly_read(args, chunk, pause):
    """Runs the tool with stderr on a pseudo-terminal and its stdout read
    `chunk` bytes at a time, `pause` seconds apart, so that writing to it
    takes a while; returns (code, what the terminal got, stdout)."""
    master, slave = os.openpty()
    process = subprocess.Popen([TOOL, *args], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen, out, out_open, deadline = b"", b"", True, time.monotonic() + 120
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master] + ([process.stdout] if out_open else []),
                                        [], [], pause)
            if master in ready:
                try:
                    chunk_seen = os.read(master, 65536)
                except OSError:  # the terminal is closed once the tool has gone
                    break
                if not chunk_seen:
                    break
                seen += chunk_seen
            if out_open and process.stdout in ready:
                piece = process.stdout.read1(chunk)
                out += piece
                out_open = bool(piece)
                time.sleep(pause)
        return process.wait(timeout=60), seen, out
    finally:
        process.kill()
        os.close(master)
        process.stdout.close()


class ProgressTest(Workspace):
    def setUp(self):
        super().setUp()
        texts = [text_mail("Message %d" % i, b"line\r\n" * (i * 40), number=i)
                 for i in range(1, 41)]
        self.folder = self.write("f.dbx", dbx_image(texts + [HOSTILE]))

    def test_bar_on_a_terminal(self):
        code, terminal, _ = run_on_terminal(["extract", self.folder, "-o", self.path("out")])
        self.assertEqual(code, 0, terminal)
        self.assertIn(b"\rscanning [", terminal)
        self.assertIn(b"100%", terminal)
        self.assertIn(b"\rwriting  [", terminal)
        self.assertIn(b"41/41", terminal)
        self.assertIn(b"found 41 messages, wrote 41", terminal)
        self.assertNotIn(b"wrote " + self.path("out").encode(), terminal)  # no per-file lines

    def test_the_writing_bar_tells_the_time_left_before_the_step_ends(self):
        texts = [text_mail("Message %d" % i, b"line\r\n" * 200, number=i) for i in range(1500)]
        folder = self.write("many.dbx", dbx_image(texts))
        # About 2 MB of mbox, read at some 500 KB a second: a few seconds.
        code, terminal, _ = run_slowly_read(["extract", folder, "--mbox", "-"], 16384, 0.03)
        self.assertEqual(code, 0, terminal[-2000:])
        frames = bar_frames(terminal, "writing")
        timed = [(done, total, eta) for done, total, eta in frames if eta is not None]
        self.assertTrue(any(done < total for done, total, _ in timed), frames[-20:])
        # The time left is the pace so far: never more than the whole run.
        self.assertTrue(all(0 <= eta < 120 for _, _, eta in timed), timed)
        self.assertIn(b"found 1500 messages, wrote 1500", terminal)

    @unittest.skipUnless(BAD_SECTOR_FS, "TABRIX_BAD_SECTOR_FS is not set")
    def test_the_scan_bar_tells_the_time_left_before_the_scan_ends(self):
        texts = [text_mail("Message %d" % i, b"line\r\n" * 200, number=i) for i in range(600)]
        data = dbx_image(texts)
        sectors = len(data) // 512
        # Eight unreadable sectors spread over the file, each read of one
        # a quarter of a second: a scan of some four seconds.
        slow = SlowSectors(self.tmp, "f.dbx", data,
                           [int(sectors * (i + 0.5) / 8) for i in range(8)], 250)
        try:
            code, terminal, _ = run_on_terminal(["extract", slow.path, "-o", self.path("out")])
        finally:
            slow.close()
        self.assertIn(code, (0, 1), terminal[-2000:])  # 1: a message lost a sector
        frames = bar_frames(terminal, "scanning")
        timed = [(done, eta) for done, _, eta in frames if eta is not None]
        self.assertTrue(any(done < 100 for done, _ in timed), frames[-20:])
        self.assertTrue(all(0 <= eta < 120 for _, eta in timed), timed)

    def test_a_json_run_still_ends_with_the_summary_line_on_stderr(self):
        code, terminal, stdout = run_slowly_read(["extract", self.folder, "-o", self.path("out"),
                                                  "--json"], 65536, 0)
        self.assertEqual(code, 0, terminal)
        self.assertEqual(json.loads(stdout)["command"], "extract")
        self.assertTrue(terminal.rstrip().endswith(b"found 41 messages, wrote 41"), terminal)

    def test_piped_output_is_plain_lines(self):
        result = run("extract", self.folder, "-o", self.path("out"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertFalse(has_control_characters(result.stderr), result.stderr)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len([l for l in lines if l.startswith("wrote ")]), 41)
        self.assertEqual(lines[-1], "found 41 messages, wrote 41")

    def test_header_text_cannot_drive_a_terminal(self):
        for args in (["list", self.folder], ["show", self.folder, "40"]):
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertFalse(has_control_characters(result.stdout), result.stdout)
                self.assertFalse(has_control_characters(result.stderr), result.stderr)
                self.assertIn(b"hello ?]0;owned??[2J there ?[31mred", result.stdout)
        code, terminal, stdout = run_on_terminal(["list", self.folder])
        self.assertEqual(code, 0)
        self.assertFalse(has_control_characters(stdout))


def run_suites(module):
    """Runs the test classes named on the command line (all without names);
    exits 1 on a failure and 77 (skipped, for ctest) when every test skipped."""
    loader = unittest.defaultTestLoader
    suite = (loader.loadTestsFromNames(sys.argv[1:], module) if sys.argv[1:]
             else loader.loadTestsFromModule(module))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped and result.testsRun <= len(result.skipped):
        sys.exit(77)


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
