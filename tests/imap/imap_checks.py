"""What the IMAP tests share: running the delivery, reading back what the
server holds with Python's imaplib, forging folders, and a TCP proxy that can
slow a connection down or cut it."""
import datetime
import email.utils
import hashlib
import json
import os
import re
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import forged  # noqa: E402

# The command that delivers: the tool's `extract` where it is built, words
# split as a shell splits them.
DELIVER = shlex.split(os.environ.get("TABRIX_IMAP_DELIVER", ""))
FORGE = os.environ.get("TABRIX_FORGE")
SAMPLES = os.environ.get("TABRIX_SAMPLES_DIR")

READ, FLAGGED, REPLIED, FORWARDED = 0x80, 0x20, 0x80000, 0x100000
DIGEST_FIELD = b"X-Tabrix-Digest: "


def forge(directory, name, *args):
    """A .dbx in `directory` (which holds folders only: no manifest is left
    beside it); (its path, its manifest)."""
    path = os.path.join(directory, name)
    return path, forged.forge(path, "dbx", *args, keep_manifest=False)


def deliver(server, user, paths, prefix="", password=None, extra=(), port=None,
            background=False, url=None, ca_file="", token=None):
    """Runs the delivery: by default over imaps with the server's own
    authority (ca_file=None: no --ca-file) and the user's password."""
    env = dict(os.environ)
    env.pop("TABRIX_IMAP_TOKEN", None)
    env["TABRIX_IMAP_PASSWORD"] = server.users[user]["password"] if password is None else password
    if token is not None:
        env["TABRIX_IMAP_TOKEN"] = token
    if url is None:
        url = server.url(user, prefix)
        if port is not None:
            url = url.replace(f":{server.imaps_port}/", f":{port}/")
    if ca_file == "":
        ca_file = server.ca_file
    args = [*DELIVER, *(["--ca-file", ca_file] if ca_file else []), *extra, "--imap", url, *paths]
    if background:
        return subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
    return subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)


def written_by_extract(folder, raw=False):
    """{index: bytes} of what `extract FOLDER -o DIR` writes (with --raw:
    the bytes as recovered): what the delivery must send too."""
    out = tempfile.mkdtemp(prefix="tabrix-written-")
    try:
        subprocess.run([*DELIVER, folder, "-o", os.path.join(out, "eml"),
                        *(["--raw"] if raw else [])], check=True, capture_output=True,
                       timeout=120)
        written = {}
        for name in os.listdir(os.path.join(out, "eml")):
            with open(os.path.join(out, "eml", name), "rb") as f:
                written[int(name.split(".")[0])] = f.read()
        return written
    finally:
        shutil.rmtree(out, ignore_errors=True)


FETCH_HEAD = re.compile(rb'INTERNALDATE "([^"]+)"|FLAGS \(([^)]*)\)')


def fetch_all(client, mailbox, binary=False):
    """[{bytes, date, flags}] of every message in `mailbox` (read-only)."""
    status, data = client.select(mailbox, readonly=True)
    if status != "OK":
        raise AssertionError(f"cannot select {mailbox}: {data}")
    if int(data[0]) == 0:
        return []
    body = "BINARY.PEEK[]" if binary else "BODY.PEEK[]"
    status, data = client.fetch("1:*", f"(INTERNALDATE FLAGS {body})")
    assert status == "OK", data
    out = []
    for item in data:
        if not isinstance(item, tuple):
            continue
        head, payload = item
        found = {"bytes": payload, "flags": set()}
        for m in FETCH_HEAD.finditer(head):
            if m.group(1):
                found["date"] = datetime.datetime.strptime(m.group(1).decode(),
                                                           "%d-%b-%Y %H:%M:%S %z")
            else:
                found["flags"] = set(m.group(2).decode().split())
        out.append(found)
    return out


def count(client, mailbox):
    status, data = client.status(mailbox, "(MESSAGES)")
    if status != "OK":
        return 0
    return int(re.search(rb"MESSAGES (\d+)", data[0]).group(1))


def without_digest(payload):
    """The bytes as the library gave them: a digest field on top taken off
    (and checked against the rest)."""
    if not payload.startswith(DIGEST_FIELD):
        return payload
    end = payload.index(b"\n") + 1
    value = payload[len(DIGEST_FIELD):end].strip().decode()
    rest = payload[end:]
    assert hashlib.sha256(without_recovery_field(rest)).hexdigest() == value, \
        "the digest field is not the digest"
    return rest


def without_recovery_field(payload):
    """The bytes less the recovery field the tool puts on top (and its
    folded lines): what the digest and the resume key are taken of."""
    if not payload.startswith(b"X-Tabrix-Recovered:"):
        return payload
    lines = payload.split(b"\n")
    k = 1
    while k < len(lines) and lines[k][:1] in (b" ", b"\t"):
        k += 1
    return b"\n".join(lines[k:])


def sha(payload):
    return hashlib.sha256(without_digest(payload)).hexdigest()


def header_date(payload):
    m = re.search(rb"^Date:[ \t]*(.*?)\r?$", payload.split(b"\r\n\r\n", 1)[0],
                  re.MULTILINE | re.IGNORECASE)
    return email.utils.parsedate_to_datetime(m.group(1).decode()) if m else None


def expected_flags(source):
    """The IMAP flags a message of the folder writer's manifest must carry."""
    if source["state"] != "live":
        return {"$Recovered"}
    f = set()
    if source["flags"] & READ:
        f.add("\\Seen")
    if source["flags"] & REPLIED:
        f.add("\\Answered")
    if source["flags"] & FLAGGED:
        f.add("\\Flagged")
    if source["flags"] & FORWARDED:
        f.add("$Forwarded")
    return f


class Proxy:
    """Forwards 127.0.0.1:port to the server. `cut_after`: the first
    connection is closed once that many bytes went to the server (with
    `whole_piece`, the piece that crosses the mark still goes through, so the
    server may get a command whose reply the client never sees); `delay`:
    seconds to wait before forwarding each piece the client sends."""

    def __init__(self, target_port, cut_after=None, delay=0.0, whole_piece=False):
        self.target_port = target_port
        self.cut_after = cut_after
        self.whole_piece = whole_piece
        self.delay = delay
        self.connections = 0
        self.cuts = 0
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                client, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections += 1
            cut = self.cut_after if self.connections == 1 else None
            server = socket.create_connection(("127.0.0.1", self.target_port))
            frozen = threading.Event()  # nothing more goes back to this client
            threading.Thread(target=self._pump, args=(client, server, cut, frozen),
                             daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, None, frozen, False),
                             daemon=True).start()

    def _pump(self, source, sink, cut, frozen, upstream=True):
        sent = 0
        try:
            while not self.stopping.is_set():
                data = source.recv(65536)
                if not data:
                    break
                if upstream and self.delay:
                    self.stopping.wait(self.delay)
                if not upstream and frozen.is_set():
                    break
                if cut is not None and sent + len(data) >= cut:
                    if self.whole_piece:
                        # The server takes it in; its reply is not passed on.
                        frozen.set()
                        sink.sendall(data)
                        self.stopping.wait(0.2)
                    else:
                        sink.sendall(data[:max(0, cut - sent)])
                    self.cuts += 1
                    break
                sink.sendall(data)
                sent += len(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def close(self):
        self.stopping.set()
        self.listener.close()
        self.thread.join(timeout=5)


def main():
    """unittest's main, but exit 77 (skipped, for ctest) when nothing ran."""
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped and result.testsRun <= len(result.skipped):
        sys.exit(77)
