#!/usr/bin/env python3
"""`tabrix image` as people run it: on a FAT32 disk built here with
dosfstools and mtools from forged folders. The JSON's image ranges, read
from the disk, give each message's sha256; outputs are one per folder, named
safely from the image, read back with Python's mailbox; the image's hashes
are those of its bytes, and an .E01 built with ewf-tools has its stored hash
verified; what is no image exits 3.

Environment: TABRIX_TOOL, TABRIX_FORGE. Skips (exit 77) without mtools.
"""
import email
import email.policy
import hashlib
import json
import mailbox
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import forged  # noqa: E402
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "imap"))
import dovecot_server  # noqa: E402

TOOL = os.environ.get("TABRIX_TOOL")
FORGE = os.environ.get("TABRIX_FORGE")


def maildir_messages(box, name):
    """The bytes of every message of Maildir++ folder `name`, as stored."""
    sub = box.get_folder(name)
    out = []
    for key in sub.keys():
        with sub.get_file(key) as f:
            out.append(f.read())
    return out


def run(*args, cwd=None):
    return subprocess.run([TOOL, "image", *args], cwd=cwd, capture_output=True, text=True,
                          timeout=120)


class ImageCommandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tabrix-image-cmd-")
        d = cls.dir
        for args in (["dbx", "Inbox.dbx", "--seed", "81", "--messages", "6", "--deleted", "1"],
                     ["dbx", "Old.dbx", "--seed", "82", "--messages", "4"],
                     ["mbx", "Box.mbx", "--seed", "83", "--messages", "3"]):
            forged.forge(args[1], args[0], *args[2:], cwd=d)
        cls.disk = os.path.join(d, "disk.img")
        sh = lambda c: subprocess.run(c, shell=True, cwd=d, check=True, capture_output=True)
        sh("mkfs.vfat -F 32 -s 1 -C disk.img 34000")
        # Names a shell would mind, and one that starts like "..".
        sh("mmd -i disk.img '::/..x' && mcopy -i disk.img Inbox.dbx '::/..x/In;box$(x).dbx'")
        # A second live copy of one folder: --dedupe writes its messages once.
        sh("mcopy -i disk.img Inbox.dbx ::/Copy.dbx")
        sh("mcopy -i disk.img Old.dbx ::/Old.dbx && mdel -i disk.img ::/Old.dbx")
        sh("dd if=Box.mbx of=disk.img bs=1M seek=30 conv=notrunc status=none")
        cls.expected = set()
        for name in ("Inbox.dbx", "Old.dbx", "Box.mbx"):
            with open(os.path.join(d, name + ".json")) as f:
                manifest = json.load(f)
            for m in manifest["messages"]:
                origin = m.get("origin") or {}
                if m.get("openable") and origin.get("message") and not origin.get("part"):
                    cls.expected.add(m["sha256"])
        with open(os.path.join(d, "Inbox.dbx.json")) as f:
            cls.inbox = {m["sha256"] for m in json.load(f)["messages"]
                         if m.get("openable") and (m.get("origin") or {}).get("message")
                         and not m["origin"].get("part")}

    def image_json(self, *args):
        r = run(*args, "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout), r.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_json_ranges_read_from_the_disk_are_the_messages(self):
        r = run(self.disk, "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        doc = json.loads(r.stdout)
        self.assertEqual(doc["command"], "image")
        self.assertEqual(doc["images"][0]["container"], "raw")
        found = []
        with open(self.disk, "rb") as disk:
            for folder in doc["folders"]:
                for key in ("partition_offset", "path", "deleted", "carved", "inode", "times",
                            "original_path"):
                    self.assertIn(key, folder["source"])
                for m in folder["messages"]:
                    data = b""
                    for piece in m["image_ranges"]:
                        if piece["offset"] is None:
                            data += bytes(piece["length"])
                        else:
                            disk.seek(piece["offset"])
                            data += disk.read(piece["length"])
                    self.assertEqual(hashlib.sha256(data).hexdigest(), m["sha256"],
                                     f"{folder['name']} #{m['index']}")
                    if m["kind"] != "fragment":
                        found.append(m["sha256"])
        copies = sorted(list(self.expected) + list(self.inbox))
        self.assertEqual(sorted(found), copies)
        states = {(f["source"]["deleted"], f["source"]["carved"]) for f in doc["folders"]}
        self.assertEqual(states, {(False, False), (True, False), (True, True)})

    def test_outputs_one_per_folder_named_safely(self):
        out = os.path.join(self.dir, "eml")
        mbox = os.path.join(self.dir, "mbox")
        r = run(self.disk, "-o", out, "--mbox", mbox)
        self.assertEqual(r.returncode, 0, r.stderr)
        names = sorted(os.path.relpath(os.path.join(p, n), mbox)
                       for p, _, files in os.walk(mbox) for n in files)
        # The .mbx carved is named by its first record, behind its header.
        # A mail client's names: the partition and the file's name, the
        # path's levels left out where no other folder needs them.
        self.assertEqual(names, ["disk/Copy.mbox", "disk/In;box$(x).mbox",
                                 "disk/Old (deleted).mbox", "disk/carved/0x1e00054.mbox"])
        emls = [n for _, _, files in os.walk(out) for n in files]
        self.assertEqual(len(emls), len(self.expected) + len(self.inbox))
        # -o keeps the whole path, the name that starts like ".." as it is.
        self.assertTrue(os.path.isdir(os.path.join(out, "disk", "..x", "In;box$(x)")))
        # Nothing was written outside the output directories.
        self.assertFalse(os.path.exists(os.path.join(self.dir, "x")))

    def test_a_maildir_folder_per_folder_each_message_once_with_dedupe(self):
        """--maildir: a Maildir++ folder each (the hierarchy in dots, the
        image's own dots made '_'); --dedupe leaves the copy's messages
        out; -j 4 writes what -j 1 writes."""
        seen = {}
        for jobs in ("1", "4"):
            md = os.path.join(self.dir, "maildir-" + jobs)
            r = run(self.disk, "--maildir", md, "--dedupe", "-j", jobs)
            self.assertEqual(r.returncode, 0, r.stderr)
            box = mailbox.Maildir(md, factory=None, create=False)
            folders = {}
            for name in box.list_folders():
                folders[name] = sorted(hashlib.sha256(m).hexdigest()
                                       for m in maildir_messages(box, name))
            seen[jobs] = folders
        self.assertEqual(seen["1"], seen["4"])
        folders = seen["1"]
        self.assertEqual(sorted(folders), ["disk.Copy", "disk.In;box$(x)", "disk.Old (deleted)",
                                           "disk.carved.0x1e00054"])
        # The two copies' messages are written once, in the folder met first.
        pair = [folders["disk.Copy"], folders["disk.In;box$(x)"]]
        self.assertIn([], pair)
        self.assertEqual(len(pair[0] + pair[1]), len(self.inbox))
        every = [h for hashes in folders.values() for h in hashes]
        self.assertEqual(len(every), len(set(every)))
        self.assertEqual(len(every), len(self.expected))

    def test_dovecot_serves_the_maildir_folder_by_folder(self):
        """The Maildir written into an account's mail directory is what a
        real IMAP server then shows: a folder per folder found, each
        message's bytes as written."""
        why = dovecot_server.unavailable_reason()
        if why:
            self.skipTest(why)
        with dovecot_server.DovecotServer(users={"anna": {"password": "pw"}}) as server:
            md = os.path.join(server.dir, "mail", "anna")
            r = run(self.disk, "--maildir", md)
            self.assertEqual(r.returncode, 0, r.stderr)
            if os.getuid() == 0:
                # The server reads the mail as its owner, nobody.
                owner = os.stat(os.path.join(server.dir, "mail"))
                for top, dirs, files in os.walk(md):
                    for n in [top] + [os.path.join(top, x) for x in dirs + files]:
                        os.chown(n, owner.st_uid, owner.st_gid)
            box = mailbox.Maildir(md, factory=None, create=False)
            written = {}
            for name in box.list_folders():
                written[name] = sorted(maildir_messages(box, name))
            client = server.imap("anna")
            try:
                for name, messages in written.items():
                    typ, data = client.select('"' + name + '"', readonly=True)
                    self.assertEqual(typ, "OK", (name, data))
                    self.assertEqual(int(data[0]), len(messages), name)
                    served = []
                    if messages:
                        typ, data = client.fetch("1:*", "(BODY.PEEK[])")
                        self.assertEqual(typ, "OK")
                        served = sorted(part[1] for part in data if isinstance(part, tuple))
                    # IMAP carries no NUL byte outside BINARY: Dovecot sends 0x80.
                    as_sent = sorted(m.replace(b"\0", b"\x80") for m in messages)
                    self.assertEqual(served, as_sent, name)
            finally:
                client.logout()
        self.assertEqual(sorted(written), ["disk.Copy", "disk.In;box$(x)", "disk.Old (deleted)",
                                           "disk.carved.0x1e00054"])

    def test_json_streams_the_store_shape_with_the_image_hashes(self):
        doc, _ = self.image_json(self.disk, "-o", os.path.join(self.dir, "json-eml"), "-j", "3")
        with open(self.disk, "rb") as f:
            data = f.read()
        image = doc["images"][0]
        self.assertEqual(image["hashes"]["md5"], hashlib.md5(data).hexdigest())
        self.assertEqual(image["hashes"]["sha1"], hashlib.sha1(data).hexdigest())
        self.assertEqual(image["hashes"]["sha256"], hashlib.sha256(data).hexdigest())
        self.assertIsNone(image["stored_hashes"])  # a raw image stores none
        # Without the hashes: the same mail, the hashes null.
        bare, _ = self.image_json(self.disk, "--no-hashes")
        self.assertIsNone(bare["images"][0]["hashes"])
        self.assertEqual([m["sha256"] for f in bare["folders"] for m in f["messages"]],
                         [m["sha256"] for f in doc["folders"] for m in f["messages"]])
        self.assertTrue(doc["version"].startswith("tabrix "))
        self.assertEqual(doc["command_line"][:2], ["tabrix", "image"])
        self.assertEqual(doc["written"], len(self.expected) + len(self.inbox))
        for folder in doc["folders"]:
            self.assertEqual(folder["written"], folder["found"] - folder["fragments"])
            for m in folder["messages"]:
                if m["kind"] == "fragment":
                    continue
                # The file written is the message as the report hashes it
                # (a deleted one's repaired bytes aside).
                self.assertTrue(m["written"])
                with open(m["file"], "rb") as f:
                    written = f.read()
                if not m["fixed_block"]:
                    self.assertEqual(hashlib.sha256(written).hexdigest(), m["sha256"])
                parsed = email.message_from_bytes(written, policy=email.policy.default)
                self.assertEqual(parsed["Message-ID"], m["message_id"])

    def test_raw_writes_a_deleted_message_as_recovered(self):
        plain, raw = (os.path.join(self.dir, n) for n in ("as-mail", "as-raw"))
        self.assertEqual(run(self.disk, "-o", plain).returncode, 0)
        doc, _ = self.image_json(self.disk, "-o", raw, "--raw")
        freed = [(f, m) for f in doc["folders"] for m in f["messages"] if m["fixed_block"]]
        self.assertTrue(freed)
        for folder, m in freed:
            with open(m["file"], "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), m["sha256"])
            with open(os.path.join(plain, os.path.relpath(m["file"], raw)), "rb") as f:
                self.assertNotEqual(hashlib.sha256(f.read()).hexdigest(), m["sha256"])

    def test_an_ewf_image_has_its_stored_hash_verified(self):
        if shutil.which("ewfacquirestream") is None:
            self.skipTest("ewf-tools is not installed")
        ewf = os.path.join(self.dir, "ewf")
        os.makedirs(ewf, exist_ok=True)
        with open(self.disk, "rb") as disk:
            subprocess.run(["ewfacquirestream", "-q", "-d", "sha1", "-t",
                            os.path.join(ewf, "disk")], stdin=disk, check=True,
                           capture_output=True, timeout=120)
        e01 = os.path.join(ewf, "disk.E01")
        raw_doc, _ = self.image_json(self.disk)
        doc, err = self.image_json(e01)
        image = doc["images"][0]
        self.assertEqual(image["container"], "ewf")
        self.assertEqual(image["hashes"], raw_doc["images"][0]["hashes"])
        self.assertEqual(image["stored_hashes"],
                         {"md5": image["hashes"]["md5"], "sha1": image["hashes"]["sha1"],
                          "verified": "match"})
        messages = lambda d: sorted((f["name"], m["sha256"], json.dumps(m["image_ranges"]))
                                    for f in d["folders"] for m in f["messages"])
        self.assertEqual(messages(doc), messages(raw_doc))
        # Another hash stored, its section's checksum made right again: the
        # container reads as before, and the mismatch is said, not fatal.
        with open(e01, "r+b") as f:
            data = bytearray(f.read())
            at = 13
            while at + 76 <= len(data):
                kind = bytes(data[at:at + 16]).split(b"\0")[0]
                following = int.from_bytes(data[at + 16:at + 24], "little")
                body = at + 76
                if kind in (b"hash", b"digest"):
                    covered = 32 if kind == b"hash" else 76
                    data[body] ^= 0xFF
                    data[body + covered:body + covered + 4] = zlib.adler32(
                        bytes(data[body:body + covered])).to_bytes(4, "little")
                if kind == b"done" or following <= at:
                    break
                at = following
            f.seek(0)
            f.write(data)
        doc, err = self.image_json(e01)
        image = doc["images"][0]
        self.assertEqual(image["hashes"], raw_doc["images"][0]["hashes"])
        self.assertEqual(image["stored_hashes"]["verified"], "mismatch")
        self.assertNotEqual(image["stored_hashes"]["md5"], image["hashes"]["md5"])
        self.assertIn("does not match", err)
        self.assertEqual(messages(doc), messages(raw_doc))

    def test_what_is_no_image_exits_3_and_a_disk_without_mail_says_so(self):
        empty = os.path.join(self.dir, "blank.img")
        with open(empty, "wb") as f:
            f.truncate(1 << 20)
        cases = [
            ([self.dir], 3, "is a directory"),
            ([os.path.join(self.dir, "absent.img")], 3, "No such file"),
            ([empty, "--mapfile", os.path.join(self.dir, "Inbox.dbx.json")], 3, "mapfile"),
            ([empty], 0, "no mail found"),
            ([empty, "-o", os.path.join(self.dir, "none")], 1, "no mail found"),
        ]
        for args, code, words in cases:
            r = run(*args)
            self.assertEqual(r.returncode, code, (args, r.stdout, r.stderr))
            self.assertIn(words, r.stdout + r.stderr, args)


if __name__ == "__main__":
    if not TOOL or not FORGE:
        print("TABRIX_TOOL and TABRIX_FORGE must be set")
        sys.exit(2)
    if shutil.which("mcopy") is None or shutil.which("mkfs.vfat") is None:
        print("skipped: mtools and dosfstools are not installed")
        sys.exit(77)
    unittest.main()
