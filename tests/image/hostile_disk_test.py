#!/usr/bin/env python3
"""`tabrix image` on hostile disks, each built here small: every run ends by
itself, the tool and its child processes together never hold more than
256 MiB and a quarter of the input, and what else the disk holds still
comes back (checked against the forge's manifests by the messages'
sha256). A Ctrl-C at any moment of the scan, the file-system read, the
carving and the writing ends the run within 2 s, every file it wrote whole.

Environment: TABRIX_TOOL, TABRIX_FORGE. Skips (exit 77) without mtools,
dosfstools or e2fsprogs; the NTFS case skips without ntfs-3g and FUSE, the
E01 case without ewf-tools.
"""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hostile_disks as hd  # noqa: E402

TOOL = os.environ.get("TABRIX_TOOL")
FORGE = os.environ.get("TABRIX_FORGE")
# Only a hang or a blow-up reaches this.
LIMIT_SECONDS = 120


def have(*programs):
    return all(shutil.which(p) for p in programs)


class HostileDiskTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tabrix-hostile-")

    def tearDown(self):
        subprocess.run(["fusermount", "-u", os.path.join(self.dir, "mnt")],
                       capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)

    def scan(self, disk, *args):
        """The run's JSON document, after the checks every hostile disk
        answers to."""
        status, out, err, seconds, peak = hd.measure([TOOL, "image", "--json", *args, disk.path],
                                                     timeout=LIMIT_SECONDS)
        self.assertLess(seconds, LIMIT_SECONDS, "the run did not end by itself")
        self.assertIn(status, (0, 1), err)
        self.assertLess(peak, hd.memory_bound(disk.path),
                        f"peak {peak >> 20} MiB of the run and its children")
        doc = json.loads(out)
        doc["_found"] = {m.get("sha256") for f in doc["folders"] for m in f["messages"]}
        doc["_notes"] = [n for i in doc["images"] for n in i["notes"]]
        return doc

    def folder(self, doc, name):
        for f in doc["folders"]:
            if f["name"] == name:
                return f
        self.fail(f"no folder {name} in {[f['name'] for f in doc['folders']]}")

    def test_an_ext4_counting_no_block_is_carved_and_the_fat16_beside_it_read(self):
        disk = hd.bad_ext4_beside_fat16(self.dir, FORGE, blocks=0)
        doc = self.scan(disk)
        self.assertTrue(any(n.startswith("p2: this file system could not be read") and
                            "0 blocks" in n for n in doc["_notes"]), doc["_notes"])
        box = self.folder(doc, "p1/Box")
        self.assertFalse(box["source"]["carved"])
        self.assertEqual({m.get("sha256") for m in box["messages"]}, disk.facts["box"])
        self.assertLessEqual(disk.facts["inbox"], doc["_found"])

    def test_a_block_count_past_the_partition_reads_the_file_system_within_it(self):
        disk = hd.bad_ext4_beside_fat16(self.dir, FORGE, blocks=0xFFFFFFFF)
        doc = self.scan(disk)
        inbox = self.folder(doc, "p2/Inbox")
        self.assertFalse(inbox["source"]["carved"])
        self.assertEqual({m.get("sha256") for m in inbox["messages"]}, disk.facts["inbox"])
        self.assertLessEqual(disk.facts["box"], doc["_found"])

    def test_mail_text_in_unallocated_inodes_takes_no_more_memory(self):
        disk = hd.ext2_text_in_inode_table(self.dir, FORGE)
        doc = self.scan(disk)
        self.assertEqual({m.get("sha256") for m in self.folder(doc, "disk/Inbox")["messages"]},
                         disk.expected)

    def test_a_raw_mbx_of_empty_records_is_probed_for_no_file_system(self):
        disk = hd.raw_mbx_records(self.dir)
        status, out, err, seconds, peak = hd.measure([TOOL, "image", disk.path])
        self.assertEqual(status, 0, err)
        self.assertIn("no partition table and no file system this build reads", err)
        self.assertLess(peak, hd.memory_bound(disk.path))

    def test_an_ext4_with_inodes_of_260_bytes_gives_its_nine_messages(self):
        disk = hd.ext4_inode_size(self.dir, FORGE, 260)
        doc = self.scan(disk)
        self.assertTrue(any("inode size of 260 bytes" in n for n in doc["_notes"]), doc["_notes"])
        self.assertEqual(len(disk.expected), 9)
        self.assertLessEqual(disk.expected, doc["_found"])

    def test_an_ext4_whose_root_is_no_directory_is_carved(self):
        disk = hd.ext4_inode_size(self.dir, FORGE, 512)
        doc = self.scan(disk)
        self.assertTrue(any("root directory" in n for n in doc["_notes"]), doc["_notes"])
        self.assertLessEqual(disk.expected, doc["_found"])

    def test_directory_cycles_and_deep_nesting_are_walked_once_and_so_deep(self):
        disk = hd.fat16_loops_and_depth(self.dir, FORGE)
        doc = self.scan(disk)
        inbox = self.folder(doc, "disk/A/B/Inbox")
        self.assertEqual({m.get("sha256") for m in inbox["messages"]}, disk.expected)
        self.assertTrue(any("deeper than 128 levels" in n for n in doc["_notes"]), doc["_notes"])
        self.assertFalse(any("LOOP" in f["name"] for f in doc["folders"]))

    @unittest.skipUnless(have("ewfacquire"), "no ewf-tools")
    def test_a_damaged_e01_is_named_by_its_section_and_carved_as_raw(self):
        disk = hd.damaged_e01(self.dir, FORGE)
        doc = self.scan(disk)
        at = disk.facts["section_at"]
        self.assertTrue(any(f'section "sectors" at byte {at}' in n for n in doc["_notes"]),
                        doc["_notes"])
        found = sum(len(f["messages"]) for f in doc["folders"] if f["source"]["carved"])
        self.assertGreaterEqual(found, 9)

    def test_a_live_folder_whose_size_says_two_to_the_64_is_read_as_placed(self):
        disk = hd.ext4_absurd_size(self.dir, FORGE)
        doc = self.scan(disk)
        inbox = self.folder(doc, "disk/Inbox")
        self.assertFalse(inbox["source"]["carved"])
        self.assertEqual({m.get("sha256") for m in inbox["messages"]}, disk.expected)

    @unittest.skipUnless(have("mkntfs", "ntfs-3g", "fusermount") and os.path.exists("/dev/fuse"),
                         "no ntfs-3g or FUSE")
    def test_ntfs_a_folder_in_a_stream_and_one_of_absurd_size_without_all(self):
        try:
            disk = hd.ntfs_stream_and_absurd_size(self.dir, FORGE)
        except subprocess.CalledProcessError:
            self.skipTest("ntfs-3g could not mount here")
        doc = self.scan(disk)
        stream = self.folder(doc, "disk/Notes.txt:Box")
        self.assertFalse(stream["source"]["carved"])
        self.assertEqual({m.get("sha256") for m in stream["messages"]}, disk.facts["box"])
        inbox = self.folder(doc, "disk/Inbox")
        self.assertEqual({m.get("sha256") for m in inbox["messages"]}, disk.facts["inbox"])

    def test_a_ctrl_c_at_any_moment_of_the_scan_ends_the_run_within_2_s(self):
        # A FAT16 partition to read, then 192 MiB of a block header every 4
        # bytes for the carving.
        disk = hd.bad_ext4_beside_fat16(self.dir, FORGE, blocks=0xFFFFFFFF)
        with open(disk.path, "r+b") as f:
            f.seek(0, 2)
            chunk = b"\x00\x02\x00\x00" * (1 << 18)
            for _ in range(192):
                f.write(chunk)
        whole = hd.measure([TOOL, "image", disk.path])[3]
        rng = random.Random(7)
        moments = [("when a child process reads", None)] + [
            (f"at {d:.2f} s", d) for d in sorted(rng.uniform(0, whole) for _ in range(6))]
        for words, delay in moments:
            with self.subTest(words):
                proc = subprocess.Popen([TOOL, "image", disk.path], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
                if delay is None:
                    # As a terminal's Ctrl-C: to the whole process group, the
                    # child that reads a file system too.
                    end = time.monotonic() + 10
                    while time.monotonic() < end and proc.poll() is None:
                        if any(p != proc.pid for p in hd._descendants(proc.pid)):
                            break
                        time.sleep(0.0005)
                    sent = time.monotonic()
                    os.killpg(proc.pid, signal.SIGINT)
                else:
                    time.sleep(delay)
                    sent = time.monotonic()
                    proc.send_signal(signal.SIGINT)
                try:
                    status = proc.wait(timeout=LIMIT_SECONDS)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    raise
                took = time.monotonic() - sent
                self.assertLess(took, 2.0)
                # Ended by the interrupt, or done before it came.
                self.assertIn(status, (-signal.SIGINT, 130, 0))
                # No child outlives the run.
                time.sleep(0.05)
                self.assertEqual(hd._descendants(proc.pid)[1:], [])

    def test_a_ctrl_c_while_writing_leaves_every_written_file_whole(self):
        folder = os.path.join(self.dir, "Inbox.dbx")
        # Many small messages: the writing takes long enough to be stopped.
        subprocess.run([FORGE, "dbx", folder, "--seed", "91", "--size", "40M", "--mix", "small"],
                       check=True, capture_output=True)
        disk = os.path.join(self.dir, "disk.img")
        subprocess.run(["mkfs.vfat", "-F", "32", "-C", disk, "90000"], check=True,
                       capture_output=True)
        subprocess.run(["mcopy", "-i", disk, folder, "::/Inbox.dbx"], check=True,
                       capture_output=True)
        reference = os.path.join(self.dir, "ref")
        started = time.monotonic()
        subprocess.run([TOOL, "image", disk, "-o", reference], check=True, capture_output=True,
                       timeout=LIMIT_SECONDS)
        whole = time.monotonic() - started
        want = {}
        for root, _, names in os.walk(reference):
            for name in names:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    want[os.path.relpath(path, reference)] = f.read()
        rng = random.Random(11)
        stopped = 0
        for k, delay in enumerate(sorted(rng.uniform(0.2, 0.9) * whole for _ in range(5))):
            with self.subTest(f"at {delay:.2f} s"):
                out = os.path.join(self.dir, f"o{k}")
                proc = subprocess.Popen([TOOL, "image", disk, "-o", out],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(delay)
                sent = time.monotonic()
                proc.send_signal(signal.SIGINT)
                status = proc.wait(timeout=LIMIT_SECONDS)
                self.assertLess(time.monotonic() - sent, 2.0)
                self.assertIn(status, (-signal.SIGINT, 0))
                stopped += status == -signal.SIGINT
                # What is there is whole: the reference's bytes, file for file.
                for root, _, names in os.walk(out):
                    for name in names:
                        path = os.path.join(root, name)
                        with open(path, "rb") as f:
                            got = f.read()
                        self.assertEqual(got, want[os.path.relpath(path, out)], path)
        self.assertGreater(stopped, 0, "no run was stopped while it wrote")


if __name__ == "__main__":
    if not TOOL or not FORGE:
        print("TABRIX_TOOL and TABRIX_FORGE are needed", file=sys.stderr)
        sys.exit(2)
    if not have("mkfs.vfat", "mcopy", "mkfs.ext4", "debugfs", "dumpe2fs"):
        print("skipped: no dosfstools, mtools or e2fsprogs", file=sys.stderr)
        sys.exit(77)
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
