#!/usr/bin/env python3
"""The server's limits, each met by what it is there for, while a game goes
on beside them: slow clients that never finish a request, a flood of
connections from one address, a player flooding messages, wrong codes, an
oversized message, a player that stops reading, one whose connection
vanishes and one that goes silent half-open. Each is refused and counted; the
game's messages are relayed at once all along (every one of them, each within
a stated margin). Then, on a server held up behind its own work, joiners
whose games ended while their answers waited: told "no game", not counted as
wrong codes.

    limits_test.py GRIMBOLYA_SERVER
"""
import asyncio
import os
import queue
import random
import re
import signal
import socket
import struct
import subprocess
import sys
import threading
import time

import websockets

from server_fixture import ALIVE, Server, check, closed_reason, connect, finish, from_joiner, make_site, run

PROGRAM = os.path.abspath(sys.argv[1])
LETTERS = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ"
rng = random.Random(2025)
# Through the relay, under the sanitizers and beside a busy test run: 99 in
# 100 messages within half a tick of the game, none later than two and a half
# ticks (a relay held up by any of the limits' cases, for a handshake's
# deadline of a second, would be far past both).
P99_MARGIN_MS, MAX_MARGIN_MS = 50, 250


def new_code():
    return "".join(rng.choice(LETTERS) for _ in range(6))


