#!/usr/bin/env python3
"""The relay as two players see it: a host registers its code, a joiner asks
for it, and every binary message goes through unchanged both ways; each
refusal of the relay's protocol comes as its HTTP status with a one-line
body, and each broken rule after the upgrade closes the pair with a reason.
/healthz and /metrics count what happened.

    relay_test.py GRIMBOLYA_SERVER
"""
import asyncio
import os
import random
import sys
import time

import websockets

from server_fixture import ALIVE, Server, check, closed_reason, connect, finish, from_joiner, make_site, run

PROGRAM = os.path.abspath(sys.argv[1])
LETTERS = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ"


def new_code(rng):
    return "".join(rng.choice(LETTERS) for _ in range(6))


async def pairing_and_forwarding(server, rng):
    code = new_code(rng)
    host = await connect(server.relay(code, "host"))
    await host.send(b"\x01\x07 before the joiner")  # an unpaired host's messages go nowhere
    await asyncio.sleep(0.1)
    joiner = await connect(server.relay(code, "join"))
    await asyncio.sleep(0.1)
    # Every length up to the limit, every byte value, both ways, in order.
    sent_by_host = [bytes(rng.randrange(256) for _ in range(n)) for n in range(1, 65)] + [bytes(range(64))]
    sent_by_joiner = [bytes(rng.randrange(256) for _ in range(n)) for n in range(64, 0, -1)]
    for message in sent_by_host:
        await host.send(message)
    for message in sent_by_joiner:
        await joiner.send(message)
    got_by_joiner = [await asyncio.wait_for(joiner.recv(), 5) for _ in sent_by_host]
    got_by_host = [await from_joiner(host)] + [await asyncio.wait_for(host.recv(), 5) for _ in sent_by_joiner[1:]]
    check(got_by_joiner == sent_by_host, "the host's 65 messages reach the joiner unchanged, in order, nothing before them")
    check(got_by_host == sent_by_joiner, "the joiner's 64 messages reach the host unchanged, in order")
    pong = await host.ping()
    try:
        await asyncio.wait_for(pong, 5)
        answered = True
    except asyncio.TimeoutError:
        answered = False
    check(answered, "the relay answers a WebSocket ping")

    metrics = server.metrics()
    check(metrics.get('grimbolya_games{state="playing"}') == 1, "/metrics: one game playing")
    check(metrics.get("grimbolya_messages_relayed_total") == 129, "/metrics: 129 messages relayed")
    check(metrics.get("grimbolya_bytes_relayed_total") == sum(map(len, sent_by_host + sent_by_joiner)),
          "/metrics: the bytes relayed")

    # A second joiner for a paired code is told there is no game.
    status, _, body = server.upgrade_request(f"/relay?code={code}&role=join")
    check(status == 404 and body == b"no game is waiting with this code\n", f"a second joiner: 404 ({status} {body!r})")

    await joiner.close()
    check(await closed_reason(host) == (1000, "the other player left"), "the joiner leaves: the host is told why")
    # The code lives until its game ends: now a new host may take it.
    again = await connect(server.relay(code, "host"))
    check(again.open, "the code of an ended game can be registered again")
    await again.close()

    # The host leaving an unpaired code frees it too.
    lone = await connect(server.relay(code, "host"))
    await lone.close()
    await asyncio.sleep(0.1)
    status, _, _ = server.upgrade_request(f"/relay?code={code}&role=join")
    check(status == 404, "a host that left before its joiner came leaves no game behind")


async def host_leaves(server, rng):
    code = new_code(rng)
    host = await connect(server.relay(code, "host"))
    joiner = await connect(server.relay(code, "join"))
    await asyncio.sleep(0.05)
    await host.close()
    check(await closed_reason(joiner) == (1000, "the other player left"), "the host leaves: the joiner is told why")


async def a_joiner_turned_away(server, rng):
    """The host answers a joiner's Hello with a Refused: the joiner hears it and
    is closed as a host's leaving closes it, the host stays, and its code
    stays registered for the next joiner. After a Welcome nothing the host
    sends unpairs the game."""
    refused, welcome = bytes([1, 3, 1]), bytes([1, 2]) + bytes(12)
    code = new_code(rng)
    host = await connect(server.relay(code, "host"))
    before = server.refusals("no_game")
    stranger = await connect(server.relay(code, "join"))
    await stranger.send(bytes([1, 1]) + b"WRONG1")
    hello = await from_joiner(host)
    await host.send(b"\x01\x07")  # an Alive before the answer passes too
    await host.send(refused)
    got = [await asyncio.wait_for(stranger.recv(), 5) for _ in range(2)]
    check(hello == bytes([1, 1]) + b"WRONG1" and got == [b"\x01\x07", refused],
          f"the joiner's Hello reaches the host, the host's answer the joiner ({got})")
    check(await closed_reason(stranger, timeout=3) == (1000, "the other player left"),
          "the joiner turned away: closed as a host's leaving closes it")
    check(await closed_reason(host, timeout=1) == (None, "still open"), "its host: still there")
    joiner = await connect(server.relay(code, "join"))
    await joiner.send(bytes([1, 1]) + code.encode())
    check(await from_joiner(host) == bytes([1, 1]) + code.encode(),
          "the code stays registered: the next joiner reaches the host")
    await host.send(welcome)
    await host.send(refused)  # after a Welcome, a game's message like any other
    got = [await asyncio.wait_for(joiner.recv(), 5) for _ in range(2)]
    check(got == [welcome, refused] and await closed_reason(joiner, timeout=1) == (None, "still open"),
          "after a Welcome the game goes on whatever the host sends")
    check(server.refusals("no_game") == before, "no wrong code counted")
    await joiner.close()
    check(await closed_reason(host) == (1000, "the other player left"), "its joiner leaving mid-game: the host is told")


