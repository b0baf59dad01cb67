"""A throwaway Dovecot IMAP server for the tests, run as the current user:
its own configuration, certificate authority, users and mail in a temporary
directory, listening on free ports of 127.0.0.1 only. Stopped by stop() (or
by leaving the `with` block); its log stays in the directory for a failing
test to show.

    with DovecotServer(users={"anna": {"password": "pw", "quota": "40K"}}) as d:
        d.imaps_port, d.ca_file, d.imap("anna", "pw") ...
"""
import base64
import grp
import hashlib
import hmac
import imaplib
import json
import os
import pwd
import shutil
import socket
import ssl
import subprocess
import tempfile
import time

DOVECOT = shutil.which("dovecot") or "/usr/sbin/dovecot"


def free_ports(n=2):
    """n distinct free ports: the sockets are held together, so that the
    system cannot hand out one port twice."""
    sockets = [socket.socket() for _ in range(n)]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def unavailable_reason():
    """Why no server can be started here, or None."""
    if not os.path.exists(DOVECOT):
        return "dovecot is not installed (Debian dovecot-imapd; scripts/bootstrap installs it)"
    if not shutil.which("openssl"):
        return "openssl is not installed"
    return None


def _run(*args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_authority(directory):
    """A certificate authority and a server certificate for localhost and
    127.0.0.1, signed by it: (ca.pem, server.pem, server.key)."""
    _run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=tabrix test authority", "-keyout", "ca.key", "-out", "ca.pem",
         "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=directory)
    _run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
         "-keyout", "server.key", "-out", "server.csr", cwd=directory)
    with open(os.path.join(directory, "server.ext"), "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
    _run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
         "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem",
         cwd=directory)
    return tuple(os.path.join(directory, n) for n in ("ca.pem", "server.pem", "server.key"))


