#!/usr/bin/env python3
"""A recovered store written with `extract STORE --maildir DIR` and served
as it is by a stock IMAP server: Dovecot, started by this module on free
ports of 127.0.0.1 with a throwaway configuration, whose users' mail is
Maildir++ (its default layout) in the very directories the tool wrote. What
the server then offers is read with Python's imaplib: every folder of the
store a mailbox that can be selected, under its own name, holding every
message the folder's manifest has, byte for byte what the tool wrote.

Environment: TABRIX_TOOL (the tool), TABRIX_FORGE. With --report, prints
the mailboxes and their message counts against the manifests' instead of
testing (for any tool, an older one too).
"""
import base64
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dovecot_server import DovecotServer, unavailable_reason  # noqa: E402
import imap_checks as ic  # noqa: E402

TOOL = os.environ.get("TABRIX_TOOL")
SERVER = None
WORK = None
USERS = {name: {"password": name + "-secret"}
         for name in ("english", "german", "russian", "hostile", "recorded")}

# The stores: {user: [(path in the store, forge arguments, the mailbox the
# folder must be served as, decoded; None where it is the server's INBOX)]}.
STORES = {
    "english": [
        ("Inbox.dbx", ["--seed", "101", "--messages", "24", "--deleted", "4"], "INBOX"),
        ("Sent Items.dbx", ["--seed", "102", "--messages", "9", "--copies", "3"], "Sent Items"),
        ("Deleted Items.dbx", ["--seed", "103", "--messages", "8", "--deleted", "8"],
         "Deleted Items"),
        ("Drafts.dbx", ["--seed", "104", "--messages", "3"], "Drafts"),
        # A news group: its dots are no hierarchy.
        ("comp.lang.c.dbx", ["--seed", "105", "--messages", "6"], "comp_lang_c"),
        ("Old.mbx", ["--seed", "106", "--messages", "5"], "Old"),
        # A sub-directory's folders sit below it.
        ("Archive/2003.dbx", ["--seed", "107", "--messages", "4"], "Archive.2003"),
    ],
    "german": [
        # The Inbox under its localised name is the server's INBOX.
        ("Posteingang.dbx", ["--seed", "111", "--messages", "15", "--deleted", "3"], "INBOX"),
        ("Entwürfe.dbx", ["--seed", "112", "--messages", "4"], "Entwürfe"),
        ("Gesendete Objekte.dbx", ["--seed", "113", "--messages", "7"], "Gesendete Objekte"),
        ("Gelöschte Objekte.dbx", ["--seed", "114", "--messages", "6", "--deleted", "6"],
         "Gelöschte Objekte"),
        ("de.comp.lang.c++.dbx", ["--seed", "115", "--messages", "3"], "de_comp_lang_c++"),
        ("Ablage/Rechnungen & Belege.dbx", ["--seed", "116", "--messages", "2"],
         "Ablage.Rechnungen & Belege"),
    ],
    "russian": [
        ("Входящие.dbx", ["--seed", "121", "--messages", "12", "--deleted", "2"], "INBOX"),
        ("Отправленные.dbx", ["--seed", "122", "--messages", "5"], "Отправленные"),
        ("Черновики.dbx", ["--seed", "123", "--messages", "2"], "Черновики"),
        ("Удалённые.dbx", ["--seed", "124", "--messages", "4", "--deleted", "4"], "Удалённые"),
        ("relcom.comp.os.linux.dbx", ["--seed", "125", "--messages", "3"],
         "relcom_comp_os_linux"),
    ],
    # Names no mailbox may be made of as they stand (dots that would climb,
    # a name that is the server's INBOX in other letters, a home directory's
    # '~', a control byte), and some it may (wildcards, quotes).
    "hostile": [
        ("Inbox.dbx", ["--seed", "131", "--messages", "3"], "INBOX"),
        ("INBOX.mbx", ["--seed", "132", "--messages", "2"], "INBOX (2)"),
        ("...dbx", ["--seed", "133", "--messages", "2"], "folder"),
        ("..hidden..dbx", ["--seed", "134", "--messages", "2"], "hidden_"),
        ("50% * off.dbx", ["--seed", "135", "--messages", "2"], "50% * off"),
        ('say "hi".dbx', ["--seed", "138", "--messages", "2"], 'say "hi"'),
        ("~home.dbx", ["--seed", "136", "--messages", "2"], "_home"),
        ("tab\there.dbx", ["--seed", "137", "--messages", "2"], "tab_here"),
    ],
    # An Inbox kept under another file name (a copy from the recycle bin):
    # the name the folder records for itself says what it is.
    "recorded": [
        ("Dc7.dbx", ["--seed", "141", "--messages", "5", "--folder-name", "Inbox"], "INBOX"),
        ("Sent Items.dbx", ["--seed", "142", "--messages", "3"], "Sent Items"),
    ],
}


def setUpModule():
    global SERVER, WORK
    reason = unavailable_reason()
    if reason or not TOOL or not ic.FORGE:
        raise unittest.SkipTest(reason or "TABRIX_TOOL and TABRIX_FORGE are not set")
    SERVER = DovecotServer(USERS).start()
    WORK = tempfile.mkdtemp(prefix="tabrix-maildir-")


def tearDownModule():
    if SERVER:
        SERVER.cleanup()
    if WORK:
        shutil.rmtree(WORK, ignore_errors=True)


def decoded(name):
    """A mailbox name in IMAP's modified UTF-7, decoded."""
    def shifted(m):
        if m.group(1) == "":
            return "&"
        data = m.group(1).replace(",", "/")
        return base64.b64decode(data + "=" * (-len(data) % 4)).decode("utf-16-be")
    return re.sub(r"&([^-]*)-", shifted, name)