class PacedGame:
    """A game at its real pace: both players send 20 messages a second, each
    carrying when it was sent; each side notes how long every one took."""

    def __init__(self, server, host_source="127.0.0.2", joiner_source="127.0.0.3"):
        self.server, self.sources = server, (host_source, joiner_source)
        self.delays, self.sent, self.running = [], 0, True

    async def start(self):
        code = new_code()
        self.host = await connect(self.server.relay(code, "host"), source=self.sources[0])
        self.joiner = await connect(self.server.relay(code, "join"), source=self.sources[1])
        await asyncio.sleep(0.05)
        self.tasks = [asyncio.create_task(self.send(self.host)), asyncio.create_task(self.send(self.joiner)),
                      asyncio.create_task(self.receive(self.host)), asyncio.create_task(self.receive(self.joiner))]

    async def send(self, ws):
        sequence = 0
        while self.running:
            await ws.send(struct.pack("<BBqI", 1, 4, time.monotonic_ns(), sequence) + bytes(3))
            sequence += 1
            self.sent += 1
            await asyncio.sleep(0.05)

    async def receive(self, ws):
        try:
            while True:
                message = await ws.recv()
                if message == ALIVE:  # the relay's, to a host whose joiner has not yet spoken
                    continue
                _, _, at, _ = struct.unpack("<BBqI", message[:14])
                self.delays.append((time.monotonic_ns() - at) / 1e9)
        except websockets.ConnectionClosed:
            pass

    async def stop(self):
        self.running = False
        await asyncio.sleep(0.2)  # the last ones arrive
        await self.host.close()
        await asyncio.gather(*self.tasks, return_exceptions=True)
        ordered = sorted(self.delays)
        return {"sent": self.sent, "received": len(ordered),
                "p50_ms": 1000 * ordered[len(ordered) // 2] if ordered else None,
                "p99_ms": 1000 * ordered[int(len(ordered) * 0.99)] if ordered else None,
                "max_ms": 1000 * ordered[-1] if ordered else None}


async def slow_clients(server, source="127.0.0.4", count=10, deadline=1.0):
    """Connections that send half a request line, or nothing, then wait."""
    before = server.refusals("handshake_timeout")
    streams = []
    for i in range(count):
        reader, writer = await asyncio.open_connection(server.host, server.port, local_addr=(source, 0))
        if i % 2 == 0:
            writer.write(b"GET /relay?code=")
        streams.append((reader, writer))
    started = time.monotonic()
    closed_in = []
    for reader, _ in streams:
        try:
            await asyncio.wait_for(reader.read(), deadline + 3)
            closed_in.append(time.monotonic() - started)
        except asyncio.TimeoutError:
            closed_in.append(None)
    check(all(t is not None and t < deadline + 2 for t in closed_in),
          f"{count} slow clients: each closed at the {deadline:.0f} s deadline (the last after {max(t or 99 for t in closed_in):.2f} s)")
    check(server.refusals("handshake_timeout") == before + count, "and counted as handshake_timeout")
    for _, writer in streams:
        writer.close()


async def connection_flood(server, source="127.0.0.5", count=40, per_address=16):
    before = server.refusals("too_many_connections")
    streams = [await asyncio.open_connection(server.host, server.port, local_addr=(source, 0)) for _ in range(count)]
    await asyncio.sleep(0.1)
    statuses = []
    for reader, writer in streams:
        writer.write(b"GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    for reader, writer in streams:
        line = await asyncio.wait_for(reader.readline(), 5)
        statuses.append(line.split(b" ")[1].decode() if line else "closed")
        writer.close()
    check(statuses.count("200") == per_address and statuses.count("429") == count - per_address,
          f"{count} connections from one address: {per_address} served, the rest 429 "
          f"({statuses.count('200')} and {statuses.count('429')})")
    check(server.refusals("too_many_connections") == before + count - per_address, "and counted")


async def flooding_player(server):
    before = server.refusals("flood")
    code = new_code()
    host = await connect(server.relay(code, "host"), source="127.0.0.6")
    joiner = await connect(server.relay(code, "join"), source="127.0.0.6")
    await asyncio.sleep(0.05)
    try:
        for _ in range(5000):
            await joiner.send(b"\x01\x05")
    except websockets.ConnectionClosed:
        pass
    check(await closed_reason(joiner) == (1008, "too many messages"), "a flooding player: closed, told why")
    check(await closed_reason(host) == (1000, "the other player left"), "its other player: told")
    check(server.refusals("flood") == before + 1, "counted as flood")


async def wrong_code_guesser(server, source="127.0.0.7"):
    before = server.refusals("too_many_wrong_codes")
    statuses = [server.upgrade_request(f"/relay?code={new_code()}&role=join", source=source)[0] for _ in range(12)]
    check(statuses[:3] == [404] * 3 and statuses[3:] == [429] * 9, f"a guesser of codes: 404 three times, then 429 ({statuses})")
    check(server.refusals("too_many_wrong_codes") == before + 9, "and counted")


async def oversized_message(server):
    before = server.refusals("oversized_message")
    code = new_code()
    host = await connect(server.relay(code, "host"), source="127.0.0.8")
    joiner = await connect(server.relay(code, "join"), source="127.0.0.8")
    await asyncio.sleep(0.05)
    await host.send(bytes(65))
    check((await closed_reason(host))[0] == 1009, "an oversized message: its sender closed with 1009")
    check(await closed_reason(joiner) == (1000, "the other player left"), "its other player: told")
    check(server.refusals("oversized_message") == before + 1, "and counted")


async def vanishing_player(server):
    code = new_code()
    host = await connect(server.relay(code, "host"), source="127.0.0.11")
    joiner = await connect(server.relay(code, "join"), source="127.0.0.11")
    await asyncio.sleep(0.05)
    started = time.monotonic()
    joiner.transport.abort()  # as a killed process: no close, just gone
    reason = await closed_reason(host, timeout=3)
    check(reason == (1000, "the other player left") and time.monotonic() - started < 1,
          f"a vanished joiner: the host is told at once ({reason}, {time.monotonic() - started:.2f} s)")


UPGRADE = ("GET /relay?code={code}&role={role} HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")


async def half_open_player(server):
    """A joiner that completes its upgrade, then neither reads nor sends, as a
    machine gone from the network leaves its connection: the game's own
    silence time (3 s) drops it, and its host is told. A host that only
    hears the relay's Alives while it waits stays, and its joiner still comes."""
    code, waiting = new_code(), new_code()
    quiet_host = await connect(server.relay(waiting, "host"), source="127.0.0.14")
    host = await connect(server.relay(code, "host"), source="127.0.0.14")
    reader, writer = await asyncio.open_connection(server.host, server.port, local_addr=("127.0.0.15", 0))
    writer.write(UPGRADE.format(code=code, role="join").encode())
    answer = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 5)
    silent_since = time.monotonic()
    check(answer.startswith(b"HTTP/1.1 101"), f"a joiner upgraded, then silent ({answer[:12]!r})")
    reason = await closed_reason(host, timeout=8)
    dropped_after = time.monotonic() - silent_since
    check(reason == (1000, "the other player left") and 2.5 < dropped_after < 4.5,
          f"a half-open joiner: dropped after the game's 3 s of silence, its host told "
          f"({reason}, {dropped_after:.2f} s)")
    writer.close()
    await asyncio.sleep(max(0, 5 - (time.monotonic() - silent_since)))
    joiner = await connect(server.relay(waiting, "join"), source="127.0.0.14")
    await joiner.send(bytes([1, 1]) + waiting.encode())
    got = await from_joiner(quiet_host)
    check(got == bytes([1, 1]) + waiting.encode(), "a host waiting 5 s, sending nothing, is still there for its joiner")
    await quiet_host.close()


async def late_no_game(program, site):
    """Hosts leave while the server is held up (its log's pipe full, as a slow
    journal holds it); their joiners' requests, asked while the games still
    waited, are answered once it catches up: "no game", and no wrong code, so
    that the address still has its three answered tries."""
    process = subprocess.Popen([program, "--listen", "127.0.0.1:0", "--site", site, "--per-address", "100000"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    draining = threading.Event()
    draining.set()
    lines = queue.Queue()

    def drain():
        for line in process.stderr:
            lines.put(line.decode(errors="replace"))
            draining.wait()

    threading.Thread(target=drain, daemon=True).start()
    port = None
    while port is None:
        match = re.search(r"relaying games on \S+ port (\d+)", lines.get(timeout=10))
        port = int(match.group(1)) if match else None
    server = Server.__new__(Server)
    server.host, server.port, server.process = "127.0.0.1", port, process
    try:
        codes = [new_code() for _ in range(3)]
        hosts = [await connect(server.relay(code, "host"), source="127.0.0.20") for code in codes]
        # Held up: the log's pipe is left full, so the next line written waits.
        draining.clear()
        flood = socket.create_connection(("127.0.0.1", port))
        flood.sendall(b"GET /no-such-file HTTP/1.1\r\nHost: x\r\n\r\n" * 3000)
        threading.Thread(target=lambda: [None for _ in iter(lambda: flood.recv(65536), b"")], daemon=True).start()
        held = False
        for _ in range(200):
            time.sleep(0.05)
            probe = socket.create_connection(("127.0.0.1", port))
            probe.settimeout(0.3)
            probe.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
            try:
                probe.recv(100)
            except socket.timeout:
                held = True
                break
        check(held, "the server is held up behind its log")
        joiners = []
        for code in codes:  # asked while each game still waits...
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=("127.0.0.21", 0))
            writer.write(UPGRADE.format(code=code, role="join").encode())
            joiners.append((reader, writer))
        await asyncio.sleep(0.3)
        for host in hosts:  # ...then the hosts go
            host.transport.abort()
        await asyncio.sleep(1.0)
        draining.set()
        statuses = []
        for reader, writer in joiners:
            line = await asyncio.wait_for(reader.readline(), 10)
            statuses.append(line.split(b" ")[1].decode() if line else "closed")
            writer.close()
        check(statuses == ["404"] * 3, f"three joiners answered late: no game ({statuses})")
        later = [server.upgrade_request(f"/relay?code={new_code()}&role=join", source="127.0.0.21")[0] for _ in range(4)]
        check(later == [404, 404, 404, 429],
              f"and none of them counted as a wrong code: three wrong codes answered after them, then a wait ({later})")
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


async def player_that_stops_reading(program, site):
    """On a server whose rate lets a host send fast, a joiner that reads
    nothing: its queue stays bounded, it is cut, and the host is told."""
    server = Server(program, site, "--message-rate", "1000000", "--message-burst", "1000000")
    try:
        game = PacedGame(server, "127.0.0.2", "127.0.0.3")
        await game.start()
        code = new_code()
        host = await connect(server.relay(code, "host"), source="127.0.0.12")
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.bind(("127.0.0.13", 0))
        sock.connect((server.host, server.port))
        joiner = await websockets.connect(server.relay(code, "join"), sock=sock, compression=None,
                                          max_queue=1, read_limit=256, ping_interval=None)
        await asyncio.sleep(0.05)
        message = bytes(range(64))
        sent = 0
        started = time.monotonic()
        try:
            while time.monotonic() - started < 20:
                await host.send(message)
                sent += 1
                if sent % 100 == 0:
                    await asyncio.sleep(0.001)
        except websockets.ConnectionClosed:
            pass
        reason = await closed_reason(host)
        check(reason == (1000, "the other player's connection is too slow"),
              f"a joiner that reads nothing: cut after {sent} messages, the host told why ({reason})")
        check(server.refusals("slow_reader") == 1, "counted as slow_reader")
        figures = await game.stop()
        check_pace("beside the reader that stopped", figures)
    finally:
        server.stop()


def check_pace(when, figures):
    check(figures["received"] >= figures["sent"] - 4 and figures["max_ms"] is not None and
          figures["p99_ms"] < P99_MARGIN_MS and figures["max_ms"] < MAX_MARGIN_MS,
          f"{when}: the game's {figures['sent']} messages relayed at once ({figures['received']} arrived; "
          f"p50 {figures['p50_ms']:.2f} ms, p99 {figures['p99_ms']:.2f} ms, max {figures['max_ms']:.2f} ms)")


async def main():
    site, _ = make_site()
    server = Server(PROGRAM, site, "--handshake-ms", "1000", "--per-address", "16")
    try:
        game = PacedGame(server)
        await game.start()
        await asyncio.sleep(0.5)
        await asyncio.gather(slow_clients(server), connection_flood(server), flooding_player(server),
                             wrong_code_guesser(server), oversized_message(server), vanishing_player(server),
                             half_open_player(server))
        await asyncio.sleep(0.5)
        check_pace("beside the slow clients, the flood, the flooding player, the guesser and the rest", await game.stop())
        log = server.log_text()
        metrics = server.metrics()
        check(log.count("refused ") == sum(v for k, v in metrics.items() if k.startswith("grimbolya_refusals_total")),
              "every refusal logged, one line each")
    finally:
        server.stop()
    await player_that_stops_reading(PROGRAM, site)
    await late_no_game(PROGRAM, site)
    finish()


run(main())
