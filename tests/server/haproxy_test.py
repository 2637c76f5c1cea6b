#!/usr/bin/env python3
"""Three grimbolya-servers behind HAProxy as the README gives it (its block
taken from README.md, with the test's ports and a certificate of its own):
HAProxy ends TLS and routes /relay by its code (balance url_param code,
hash-type consistent). 300 games over wss:// each pair on one server, and
relay; one server is killed: its games see their connections closed within
3 s, the others go on, and new games go to the live servers. Exits 77 where
HAProxy or openssl is not installed.

    haproxy_test.py GRIMBOLYA_SERVER
"""
import asyncio
import http.client
import os
import re
import ssl
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import websockets

from server_fixture import Server, check, connect, finish, from_joiner, make_site, run

PROGRAM = os.path.abspath(sys.argv[1])
HAPROXY = shutil.which("haproxy") or ("/usr/sbin/haproxy" if os.path.exists("/usr/sbin/haproxy") else None)
OPENSSL = shutil.which("openssl")
README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
LETTERS = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ"
GAMES = 300


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def code_of(n):
    return "".join(LETTERS[(n >> (5 * i)) & 31] for i in range(5, -1, -1))


def readme_block():
    """The README's HAProxy block: the indented lines from its "defaults" on."""
    with open(README) as f:
        text = f.read()
    section = text[text.index("### Behind HAProxy"):]
    lines = section[section.index("    defaults\n"):].split("\n")
    block = []
    for line in lines:
        if not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block) + "\n"


def haproxy_config(port, servers, pem):
    """The README's block on this machine: its frontend on the test's port and
    certificate, its servers 127.0.0.1:8081... on the test servers' ports."""
    config = readme_block()
    config, binds = re.subn(r"bind :443 ssl crt \S+", f"bind 127.0.0.1:{port} ssl crt {pem}", config)
    config, listed = re.subn(r"127\.0\.0\.1:808(\d)", lambda m: f"127.0.0.1:{servers[int(m.group(1)) - 1].port}", config)
    if binds != 1 or listed != 2 * len(servers):
        raise RuntimeError(f"the README's HAProxy block has changed ({binds} binds, {listed} servers)")
    return config


def test_certificate():
    """A certificate for 127.0.0.1 and its key, in one .pem as HAProxy takes them."""
    folder = tempfile.mkdtemp(prefix="grimbolya-tls-")
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run([OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                    "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    pem = os.path.join(folder, "games.pem")
    with open(pem, "w") as out, open(cert) as c, open(key) as k:
        out.write(c.read() + k.read())
    return pem, ssl.create_default_context(cafile=cert)


class Game:
    def __init__(self, n):
        self.n, self.code = n, code_of(1000 + n)
        self.source = f"127.3.{n // 100}.{n % 100 + 1}"  # three connections an address at most

    async def open(self, url, tls):
        self.host = await connect(url(self.code, "host"), source=self.source, ssl=tls)
        self.joiner = await connect(url(self.code, "join"), source=self.source, ssl=tls)

    async def relays(self):
        try:
            message = bytes([1, 4]) + self.n.to_bytes(4, "little")
            await self.host.send(message)
            got = await asyncio.wait_for(self.joiner.recv(), 3)
            await self.joiner.send(message[::-1])
            back = await from_joiner(self.host, 3)
            return got == message and back == message[::-1]
        except (websockets.ConnectionClosed, asyncio.TimeoutError):
            return False

    async def closed_within(self, seconds, since):
        """When both of its connections had closed, in seconds since the kill; None if not within."""
        async def wait_closed(ws):
            try:
                while True:
                    await ws.recv()
            except websockets.ConnectionClosed:
                return True
        try:
            await asyncio.wait_for(asyncio.gather(wait_closed(self.host), wait_closed(self.joiner)), seconds)
            return time.monotonic() - since
        except asyncio.TimeoutError:
            return None


async def main():
    if not HAPROXY or not OPENSSL:
        print("skipped: no haproxy or no openssl")
        sys.exit(77)
    pem, tls = test_certificate()
    site, _ = make_site()
    servers = [Server(PROGRAM, site, "--trust-proxy", "127.0.0.1", "--threads", str(n)) for n in (1, 2, 3)]
    port = free_port()
    config = tempfile.NamedTemporaryFile("w", suffix=".cfg", delete=False)
    config.write(haproxy_config(port, servers, pem))
    config.close()
    proxy = subprocess.Popen([HAPROXY, "-db", "-f", config.name], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        await asyncio.sleep(1)  # its first health checks
        url = lambda code, role: f"wss://127.0.0.1:{port}/relay?code={code}&role={role}"
        page = http.client.HTTPSConnection("127.0.0.1", port, timeout=10, context=tls)
        page.request("GET", "/")
        answer = page.getresponse()
        check(answer.status == 200 and b"GRIMBOLYA" in answer.read(), f"the page over HTTPS through the proxy ({answer.status})")
        page.close()

        games = [Game(n) for n in range(GAMES)]
        opened = await asyncio.gather(*(g.open(url, tls) for g in games), return_exceptions=True)
        failed = [o for o in opened if isinstance(o, Exception)]
        check(not failed, f"{GAMES} games over wss:// through HAProxy: each host and its joiner reach the same server "
                          f"({len(failed)} refused{': ' + repr(failed[0]) if failed else ''})")
        playing = [s.metrics().get('grimbolya_games{state="playing"}', 0) for s in servers]
        check(sum(playing) == GAMES and min(playing) > 0, f"the games spread over the three servers ({playing})")
        relayed = await asyncio.gather(*(g.relays() for g in games))
        check(all(relayed), f"every game relays both ways ({relayed.count(False)} do not)")
        forwarded = [s.metrics().get('grimbolya_connections', 0) for s in servers]
        check(all(f <= 2 * p + 2 for f, p in zip(forwarded, playing)),
              "each server counts its players by their own addresses (X-Forwarded-For), none refused")

        # One server dies: its games end within 3 s, the others go on.
        victim = 1
        killed_at = time.monotonic()
        servers[victim].process.send_signal(signal.SIGKILL)
        closed = await asyncio.gather(*(g.closed_within(3.0, killed_at) for g in games))
        times = [c for c in closed if c is not None]
        check(len(times) == playing[victim],
              f"the killed server's {playing[victim]} games see their connections closed within 3 s "
              f"({len(times)} closed, the last {max(times, default=0):.2f} s after the kill)")
        survivors = [g for g, c in zip(games, closed) if c is None]
        relayed = await asyncio.gather(*(g.relays() for g in survivors))
        check(len(survivors) == GAMES - playing[victim] and all(relayed),
              f"the other {len(survivors)} games go on relaying")

        # New games go to the live servers once HAProxy has seen the dead one.
        await asyncio.sleep(1.5)
        before = [servers[i].metrics().get("grimbolya_games_started_total", 0) for i in (0, 2)]
        fresh = [Game(GAMES + n) for n in range(60)]
        opened = await asyncio.gather(*(g.open(url, tls) for g in fresh), return_exceptions=True)
        failed = [o for o in opened if isinstance(o, Exception)]
        after = [servers[i].metrics().get("grimbolya_games_started_total", 0) for i in (0, 2)]
        check(not failed and sum(after) - sum(before) == 60 and all(await asyncio.gather(*(g.relays() for g in fresh))),
              f"60 new games pair on the two live servers ({len(failed)} refused, {sum(after) - sum(before)} started)")
    finally:
        proxy.terminate()
        proxy.wait(5)
        for s in servers:
            s.stop()
    finish()


run(main())
