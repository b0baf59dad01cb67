#!/usr/bin/env python3
"""What the tool does beyond giving each message's bytes back: deleted
messages written as mail, whole stores in one run, duplicates, damage marks,
Maildir and file times, readable text. Checked with Python's own mail
readers (email, mailbox.mbox, mailbox.Maildir) against the forge's manifests.

Run one group: store_test.py DeletedAsMailTest. Environment as for
tool_test.py. Exits 77 when every test of the group was skipped.
"""
import base64
import email
import email.policy
import json
import mailbox
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_test import run_suites  # noqa: E402
from tool_test import (FORGE, Workspace, listing, mbx_image, run,  # noqa: E402
                       sha256, text_mail)

BLOCK = 512
LOST = 4


def forge(out, *args):
    """Forges a folder (kind from the file name) and returns its manifest."""
    if not FORGE:
        raise unittest.SkipTest("tabrix-forge is not built")
    kind = "mbx" if out.endswith(".mbx") else "dbx"
    subprocess.run([FORGE, kind, out, *args], check=True, capture_output=True, timeout=120)
    with open(out + ".json", encoding="utf-8") as f:
        return json.load(f)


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
            self.assertEqual(rebuilt + data[at:], repaired, m["index"])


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

    def test_maildir_folders_of_a_store(self):
        store, manifests = self.make_store()
        out = self.path("maildir")
        result = run("extract", store, "--maildir", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        top = mailbox.Maildir(out, create=False)
        self.assertEqual(sorted(top.list_folders()), sorted(manifests))
        for name, manifest in manifests.items():
            folder = top.get_folder(name)
            self.assertEqual(len(folder), sum(m["openable"] for m in manifest["messages"]))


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
                    if m["zeros"] or m["fixed"]:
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
        out = self.path("out")
        self.assertEqual(run("extract", folder, "-o", out).returncode, 0)
        self.assertEqual(int(os.stat(os.path.join(out, "00000.eml")).st_mtime), 1046772000)
        self.assertGreater(os.stat(os.path.join(out, "00001.eml")).st_mtime, 1500000000)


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
