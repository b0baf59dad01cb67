"""An IMAP server that misbehaves on purpose, one way per mode, for the
delivery's bounds to meet: endless lines and greetings, literals larger than
any message, replies without end, trickles and silences, words with terminal
controls and the password echoed back. Enough of IMAP for the tool's client
to log in, list, select, fetch its index and append. Standard library only;
started by the test on a free port of 127.0.0.1, a thread per connection."""
import re
import socket
import threading
import time

FLOOD = b"a" * 65536

MODES = (
    "endless-greeting",    # the greeting is one line without end
    "trickle-greeting",    # the greeting comes a byte at a time
    "endless-line",        # after the login, a line without end
    "endless-capability",  # CAPABILITY answered by capability lines without end
    "literal-in-list",     # LIST answered with a literal of 99999999999 bytes, then a flood
    "literal-in-fetch",    # the index's FETCH the same
    "fetch-flood",         # 2 million messages, every FETCH answered for all of them
    "literal-then-silence",  # a literal begun, then nothing
    "login-refused",       # NO with terminal controls and the password echoed
    "append-refused",      # each APPEND refused in the same words
    "drop-after-login",    # every connection dropped at its first SELECT
    "drop-after-append",   # every connection dropped once it took one message
    "slow-append",         # APPEND literals read slowly, a little faster than the minimum rate
    "paged",               # an honest folder of `held` messages, answered page by page
)

# The words of a refusal: an escape sequence, a bell, a bidi override, an
# OSC title sequence, and (in place of PASSWORD) the password it was given.
HOSTILE_WORDS = "[ALERT] \x1b[31mno\x07 \u202egnissim\u202c \x1b]0;pwned\x07 PASSWORD for you"


