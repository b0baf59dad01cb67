#!/usr/bin/env python3
"""What the tool does beyond giving each message's bytes back: deleted
messages written as mail, whole stores in one run, duplicates, damage marks,
Maildir and file times, readable text. Checked with Python's own mail
readers (email, mailbox.mbox, mailbox.Maildir) against the forge's manifests.

Run one group: store_test.py DeletedAsMailTest. Environment as for
tool_test.py. Exits 77 when every test of the group was skipped.
"""
import base64
import calendar
import datetime
import email
import email.policy
import email.utils
import json
import mailbox
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import run_suites  # noqa: E402
import forged  # noqa: E402 (tests/support, on the path tool_test puts it on)
from tool_test import (FORGE, Workspace, dbx_image, listing, mbx_image, run,  # noqa: E402
                       sha256, text_mail)

BLOCK = 512
LOST = 4
FOLDER_TIME = 1100000000  # Tue Nov  9 11:33:20 2004 UTC


def forge(out, *args):
    """Forges a folder (kind from the file name) and returns its manifest."""
    return forged.forge(out, "mbx" if out.endswith(".mbx") else "dbx", *args)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def parse(data):
    return email.message_from_bytes(data, policy=email.policy.default)


def header_spans(text):
    """(start, end) of each top-level header field of a text, folded lines
    included, by lower-case name (the first field of each name)."""
    end = text.find(b"\r\n\r\n")
    spans, current, at = {}, None, 0
    for line in text[:end + 2].split(b"\r\n")[:-1]:
        if line[:1] in (b" ", b"\t"):
            if current:
                spans[current][1] = at + len(line) + 2
        else:
            name = line.split(b":")[0].lower().decode("latin-1")
            current = name if name not in spans else None
            if current:
                spans[current] = [at, at + len(line) + 2]
        at += len(line) + 2
    return spans


