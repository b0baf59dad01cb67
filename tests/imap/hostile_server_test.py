#!/usr/bin/env python3
"""The delivery against servers that misbehave (hostile_server.py, started
here, one per mode): every run ends by itself within its deadlines, in
bounded memory, says why in words with no control character in them, and
the password appears nowhere. An honest server that answers slowly still
takes a large message; a large folder's index is asked for page by page.

The runs use a 2-second timeout (TABRIX_IMAP_TIMEOUT), so that a deadline
is met in seconds; the hard timeout and the memory limit below are only
there for a blow-up to hit.

Environment: TABRIX_IMAP_DELIVER (the tool's `extract`), TABRIX_FORGE,
TABRIX_SANITIZE (the build's sanitizers; the memory bound is not held to a
sanitizer's own memory).
"""
import os
import re
import resource
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import imap_checks as ic  # noqa: E402
from hostile_server import HostileServer  # noqa: E402

PASSWORD = "hunter2-secret"
SANITIZED = bool(os.environ.get("TABRIX_SANITIZE"))
# Only a run that never ends, or one that takes in what it is sent, would
# reach these.
HARD_TIMEOUT = 240
PEAK_BOUND = 256 << 20
ADDRESS_SPACE = 4 << 30
WORK = None


def setUpModule():
    global WORK
    if not ic.DELIVER or not ic.FORGE:
        raise unittest.SkipTest("TABRIX_IMAP_DELIVER and TABRIX_FORGE are not set")
    WORK = tempfile.mkdtemp(prefix="tabrix-hostile-imap-")


def tearDownModule():
    if WORK:
        import shutil
        shutil.rmtree(WORK, ignore_errors=True)


def folder(name, *args):
    path = os.path.join(WORK, name)
    if not os.path.exists(path):
        ic.forge(WORK, name, *args)
    return path


def deliver(server, path, timeout_seconds=2):
    """Runs `extract PATH --imap URL`: (exit code, stderr, stdout, peak KiB)."""
    env = dict(os.environ, TABRIX_IMAP_PASSWORD=PASSWORD,
               TABRIX_IMAP_TIMEOUT=str(timeout_seconds))
    env.pop("TABRIX_IMAP_TOKEN", None)

    def limited():
        if not SANITIZED:
            resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))

    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen([*ic.DELIVER, path, "--imap", server.url("anna")],
                                   stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                                   preexec_fn=limited)
        timer = threading.Timer(HARD_TIMEOUT, process.kill)
        timer.start()
        try:
            _, status, usage = os.wait4(process.pid, 0)
        finally:
            timer.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return process.returncode, err.read(), out.read(), usage.ru_maxrss


