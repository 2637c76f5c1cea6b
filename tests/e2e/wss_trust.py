#!/usr/bin/env python3
"""wss:// with a test authority: the relay (grimbolya-server) behind HAProxy,
which ends TLS with a certificate for "localhost" from an authority the players
are given by SSL_CERT_FILE. A right name plays a game through it; a server
whose certificate names another host, or comes from another authority, is
refused with a clear line and never sees a request with the join code: each of
those servers logs whatever it is sent.

    wss_trust.py SERVER REPLAY                      the Linux build (the replay tool's link)
    wss_trust.py SERVER REPLAY --wine GRIMBOLYA.EXE the Windows build under Wine, against a Linux host

Exits 77 where openssl or HAProxy is not installed.
"""
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))
from server_fixture import Server, check, finish, make_site  # noqa: E402
from free_port import free_port  # noqa: E402

SERVER, REPLAY = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
WINE_EXE = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--wine" else None
CODE = "K7M2QX"
HAPROXY = shutil.which("haproxy") or ("/usr/sbin/haproxy" if os.path.exists("/usr/sbin/haproxy") else None)


def sh(*command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(work):
    """Two authorities, the test one and another; certificates for localhost
    from each, and one from the test authority for another host."""
    for ca in ("ca", "other-ca"):
        sh("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{ca}.key", "-out", f"{ca}.pem",
           "-days", "2", "-subj", f"/CN=grimbolya-test-{ca}", cwd=work)
    for name, ca, host in (("relay", "ca", "localhost"), ("stranger", "other-ca", "localhost"),
                           ("elsewhere", "ca", "elsewhere.test")):
        with open(os.path.join(work, f"{name}.ext"), "w") as f:
            f.write(f"subjectAltName=DNS:{host}\n")
        sh("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
           "-subj", f"/CN={host}", cwd=work)
        sh("openssl", "x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
           "-CAcreateserial", "-out", f"{name}.pem", "-days", "2", "-extfile", f"{name}.ext", cwd=work)
    with open(os.path.join(work, "proxy.pem"), "w") as f:  # HAProxy takes the certificate and its key in one file
        for part in ("relay.pem", "relay.key"):
            f.write(open(os.path.join(work, part)).read())


class LoggingTls(threading.Thread):
    """A TLS server that keeps every byte a client sends it once the handshake
    is done; with `answer`, it gives that to the first request and closes."""

    def __init__(self, certificate, key, answer=None):
        super().__init__(daemon=True)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(certificate, key)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.received, self.lock, self.answer = [], threading.Lock(), answer
        self.connections = 0
        self.start()

    def run(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
            threading.Thread(target=self.serve, args=(connection,), daemon=True).start()

    def serve(self, connection):
        connection.settimeout(5)
        data = b""
        try:
            with self.context.wrap_socket(connection, server_side=True) as tls:
                while len(data) < 65536:
                    chunk = tls.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                    if self.answer and b"\r\n\r\n" in data:
                        tls.sendall(self.answer)
                        break
        except (OSError, ssl.SSLError):
            pass
        with self.lock:
            self.received.append(data)

    def request_lines(self):
        with self.lock:
            return [d.split(b"\r\n", 1)[0].decode("latin-1") for d in self.received if d]

    def saw_code(self):
        with self.lock:
            return any(CODE.encode() in d or b"/relay" in d for d in self.received)


def start_haproxy(work, port, relay_port):
    config = os.path.join(work, "haproxy.cfg")
    with open(config, "w") as f:
        f.write("defaults\n  mode tcp\n  timeout connect 2s\n  timeout client 30s\n  timeout server 30s\n"
                f"frontend tls\n  bind 127.0.0.1:{port} ssl crt {work}/proxy.pem\n  default_backend relay\n"
                f"backend relay\n  server relay 127.0.0.1:{relay_port}\n")
    proxy = subprocess.Popen([HAPROXY, "-db", "-q", "-f", config], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proxy
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("HAProxy does not listen")


def host_script(path, url, frames=400):
    """The replay tool hosts through the relay: key 2 at 6 s (the joiner has
    joined by then) starts a game for two; Enter/Esc/I/Space rounds end it from
    whatever state it is in, then Esc on the title ends both."""
    lines = ["mode 640 480", "console enter x", f"host 1 {CODE}", f"via {url}", "realtime", f"frames {frames}",
             "hold 60 61 2"]
    for at in (90, 98, 106, 114):
        lines += [f"hold {at} {at + 1} enter", f"hold {at + 2} {at + 3} esc", f"hold {at + 4} {at + 5} i",
                  f"hold {at + 6} {at + 7} space"]
    lines.append("hold 130 131 esc")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class Wine:
    """The Windows program under Wine, in an Xvfb window of its own."""

    def __init__(self, work):
        self.env = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=")
        subprocess.run(["wineserver", "-w"], env=self.env)
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                                     pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        # Read up to the newline: the server writes it apart from the number, and
        # dies of a closed pipe (its display with it) if it is not read.
        said = b""
        while not said.endswith(b"\n"):
            more = os.read(read, 16)
            if not more:
                raise RuntimeError("Xvfb did not start")
            said += more
        os.close(read)
        self.env["DISPLAY"] = ":" + said.decode().strip()

    def run(self, arguments, authorities, timeout):
        env = dict(self.env)
        env.pop("SSL_CERT_FILE", None)
        if authorities:
            env["SSL_CERT_FILE"] = "Z:" + authorities.replace("/", "\\")
        return subprocess.run(["wine", WINE_EXE, *arguments], env=env, capture_output=True, text=True,
                              errors="replace", timeout=timeout)

    def stop(self):
        self.xvfb.terminate()
        self.xvfb.wait()


def linux_env(authorities):
    env = dict(os.environ)
    env.pop("SSL_CERT_FILE", None)
    if authorities:
        env["SSL_CERT_FILE"] = authorities
    return env


def host_for_a_while(work, url, authorities, seconds=4):
    """The replay tool hosts through `url` for a few seconds: what it printed."""
    script = os.path.join(work, "waiting-host.txt")
    with open(script, "w") as f:
        f.write(f"mode 640 480\nconsole enter x\nhost 1 {CODE}\nvia {url}\nrealtime\nframes 400\n")
    host = subprocess.Popen([REPLAY, script], env=linux_env(authorities), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, errors="replace")
    time.sleep(seconds)
    host.kill()
    return host.communicate()[0]


def join(wine, work, url, authorities, timeout=30, code=CODE):
    """A joiner of `code` through `url`: (status, all it printed)."""
    if wine:
        result = wine.run(["--join", code, "--via", url], authorities, timeout)
    else:
        script = os.path.join(work, "joiner.txt")
        with open(script, "w") as f:
            f.write(f"join {code}\nvia {url}\nframes 400\n")
        result = subprocess.run([REPLAY, script], env=linux_env(authorities), capture_output=True, text=True,
                                errors="replace", timeout=timeout)
    return result.returncode, result.stdout + result.stderr


def main():
    if not HAPROXY or not shutil.which("openssl"):
        print("skipped: no haproxy or openssl")
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="grimbolya-wss-")
    make_certificates(work)
    authorities = os.path.join(work, "ca.pem")
    site, _ = make_site()
    server = Server(SERVER, site)
    proxy_port = free_port()
    proxy = start_haproxy(work, proxy_port, server.port)
    wine = Wine(work) if WINE_EXE else None
    who = "the Windows joiner" if wine else "the joiner"
    try:
        # A right name: a whole game, the Linux host's frames checked by the joiner as it goes.
        url = f"wss://localhost:{proxy_port}"
        script = os.path.join(work, "host.txt")
        host_script(script, url)
        host = subprocess.Popen([REPLAY, script], env=linux_env(authorities), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, errors="replace")
        time.sleep(1)
        status, said = join(wine, work, url, authorities, timeout=60)
        host_out, host_err = host.communicate(timeout=60)
        frames = sum(1 for line in host_out.splitlines() if line.startswith("frame"))
        two = re.search(r"players2 (\d+)", host_out)
        check(status == 0 and "exit 0" in host_out.splitlines() and two and int(two.group(1)) > 0,
              f"{who} plays a game through {url} with the test authority and ends with the host "
              f"({status}, {frames} frames, {two.group(0) if two else 'no game for two'}: "
              f"the joiner said: {said.strip()[-500:]}; the host said: {host_err.strip()[-300:]})")

        # The relay's own refusal comes through as it said it.
        status, said = join(wine, work, url, authorities, code="ZZ22ZZ")
        line = f"no game is waiting with this code at {url} ("
        check(status != 0 and line in said, f"{who} says the relay's refusal: '{line}...' ({status}: {said.strip()[-200:]})")

        # Refused: another authority (given the test one, or the system's), another name.
        stranger = LoggingTls(os.path.join(work, "stranger.pem"), os.path.join(work, "stranger.key"))
        elsewhere = LoggingTls(os.path.join(work, "elsewhere.pem"), os.path.join(work, "elsewhere.key"))
        cases = [(stranger, authorities, "an authority it was not given"),
                 (stranger, None, "an authority the system does not know"),
                 (elsewhere, authorities, "a certificate for another host")]
        for server_of, given, what in cases:
            url = f"wss://localhost:{server_of.port}"
            status, said = join(wine, work, url, given)
            line = f"no safe connection to {url} (certificate verify failed"
            check(status != 0 and line in said, f"{who} refuses {what} with the line '{line}...' "
                                                f"({status}: {said.strip()[-300:]})")
        if wine:
            # A server trusted by the file that closes the probe's connection: the
            # upgrade would need a new one, which this process has not checked.
            closing = LoggingTls(os.path.join(work, "relay.pem"), os.path.join(work, "relay.key"),
                                 answer=b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            url = f"wss://localhost:{closing.port}"
            status, said = join(wine, work, url, authorities)
            check(status != 0 and f"no safe connection to {url} (certificate verify failed" in said,
                  f"{who} does not send the code on a connection it has not checked ({status}: {said.strip()[-300:]})")
        else:
            for server_of in (stranger, elsewhere):  # a host's request carries the code too
                before = server_of.connections
                host_for_a_while(work, f"wss://localhost:{server_of.port}", authorities)
                check(server_of.connections > before, f"the host tries wss://localhost:{server_of.port} too")
        time.sleep(0.5)  # the servers' last reads
        if wine:
            check(not closing.saw_code() and closing.request_lines() == ["HEAD /healthz HTTP/1.1"],
                  f"the closing server sees the probe alone (it saw: {closing.request_lines()})")
        for server_of, name in ((stranger, "the other authority's"), (elsewhere, "the other host's")):
            check(not server_of.saw_code(),
                  f"{name} server never sees a request with the join code (it saw: {server_of.request_lines()})")
    finally:
        if wine:
            wine.stop()
        proxy.terminate()
        proxy.wait(5)
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(site, ignore_errors=True)
    finish()


main()