async def heard(ws, seconds):
    """What comes on a WebSocket in the next `seconds`, each message with when it came."""
    got, end = [], time.monotonic() + seconds
    try:
        while (left := end - time.monotonic()) > 0:
            message = await asyncio.wait_for(ws.recv(), left)
            got.append((time.monotonic(), message))
    except asyncio.TimeoutError:
        pass
    return got


async def a_waiting_host_hears_alives(server, rng):
    """Until its joiner speaks, the relay sends a waiting host an Alive after
    each second of nothing, and nothing else, so that its link hears a relay
    gone silent as a peer gone silent. Once the joiner speaks, the relay
    adds nothing of its own, and sends the joiner nothing of its own ever;
    a joiner turned away leaves the host waiting, with Alives again."""
    hello = bytes([1, 1])
    code = new_code(rng)
    host = await connect(server.relay(code, "host"))
    opened = time.monotonic()
    got = await heard(host, 3.6)
    times = [at for at, _ in got]
    longest = max((b - a for a, b in zip([opened] + times, times + [opened + 3.6])), default=3.6)
    check(len(got) >= 3 and all(message == ALIVE for _, message in got) and longest < 1.3,
          f"a waiting host: an Alive a second and nothing else ({[m.hex() for _, m in got]}, "
          f"at most {longest:.2f} s without one)")
    await host.send(ALIVE)  # what a host says while it waits changes nothing
    got = await heard(host, 1.3)
    check(len(got) >= 1 and all(message == ALIVE for _, message in got),
          f"a host that speaks too still hears its Alives ({[m.hex() for _, m in got]})")

    joiner = await connect(server.relay(code, "join"))
    await joiner.send(hello + code.encode())
    first = await from_joiner(host)
    after = await heard(host, 2.2)
    check(first == hello + code.encode() and after == [],
          f"once its joiner has spoken, the host hears nothing of the relay's ({len(after)} messages)")
    check(await heard(joiner, 0.1) == [], "the joiner hears nothing of the relay's own")
    await host.send(bytes([1, 3, 1]))  # a Refused: the joiner goes, the host waits on
    check(await closed_reason(joiner, timeout=3) == (1000, "the other player left"), "the joiner turned away goes")
    got = await heard(host, 1.5)
    check(len(got) >= 1 and all(message == ALIVE for _, message in got),
          f"waiting again: the host hears its Alives again ({[m.hex() for _, m in got]})")
    await host.close()


async def refusals_before_the_upgrade(server, rng):
    code = new_code(rng)
    host = await connect(server.relay(code, "host"))
    cases = [  # path, status, body
        (f"/relay?code={code.lower()}&role=join", 400, "a 6-letter code"),
        ("/relay?code=ABCDE&role=join", 400, "a 6-letter code"),
        ("/relay?code=ABCDEFG&role=join", 400, "a 6-letter code"),
        ("/relay?code=ABCDE0&role=join", 400, "a 6-letter code"),  # 0 is not one of the code's letters
        ("/relay?code=ABCDEO&role=join", 400, "a 6-letter code"),
        ("/relay?code=ABCDEF", 400, "a 6-letter code"),
        ("/relay?role=host", 400, "a 6-letter code"),
        ("/relay?code=ABCDEF&role=watch", 400, "a 6-letter code"),
        ("/relay?code=ABCDEF&role=host&role=join", 400, "a 6-letter code"),
        ("/relay?code=ABCDEF&role=host&x=1", 400, "a 6-letter code"),
        ("/relay?code=%41BCDEF&role=host", 400, "a 6-letter code"),
        ("/relay", 400, "a 6-letter code"),
        (f"/relay?code={code}&role=host", 409, "a game with this code is already waiting"),
        (f"/relay?role=host&code={code}", 409, "a game with this code is already waiting"),
    ]
    for path, status, words in cases:
        got, headers, body = server.upgrade_request(path)
        text = body.decode(errors="replace")
        check(got == status and words in text and text.endswith("\n") and text.count("\n") == 1 and
              headers.get("content-type", "").startswith("text/plain"),
              f"{path}: {status}, one line of text/plain ({got} {text!r})")
    got, _, body = server.get(f"/relay?code={code}&role=join")  # no upgrade asked for
    check(got == 400, f"a plain GET of the relay: 400 ({got})")
    await host.close()