class HostileServer:
    def __init__(self, mode, held=(), exists=0, slow_rate=48 * 1024):
        assert mode in MODES, mode
        self.mode = mode
        # (Message-ID, size) of each message the folder holds, for "paged".
        self.held = list(held)
        self.exists = exists
        self.slow_rate = slow_rate
        self.connections = 0
        self.fetches = []      # the message ranges FETCH asked for
        self.appended = []     # the literals appended
        self.stopping = threading.Event()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def url(self, user):
        return f"imap://{user}@127.0.0.1:{self.port}/"

    def close(self):
        self.stopping.set()
        self.listener.close()
        self.thread.join(timeout=5)

    def _accept(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    # --- one connection -------------------------------------------------

    def _serve(self, conn):
        conn.settimeout(60)
        try:
            Connection(self, conn).run()
        except (OSError, ValueError):
            pass  # the client went away: what these modes wait for
        finally:
            try:
                conn.close()
            except OSError:
                pass


class Connection:
    def __init__(self, server, conn):
        self.server, self.conn = server, conn
        self.mode = server.mode
        self.buffer = b""

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        self.conn.sendall(data)

    def flood(self, start=b""):
        self.send(start)
        while not self.server.stopping.is_set():
            self.send(FLOOD)

    def line(self):
        while b"\n" not in self.buffer:
            data = self.conn.recv(65536)
            if not data:
                raise OSError("closed")
            self.buffer += data
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.rstrip(b"\r")

    def exactly(self, n, rate=None):
        data = self.buffer[:n]
        self.buffer = self.buffer[n:]
        while len(data) < n:
            want = n - len(data)
            if rate:
                want = min(want, max(1, rate // 20))
                time.sleep(0.05)
            piece = self.conn.recv(want)
            if not piece:
                raise OSError("closed")
            data += piece
        return data

    def run(self):
        if self.mode == "endless-greeting":
            return self.flood(b"* OK ")
        if self.mode == "trickle-greeting":
            for c in b"* OK [CAPABILITY IMAP4rev1] a greeting that takes its time\r\n" * 100:
                self.send(bytes([c]))
                time.sleep(0.25)
            return None
        self.send("* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n")
        logged_in = False
        while True:
            line = self.line()
            tag, _, rest = line.partition(b" ")
            command, _, args = rest.partition(b" ")
            tag, command = tag.decode(errors="replace"), command.upper()
            if command == b"CAPABILITY":
                if logged_in and self.mode == "endless-line":
                    return self.flood(b"* CAPABILITY ")
                if logged_in and self.mode == "endless-capability":
                    while True:
                        self.send(b"* CAPABILITY IMAP4rev1 X-MORE X-AND-MORE\r\n" * 1000)
                self.send(f"* CAPABILITY IMAP4rev1 LITERAL+\r\n{tag} OK done\r\n")
            elif command == b"LOGIN":
                password = self.password(args)
                if self.mode == "login-refused":
                    self.send(f"{tag} NO {HOSTILE_WORDS.replace('PASSWORD', password)}\r\n")
                    continue
                logged_in = True
                self.send(f"{tag} OK logged in\r\n")
            elif command == b"LIST":
                if self.mode == "literal-in-list":
                    return self.flood(b'* LIST () "/" {99999999999}\r\n')
                self.send(f'* LIST (\\Noselect) "/" ""\r\n{tag} OK done\r\n')
            elif command in (b"SELECT", b"EXAMINE"):
                if self.mode == "drop-after-login":
                    return None
                self.send(f"* {self.exists_now()} EXISTS\r\n* 0 RECENT\r\n"
                          f"* OK [UIDVALIDITY 7] ok\r\n{tag} OK [READ-WRITE] done\r\n")
            elif command == b"CREATE":
                self.send(f"{tag} OK created\r\n")
            elif command == b"FETCH":
                self.fetch(tag, args)
            elif command == b"APPEND":
                self.append(tag, line)
            elif command == b"LOGOUT":
                self.send(f"* BYE bye\r\n{tag} OK done\r\n")
                return None
            else:
                self.send(f"{tag} OK done\r\n")

    def exists_now(self):
        if self.mode == "fetch-flood":
            return 2000000
        if self.mode in ("literal-in-fetch", "literal-then-silence"):
            return 1
        return len(self.server.held) + len(self.server.appended)

    @staticmethod
    def password(args):
        m = re.match(rb'(?:"(?:[^"\\]|\\.)*"|\S+) (?:"((?:[^"\\]|\\.)*)"|(\S+))', args)
        raw = (m.group(1) or m.group(2) or b"") if m else b""
        return re.sub(rb"\\(.)", rb"\1", raw).decode(errors="replace")

    def fetch(self, tag, args):
        sequence = args.split(b" ", 1)[0].decode()
        first, _, last = sequence.partition(":")
        first = int(first)
        last = int(last) if last and last != "*" else (first if not last else 10**9)
        self.server.fetches.append((first, last))
        fields = b"BODY[HEADER.FIELDS (MESSAGE-ID X-TABRIX-DIGEST)]"
        if self.mode == "literal-in-fetch":
            return self.flood(b"* 1 FETCH (RFC822.SIZE 10 " + fields + b" {99999999999}\r\n")
        if self.mode == "literal-then-silence":
            self.send(b"* 1 FETCH (RFC822.SIZE 10 " + fields + b" {5000}\r\nMessage-ID: <")
            self.server.stopping.wait(120)
            return None
        if self.mode == "fetch-flood":
            # Every message of the folder, whatever was asked.
            for n in range(1, 2000001):
                header = b"Message-ID: <%d@flood.example>\r\n\r\n" % n
                self.send(b"* %d FETCH (RFC822.SIZE 1000 %s {%d}\r\n%s)\r\n" % (
                    n, fields, len(header), header))
            self.send(f"{tag} OK done\r\n")
            return None
        held = self.server.held + self.server.appended
        out = []
        for n in range(first, min(last, len(held)) + 1):
            message_id, size = held[n - 1]
            header = b"Message-ID: %s\r\n\r\n" % message_id.encode()
            out.append(b"* %d FETCH (RFC822.SIZE %d %s {%d}\r\n%s)\r\n" % (
                n, size, fields, len(header), header))
        self.send(b"".join(out) + f"{tag} OK done\r\n".encode())
        return None

    def append(self, tag, line):
        m = re.search(rb"\{(\d+)(\+?)\}$", line)
        size = int(m.group(1))
        if not m.group(2):
            self.send("+ go ahead\r\n")
        rate = self.server.slow_rate if self.mode == "slow-append" else None
        data = self.exactly(size, rate)
        self.line()  # the end of the command
        if self.mode == "append-refused":
            self.send(f"{tag} NO {HOSTILE_WORDS.replace('PASSWORD', 'hunter2-secret')}\r\n")
            return
        found = re.search(rb"(?im)^Message-ID:\s*(\S+)", data)
        self.server.appended.append((found.group(1).decode() if found else "", size))
        self.send(f"{tag} OK [APPENDUID 7 {len(self.server.appended)}] done\r\n")
        if self.mode == "drop-after-append":
            raise OSError("dropped on purpose")