class HostileServerTest(unittest.TestCase):
    def run_mode(self, mode, expect_code, expect_words, path=None, **server_options):
        server = HostileServer(mode, **server_options)
        try:
            code, err, out, peak = deliver(server, path or folder("small.dbx", "--seed", "5",
                                                                  "--messages", "4"))
        finally:
            server.close()
        text = err.decode("utf-8", errors="replace")
        self.assertNotEqual(code, -9, "killed at the hard timeout: the run did not end\n" + text)
        self.assertEqual(code, expect_code, text)
        self.assertRegex(text, expect_words)
        # Nothing that drives a terminal, reorders text or spells the password.
        self.assertFalse(ic_control(err), text)
        self.assertNotIn("\u202e", text)
        self.assertNotIn(PASSWORD.encode(), err + out)
        if not SANITIZED:
            self.assertLessEqual(peak * 1024, PEAK_BOUND,
                                 "%s: %.0f MiB at peak" % (mode, peak / 1024))
        return server, text

    # Before the login: the connection cannot be had (exit 3).
    def test_an_endless_greeting_is_a_line_too_long(self):
        self.run_mode("endless-greeting", 3, r"during the greeting: the server sent a line "
                                             r"longer than 64 KiB \(it began \"\* OK aaa")

    def test_a_trickled_greeting_falls_below_the_minimum_rate(self):
        self.run_mode("trickle-greeting", 3, r"during the greeting: the server kept below "
                                             r"1 KiB a second")

    def test_an_endless_line_after_the_login(self):
        self.run_mode("endless-line", 3, r"during CAPABILITY: the server sent a line longer")

    def test_capability_lines_without_end_are_a_reply_too_large(self):
        self.run_mode("endless-capability", 3,
                      r"during CAPABILITY: the server sent more than the 1 MiB its reply may take")

    def test_a_literal_larger_than_any_message_in_list(self):
        self.run_mode("literal-in-list", 3,
                      r"during LIST: the server announced 99999999999 bytes of data")

    def test_refused_password_words_are_filtered_and_the_password_hidden(self):
        _, text = self.run_mode("login-refused", 3, r"the server refused the password for anna")
        self.assertIn("[password] for you", text)
        self.assertIn("?[31mno?", text)

    # After the login: the delivery ends at the first message it meets (exit 1).
    def test_a_literal_larger_than_any_message_in_the_index(self):
        server, _ = self.run_mode("literal-in-fetch", 1,
                                  r"which broke a bound during FETCH: the server announced "
                                  r"99999999999 bytes")
        self.assertEqual(server.connections, 1)  # no reconnection to meet it again

    def test_an_index_of_two_million_messages_answered_at_once(self):
        server, text = self.run_mode("fetch-flood", 1,
                                     r"during FETCH: the server sent more than the \d+ KiB its reply")
        self.assertEqual(server.fetches[0], (1, 256))  # a page, not the folder
        self.assertIn("extract stopped", text)

    def test_a_literal_begun_then_silence(self):
        # Made again after a stall, but not for ever: the third ends it.
        server, _ = self.run_mode("literal-then-silence", 1,
                                  r"during FETCH: the server went silent for 2 s \(3 times\)")
        self.assertEqual(server.connections, 3)

    def test_refused_appends_say_the_servers_words_filtered(self):
        _, text = self.run_mode("append-refused", 1, r"the server refused it: \?\[31mno\? \?gnissim\?")
        self.assertEqual(len(re.findall(r"the server refused it", text)), 4)  # each message, once

    def test_reconnections_are_capped(self):
        # Three tries for the message, ten in the run at the most: the run
        # stops at the first message it cannot deliver.
        server, _ = self.run_mode("drop-after-login", 1,
                                  r"the connection to 127\.0\.0\.1 was lost")
        self.assertGreaterEqual(server.connections, 2)
        self.assertLessEqual(server.connections, 11)

    def test_reconnections_are_capped_in_the_whole_run(self):
        # Every connection takes one message and drops: each message after
        # the first costs a reconnection, and the eleventh ends the run.
        path = folder("many.dbx", "--seed", "6", "--messages", "16", "--mix", "small")
        server, _ = self.run_mode("drop-after-append", 1, r"was lost 11 times; giving up",
                                  path=path)
        self.assertEqual(server.connections, 11)
        self.assertEqual(len(server.appended), 11)

    # Honest servers.
    def test_a_large_append_on_a_slow_link_goes_through(self):
        # 400 KiB of mail read by the server at 96 KiB a second: twice the
        # timeout, far faster than the minimum rate.
        eml = os.path.join(WORK, "large-eml")
        os.makedirs(eml, exist_ok=True)
        with open(os.path.join(eml, "large.eml"), "wb") as f:
            f.write(b"From: a@example.org\r\nSubject: large\r\nMessage-ID: <large@example.org>"
                    b"\r\n\r\n" + b"a line of the large message's text\r\n" * 11500)
        path = folder("large.dbx", "--from-eml", eml)
        server, text = self.run_mode("slow-append", 0, r"1 appended", path=path,
                                     slow_rate=96 << 10)
        self.assertEqual(len(server.appended), 1)
        self.assertGreater(server.appended[0][1], 400 << 10)

    def test_a_folder_of_many_messages_is_indexed_page_by_page(self):
        # 1000 held messages, of which the last holds the Message-ID and size
        # of the folder's first message as the delivery sends it.
        path = folder("small.dbx", "--seed", "5", "--messages", "4")
        sent = ic.written_by_extract(path)
        first = next(iter(sorted(sent)))
        message_id = re.search(rb"(?im)^Message-ID:\s*(\S+)", sent[first]).group(1).decode()
        held = [("<%d@held.example>" % n, 1000) for n in range(999)]
        held.append((message_id, len(sent[first])))
        server, text = self.run_mode("paged", 0, r"3 appended, 1 already there", held=held)
        self.assertEqual(server.fetches[:4], [(1, 256), (257, 512), (513, 768), (769, 1000)])


def ic_control(data):
    """C0 controls other than line feed, DEL, C1 controls in UTF-8."""
    return re.search(rb"[\x00-\x09\x0b-\x1f\x7f]|\xc2[\x80-\x9f]", data) is not None


if __name__ == "__main__":
    ic.main()