async def wrong_codes(server, rng):
    source = "127.0.0.9"
    statuses = []
    for _ in range(5):
        status, _, body = server.upgrade_request(f"/relay?code={new_code(rng)}&role=join", source=source)
        statuses.append(status)
    check(statuses == [404, 404, 404, 429, 429], f"wrong codes: three answered, then a wait ({statuses})")
    status, _, body = server.upgrade_request(f"/relay?code={new_code(rng)}&role=join", source="127.0.0.10")
    check(status == 404, "another address still gets its own answer")
    await asyncio.sleep(1.1)
    status, _, _ = server.upgrade_request(f"/relay?code={new_code(rng)}&role=join", source=source)
    check(status == 404, "after its wait the address may try again")
    status, _, body = server.upgrade_request(f"/relay?code={new_code(rng)}&role=join", source=source)
    check(status == 429 and b"wrong codes" in body, f"and the next wait is longer ({status})")


async def rules_after_the_upgrade(server, rng):
    cases = [  # what the joiner sends, the close it gets, the refusal counted
        ("text", "a text message", 1008, "only binary messages are relayed", "text_message"),
        (b"x" * 65, "65 bytes", 1009, "a message was longer than 64 bytes", "oversized_message"),
        (b"x" * 1000, "1000 bytes", 1009, "a message was longer than 64 bytes", "oversized_message"),
        (b"x" * 5000, "5000 bytes", 1009, None, "oversized_message"),  # refused unread
    ]
    for message, what, code, reason, label in cases:
        before = server.refusals(label)
        game = new_code(rng)
        host = await connect(server.relay(game, "host"))
        joiner = await connect(server.relay(game, "join"))
        await asyncio.sleep(0.05)
        await joiner.send(message)
        got_code, got_reason = await closed_reason(joiner)
        check(got_code == code and (reason is None or got_reason == reason),
              f"{what}: the sender's connection closes with {code} ({got_code} {got_reason!r})")
        check(await closed_reason(host) == (1000, "the other player left"), f"{what}: the other player is told")
        check(server.refusals(label) == before + 1, f"{what}: counted as {label}")

    game = new_code(rng)
    host = await connect(server.relay(game, "host"))
    joiner = await connect(server.relay(game, "join"))
    await asyncio.sleep(0.05)
    before = server.refusals("flood")
    for _ in range(400):  # the burst is 200
        try:
            await joiner.send(b"\x01\x07")
        except websockets.ConnectionClosed:
            break
    check(await closed_reason(joiner) == (1008, "too many messages"), "a flooding player is closed with its reason")
    check(await closed_reason(host) == (1000, "the other player left"), "and the other player is told")
    check(server.refusals("flood") == before + 1, "counted as flood")


async def full_and_shutting_down(program, site, rng):
    server = Server(program, site, "--max-games", "2")
    hosts = [await connect(server.relay(new_code(rng), "host")) for _ in range(2)]
    status, _, body = server.upgrade_request(f"/relay?code={new_code(rng)}&role=host")
    check(status == 503 and body == b"the server is full: try again later\n", f"a third game on a server for two: 503 ({status})")
    server.process.send_signal(15)
    for host in hosts:
        check(await closed_reason(host) == (1001, "the server is shutting down"), "SIGTERM: a waiting host is told why")
    server.process.wait(10)
    check(server.process.returncode == 0, "the server ends with status 0 after SIGTERM")
    log = server.log_text()
    check(log.count("withdrawn") == 2 and "refused 127.0.0.1: full" in log, "the log names the games and the refusal")


async def main():
    rng = random.Random(25)
    site, _ = make_site()
    server = Server(PROGRAM, site, "--threads", "3")  # games on three threads, by their codes
    try:
        status, headers, body = server.get("/healthz")
        check(status == 200 and body == b"ok\n", "/healthz: 200 ok")
        await pairing_and_forwarding(server, rng)
        await host_leaves(server, rng)
        await a_joiner_turned_away(server, rng)
        await a_waiting_host_hears_alives(server, rng)
        await refusals_before_the_upgrade(server, rng)
        await wrong_codes(server, rng)
        await rules_after_the_upgrade(server, rng)
        metrics = server.metrics()
        check(metrics.get('grimbolya_refusals_total{reason="malformed"}') == 13, "/metrics: 13 malformed requests")
        check(metrics.get('grimbolya_refusals_total{reason="code_taken"}') == 2, "/metrics: 2 codes taken")
        check(metrics.get('grimbolya_refusals_total{reason="too_many_wrong_codes"}') == 3, "/metrics: 3 waits for wrong codes")
        check(metrics.get('grimbolya_refusals_total{reason="no_game"}') == 7, "/metrics: 7 wrong codes")
        log = server.log_text()
        check("started" in log and "ended after" in log and "messages" in log, "the log has a game's start and end")
        check(log.count("refused ") == sum(v for k, v in metrics.items() if k.startswith("grimbolya_refusals_total")),
              "one log line for every refusal counted")
    finally:
        code = server.stop()
    check(code == 0, "the server stops at SIGTERM with status 0")
    await full_and_shutting_down(PROGRAM, site, rng)
    finish()


run(main())