def forge_store(user):
    """The user's store, forged: (directory, {mailbox: (folder, manifest)})."""
    directory = os.path.join(WORK, "store-" + user)
    expected = {}
    for path, args, mailbox in STORES[user]:
        full = os.path.join(directory, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        kind = "mbx" if path.endswith(".mbx") else "dbx"
        subprocess.run([ic.FORGE, kind, full, *args], check=True, stdout=subprocess.DEVNULL)
        with open(full + ".json") as f:
            manifest = json.load(f)
        os.remove(full + ".json")
        expected[mailbox] = (full, manifest)
    return directory, expected


def extract_for(user, directory):
    """Runs the tool into the user's mail directory, where the server looks."""
    mail = os.path.join(SERVER.dir, "mail", user)
    r = subprocess.run([TOOL, "extract", directory, "--recursive", "--maildir", mail],
                       capture_output=True, timeout=300)
    if os.getuid() == 0:
        # The server keeps the mail as nobody (dovecot_server.py).
        owner = os.stat(os.path.join(SERVER.dir, "mail"))
        for root, dirs, files in os.walk(mail):
            for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.lchown(name, owner.st_uid, owner.st_gid)
    return r, mail


def listed(client):
    """{mailbox as sent: its flags} of LIST "" "*"."""
    out = {}
    for line in client.list()[1]:
        m = re.match(rb'\(([^)]*)\) "(.)" (.*)$', line)
        name = m.group(3).decode()
        if name.startswith('"'):
            name = re.sub(r'\\(.)', r'\1', name[1:-1])
        out[name] = m.group(1).decode()
    return out


def served(client, mailbox):
    """The bytes of every message in a mailbox, or None when it cannot be
    selected."""
    status, data = client.select('"%s"' % mailbox.replace("\\", "\\\\").replace('"', '\\"'),
                                 readonly=True)
    if status != "OK":
        return None
    if int(data[0]) == 0:
        return []
    status, data = client.fetch("1:*", "(BODY.PEEK[])")
    assert status == "OK", data
    return [item[1] for item in data if isinstance(item, tuple)]


def written_files(directory):
    """The bytes of the message files in a Maildir folder's cur/ and new/."""
    out = []
    for sub in ("cur", "new"):
        path = os.path.join(directory, sub)
        for name in sorted(os.listdir(path)) if os.path.isdir(path) else []:
            with open(os.path.join(path, name), "rb") as f:
                out.append(f.read())
    return out


def manifest_count(manifest):
    """The messages an ideal recovery writes: those it can open."""
    return sum(m["openable"] for m in manifest["messages"])


def digest(data):
    # What the server gives of a NUL byte in BODY[].
    return hashlib.sha256(data.replace(b"\0", b"\x80")).hexdigest()


class MaildirServedTest(unittest.TestCase):
    def check_store(self, user):
        directory, expected = forge_store(user)
        r, mail = extract_for(user, directory)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        client = SERVER.imap(user)
        try:
            mailboxes = listed(client)
            names = {decoded(n): n for n in mailboxes}
            # The store's folders and, for a nested one, the level above it.
            self.assertEqual(set(names) - {n.rsplit(".", 1)[0] for n in names if "." in n},
                             set(expected), mailboxes)
            for mailbox, (folder, manifest) in expected.items():
                with self.subTest(user=user, mailbox=mailbox):
                    self.assertIn(mailbox, names)
                    held = served(client, names[mailbox])
                    self.assertIsNotNone(held, f"{mailbox} cannot be selected")
                    self.assertEqual(len(held), manifest_count(manifest))
                    # On disk where Maildir++ puts it, and served as written.
                    on_disk = (mail if mailbox == "INBOX" else
                               os.path.join(mail, "." + names[mailbox]))
                    self.assertEqual(sorted(map(digest, held)),
                                     sorted(map(digest, written_files(on_disk))))
        finally:
            client.logout()
        # INBOX is the Maildir's own cur/new/tmp, never a folder of its own.
        self.assertFalse(any(n.lower() in (".inbox", ".posteingang") for n in os.listdir(mail)))
        return mail

    def test_english_store(self):
        self.check_store("english")

    def test_german_store_with_its_localised_inbox(self):
        mail = self.check_store("german")
        self.assertIn(".Entw&APw-rfe", os.listdir(mail))

    def test_russian_store(self):
        self.check_store("russian")

    def test_hostile_names_stay_inside_and_apart(self):
        mail = self.check_store("hostile")
        for name in os.listdir(mail):
            self.assertNotIn("..", name)
            self.assertFalse(any(ord(c) < 0x20 for c in name), name)

    def test_inbox_found_by_the_name_it_records(self):
        self.check_store("recorded")


def report():
    """Mailboxes and message counts served, against the manifests'."""
    setUpModule()
    try:
        for user in STORES:
            directory, expected = forge_store(user)
            r, _ = extract_for(user, directory)
            client = SERVER.imap(user)
            names = {decoded(n): n for n in listed(client)}
            print(f"{user}: extract exit {r.returncode}")
            total = reached = 0
            for path, _, mailbox in STORES[user]:
                want = manifest_count(expected[mailbox][1])
                got = served(client, names[mailbox]) if mailbox in names else None
                n = len(got) if got is not None else 0
                total, reached = total + want, reached + min(n, want)
                print(f"  {path:34} {mailbox:28} {n:3} of {want:3}")
            anywhere = sum(len(served(client, n) or []) for n in names.values())
            print(f"  served mailboxes: {sorted(names)}")
            print(f"  reachable under the folder's own name: {reached} of {total}; "
                  f"in any mailbox: {anywhere}")
            client.logout()
    finally:
        tearDownModule()


if __name__ == "__main__":
    if "--report" in sys.argv:
        report()
    else:
        ic.main()
