#!/usr/bin/env python3
"""One player of a scripted game through grimbolya-server: it sends a known
sequence of messages (drawn from its role's seed) at a game's pace and checks
that it receives exactly the other role's sequence, unchanged and in order.

    relay_player.py URL host|join CODE COUNT PER_SECOND
Prints one line: "ok N received" or "FAIL why"; exit status 0 or 1.
"""
import asyncio
import random
import sys

import websockets


def messages(role, count):
    rng = random.Random(role)
    return [bytes([1, 4 if role == "host" else 5]) + bytes(rng.randrange(256) for _ in range(rng.randrange(0, 63)))
            for _ in range(count)]


async def play(url, role, code, count, per_second):
    relay = f"{url}/relay?code={code}&role={role}"
    for _ in range(100):  # the host registers first; a joiner retries until it has
        try:
            ws = await websockets.connect(relay, compression=None, open_timeout=5, ping_interval=None)
            break
        except websockets.InvalidStatusCode as refused:
            if role == "host" or refused.status_code != 404:
                raise
            await asyncio.sleep(0.1)
    other = "join" if role == "host" else "host"
    expected = messages(other, count)
    if role == "host":  # the game starts when the joiner has come: its first message says so
        first = await asyncio.wait_for(ws.recv(), 30)
        while first == b"\x01\x07":  # the relay's Alives while the host waits
            first = await asyncio.wait_for(ws.recv(), 30)
        received = [first]
    else:
        received = []

    async def send():
        for message in messages(role, count):
            await ws.send(message)
            await asyncio.sleep(1 / per_second)

    async def receive():
        while len(received) < count:
            received.append(await asyncio.wait_for(ws.recv(), 10))

    await asyncio.gather(send(), receive())
    await asyncio.sleep(0.5)
    await ws.close()
    if received != expected:
        differs = next(i for i, (a, b) in enumerate(zip(received + [None] * count, expected)) if a != b)
        print(f"FAIL message {differs} of {count} differs")
        return 1
    print(f"ok {len(received)} received")
    return 0


url, role, code, count, per_second = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5])
try:
    sys.exit(asyncio.run(play(url, role, code, count, per_second)))
except Exception as error:  # one line for the test that runs this
    print(f"FAIL {type(error).__name__}: {error}")
    sys.exit(1)
