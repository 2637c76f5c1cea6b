"""What the server's tests share: a grimbolya-server started on a free port
with a site of a few files, plain HTTP requests, WebSocket players on
python3-websockets, and a checklist that fails the test at its end."""
import asyncio
import http.client
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

import websockets

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def finish():
    if failures:
        print(f"{len(failures)} failed:", *failures, sep="\n  ")
        sys.exit(1)
    print("all passed")


class Server:
    """A grimbolya-server process; its standard error is kept for the log checks."""

    def __init__(self, program, site, *options, host="127.0.0.1"):
        self.log_path = tempfile.mktemp(prefix="grimbolya-server-log-")
        self.log = open(self.log_path, "w+")
        self.process = subprocess.Popen([program, "--listen", f"{host}:0", "--site", site, *options],
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.host = host
        self.port = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.port is None:
            match = re.search(r"relaying games on \S+ port (\d+)", self.log_text())
            if match:
                self.port = int(match.group(1))
            elif self.process.poll() is not None:
                raise RuntimeError("the server ended at once: " + self.log_text())
            else:
                time.sleep(0.02)
        if self.port is None:
            raise RuntimeError("the server did not say where it listens")

    def log_text(self):
        with open(self.log_path) as f:
            return f.read()

    def url(self, path):
        return f"ws://{self.host}:{self.port}{path}"

    def relay(self, code, role):
        return self.url(f"/relay?code={code}&role={role}")

    def get(self, path, headers=None, method="GET", source=None):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=10,
                                                source_address=(source, 0) if source else None)
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, {k.lower(): v for k, v in response.getheaders()}, body

    def upgrade_request(self, path, source=None):
        """A WebSocket upgrade as a browser sends it; the status and the body of a refusal."""
        return self.get(path, {"Connection": "Upgrade", "Upgrade": "websocket", "Sec-WebSocket-Version": "13",
                               "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ=="}, source=source)

    def metrics(self):
        _, _, body = self.get("/metrics")
        values = {}
        for line in body.decode().splitlines():
            if line and not line.startswith("#"):
                name, value = line.rsplit(" ", 1)
                values[name] = int(value)
        return values

    def refusals(self, reason):
        return self.metrics().get(f'grimbolya_refusals_total{{reason="{reason}"}}', 0)

    def stop(self, sig=signal.SIGTERM, timeout=10):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def make_site():
    """A small site: a page, its code, a precompressed copy, a hashed name, a
    folder with an index, and a link that leaves the site."""
    import gzip
    root = tempfile.mkdtemp(prefix="grimbolya-site-")
    outside = tempfile.mkdtemp(prefix="grimbolya-outside-")
    files = {
        "index.html": b"<!DOCTYPE html><title>GRIMBOLYA</title>\n",
        "grimbolya.js": b"console.log('grimbolya');\n" * 40,
        "grimbolya.wasm": b"\0asm\1\0\0\0",
        "sw.js": b"self.addEventListener('fetch', () => {});\n",
        "app.0123abcd.js": b"// a hashed name\n",
        "docs/index.html": b"<p>docs</p>\n",
        "style.css": b"body { color: green }\n",
    }
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    with open(os.path.join(root, "grimbolya.js.gz"), "wb") as f:
        f.write(gzip.compress(files["grimbolya.js"], mtime=0))
    with open(os.path.join(outside, "secret.txt"), "wb") as f:
        f.write(b"not for the web\n")
    os.symlink(os.path.join(outside, "secret.txt"), os.path.join(root, "leak.txt"))
    os.symlink(outside, os.path.join(root, "outside"))
    return root, files


def run(coroutine):
    return asyncio.run(coroutine)


# What the relay sends a waiting host after each second of nothing, until its joiner speaks.
ALIVE = b"\x01\x07"


async def from_joiner(host, timeout=5):
    """A waiting host's first message from its joiner, past the relay's Alives."""
    async def first():
        while (message := await host.recv()) == ALIVE:
            pass
        return message
    return await asyncio.wait_for(first(), timeout)


async def connect(url, source=None, **options):
    """A player's WebSocket, from a given loopback source address if asked
    (over TLS with ssl=CONTEXT and a wss:// address)."""
    sock = None
    if source:
        match = re.match(r"wss?://([^:/]+):(\d+)", url)
        sock = socket.create_connection((match.group(1), int(match.group(2))), source_address=(source, 0))
        if options.get("ssl"):
            options.setdefault("server_hostname", match.group(1))
    return await websockets.connect(url, sock=sock, compression=None, max_size=2 ** 16, open_timeout=10,
                                    ping_interval=None, **options)


async def closed_reason(ws, timeout=5):
    """How the server ended a WebSocket within `timeout` seconds: its close code and reason."""
    async def drain():
        while True:
            await ws.recv()
    try:
        await asyncio.wait_for(drain(), timeout)
    except websockets.ConnectionClosed as closed:
        return closed.rcvd.code if closed.rcvd else None, closed.rcvd.reason if closed.rcvd else None
    except asyncio.TimeoutError:
        return None, "still open"
