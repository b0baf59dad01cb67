#!/usr/bin/env python3
"""What `tabrix image` gives an examiner, checked with the examiner's own
tools: the DFXML against what The Sleuth Kit's fiwalk writes for the same
disk (the same elements and attributes) and each message's byte runs read
back with dd; the body file through mactime; an .E01 made by ewfacquire
with known case fields, its case in the JSON, the DFXML and the report's
first line; the store's folder list named, not listed as a folder; deep
store paths named short in a mail client and whole in the reports.

Environment: TABRIX_TOOL, TABRIX_FORGE. Skips (exit 77) without mtools,
The Sleuth Kit's tools or ewf-tools.
"""
import hashlib
import json
import mailbox
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOL = os.environ.get("TABRIX_TOOL")
FORGE = os.environ.get("TABRIX_FORGE")
NS = "{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}"


def run(*args):
    return subprocess.run([TOOL, "image", *args], capture_output=True, text=True, timeout=120)


def local(tag):
    return tag.split("}", 1)[-1]


def vocabulary(root):
    """Of every fileobject: the element names inside it, and the attribute
    names of each element name."""
    elements, attributes = set(), {}
    for fo in root.iter(NS + "fileobject"):
        for e in fo.iter():
            elements.add(local(e.tag))
            attributes.setdefault(local(e.tag), set()).update(e.attrib)
    return elements, attributes


class ExaminerReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tabrix-examiner-")
        d = cls.dir
        sh = lambda c: subprocess.run(c, shell=True, cwd=d, check=True, capture_output=True)
        for args in (["dbx", "Inbox.dbx", "--seed", "61", "--messages", "7", "--deleted", "2"],
                     ["dbx", "Old.dbx", "--seed", "62", "--messages", "4"],
                     ["dbx", "Lost.dbx", "--seed", "63", "--messages", "3"],
                     ["mbx", "Box.mbx", "--seed", "64", "--messages", "3"],
                     ["dbx", "Folders.dbx", "--seed", "65", "--messages", "0"]):
            subprocess.run([FORGE, *args], cwd=d, check=True, capture_output=True)
        # The store's list of folders: a .dbx of the folder list's class.
        with open(os.path.join(d, "Folders.dbx"), "r+b") as f:
            f.seek(4)
            f.write(b"\xc6")
        cls.disk = os.path.join(d, "disk.img")
        sh("mkfs.vfat -F 32 -s 1 -C disk.img 34000")
        sh("mmd -i disk.img ::/Mail && mcopy -i disk.img Inbox.dbx Old.dbx Box.mbx Folders.dbx ::/Mail/")
        sh("mdel -i disk.img ::/Mail/Old.dbx")
        sh("dd if=Lost.dbx of=disk.img bs=1M seek=30 conv=notrunc status=none")
        r = run(cls.disk, "--json")
        assert r.returncode == 0, r.stderr
        cls.doc = json.loads(r.stdout)
        cls.messages = [(f, m) for f in cls.doc["folders"] for m in f["messages"]
                        if m["kind"] != "fragment"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def dfxml(self, image, *extra):
        out = os.path.join(self.dir, "report.xml")
        r = run(image, "--dfxml", out, *extra)
        self.assertEqual(r.returncode, 0, r.stderr)
        return ET.parse(out).getroot(), r

    def test_dfxml_speaks_the_walkers_vocabulary_and_its_runs_read_back(self):
        root, _ = self.dfxml(self.disk)
        walked = os.path.join(self.dir, "fiwalk.xml")
        subprocess.run(["fiwalk", "-X", walked, self.disk], check=True, capture_output=True,
                       timeout=120)
        theirs = ET.parse(walked).getroot()
        ours_elements, ours_attributes = vocabulary(root)
        their_elements, their_attributes = vocabulary(theirs)
        self.assertLessEqual(ours_elements, their_elements)
        for element, names in ours_attributes.items():
            self.assertLessEqual(names, their_attributes[element], element)
        # What a reader of the walker's files takes from each object.
        for needed in ("filename", "filesize", "alloc", "byte_runs", "byte_run", "hashdigest"):
            self.assertIn(needed, ours_elements)
        # The header: the same elements where the walker has them.
        for path in ("metadata", "creator/program", "creator/version",
                     "creator/execution_environment/command_line",
                     "creator/execution_environment/start_time", "source/image_filename",
                     "volume/partition_offset"):
            xpath = "/".join(NS + p for p in path.split("/"))
            self.assertIsNotNone(theirs.find(xpath), path)
            self.assertIsNotNone(root.find(xpath), path)
        line = root.find("/".join(NS + p for p in ("creator", "execution_environment",
                                                   "command_line")))
        self.assertTrue(line.text.startswith("tabrix image"))
        with open(self.disk, "rb") as f:
            data = f.read()
        source = {h.get("type"): h.text for h in root.find(NS + "source").iter(NS + "hashdigest")}
        self.assertEqual(source, {"md5": hashlib.md5(data).hexdigest(),
                                  "sha1": hashlib.sha1(data).hexdigest(),
                                  "sha256": hashlib.sha256(data).hexdigest()})
        # Each message's runs, read with dd, hash to its digests; together
        # they are the messages the JSON lists.
        seen = []
        for fo in root.iter(NS + "fileobject"):
            digests = {h.get("type"): h.text for h in fo.iter(NS + "hashdigest")}
            # One shell a message, a dd a run, the runs' bytes in order.
            reads = "".join(
                "dd if=\"$1\" iflag=skip_bytes,count_bytes status=none skip=%d count=%d\n"
                % (int(r.get("img_offset")), int(r.get("len"))) for r in fo.iter(NS + "byte_run"))
            got = subprocess.run(["sh", "-s", self.disk], input=reads.encode(), check=True,
                                 capture_output=True).stdout
            name = fo.find(NS + "filename").text
            self.assertEqual(len(got), int(fo.find(NS + "filesize").text), name)
            self.assertEqual(hashlib.sha256(got).hexdigest(), digests["sha256"], name)
            self.assertEqual(hashlib.md5(got).hexdigest(), digests["md5"], name)
            self.assertEqual(hashlib.sha1(got).hexdigest(), digests["sha1"], name)
            seen.append(digests["sha256"])
        self.assertEqual(sorted(seen), sorted(m["sha256"] for _, m in self.messages))
        # A folder's whole path, not the run's name of it.
        names = {fo.find(NS + "filename").text.rsplit("/", 1)[0] for fo in root.iter(NS + "fileobject")}
        self.assertIn("Mail/Inbox.dbx", names)
        self.assertIn("Mail/Box.mbx", names)

    def test_mactime_lists_each_message_once_per_date(self):
        body = os.path.join(self.dir, "mail.body")
        r = run(self.disk, "--bodyfile", body)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(body) as f:
            lines = [l.rstrip("\n").split("|") for l in f]
        self.assertEqual(len(lines), len(self.messages))
        dates = {}
        for fields in lines:
            self.assertEqual(len(fields), 11, fields)
            dates[fields[1]] = {int(t) for t in fields[7:11] if int(t) != 0}
        # The Date field is the m column wherever the message has one.
        for folder, m in self.messages:
            if m["date_source"] == "date":
                matching = [l for l in lines if l[6] == str(m["size"]) and l[8] == str(m["date_unix"])]
                self.assertTrue(matching, m)
        timeline = subprocess.run(["mactime", "-b", body, "-d", "-z", "UTC",
                                   "1971-01-01..2099-12-31"],
                                  capture_output=True, text=True, check=True, timeout=60,
                                  env={**os.environ, "TZ": "UTC"}).stdout.splitlines()[1:]
        listed = {}
        for row in timeline:
            name = row.rsplit(",", 1)[1].strip('"')
            listed[name] = listed.get(name, 0) + 1
        self.assertEqual(listed, {n: len(t) for n, t in dates.items() if t})
        self.assertTrue(any(len(t) >= 2 for t in dates.values()))

    def test_an_ewf_images_case_is_in_the_json_the_dfxml_and_the_first_line(self):
        target = os.path.join(self.dir, "evidence")
        case = {"case_number": "2027-041", "evidence_number": "7", "examiner": "Jane Roe",
                "description": "Anna's laptop", "notes": "seized at the office <drive B>"}
        subprocess.run(["ewfacquire", "-u", "-q", "-t", target, "-C", case["case_number"],
                        "-E", case["evidence_number"], "-e", case["examiner"],
                        "-D", case["description"], "-N", case["notes"], "-d", "sha1", self.disk],
                       check=True, capture_output=True, timeout=120)
        e01 = target + ".E01"
        r = run(e01, "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        got = json.loads(r.stdout)["images"][0]["case"]
        for key, value in case.items():
            self.assertEqual(got[key], value, key)
        self.assertRegex(got["acquisition_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d$")
        self.assertTrue(got["acquisition_software"])
        root, _ = self.dfxml(e01)
        source = root.find(NS + "source")
        for key, value in case.items():
            self.assertEqual(source.find(NS + key).text, value, key)
        self.assertEqual(source.find(NS + "acquisition_date").text, got["acquisition_date"])
        first = run(e01).stdout.splitlines()[0]
        for value in case.values():
            self.assertIn(value, first)
        self.assertTrue(first.startswith(e01 + ": case 2027-041, evidence 7, examiner Jane Roe"))
        # A raw image records none.
        self.assertIsNone(self.doc["images"][0]["case"])
        self.assertFalse(run(self.disk).stdout.startswith(self.disk))

    def test_the_stores_folder_list_is_named_not_listed_as_a_folder(self):
        self.assertEqual(self.doc["not_folders"],
                         [{"path": "disk/Mail/Folders.dbx",
                           "why": "holds no mail: the store's list of folders"}])
        self.assertNotIn("disk/Mail/Folders", [f["name"] for f in self.doc["folders"]])
        lines = run(self.disk).stdout.splitlines()
        self.assertIn("disk/Mail/Folders.dbx: holds no mail: the store's list of folders", lines)
        self.assertFalse(any(l.startswith("disk/Mail/Folders:") for l in lines))

    def test_deep_store_paths_get_short_client_names_and_keep_their_path(self):
        """Two users' stores under Windows XP's path: the Maildir folders are
        named by user and file, read back with Python's mailbox; the JSON
        and the DFXML keep the whole path."""
        d = self.dir
        disk = os.path.join(d, "xp.img")
        subprocess.run(["mkfs.vfat", "-F", "32", "-s", "1", "-C", disk, "34000"], check=True,
                       capture_output=True)
        tail = "Local Settings/Application Data/Identities/{%s}/Microsoft/Outlook Express"
        stores = {"anna": "E3E5B5C4-1B9B-4D0A-9E1A-7A1B2C3D4E5F",
                  "ben": "11111111-2222-3333-4444-555555555555"}
        for user, guid in stores.items():
            path = "::/Documents and Settings"
            subprocess.run(["mmd", "-i", disk, path], capture_output=True)
            for level in ([user] + (tail % guid).split("/")):
                path += "/" + level
                subprocess.run(["mmd", "-i", disk, path], check=True, capture_output=True)
            subprocess.run(["mcopy", "-i", disk, os.path.join(d, "Inbox.dbx"), path + "/"],
                           check=True, capture_output=True)
            if user == "anna":
                subprocess.run(["mcopy", "-i", disk, os.path.join(d, "Lost.dbx"),
                                path + "/Sent Items.dbx"], check=True, capture_output=True)
        maildir = os.path.join(d, "xp-maildir")
        report = os.path.join(d, "xp.xml")
        r = run(disk, "--maildir", maildir, "--json", "--dfxml", report)
        self.assertEqual(r.returncode, 0, r.stderr)
        box = mailbox.Maildir(maildir, factory=None, create=False)
        self.assertEqual(sorted(box.list_folders()),
                         ["disk.Sent Items", "disk.anna.Inbox", "disk.ben.Inbox"])
        doc = json.loads(r.stdout)
        paths = sorted(f["source"]["path"] for f in doc["folders"])
        self.assertEqual(paths, sorted(
            ["Documents and Settings/anna/" + tail % stores["anna"] + "/Inbox.dbx",
             "Documents and Settings/anna/" + tail % stores["anna"] + "/Sent Items.dbx",
             "Documents and Settings/ben/" + tail % stores["ben"] + "/Inbox.dbx"]))
        for f in doc["folders"]:
            self.assertEqual(len(box.get_folder(
                "disk." + ("Sent Items" if "Sent" in f["name"] else
                           ("anna" if "anna" in f["name"] else "ben") + ".Inbox"))),
                f["written"])
        files = {fo.find(NS + "filename").text.rsplit("/", 1)[0]
                 for fo in ET.parse(report).getroot().iter(NS + "fileobject")}
        self.assertEqual(sorted(files), paths)

    def test_a_report_file_that_cannot_be_made_is_a_usage_error(self):
        r = run(self.disk, "--dfxml", os.path.join(self.dir, "absent", "x.xml"))
        self.assertEqual(r.returncode, 2)
        self.assertIn("--dfxml", r.stderr)


if __name__ == "__main__":
    if not TOOL or not FORGE:
        print("TABRIX_TOOL and TABRIX_FORGE must be set")
        sys.exit(2)
    for tool in ("mcopy", "mkfs.vfat", "fiwalk", "mactime", "ewfacquire"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed (scripts/bootstrap installs it)")
            sys.exit(77)
    unittest.main()