def crosses_a_later_run(span):
    """Whether a stretch of a deleted message meets a lost run other than
    the first (what lay there is gone)."""
    start, end = span
    return any(start < k * BLOCK + LOST and k * BLOCK < end
               for k in range(max(1, start // BLOCK), end // BLOCK + 1))


def file_ranges(message, start, end):
    """File stretches that positions start..end of a recovered message
    occupy (through its segments)."""
    out, at = [], 0
    for offset, length in message["segments"]:
        lo, hi = max(start, at), min(end, at + length)
        if lo < hi:
            out.append((offset + lo - at, offset + hi - at))
        at += length
    return out


def touches_damage(manifest, message, span):
    """Whether zeros or a garbage sector lie in a stretch of a message."""
    start, end = span
    if any(z["offset"] < end and start < z["offset"] + z["length"] for z in message["zeros"]):
        return True
    garbage = manifest["damage"]["garbage_sectors"]
    return any(s * BLOCK < hi and lo < (s + 1) * BLOCK
               for lo, hi in file_ranges(message, start, end) for s in garbage)


class DeletedFolders:
    """Forged folders full of deleted messages, each with a twin forged from
    the same seed with nothing deleted and no damage: the twin's messages
    are the deleted ones' texts, at the same positions."""
    SEEDS = [
        ("plain", ["--messages", "40", "--deleted", "30", "--mix", "mixed"], [1, 2, 3, 4]),
        ("damaged", ["--messages", "40", "--deleted", "30", "--zero-sectors", "6",
                     "--garbage-sectors", "4"], [5, 6]),
        ("attachments", ["--messages", "16", "--deleted", "16", "--mix", "large"], [7, 8]),
    ]
    folders = []  # (name, folder, manifest, twin directory of raw .eml, twin manifest)

    @classmethod
    def forge_all(cls):
        if cls.folders:
            return
        if not FORGE:
            raise unittest.SkipTest("tabrix-forge is not built")
        cls.dir = tempfile.mkdtemp(prefix="tabrix-deleted-")
        for name, args, seeds in cls.SEEDS:
            for seed in seeds:
                base = os.path.join(cls.dir, "%s-%d" % (name, seed))
                manifest = forge(base + ".dbx", "--seed", str(seed), *args)
                plain = [a for i, a in enumerate(args)
                         if not (a in ("--zero-sectors", "--garbage-sectors", "--deleted") or
                                 (i > 0 and args[i - 1] in ("--zero-sectors", "--garbage-sectors",
                                                            "--deleted")))]
                twin = forge(base + "-twin.dbx", "--seed", str(seed), *plain)
                run("extract", base + "-twin.dbx", "-o", base + "-twin", "--raw")
                cls.folders.append((name, base + ".dbx", manifest, base + "-twin", twin))

    @classmethod
    def twin_text(cls, twin_dir, twin, source_id):
        for s in twin["sources"]:
            if s["id"] == source_id and s["found"] is not None and s["intact"]:
                return read(os.path.join(twin_dir, "%05d.eml" % s["found"]))
        return None

    @classmethod
    def remove_all(cls):
        if cls.folders:
            shutil.rmtree(cls.dir, True)
            cls.folders = []


def deleted_messages(manifest):
    """The deleted messages whose first block survived: (message, source)."""
    sources = {s["id"]: s for s in manifest["sources"]}
    for m in manifest["messages"]:
        origin = m.get("origin")
        if m["fixed"] and m["openable"] and origin and origin["part"] == 0:
            yield m, sources[origin["message"]]


class DeletedAsMailTest(Workspace):
    @classmethod
    def setUpClass(cls):
        DeletedFolders.forge_all()

    @classmethod
    def tearDownClass(cls):
        DeletedFolders.remove_all()

    def test_python_email_reads_subject_from_and_date_of_deleted_messages(self):
        eligible = right = 0
        wrong = []
        for name, folder, manifest, twin_dir, twin in DeletedFolders.folders:
            out = self.path(os.path.basename(folder))
            run("extract", folder, "-o", out)
            for m, source in deleted_messages(manifest):
                text = DeletedFolders.twin_text(twin_dir, twin, source["id"])
                if text is None:
                    continue
                spans = header_spans(text)
                lines = [spans[n] for n in ("subject", "from", "date") if n in spans]
                if any(crosses_a_later_run(s) or touches_damage(manifest, m, s) for s in lines):
                    continue
                eligible += 1
                parsed = parse(read(os.path.join(out, "%05d.eml" % m["index"])))
                try:
                    got = (str(parsed["subject"]), parsed["from"].addresses[0].addr_spec,
                           int(parsed["date"].datetime.timestamp()))
                except (AttributeError, IndexError, TypeError, ValueError) as e:
                    got = repr(e)
                want = (source["subject"], source["from_address"], source["date"])
                if got == want:
                    right += 1
                else:
                    wrong.append((folder, m["index"], got, want))
        print("\nSubject, From and Date read right in %d of %d deleted messages (%.1f %%)"
              % (right, eligible, 100.0 * right / max(eligible, 1)), file=sys.stderr)
        self.assertGreater(eligible, 100)
        self.assertGreaterEqual(right, 0.95 * eligible, wrong[:5])

    def test_show_and_list_see_a_deleted_message_alike(self):
        _, folder, manifest, _, _ = DeletedFolders.folders[0]
        listed = json.loads(run("list", "--json", folder).stdout)["messages"]
        shown = 0
        for m, _ in list(deleted_messages(manifest))[:8]:
            entry = listed[m["index"]]
            if not entry.get("subject"):
                continue
            result = run("show", folder, str(m["index"]))
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = result.stdout.decode().splitlines()
            self.assertIn("kind: freed blocks", "\n".join(lines))
            self.assertIn("  Subject: " + entry["subject"], lines)
            shown += 1
            # The text and the attachments come from the same repaired bytes.
            self.assertEqual(run("show", "--text", folder, str(m["index"])).returncode, 0)
        self.assertGreater(shown, 3)

    def test_mailbox_readers_take_every_message(self):
        for _, folder, manifest, _, _ in DeletedFolders.folders[:3]:
            name = os.path.basename(folder)
            with self.subTest(folder=folder):
                openable = [m for m in manifest["messages"] if m["openable"]]
                box_path = self.path(name + ".mbox")
                maildir_path = self.path(name + ".maildir")
                result = run("extract", folder, "--mbox", box_path, "--maildir", maildir_path)
                self.assertIn(result.returncode, (0, 1), result.stderr)
                box = mailbox.mbox(box_path, create=False)
                self.addCleanup(box.close)
                maildir = mailbox.Maildir(maildir_path, create=False)
                for reader in (box, maildir):
                    messages = list(reader)
                    self.assertEqual(len(messages), len(openable))
                    subjects = sorted(str(parse(bytes(msg))["subject"]) for msg in messages)
                    self.assertEqual(len(subjects), len(openable))
                # Each Maildir message is the .eml the directory output gets.
                eml = self.path(name + ".eml")
                run("extract", folder, "-o", eml)
                cur = os.path.join(maildir_path, "cur")
                self.assertEqual(sorted(sha256(read(os.path.join(cur, f))) for f in listing(cur)),
                                 sorted(sha256(read(os.path.join(eml, f))) for f in listing(eml)))

    def test_base64_attachments_decode_with_few_wrong_bytes_per_lost_run(self):
        parts = 0
        for name, folder, manifest, twin_dir, twin in DeletedFolders.folders:
            if name != "attachments":
                continue
            out = self.path(os.path.basename(folder))
            run("extract", folder, "-o", out)
            for m, source in deleted_messages(manifest):
                text = DeletedFolders.twin_text(twin_dir, twin, source["id"])
                if text is None:
                    continue
                live = [p for p in email.message_from_bytes(text).walk()
                        if p.get("Content-Transfer-Encoding", "").lower() == "base64"]
                repaired = [p for p in email.message_from_bytes(
                    read(os.path.join(out, "%05d.eml" % m["index"]))).walk()
                    if p.get("Content-Transfer-Encoding", "").lower() == "base64"]
                self.assertEqual(len(live), len(repaired), m["index"])
                for a, b in zip(live, repaired):
                    parts += 1
                    x, y = a.get_payload(decode=True), b.get_payload(decode=True)
                    encoded = a.get_payload().encode()
                    start = text.find(encoded[:100])
                    runs = sum(1 for k in range(0, len(text), BLOCK)
                               if start <= k + LOST and k < start + len(encoded))
                    # A run in the last group may take its '=' padding: the
                    # length then differs by up to 2.
                    self.assertLessEqual(abs(len(x) - len(y)), 2, m["index"])
                    n = min(len(x), len(y))
                    wrong = [i for i in range(n) if x[i] != y[i]]
                    clusters = []
                    for i in wrong:
                        if clusters and i - clusters[-1][0] < 4:
                            clusters[-1].append(i)
                        else:
                            clusters.append([i])
                    self.assertLessEqual(len(clusters), runs, m["index"])
                    for c in clusters:
                        # 4 characters are 24 bits: at most 4 bytes, and
                        # never more than 24 wrong bits.
                        self.assertLessEqual(c[-1] - c[0], 3, m["index"])
                        self.assertLessEqual(sum(bin(x[i] ^ y[i]).count("1") for i in c), 24)
        self.assertGreater(parts, 10)

    def test_raw_writes_the_librarys_bytes_and_json_lists_the_changes(self):
        name, folder, manifest, _, _ = DeletedFolders.folders[0]
        raw = self.path("raw")
        run("extract", folder, "-o", raw, "--raw")
        out = self.path("repaired")
        report = json.loads(run("extract", folder, "-o", out, "--json").stdout)
        entries = {e["index"]: e for e in report["messages"]}
        for m in manifest["messages"]:
            if not m["openable"]:
                continue
            data = read(os.path.join(raw, "%05d.eml" % m["index"]))
            self.assertEqual(sha256(data), m["sha256"], m["index"])
            entry = entries[m["index"]]
            self.assertEqual(entry["sha256"], m["sha256"])
            changes = entry["changes"]
            if not m["fixed"]:
                self.assertEqual(changes, [])
                continue
            # Every change lies where the free list overwrote, or is the
            # unused end of the last block; applying them gives the file.
            repaired = read(os.path.join(out, "%05d.eml" % m["index"]))
            rebuilt, at = b"", 0
            for c in changes:
                self.assertTrue(c["position"] % BLOCK == 0 or c["text"] == "", c)
                rebuilt += data[at:c["position"]] + c["text"].encode("latin-1")
                at = c["position"] + c["length"]
            # On top, the tool's own field says what it did.
            field = entry["recovery_field"].encode()
            self.assertTrue(field.startswith(b"X-Tabrix-Recovered: deleted message, "), field)
            self.assertEqual(field + rebuilt + data[at:], repaired, m["index"])
            self.assertEqual(entry["written_sha256"], sha256(repaired))


class StoreTest(Workspace):
    def make_store(self):
        store = self.path("store")
        os.mkdir(store)
        manifests = {
            "Inbox": forge(os.path.join(store, "Inbox.dbx"), "--seed", "21", "--messages", "12",
                           "--deleted", "3"),
            "Sent Items": forge(os.path.join(store, "Sent Items.dbx"), "--seed", "22",
                                "--messages", "7", "--zero-sectors", "2"),
            "Gelöschte Objekte": forge(os.path.join(store, "Gelöschte Objekte.dbx"), "--seed",
                                       "23", "--messages", "9", "--deleted", "9"),
            "Old": forge(os.path.join(store, "Old.mbx"), "--seed", "24", "--messages", "5"),
        }
        for name in list(os.listdir(store)):
            if name.endswith(".json"):
                os.rename(os.path.join(store, name), self.path(name))
        # The store's list of folders holds no mail; nor does a note.
        with open(os.path.join(store, "Folders.dbx"), "wb") as f:
            f.write(b"\xcf\xad\x12\xfe\xc6" + bytes(0x24bc))
        with open(os.path.join(store, "notes.txt"), "wb") as f:
            f.write(b"passwords are not here\n")
        return store, manifests

    def test_extract_writes_one_mbox_per_folder_with_the_manifests_counts(self):
        store, manifests = self.make_store()
        out = self.path("mboxes")
        result = run("extract", store, "--mbox", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(listing(out), sorted(name + ".mbox" for name in manifests))
        for name, manifest in manifests.items():
            box = mailbox.mbox(os.path.join(out, name + ".mbox"), create=False)
            self.addCleanup(box.close)
            self.assertEqual(len(box), sum(m["openable"] for m in manifest["messages"]), name)
        err = result.stderr.decode()
        self.assertIn("notes.txt", err)
        self.assertIn("Folders.dbx", err)
        self.assertIn("holds no mail", err)
        self.assertNotIn("error", err.lower())
        total = sum(sum(m["openable"] for m in manifest["messages"])
                    for manifest in manifests.values())
        self.assertIn("4 folders", err.splitlines()[-1])
        self.assertIn("wrote %d" % total, err.splitlines()[-1])

    def test_directory_output_has_a_subdirectory_per_folder_whatever_the_jobs(self):
        store, manifests = self.make_store()
        trees = []
        for jobs in ("1", "4"):
            out = self.path("eml-" + jobs)
            result = run("extract", store, "-o", out, "-j", jobs)
            self.assertEqual(result.returncode, 0, result.stderr)
            tree = {}
            for name in manifests:
                for file in listing(os.path.join(out, name)):
                    tree[(name, file)] = sha256(read(os.path.join(out, name, file)))
            trees.append(tree)
            self.assertEqual(listing(out), sorted(manifests))
        self.assertEqual(trees[0], trees[1])
        for name, manifest in manifests.items():
            self.assertEqual(len([k for k in trees[0] if k[0] == name]),
                             sum(m["openable"] for m in manifest["messages"]))

    def test_jobs_change_nothing_a_run_writes_or_says(self):
        store, manifests = self.make_store()
        # A copy of a message in another folder, found across folders.
        runs = []
        for jobs in ("1", "4"):
            out = self.path("all-" + jobs)
            os.mkdir(out)
            result = run("extract", store, "-o", os.path.join(out, "eml"), "--mbox",
                         os.path.join(out, "mbox"), "--maildir", os.path.join(out, "maildir"),
                         "--json", "--dedupe", "-j", jobs)
            self.assertEqual(result.returncode, 0, result.stderr)
            files = {}
            for root, _, names in os.walk(out):
                for name in names:
                    path = os.path.join(root, name)
                    # Maildir names are made new in every run; their bytes are not.
                    key = (os.path.relpath(root, out) if "maildir" in root
                           else os.path.relpath(path, out))
                    files.setdefault(key, []).append(sha256(read(path)))
            report = json.loads(result.stdout.decode().replace(out, "OUT"))
            for folder in report["folders"]:
                for message in folder["messages"]:
                    if message["file"] and "maildir" in message["file"]:
                        message["file"] = os.path.dirname(message["file"])
            stderr = [line for line in result.stderr.decode().replace(out, "OUT").splitlines()
                      if "maildir" not in line]
            runs.append(({k: sorted(v) for k, v in files.items()}, report, stderr))
        self.assertEqual(runs[0][0], runs[1][0])
        self.assertEqual(runs[0][1], runs[1][1])
        self.assertEqual(runs[0][2], runs[1][2])
        self.assertEqual(len(runs[0][1]["folders"]), len(manifests))

    def test_several_paths_and_the_json_of_a_store_run(self):
        store, manifests = self.make_store()
        result = run("list", "--json", os.path.join(store, "Inbox.dbx"),
                     os.path.join(store, "Old.mbx"))
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        self.assertEqual([f["folder"] for f in report["folders"]],
                         [os.path.join(store, "Inbox.dbx"), os.path.join(store, "Old.mbx")])
        self.assertEqual(len(report["folders"][0]["messages"]),
                         len(manifests["Inbox"]["messages"]))
        listed = json.loads(run("list", "--json", store).stdout)
        self.assertEqual(sorted(o["path"] for o in listed["not_folders"]),
                         [os.path.join(store, "Folders.dbx"), os.path.join(store, "notes.txt")])

    def test_subdirectories_only_when_recursive(self):
        store, manifests = self.make_store()
        deeper = os.path.join(store, "Archive")
        os.mkdir(deeper)
        forge(os.path.join(deeper, "2003.dbx"), "--seed", "25", "--messages", "3")
        os.rename(os.path.join(deeper, "2003.dbx.json"), self.path("2003.json"))
        flat = self.path("flat")
        run("extract", store, "-o", flat)
        self.assertNotIn("Archive.2003", listing(flat))
        deep = self.path("deep")
        result = run("extract", store, "-o", deep, "--recursive")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(listing(os.path.join(deep, "Archive.2003"))), 3)

    def test_a_path_inside_a_store_given_is_read_once(self):
        store, manifests = self.make_store()
        deeper = os.path.join(store, "Archive")
        os.mkdir(deeper)
        forge(os.path.join(deeper, "2003.dbx"), "--seed", "25", "--messages", "3")
        os.rename(os.path.join(deeper, "2003.dbx.json"), self.path("2003.json"))
        inbox = os.path.join(store, "Inbox.dbx")
        cases = [  # paths given, folders read
            ([store, deeper], 5), ([deeper, store], 5), ([store, "-r", deeper], 5),
            ([store, inbox], 4), ([store, os.path.join(store, ".", "Inbox.dbx")], 4),
            ([inbox, store], 4),
        ]
        for paths, folders in cases:
            with self.subTest(paths=paths):
                result = run("list", "--json", *paths)
                self.assertEqual(result.returncode, 0, result.stderr)
                report = json.loads(result.stdout)
                read = [os.path.realpath(f["folder"]) for f in report["folders"]]
                self.assertEqual(len(read), folders, read)
                self.assertEqual(len(set(read)), folders, read)
                if deeper in paths:  # read as given, so not "not read"
                    self.assertNotIn(os.path.realpath(deeper),
                                     [os.path.realpath(o["path"]) for o in report["not_folders"]])
                    self.assertNotIn(b"not read", result.stderr)

    def test_maildir_folders_of_a_store(self):
        store, manifests = self.make_store()
        out = self.path("maildir")
        result = run("extract", store, "--maildir", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        top = mailbox.Maildir(out, create=False)
        # The Inbox is the Maildir itself; the others are folders, named in
        # modified UTF-7 as Maildir++ keeps them.
        folders = {"Sent Items": "Sent Items", "Gel&APY-schte Objekte": "Gelöschte Objekte",
                   "Old": "Old"}
        self.assertEqual(sorted(top.list_folders()), sorted(folders))
        self.assertEqual(len(top), sum(m["openable"] for m in manifests["Inbox"]["messages"]))
        for on_disk, name in folders.items():
            folder = top.get_folder(on_disk)
            self.assertEqual(len(folder),
                             sum(m["openable"] for m in manifests[name]["messages"]), name)


class DedupeTest(Workspace):
    def test_dedupe_writes_each_message_once_keeping_the_live_copy(self):
        folder = self.path("copies.dbx")
        manifest = forge(folder, "--seed", "31", "--messages", "10", "--copies", "6")
        sources = {s["id"]: s for s in manifest["sources"]}
        # Both orders occur: a deleted copy first, and a live one first.
        pairs = [(sources[s["copy_of"]], s) for s in manifest["sources"] if s.get("copy_of")]
        self.assertEqual(len(pairs), 6)
        self.assertTrue(any(a["state"] == "deleted" for a, _ in pairs))
        self.assertTrue(any(b["state"] == "deleted" for _, b in pairs))

        listed = json.loads(run("list", "--json", folder).stdout)["messages"]
        for first, second in pairs:
            self.assertEqual(listed[second["found"]]["duplicate_of"], first["found"])
            self.assertIsNone(listed[second["found"]]["duplicate_of_folder"])
            self.assertIsNone(listed[first["found"]]["duplicate_of"])

        out = self.path("out")
        result = run("extract", folder, "-o", out, "--dedupe")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"skipped 6 duplicates", result.stderr)
        written = {f: read(os.path.join(out, f)) for f in listing(out)}
        self.assertEqual(len(written), 10)
        for first, second in pairs:
            live = first if first["state"] == "live" else second
            gone = second if live is first else first
            self.assertIn("%05d.eml" % live["found"], written)
            self.assertNotIn("%05d.eml" % gone["found"], written)
            self.assertEqual(sha256(written["%05d.eml" % live["found"]]), live["sha256"])


    def test_a_copy_cut_short_is_a_duplicate_of_the_whole_one(self):
        whole = text_mail("Report", b"".join(b"line %05d of the report\r\n" % i
                                             for i in range(400)), number=7)
        other = text_mail("Other", b"text\r\n", number=8)
        blocks = (len(whole) + 511) // 512

        def cut_chain(first_is_cut):
            # Both copies as chains; the cut one loses its fourth block (the
            # chain ends there), as on a disk that lost a sector.
            image = bytearray(dbx_image([whole, whole, other]))
            start = 0x2AD4 + (0 if first_is_cut else blocks * 528)
            lost = start + 3 * 528
            image[lost:lost + 528] = bytes(528)
            return "cut.dbx", bytes(image)

        def cut_file():
            # The last record cut by the file's end.
            image, _ = mbx_image([other, whole, whole])
            return "cut.mbx", image[:len(image) - 5000]

        cases = [("the cut chain first",) + cut_chain(True),
                 ("the cut chain last",) + cut_chain(False),
                 ("a record cut by the end of the file",) + cut_file()]
        for what, name, image in cases:
            with self.subTest(what):
                folder = self.write(name, image)
                listed = json.loads(run("list", "--json", folder).stdout)["messages"]
                copies = sorted((m["size"], m["index"]) for m in listed
                                if m.get("message_id") == "<7@example.org>")
                self.assertEqual(len(copies), 2, listed)
                (_, cut), (_, kept) = copies
                later = max(cut, kept)
                self.assertEqual(listed[later]["duplicate_of"], min(cut, kept))
                out = self.path(what)
                result = run("extract", folder, "-o", out, "--dedupe", "--json")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"skipped 1 duplicate", result.stderr)
                self.assertNotIn("%05d.eml" % cut, listing(out))
                with open(os.path.join(out, "%05d.eml" % kept), "rb") as f:
                    self.assertEqual(f.read().rstrip(b"\0"), whole)
                entries = json.loads(result.stdout)["messages"]
                self.assertEqual(entries[cut]["kept_copy"], kept)


def cut_short(manifest, m):
    """Whether a message came back shorter than it was written: the rest of
    its chain lost."""
    origin = m.get("origin")
    if not origin or origin["part"] != 0:
        return False
    source = next(s for s in manifest["sources"] if s["id"] == origin["message"])
    return source["length"] > m["length"]


class DamageMarksTest(Workspace):
    FOLDERS = [
        ["--seed", "41", "--messages", "60", "--zero-sectors", "25", "--deleted", "8"],
        ["--seed", "42", "--messages", "60", "--zero-sectors", "40", "--fragment", "0.3"],
        ["--seed", "43", "--messages", "60", "--zero-sectors", "30", "--truncate", "5000",
         "--mix", "small"],
        ["--seed", "44", "--messages", "40", "--zero-sectors", "15", "--carve-junk", "999"],
    ]

    def test_marks_agree_with_the_manifest(self):
        damaged = damaged_marked = whole = whole_marked = 0
        zero_spans = zero_spans_marked = 0
        for n, args in enumerate(self.FOLDERS):
            for kind in ("dbx", "mbx"):
                folder = self.path("f%d.%s" % (n, kind))
                manifest = forge(folder, *args)
                # The manifest's recovery takes each chain on its own.
                listed = json.loads(run("list", "--json", "--no-rejoin", folder).stdout)["messages"]
                for entry, m in zip(listed, manifest["messages"]):
                    if not m["openable"]:
                        continue
                    marks = entry["damage"]
                    if m["zeros"] or m["fixed"] or cut_short(manifest, m):
                        damaged += 1
                        damaged_marked += bool(marks)
                    else:
                        whole += 1
                        whole_marked += bool(marks)
                    zeros = [d for d in marks if d["cause"] == "zeros"]
                    for z in m["zeros"]:
                        if z["length"] < 64:
                            continue
                        zero_spans += 1
                        zero_spans_marked += any(
                            d["position"] <= z["offset"] and
                            z["offset"] + z["length"] <= d["position"] + d["length"]
                            for d in zeros)
        print("\ndamage marks: %d of %d damaged messages marked (%.1f %%), %d of %d whole "
              "messages marked (%.1f %%), %d of %d zero runs of 64 bytes or more covered"
              % (damaged_marked, damaged, 100.0 * damaged_marked / max(damaged, 1),
                 whole_marked, whole, 100.0 * whole_marked / max(whole, 1),
                 zero_spans_marked, zero_spans), file=sys.stderr)
        self.assertGreater(damaged, 50)
        self.assertGreater(whole, 100)
        self.assertGreaterEqual(damaged_marked, 0.9 * damaged)
        self.assertLessEqual(whole_marked, 0.02 * whole)
        self.assertEqual(zero_spans_marked, zero_spans)

    def test_list_shows_a_short_damage_column(self):
        folder = self.path("d.dbx")
        manifest = forge(folder, "--seed", "45", "--messages", "30", "--deleted", "5",
                         "--zero-sectors", "10")
        rows = run("list", folder, "--no-rejoin").stdout.decode().splitlines()
        self.assertIn("DAMAGE", rows[0])
        for row, m in zip(rows[1:], manifest["messages"]):
            if not m["openable"]:
                continue
            if m["fixed"]:
                self.assertIn("4 B per 512 lost", row)
            elif not m["zeros"]:
                self.assertIn(" whole ", row)


class FileTimesTest(Workspace):
    def test_written_files_carry_the_messages_date(self):
        folder = self.path("t.dbx")
        manifest = forge(folder, "--seed", "51", "--messages", "12", "--deleted", "3")
        out = self.path("out")
        maildir = self.path("maildir")
        run("extract", folder, "-o", out, "--maildir", maildir)
        live = [s for s in manifest["sources"] if s["intact"]]
        self.assertGreater(len(live), 5)
        for s in live:
            path = os.path.join(out, "%05d.eml" % s["found"])
            self.assertEqual(int(os.stat(path).st_mtime), s["date"])
        cur = os.path.join(maildir, "cur")
        times = [int(os.stat(os.path.join(cur, f)).st_mtime) for f in os.listdir(cur)]
        self.assertEqual(len(times), len(listing(out)))
        for s in live:
            self.assertIn(s["date"], times)

    def test_without_a_date_the_first_received_date_counts(self):
        text = (b"Received: from a by b; Tue, 4 Mar 2003 10:00:00 +0000\r\n"
                b"Received: from c by a; Mon, 3 Mar 2003 09:00:00 +0000\r\n"
                b"Subject: no date\r\n\r\nBody\r\n")
        image, _ = mbx_image([text, b"Subject: nothing at all\r\n\r\nx\r\n"])
        folder = self.write("n.mbx", image)
        os.utime(folder, (FOLDER_TIME, FOLDER_TIME))
        out = self.path("out")
        self.assertEqual(run("extract", folder, "-o", out).returncode, 0)
        self.assertEqual(int(os.stat(os.path.join(out, "00000.eml")).st_mtime), 1046772000)
        # Not the time of the run: the folder file's.
        self.assertEqual(int(os.stat(os.path.join(out, "00001.eml")).st_mtime), FOLDER_TIME)

    def check_one_date(self, report, maildir, mbox):
        """Every written message carries the report's date: the .eml's time,
        the Maildir file's time and its name's time part, the mbox From line
        (read by Python's mailbox). Returns the report's entries by
        Message-ID."""
        entries = {}
        for m in report["messages"]:
            if not m["written"]:
                continue
            self.assertIn(m["date_source"], ("date", "received", "folder_time"), m["index"])
            when = m["date_unix"]
            self.assertEqual(int(os.stat(m["file"]).st_mtime), when, m["index"])
            # The ISO form says the same moment.
            iso = datetime.datetime.fromisoformat(m["date"])
            self.assertEqual(int(iso.timestamp()), when, m["index"])
            entries[m["message_id"]] = m
        md = mailbox.Maildir(maildir, factory=None, create=False)
        seen = 0
        for key in md.keys():
            m = entries[md[key]["Message-ID"]]
            self.assertEqual(int(key.split(".")[0]), m["date_unix"], key)
            self.assertEqual(int(os.stat(os.path.join(maildir, "cur", key + ":2,")).st_mtime),
                             m["date_unix"], key)
            seen += 1
        self.assertEqual(seen, len(entries))
        box = mailbox.mbox(mbox, create=False)
        seen = 0
        for message in box:
            m = entries[message["Message-ID"]]
            stamp = message.get_from().split(" ", 1)[1]
            self.assertEqual(calendar.timegm(time.strptime(stamp, "%a %b %d %H:%M:%S %Y")),
                             m["date_unix"], stamp)
            seen += 1
        self.assertEqual(seen, len(entries))
        return entries

    def test_one_date_everywhere(self):
        received = (b"Received: from relay.example.org (relay [10.0.0.1])\r\n"
                    b"\tby mx.example.net; Tue, 4 Mar 2003 17:40:00 +0100\r\n"
                    b"Received: from a by relay.example.org; Mon, 3 Mar 2003 09:00:00 +0000\r\n")
        cases = [
            # (name, Date field or None, Received fields, source, zone of the report's date)
            ("whole", b"Tue, 4 Mar 2003 13:21:29 -0300", received, "date", "-03:00"),
            ("broken zone", b"Tue, 4 Mar 2003 13:21:29 -03??", received, "received", "+01:00"),
            ("broken time", b"Tue, 4 Mar 2003 12:05:41????30", received, "received", "+01:00"),
            ("no zone", b"Tue, 4 Mar 2003 13:21:29", received, "received", "+01:00"),
            ("missing Date", None, received, "received", "+01:00"),
            ("neither", None, b"", "folder_time", "+00:00"),
        ]
        texts = []
        for number, (name, date, fields, _, _) in enumerate(cases):
            texts.append(fields + (b"Date: " + date + b"\r\n" if date else b"") +
                         b"Subject: " + name.encode() + b"\r\nMessage-ID: <%d@example.org>\r\n"
                         b"\r\nBody\r\n" % number)
        image, _ = mbx_image(texts)
        folder = self.write("d.mbx", image)
        os.utime(folder, (FOLDER_TIME, FOLDER_TIME))
        out, maildir, mbox = self.path("out"), self.path("md"), self.path("o.mbox")
        result = run("extract", folder, "--json", "-o", out, "--maildir", maildir, "--mbox", mbox)
        self.assertEqual(result.returncode, 0, result.stderr)
        entries = self.check_one_date(json.loads(result.stdout), maildir, mbox)
        for number, (name, date, fields, source, zone) in enumerate(cases):
            with self.subTest(case=name):
                m = entries["<%d@example.org>" % number]
                self.assertEqual(m["date_source"], source)
                self.assertTrue(m["date"].endswith(zone), m["date"])
                # What Python's email reads from the field the rule names.
                parsed = parse(texts[number])
                if source == "date":
                    want = email.utils.parsedate_to_datetime(parsed["Date"]).timestamp()
                elif source == "received":
                    first = str(parsed.get_all("Received")[0])
                    want = email.utils.parsedate_to_datetime(
                        first.rsplit(";", 1)[1].strip()).timestamp()
                else:
                    want = FOLDER_TIME
                self.assertEqual(m["date_unix"], int(want))

    def test_a_deleted_copy_whose_date_lost_bytes_takes_the_received_date(self):
        # The Date's " -03" at position 512: bytes a freed block loses.
        head = (b"Received: from relay.example.org by mx.example.net; "
                b"Tue, 4 Mar 2003 17:40:00 +0100\r\nFrom: Ivan <ivan@example.org>\r\n"
                b"Subject: broken date\r\nMessage-ID: <d@example.org>\r\n")
        date = b"Date: Tue, 4 Mar 2003 12:05:41 -0330\r\n"
        pad = 512 - (len(head) + len(b"X-Pad: \r\n") + date.index(b" -03"))
        text = head + b"X-Pad: " + b"x" * pad + b"\r\n" + date + b"\r\nBody\r\n"
        self.assertEqual(text[512:516], b" -03")
        os.makedirs(self.path("eml"))
        self.write(os.path.join("eml", "a.eml"), text)
        folder = self.path("f.dbx")
        forge(folder, "--from-eml", self.path("eml"), "--copies", "1")
        os.utime(folder, (FOLDER_TIME, FOLDER_TIME))
        out, maildir, mbox = self.path("out"), self.path("md"), self.path("o.mbox")
        result = run("extract", folder, "--json", "-o", out, "--maildir", maildir, "--mbox", mbox)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        by_kind = {m["kind"]: m for m in report["messages"]}
        self.assertEqual(by_kind["blocks"]["date_source"], "date")
        self.assertEqual(by_kind["blocks"]["date"], "2003-03-04T12:05:41-03:30")
        self.assertEqual(by_kind["freed blocks"]["date_source"], "received")
        self.assertEqual(by_kind["freed blocks"]["date"], "2003-03-04T17:40:00+01:00")
        # Both copies carry one Message-ID: each place is checked against
        # the report one copy at a time.
        for kind in ("blocks", "freed blocks"):
            m = by_kind[kind]
            self.assertEqual(int(os.stat(m["file"]).st_mtime), m["date_unix"], kind)
        times = sorted(int(k.split(".")[0]) for k in mailbox.Maildir(maildir, None, False).keys())
        self.assertEqual(times, sorted(m["date_unix"] for m in report["messages"]))
        stamps = sorted(calendar.timegm(time.strptime(msg.get_from().split(" ", 1)[1],
                                                      "%a %b %d %H:%M:%S %Y"))
                        for msg in mailbox.mbox(mbox, create=False))
        self.assertEqual(stamps, sorted(m["date_unix"] for m in report["messages"]))


class HeaderTextTest(Workspace):
    def test_one_charset_rule_for_live_and_deleted_copies(self):
        def mail(number, subject, name, content_type, body=b"x\r\n"):
            return (b"Received: from relay.example.org by mx.example.net; "
                    b"Tue, 4 Mar 2003 17:40:00 +0100\r\n"
                    b"From: " + name + b" <sender@example.org>\r\nSubject: " + subject +
                    b"\r\nMessage-ID: <%d@example.org>\r\nMIME-Version: 1.0\r\n"
                    b"Content-Type: " % number + content_type + b"\r\n\r\n" + body)
        koi8 = "Сырой заголовок".encode("koi8-r")
        cp1251 = "Привет из Москвы".encode("cp1251")
        parts = (b"--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n"
                 b"--b\r\nContent-Type: text/plain; charset=windows-1251\r\n\r\nx\r\n--b--\r\n")
        cases = [
            # (message, Subject as Python decodes what the message says, From's name)
            (mail(0, koi8, "Иван Петров".encode("koi8-r"), b"text/plain; charset=koi8-r"),
             koi8.decode("koi8-r"), "Иван Петров"),
            (mail(1, cp1251, b"=?utf-8?Q?J=C3=BCrgen?=", b"multipart/mixed; boundary=b", parts),
             cp1251.decode("cp1251"), "Jürgen"),
            # An encoded word's broken UTF-8, and 8-bit text no charset is
            # declared for: U+FFFD for what is not UTF-8.
            (mail(2, b"=?utf-8?B?" + base64.b64encode(b"Caf\xe9 ok") + b"?=", b"Ann",
                  b"text/plain; charset=koi8-r"), b"Caf\xe9 ok".decode("utf-8", "replace"), "Ann"),
            (mail(3, b"Gr\xfc\xdfe", b"M\xfcller", b"text/plain"),
             b"Gr\xfc\xdfe".decode("utf-8", "replace"), b"M\xfcller".decode("utf-8", "replace")),
        ]
        os.makedirs(self.path("eml"))
        for number, (text, _, _) in enumerate(cases):
            self.assertLess(len(text), BLOCK)  # a deleted copy loses nothing but its first bytes
            self.write(os.path.join("eml", "%d.eml" % number), text)
        folder = self.path("f.dbx")
        forge(folder, "--from-eml", self.path("eml"), "--copies", str(len(cases)))
        report = json.loads(run("list", "--json", folder).stdout)
        rows = run("list", folder).stdout.decode().splitlines()[1:]
        kinds = {}
        for m in report["messages"]:
            number = int(m["message_id"].strip("<>").split("@")[0])
            _, subject, name = cases[number]
            kinds.setdefault(number, []).append(m["kind"])
            with self.subTest(message=number, kind=m["kind"]):
                self.assertEqual(m["subject"], subject)
                self.assertEqual(m["from_name"], name)
                self.assertIn(subject, rows[m["index"]])
                shown = run("show", folder, str(m["index"])).stdout.decode()
                self.assertIn("  Subject: " + subject + "\n", shown)
        self.assertEqual(sorted(map(sorted, kinds.values())),
                         [["blocks", "freed blocks"]] * len(cases))


class ShowTextTest(Workspace):
    def test_show_text_gives_the_readable_text(self):
        latin = (b"Subject: latin\r\nMIME-Version: 1.0\r\n"
                 b"Content-Type: text/plain; charset=iso-8859-1\r\n"
                 b"Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                 b"Gr=FC=DFe aus M=FCnchen=\r\n, bis bald.\r\n\x1b[2J\r\n")
        html = (b"Subject: html\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
                b"\r\n<html><head><style>p{}</style></head><body><p>Caf&eacute; &amp; "
                b"<b>cr\xc3\xa8me</b></p><p>next</p></body></html>\r\n")
        both = (b"Subject: both\r\nMIME-Version: 1.0\r\n"
                b"Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n"
                b"--b\r\nContent-Type: text/html\r\n\r\n<p>the html</p>\r\n"
                b"--b\r\nContent-Type: text/plain; charset=utf-8\r\n"
                b"Content-Transfer-Encoding: base64\r\n\r\n"
                + base64.b64encode("the plain text ✓\n".encode()) + b"\r\n--b--\r\n")
        image, _ = mbx_image([latin, html, both, text_mail("no text", b"")])
        folder = self.write("t.mbx", image)
        cases = [
            ("0", "Grüße aus München, bis bald.\n?[2J\n"),
            ("1", "Café & crème\n\nnext\n"),
            ("2", "the plain text ✓\n"),
        ]
        for index, want in cases:
            with self.subTest(index=index):
                result = run("show", "--text", folder, index)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode(), want)
        result = run("show", "--text", folder, "3")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    run_suites(sys.modules[__name__])
