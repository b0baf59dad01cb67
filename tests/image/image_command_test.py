#!/usr/bin/env python3
"""`tabrix image` as people run it: on a FAT32 disk built here with
dosfstools and mtools from forged folders. The JSON's image ranges, read
from the disk, give each message's sha256; outputs are one per folder, named
safely from the image; what is no image exits 3.

Environment: TABRIX_TOOL, TABRIX_FORGE. Skips (exit 77) without mtools.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ.get("TABRIX_TOOL")
FORGE = os.environ.get("TABRIX_FORGE")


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
            subprocess.run([FORGE, *args], cwd=d, check=True, capture_output=True)
        cls.disk = os.path.join(d, "disk.img")
        sh = lambda c: subprocess.run(c, shell=True, cwd=d, check=True, capture_output=True)
        sh("mkfs.vfat -F 32 -s 1 -C disk.img 34000")
        # Names a shell would mind, and one that starts like "..".
        sh("mmd -i disk.img '::/..x' && mcopy -i disk.img Inbox.dbx '::/..x/In;box$(x).dbx'")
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
        self.assertEqual(sorted(found), sorted(self.expected))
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
        self.assertEqual(names, ["disk/..x/In;box$(x).mbox", "disk/Old (deleted).mbox",
                                 "disk/carved/0x1e00054.mbox"])
        emls = [n for _, _, files in os.walk(out) for n in files]
        self.assertEqual(len(emls), len(self.expected))
        # Nothing was written outside the output directories.
        self.assertFalse(os.path.exists(os.path.join(self.dir, "x")))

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
