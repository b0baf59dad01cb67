#!/usr/bin/env python3
"""One forged store through every way in and out: the same message bytes,
the same marks where a format carries them, the same JSON fields.

The store has deleted messages, zeroed sectors that cut chains, copies, an
.mbx, a non-ASCII folder name and read/replied/forwarded/flagged marks in
the folders' trees. Ways: extract -o (the reference), --maildir, --mbox, a
FAT image holding the store (image -o, image --json), an E01 of that image,
an IMAP account (Dovecot over TLS, started here) and Python's
tabrix.recover. Each message's bytes are compared with the
reference; Maildir info letters, mbox Status lines, the JSON's flags and
Python's flags with the forge's manifest; every live message written
unchanged with the manifest's text.

Environment: TABRIX_TOOL, TABRIX_FORGE, TABRIX_PYTHONPATH (the module's
directory; its rows are skipped without it). Skips (exit 77) without mtools.
"""
import glob
import hashlib
import json
import mailbox
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "imap"))
import dovecot_server  # noqa: E402
import forged  # noqa: E402
import imap_checks  # noqa: E402

TOOL = os.environ.get("TABRIX_TOOL")
FORGE = os.environ.get("TABRIX_FORGE")

FOLDERS = {
    "Inbox.dbx": ["dbx", "--seed", "271", "--messages", "24", "--deleted", "4",
                  "--zero-sectors", "3", "--copies", "2", "--mix", "small"],
    "Entwürfe.dbx": ["dbx", "--seed", "272", "--messages", "12", "--deleted", "2",
                     "--zero-sectors", "2", "--mix", "small"],
    "Archiv.mbx": ["mbx", "--seed", "273", "--messages", "8", "--mix", "small"],
}
READ, FLAGGED, REPLIED, FORWARDED = 0x80, 0x20, 0x80000, 0x100000


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha(data):
    return hashlib.sha256(data).hexdigest()


def imap_flags(tree_flags):
    """The IMAP names the tool gives a message-info object's flags."""
    names = []
    if tree_flags & READ:
        names.append("\\Seen")
    if tree_flags & REPLIED:
        names.append("\\Answered")
    if tree_flags & FLAGGED:
        names.append("\\Flagged")
    if tree_flags & FORWARDED:
        names.append("$Forwarded")
    return names


def maildir_letters(flags):
    letters = {"\\Flagged": "F", "$Forwarded": "P", "\\Answered": "R", "\\Seen": "S"}
    return "".join(sorted(letters[f] for f in flags))


def mbox_letters(flags):
    letters = {"\\Seen": "RO", "\\Answered": "A", "\\Flagged": "F"}
    return "".join(sorted("".join(letters.get(f, "") for f in flags)))


def strip_status(message):
    while message.startswith((b"Status: ", b"X-Status: ")):
        message = message.split(b"\n", 1)[1]
    return message


def unquote(message):
    out = []
    for line in message.split(b"\n"):
        stripped = line.lstrip(b">")
        if stripped.startswith(b"From ") and line.startswith(b">"):
            line = line[1:]
        out.append(line)
    return b"\n".join(out)


def run(*args, **kwargs):
    return subprocess.run([TOOL, *args], capture_output=True, timeout=300, **kwargs)


class DoorsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tabrix-doors-")
        cls.store = os.path.join(cls.dir, "store")
        os.mkdir(cls.store)
        cls.manifests = {}
        for name, args in FOLDERS.items():
            cls.manifests[os.path.splitext(name)[0]] = forged.forge(
                name, *args, keep_manifest=False, cwd=cls.store)
        # The reference: the .eml tree and its report.
        cls.reference = os.path.join(cls.dir, "eml")
        r = run("extract", cls.store, "-o", cls.reference, "--json")
        assert r.returncode == 0, r.stderr.decode()
        cls.report = json.loads(r.stdout)
        cls.entries = {}
        for folder in cls.report["folders"]:
            name = os.path.splitext(os.path.basename(folder["folder"]))[0]
            cls.entries[name] = [m for m in folder["messages"] if m.get("written")]
        # The same store on a FAT disk, under a Windows path.
        d = cls.dir
        sh = lambda c: subprocess.run(c, shell=True, cwd=d, check=True, capture_output=True)
        sh("mkfs.vfat -F 32 -s 1 -C disk.img 40000")
        sh("mmd -i disk.img ::/Mail")
        for name in FOLDERS:
            sh(f"mcopy -i disk.img 'store/{name}' '::/Mail/{name}'")
        cls.disk = os.path.join(d, "disk.img")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def written(self, name):
        """{index: bytes} of folder `name` as extract -o wrote it."""
        return {m["index"]: read(m["file"]) for m in self.entries[name]}

    def flags(self, name):
        return {m["index"]: m["flags"] for m in self.entries[name]}

    def test_the_reference_against_the_manifest(self):
        """Every live message written unchanged is the forge's text, with its tree's marks."""
        rows = []
        for name, manifest in self.manifests.items():
            entries = {m["index"]: m for m in self.entries[name]}
            # A tree that a zeroed sector broke gives no marks at all.
            tree = any(m["flags"] for m in self.entries[name])
            checked = 0
            for s in manifest["sources"]:
                if s["state"] != "live" or s["found"] is None or s["found"] < 0 or \
                        s["found"] not in entries:
                    continue
                entry = entries[s["found"]]
                if entry["recovery_field"] or not s["intact"]:
                    continue
                self.assertEqual(entry["written_sha256"], s["sha256"], (name, s["id"]))
                if manifest["format"] == "dbx" and tree:
                    self.assertEqual(entry["flags"], imap_flags(s["flags"]), (name, s["id"]))
                checked += 1
            self.assertGreater(checked, 0, name)
            rows.append((name, checked))
        marks = sum(bool(m["flags"]) for e in self.entries.values() for m in e)
        print(f"\nunchanged live messages equal to the manifest: {rows}; {marks} with marks")
        self.assertGreater(marks, 0)

    def test_maildir_same_bytes_and_info_letters(self):
        out = os.path.join(self.dir, "md")
        r = run("extract", self.store, "--maildir", out)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        for name in self.manifests:
            want = self.written(name)
            flags = self.flags(name)
            folder = "" if name == "Inbox" else "." + name.replace("ü", "&APw-")
            files = glob.glob(os.path.join(out, folder, "cur", "*"))
            got = {}
            for path in files:
                data = read(path)
                info = path.rsplit(":2,", 1)[1]
                got[data] = "".join(c for c in info if c.isupper())
            self.assertEqual(sorted(got), sorted(want.values()), name)
            for index, data in want.items():
                self.assertEqual(got[data], maildir_letters(flags[index]), (name, index))

    def test_mbox_same_bytes_and_status_lines(self):
        out = os.path.join(self.dir, "mbox")
        r = run("extract", self.store, "--mbox", out)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        for name in self.manifests:
            want = self.written(name)
            flags = self.flags(name)
            box = mailbox.mbox(os.path.join(out, name + ".mbox"), create=False)
            keys = list(box.keys())
            self.assertEqual(len(keys), len(want), name)
            for key, (index, data) in zip(keys, sorted(want.items())):
                got = unquote(strip_status(box.get_bytes(key)))
                self.assertEqual(got, data if data.endswith(b"\n") else data + b"\n", (name, index))
                self.assertEqual("".join(sorted(box[key].get_flags())),
                                 mbox_letters(flags[index]), (name, index))
            box.close()

    def image_rows(self, image):
        """image -o and image --json of `image` against the reference."""
        out = os.path.join(self.dir, "img-" + os.path.basename(image))
        r = run("image", image, "-o", out)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        j = run("image", image, "--json", "--no-hashes")
        self.assertEqual(j.returncode, 0, j.stderr.decode())
        doc = json.loads(j.stdout)
        by_name = {}
        for folder in doc["folders"]:
            if folder["source"]["path"]:
                by_name[os.path.splitext(os.path.basename(folder["source"]["path"]))[0]] = folder
        for name in self.manifests:
            want = self.written(name)
            files = sorted(glob.glob(os.path.join(out, "*", "Mail", name, "*.eml")))
            got = {int(os.path.basename(p)[:-4]): read(p) for p in files}
            self.assertEqual(got, want, (image, name))
            # The JSON: the reference's fields, a disk adding its own.
            reference = {m["index"]: m for m in self.entries[name]}
            folder = by_name[name]
            for m in folder["messages"]:
                if m["index"] not in reference:
                    continue
                ref = reference[m["index"]]
                for field in ("sha256", "padding", "damage_text", "flags", "date_source",
                              "kind", "size", "message_id"):
                    self.assertEqual(m[field], ref[field], (image, name, m["index"], field))
                # The folder file's time is what the disk kept (FAT: 2 seconds).
                if ref["date_source"] != "folder_time":
                    self.assertEqual(m["date"], ref["date"], (image, name, m["index"]))
                data = b""
                with open(image if not image.endswith(".E01") else self.disk, "rb") as f:
                    for r_ in m["image_ranges"]:
                        if r_["offset"] is None:
                            data += bytes(r_["length"])
                        else:
                            f.seek(r_["offset"])
                            data += f.read(r_["length"])
                self.assertEqual(sha(data), ref["sha256"], (image, name, m["index"]))

    def test_a_fat_image_holding_the_store(self):
        self.image_rows(self.disk)

    def test_an_e01_of_that_image(self):
        if shutil.which("ewfacquire") is None:
            self.skipTest("ewf-tools is not installed")
        target = os.path.join(self.dir, "disk")
        subprocess.run(["ewfacquire", "-u", "-t", target, "-c", "none", "-S", "0", "-q",
                        self.disk], check=True, capture_output=True, stdin=subprocess.DEVNULL)
        self.image_rows(target + ".E01")

    def test_an_imap_account_over_tls(self):
        reason = dovecot_server.unavailable_reason()
        if reason:
            self.skipTest(reason)
        server = dovecot_server.DovecotServer({"anna": {"password": "anna-pw"}}).start()
        try:
            env = dict(os.environ, TABRIX_IMAP_PASSWORD="anna-pw")
            r = run("extract", self.store, "--ca-file", server.ca_file, "--imap",
                    server.url("anna"), env=env, stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertIn(b"certificate checked", r.stderr)
            client = server.imap("anna")
            try:
                boxes = {name: imap_checks.fetch_all(client, box)
                         for name, box in (("Inbox", "INBOX"), ("Entwürfe", "Entw&APw-rfe"),
                                           ("Archiv", "Archiv"))}
            finally:
                client.logout()
        finally:
            server.cleanup()
        for name in self.manifests:
            want = self.written(name)
            reference = {m["index"]: m for m in self.entries[name]}
            # The account holds the same bytes (stored over BINARY; BODY[]
            # gives a NUL back as 0x80), apart from the digest line the
            # delivery puts on a message without a Message-ID.
            want = {i: d.replace(b"\0", b"\x80") for i, d in want.items()}
            got = {}
            for m in boxes[name]:
                data = m["bytes"]
                if data.startswith(imap_checks.DIGEST_FIELD):
                    data = data.split(b"\n", 1)[1]
                got[data] = m["flags"]
            self.assertEqual(sorted(got), sorted(want.values()), name)
            for index, data in want.items():
                ref = reference[index]
                flags = set(ref["flags"])
                # The keyword on every message changed or found damaged.
                if ref["recovery_field"] or ref["kind"] == "freed blocks" or ref["damage"]:
                    flags.add("$Recovered")
                self.assertEqual(got[data], flags, (name, index))

    def test_python_recover_gives_what_extract_writes(self):
        path = os.environ.get("TABRIX_PYTHONPATH")
        if not path:
            self.skipTest("the Python module is not built")
        code = (
            "import json, sys, tabrix\n"
            "out = {}\n"
            "for f in tabrix.recover(sys.argv[1]):\n"
            "    out[f.name] = [(m.index, m.mail.hex(), m.flags, m.date, m.date_source)\n"
            "                   for m in f.messages if m.mail]\n"
            "print(json.dumps(out))\n")
        for source in (self.store, self.disk):
            env = dict(os.environ, PYTHONPATH=path)
            if os.environ.get("TABRIX_PYTHON_PRELOAD"):
                # A sanitized module needs its runtime first.
                env["LD_PRELOAD"] = os.environ["TABRIX_PYTHON_PRELOAD"]
                env["ASAN_OPTIONS"] = "detect_leaks=0"
            r = subprocess.run(["/usr/bin/python3" if os.path.exists("/usr/bin/python3")
                                else sys.executable, "-c", code, source], capture_output=True,
                               env=env, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            folders = json.loads(r.stdout)
            for name in self.manifests:
                key = name if source == self.store else next(
                    k for k in folders if k.endswith("/Mail/" + name))
                got = {i: bytes.fromhex(h) for i, h, *_ in folders[key]}
                self.assertEqual(got, self.written(name), (source, name))
                reference = {m["index"]: m for m in self.entries[name]}
                for i, _, flags, date, source_of_date in folders[key]:
                    self.assertEqual(flags, reference[i]["flags"], (source, name, i))
                    if source_of_date != "folder_time":
                        self.assertEqual(date, reference[i]["date"], (source, name, i))
                    self.assertEqual(source_of_date, reference[i]["date_source"], (source, name, i))


if __name__ == "__main__":
    if not TOOL or not FORGE:
        print("TABRIX_TOOL and TABRIX_FORGE must be set")
        sys.exit(2)
    if shutil.which("mcopy") is None or shutil.which("mkfs.vfat") is None:
        print("skipped: mtools and dosfstools are not installed")
        sys.exit(77)
    unittest.main(verbosity=2)
