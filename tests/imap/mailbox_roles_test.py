#!/usr/bin/env python3
"""The account as a full output of the run, against a Dovecot server started
here whose account has special-use mailboxes (RFC 6154): a store's Sent
Items goes to the account's \\Sent and its Drafts to \\Drafts, Deleted
Items to \\Trash only with --imap-trash, --imap-keep-names keeps the store's
names; --json reports each folder's counts; --dedupe sends each message
once; the marks, forwarded included, arrive as flags; a disk image's
folders go in as a store's do.

Environment: TABRIX_IMAP_DELIVER ("tabrix extract"), TABRIX_FORGE,
TABRIX_TOOL. Skips (exit 77) without Dovecot.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dovecot_server import DovecotServer, unavailable_reason  # noqa: E402
import imap_checks as ic  # noqa: E402

SERVER = None
WORK = None
USERS = {name: {"password": name + "-secret"}
         for name in ("anna", "bert", "carl", "dora", "erik", "fred")}
SPECIAL = r"""
namespace inbox {
  inbox = yes
  separator = .
  mailbox Sent {
    special_use = \Sent
    auto = create
  }
  mailbox Drafts {
    special_use = \Drafts
    auto = create
  }
  mailbox Trash {
    special_use = \Trash
    auto = create
  }
}
"""


def setUpModule():
    global SERVER, WORK
    reason = unavailable_reason()
    if reason or not ic.DELIVER or not ic.FORGE:
        raise unittest.SkipTest(reason or "TABRIX_IMAP_DELIVER and TABRIX_FORGE are not set")
    SERVER = DovecotServer(USERS, extra_config=SPECIAL).start()
    WORK = tempfile.mkdtemp(prefix="tabrix-imap-special-")


def tearDownModule():
    if SERVER:
        SERVER.cleanup()
    if WORK:
        shutil.rmtree(WORK, ignore_errors=True)


def store(user, folders):
    directory = os.path.join(WORK, user)
    os.makedirs(directory, exist_ok=True)
    manifests = {}
    for name, args in folders.items():
        _, manifests[name] = ic.forge(directory, name, *args)
    return directory, manifests


FOLDERS = {
    "Inbox.dbx": ["--seed", "61", "--messages", "8", "--mix", "small"],
    "Sent Items.dbx": ["--seed", "68", "--messages", "30", "--mix", "small"],
    "Entwürfe.dbx": ["--seed", "63", "--messages", "3", "--mix", "small"],
    "Deleted Items.dbx": ["--seed", "64", "--messages", "4", "--mix", "small"],
}


class SpecialUseTest(unittest.TestCase):
    def mailboxes(self, user):
        client = SERVER.imap(user)
        try:
            # imaplib sends a name as given: one with a space is quoted here.
            return {box: ic.fetch_all(client, '"%s"' % box)
                    for box in ("INBOX", "Sent", "Drafts", "Trash", "Deleted Items", "Sent Items",
                                "Entw&APw-rfe")
                    if client.select('"%s"' % box, readonly=True)[0] == "OK"}
        finally:
            client.logout()

    def test_sent_and_drafts_go_to_the_accounts_own_mailboxes(self):
        directory, manifests = store("anna", FOLDERS)
        r = ic.deliver(SERVER, "anna", [directory], extra=["--json"])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        boxes = self.mailboxes("anna")
        self.assertEqual(len(boxes["INBOX"]), 8)
        self.assertEqual(len(boxes["Sent"]), 30)
        self.assertEqual(len(boxes["Drafts"]), 3)
        self.assertEqual(len(boxes["Trash"]), 0, "the trash is purged: nothing goes there unasked")
        self.assertEqual(len(boxes["Deleted Items"]), 4)
        self.assertNotIn("Sent Items", boxes)
        # The marks from each folder's tree, forwarded among them.
        forwarded = 0
        for name, box in (("Sent Items.dbx", "Sent"), ("Inbox.dbx", "INBOX")):
            by_sha = {ic.sha(m["bytes"]): m["flags"] for m in boxes[box]}
            for s in manifests[name]["sources"]:
                if s["state"] == "live":
                    self.assertEqual(by_sha[s["sha256"]], ic.expected_flags(s), (name, s["id"]))
                    forwarded += "$Forwarded" in by_sha[s["sha256"]]
        self.assertGreater(forwarded, 0)
        # The report: each folder's mailbox and counts.
        report = json.loads(r.stdout)
        imap = {os.path.basename(f["folder"]): f["imap"] for f in report["folders"]}
        self.assertEqual(imap["Sent Items.dbx"]["mailbox"], "Sent")
        self.assertEqual(imap["Sent Items.dbx"]["appended"], 30)
        self.assertEqual(imap["Inbox.dbx"]["mailbox"], "INBOX")
        # Run again: everything there, nothing appended, the report says so.
        again = ic.deliver(SERVER, "anna", [directory], extra=["--json"])
        self.assertEqual(again.returncode, 0, again.stderr.decode())
        self.assertIn(b"4 folders: 0 appended, 45 already there", again.stderr)
        imap = {os.path.basename(f["folder"]): f["imap"] for f in json.loads(again.stdout)["folders"]}
        self.assertEqual(imap["Sent Items.dbx"]["already_there"], 30)

    def test_keep_names_and_trash_when_asked(self):
        directory, _ = store("bert", FOLDERS)
        r = ic.deliver(SERVER, "bert", [directory], extra=["--imap-keep-names"])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        boxes = self.mailboxes("bert")
        self.assertEqual((len(boxes["Sent Items"]), len(boxes["Sent"])), (30, 0))
        self.assertEqual((len(boxes["Entw&APw-rfe"]), len(boxes["Drafts"])), (3, 0))
        directory, _ = store("carl", FOLDERS)
        r = ic.deliver(SERVER, "carl", [directory], extra=["--imap-trash"])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        boxes = self.mailboxes("carl")
        self.assertEqual(len(boxes["Trash"]), 4)
        self.assertNotIn("Deleted Items", boxes)

    def test_dedupe_sends_each_message_once(self):
        directory, _ = store("dora", {
            "Inbox.dbx": ["--seed", "65", "--messages", "12", "--copies", "3", "--mix", "small"]})
        r = ic.deliver(SERVER, "dora", [directory], extra=["--dedupe"])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        held = self.mailboxes("dora")["INBOX"]
        self.assertEqual(len({ic.sha(m["bytes"]) for m in held}), len(held), "a copy went twice")
        self.assertIn(b"skipped 3 duplicates", r.stderr)

    def test_the_resume_key_leaves_out_the_lines_the_tool_adds(self):
        # Damaged live messages: as recovered (--raw) they carry no recovery
        # field, written as mail they do; the account holds them already.
        directory, _ = store("fred", {
            "Inbox.dbx": ["--seed", "66", "--messages", "30", "--zero-sectors", "6",
                          "--mix", "small"]})
        first = ic.deliver(SERVER, "fred", [directory], extra=["--raw"])
        self.assertEqual(first.returncode, 0, first.stderr.decode())
        again = ic.deliver(SERVER, "fred", [directory])
        self.assertEqual(again.returncode, 0, again.stderr.decode())
        report = subprocess.run([os.environ["TABRIX_TOOL"], "list", "--json",
                                 os.path.join(directory, "Inbox.dbx")], capture_output=True)
        marked = sum(1 for m in json.loads(report.stdout)["messages"]
                     if m.get("damage") and m["kind"] == "blocks")
        self.assertGreater(marked, 0, "the folder has no damaged message to tell apart")
        self.assertIn(b"Inbox -> INBOX: 0 appended, ", again.stderr, again.stderr.decode())

    def test_a_disk_images_folders_go_in_as_a_stores(self):
        tool = os.environ.get("TABRIX_TOOL")
        if not tool or shutil.which("mcopy") is None:
            self.skipTest("needs TABRIX_TOOL and mtools")
        directory, manifests = store("erik", {"Inbox.dbx": FOLDERS["Inbox.dbx"]})
        disk = os.path.join(WORK, "erik.img")
        subprocess.run(["mkfs.vfat", "-F", "32", "-s", "1", "-C", disk, "34000"], check=True,
                       capture_output=True)
        subprocess.run(["mcopy", "-i", disk, os.path.join(directory, "Inbox.dbx"), "::/Inbox.dbx"],
                       check=True, capture_output=True)
        env = dict(os.environ, TABRIX_IMAP_PASSWORD="erik-secret")
        r = subprocess.run([tool, "image", disk, "--ca-file", SERVER.ca_file, "--imap",
                            SERVER.url("erik")], env=env, capture_output=True, timeout=120,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        client = SERVER.imap("erik")
        try:
            _, listed = client.list()
        finally:
            client.logout()
        names = [line.decode().rsplit(' "." ', 1)[1].strip('"') for line in listed]
        box = next((n for n in names if n.endswith("Inbox")), None)
        self.assertIsNotNone(box, (names, r.stderr.decode()))
        client = SERVER.imap("erik")
        try:
            held = ic.fetch_all(client, '"%s"' % box)
        finally:
            client.logout()
        want = {s["sha256"] for s in manifests["Inbox.dbx"]["sources"] if s["state"] == "live"}
        self.assertEqual({ic.sha(m["bytes"]) for m in held}, want)


if __name__ == "__main__":
    ic.main()
