#!/usr/bin/env python3
"""A relayed game's pace: a scripted host sends a frame every 100 ms by its
own clock, as the game's host does, and a scripted joiner answers each with
an input, both through grimbolya-server. Prints the frames a second the
joiner gets, the gaps between them, and the round trip host -> relay ->
joiner -> relay -> host. With the server on the other side of a delayed
link (scripts/measure_relay.sh --delayed) each player is 40 ms from it.

    relay_pace.py URL [SECONDS]
"""
import asyncio
import struct
import sys
import time

import websockets

URL = sys.argv[1]
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 30
CODE = "P4CEM8"


async def main():
    options = dict(compression=None, ping_interval=None)
    host = await websockets.connect(f"{URL}/relay?code={CODE}&role=host", **options)
    joiner = await websockets.connect(f"{URL}/relay?code={CODE}&role=join", **options)
    await asyncio.sleep(0.5)
    frames = int(SECONDS * 10)
    arrivals, trips = [], []
    sent_at = {}

    async def host_sends():
        start = time.monotonic()
        for n in range(frames):
            await asyncio.sleep(max(0, start + n * 0.1 - time.monotonic()))
            sent_at[n] = time.monotonic()
            await host.send(struct.pack("<BBIHBQ", 1, 4, n, 0, 0, 0))  # a Frame's 17 bytes

    async def joiner_answers():
        for _ in range(frames):
            message = await asyncio.wait_for(joiner.recv(), 5)
            arrivals.append(time.monotonic())
            n = struct.unpack_from("<I", message, 2)[0]
            await joiner.send(struct.pack("<BBIHB", 1, 5, n, 0, 0))  # an Input's 9 bytes

    async def host_hears():
        for _ in range(frames):
            message = await asyncio.wait_for(host.recv(), 5)
            trips.append(time.monotonic() - sent_at[struct.unpack_from("<I", message, 2)[0]])

    await asyncio.gather(host_sends(), joiner_answers(), host_hears())
    await host.close()
    await joiner.close()
    gaps = sorted(b - a for a, b in zip(arrivals, arrivals[1:]))
    trips.sort()
    print(f"relayed game: {frames} frames, {(len(arrivals) - 1) / (arrivals[-1] - arrivals[0]):.3f} frames/s at the joiner; "
          f"gaps p50 {1000 * gaps[len(gaps) // 2]:.1f} ms, max {1000 * gaps[-1]:.1f} ms")
    print(f"round trip host -> joiner -> host through the relay: p50 {1000 * trips[len(trips) // 2]:.1f} ms, "
          f"p99 {1000 * trips[int(len(trips) * 0.99)]:.1f} ms, max {1000 * trips[-1]:.1f} ms")


asyncio.run(main())