class DovecotServer:
    def __init__(self, users, binary=True, oauth=(), extra_config=""):
        """oauth: the SASL mechanisms for OAuth2 bearer tokens to offer
        ("oauthbearer", "xoauth2"); tokens from token() are checked by the
        server itself (a JSON Web Token signed with a key of the test's)."""
        self.users = users
        self.binary = binary
        self.oauth = tuple(oauth)
        self.oauth_key = os.urandom(32)
        self.extra_config = extra_config
        self.dir = tempfile.mkdtemp(prefix="tabrix-dovecot-")
        self.process = None

    # The configuration: everything under self.dir, nothing of the system's.
    def _config(self):
        me = pwd.getpwuid(os.getuid()).pw_name
        group = grp.getgrgid(os.getgid()).gr_name
        if os.getuid() == 0:
            # Dovecot runs no service as root: its own unprivileged users.
            internal, login = "dovecot", "dovenull"
        else:
            internal = login = me
        d = self.dir
        capability = ""
        if not self.binary:
            # What Dovecot 2.3 announces, without BINARY.
            capability = ("imap_capability = IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE "
                          "SORT SORT=DISPLAY THREAD=REFERENCES THREAD=REFS "
                          "THREAD=ORDEREDSUBJECT MULTIAPPEND URL-PARTIAL CATENATE UNSELECT "
                          "CHILDREN NAMESPACE UIDPLUS LIST-EXTENDED I18NLEVEL=1 CONDSTORE "
                          "QRESYNC ESEARCH ESORT SEARCHRES WITHIN CONTEXT=SEARCH LIST-STATUS "
                          "MOVE SNIPPET=FUZZY PREVIEW=FUZZY PREVIEW STATUS=SIZE SAVEDATE "
                          "LITERAL+ NOTIFY SPECIAL-USE QUOTA")
        mechanisms = " ".join(("plain", "login") + self.oauth)
        oauth_passdb = ""
        if self.oauth:
            key = os.path.join(d, "keys", "default", "HS256", "default")
            os.makedirs(os.path.dirname(key), exist_ok=True)
            with open(key, "w") as f:
                f.write(base64.b64encode(self.oauth_key).decode())
            with open(os.path.join(d, "oauth2.conf"), "w") as f:
                f.write(f"introspection_mode = local\n"
                        f"local_validation_key_dict = fs:posix:prefix={d}/keys/\n"
                        f"username_attribute = sub\n")
            oauth_passdb = (f"passdb {{\n  driver = oauth2\n  mechanisms = {' '.join(self.oauth)}\n"
                            f"  args = {d}/oauth2.conf\n}}")
        # Dovecot reads its settings whatever their indentation.
        return "\n".join(line.strip() for line in f"""
            base_dir = {d}/run
            state_dir = {d}/state
            log_path = {d}/dovecot.log
            protocols = imap
            listen = 127.0.0.1
            default_internal_user = {internal}
            default_internal_group = {group if os.getuid() else "dovecot"}
            default_login_user = {login}
            first_valid_uid = 0
            ssl = yes
            ssl_cert = <{self.server_cert}
            ssl_key = <{self.server_key}
            disable_plaintext_auth = no
            auth_mechanisms = {mechanisms}
            auth_failure_delay = 0
            mail_location = maildir:{d}/mail/%u
            mail_plugins = $mail_plugins quota
            {capability}
            {oauth_passdb}
            passdb {{
              mechanisms = plain login
              driver = passwd-file
              args = scheme=PLAIN username_format=%u {d}/passwd
            }}
            userdb {{
              driver = passwd-file
              args = username_format=%u {d}/passwd
            }}
            protocol imap {{
              mail_plugins = $mail_plugins imap_quota
            }}
            plugin {{
              quota = maildir:User quota
            }}
            service imap-login {{
              chroot =
              inet_listener imap {{
                address = 127.0.0.1
                port = {self.imap_port}
              }}
              inet_listener imaps {{
                address = 127.0.0.1
                port = {self.imaps_port}
                ssl = yes
              }}
            }}
            service pop3-login {{
              chroot =
            }}
            service anvil {{
              chroot =
            }}
            service stats {{
              unix_listener stats-reader {{
                user = {me}
              }}
              unix_listener stats-writer {{
                user = {me}
              }}
            }}
            {self.extra_config}
            """.splitlines()) + "\n"

    def start(self):
        d = self.dir
        self.ca_file, self.server_cert, self.server_key = make_authority(d)
        self.imap_port, self.imaps_port = free_ports()
        uid, gid = os.getuid(), os.getgid()
        for sub in ("mail", "home"):
            os.makedirs(os.path.join(d, sub))
        if uid == 0:
            # Dovecot keeps no mail as root: the mail belongs to nobody.
            nobody = pwd.getpwnam("nobody")
            uid, gid = nobody.pw_uid, nobody.pw_gid
            os.chmod(d, 0o755)
            for sub in ("mail", "home"):
                os.chown(os.path.join(d, sub), uid, gid)
        with open(os.path.join(d, "passwd"), "w") as f:
            for name, u in self.users.items():
                extra = []
                if u.get("quota"):
                    extra.append(f"userdb_quota_rule=*:storage={u['quota']}")
                if u.get("max_mail_size"):
                    extra.append(f"userdb_quota_max_mail_size={u['max_mail_size']}")
                f.write(f"{name}:{{PLAIN}}{u['password']}:{uid}:{gid}::{d}/home/{name}::"
                        f"{' '.join(extra)}\n")
        self.config = os.path.join(d, "dovecot.conf")
        # A free port can be taken by another test between the look and
        # Dovecot's bind: then again on other ports.
        for attempt in range(3):
            if attempt:
                self.imap_port, self.imaps_port = free_ports()
            with open(self.config, "w") as f:
                f.write(self._config())
            self.process = subprocess.Popen([DOVECOT, "-F", "-c", self.config],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:
                if self.process.poll() is not None:
                    words = self.process.stderr.read().decode(errors="replace") + self.log()
                    self.process = None
                    if ("in use" in words or "duplicate listener" in words) and attempt < 2:
                        break
                    raise RuntimeError("dovecot did not start: " + words)
                if self._greets():
                    return self
                time.sleep(0.05)
            else:
                self.stop()
                raise RuntimeError("dovecot did not listen within 20 s: " + self.log())
        raise RuntimeError("dovecot found no free port")

    def _greets(self):
        """Whether our server answers on the imaps port: its greeting over TLS
        with our certificate (not just anything listening there)."""
        context = ssl.create_default_context(cafile=self.ca_file)
        try:
            with socket.create_connection(("127.0.0.1", self.imaps_port), timeout=1) as raw:
                with context.wrap_socket(raw, server_hostname="localhost") as tls:
                    return tls.recv(64).startswith(b"* OK")
        except (OSError, ssl.SSLError):
            return False

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process and self.process.stderr:
            self.process.stderr.close()
        self.process = None

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def log(self):
        try:
            with open(os.path.join(self.dir, "dovecot.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.cleanup()

    def url(self, user, prefix="", tls=True):
        if tls:
            return f"imaps://{user}@localhost:{self.imaps_port}/{prefix}"
        return f"imap://{user}@localhost:{self.imap_port}/{prefix}"

    def token(self, user, lifetime=600, key=None):
        """An OAuth2 access token for `user` that the server takes (a JSON
        Web Token, HS256), expired for a negative lifetime."""
        def part(data):
            return base64.urlsafe_b64encode(data).rstrip(b"=").decode()
        now = int(time.time())
        head = part(json.dumps({"alg": "HS256", "typ": "JWT", "kid": "default"}).encode())
        body = part(json.dumps({"sub": user, "iat": now - 5, "nbf": now - 5,
                                "exp": now + lifetime}).encode())
        signature = hmac.new(key or self.oauth_key, f"{head}.{body}".encode(),
                             hashlib.sha256).digest()
        return f"{head}.{body}.{part(signature)}"

    def imap(self, user):
        """An independent client (Python's imaplib) logged in as `user`."""
        context = ssl.create_default_context(cafile=self.ca_file)
        client = imaplib.IMAP4_SSL("localhost", self.imaps_port, ssl_context=context)
        client.login(user, self.users[user]["password"])
        return client
