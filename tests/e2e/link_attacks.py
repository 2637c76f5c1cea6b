#!/usr/bin/env python3
"""Strangers and peers that misbehave on purpose, against the real programs:
the replay tool as host and joiner (the game's own link), and attackers of
ours (net_attacker, and raw connections from here). Prints what it measured;
with --check, also fails when a figure is past its limit (generous ones: the
sanitizers' build is slower and bigger than the release one).

    link_attacks.py REPLAY_TOOL NET_ATTACKER [--check] [--rate=N]...

- Silent and slow strangers from two hundred loopback addresses, as fast as
  this script opens them: the time until a real joiner is in (limit 5 s).
- An admitted joiner sending valid Inputs as fast as it can: when it is cut
  and why, the host's frames meanwhile (each within a tick of its time), the
  host's resident memory (within 2 MB of its figure before).
- The same joiner going on after its cut, by hand (it never reads, nor stops
  sending): how soon after the host's close frame its connection is gone
  (limit 1 s), and the host's CPU a second after it (within 15 % of a core of
  the host's own before it came).
- A fake host sending Frames without a Welcome: the joiner's resident memory.
- A guesser from one address: how many of its codes were judged, and a right
  code from another address, in at once.
"""
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

REPLAY, ATTACKER = sys.argv[1], sys.argv[2]
CHECK = "--check" in sys.argv[3:]
RATES = [int(a.split("=")[1]) for a in sys.argv[3:] if a.startswith("--rate=")] or [1000, 0]
CODE = "HX4R9T"
WORK = tempfile.mkdtemp(prefix="grimbolya-link-attacks-")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if CHECK and not ok:
        failures.append(what)
    return ok


def figure(what):
    print("     " + what, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write(name, lines):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def start(name, lines):
    """The replay tool, its frames and console lines into NAME.out, its errors into NAME.err."""
    out = open(os.path.join(WORK, name + ".out"), "w")
    err = open(os.path.join(WORK, name + ".err"), "w")
    process = subprocess.Popen([REPLAY, write(name + ".txt", lines)], stdout=out, stderr=err, text=True)
    process.out = out.name
    return process, out.name


def host(frames):
    """A host listening on a free port: another port when another program took the one found free first."""
    for _ in range(5):
        port = free_port()
        process, out = start(f"host{port}", ["mode 640 480", "console enter x", f"host {port} {CODE}",
                                             f"frames {frames}", "realtime"])
        if wait_listening(port, process):
            return process, out, port
        process.kill()
        process.wait()
    return None, None, None


def joiner(address, frames, code=CODE):
    return start(f"joiner{random.randrange(10**6)}", [f"join {address} {code}", f"frames {frames}", "realtime"])


def wait_text(path, text, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        with open(path) as f:
            if text in f.read():
                return True
        time.sleep(0.01)
    return False


def wait_listening(port, process, seconds=10):
    """The host listens once its port refuses no connection; the probe itself is turned away."""
    deadline = time.time() + seconds
    while time.time() < deadline and process.poll() is None:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.02)
    return False


def rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class PeakRss(threading.Thread):
    """The most resident memory a process had while this watched it."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.running = pid, 0, True
        self.start()

    def run(self):
        while self.running:
            self.peak = max(self.peak, rss_kb(self.pid))
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.join()
        return self.peak


def frame_times(out):
    return [float(l.split()[3]) for l in out.splitlines() if l.startswith("frame ") and len(l.split()) > 3]


def silent_flood(rate):
    """`rate` new connections a second; 0: as fast as this script can."""
    h, h_err, port = host(150)
    if not check(h is not None, "the host listens"):
        return
    opened, stop = [0], threading.Event()

    def flood():
        held = []
        began = time.time()
        while not stop.is_set():
            if rate and opened[0] > (time.time() - began) * rate:
                time.sleep(0.001)
                continue
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # a reset, no TIME_WAIT
            try:
                # Ports of their own below the system's, so that other tests find theirs free.
                s.bind((f"127.0.1.{1 + opened[0] % 200}", 28000 + (opened[0] // 200) % 4000))
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", port))
            except OSError:
                s.close()
                continue
            if opened[0] % 4 == 0 and held:  # a slow one: half a request, never the rest
                try:
                    held[-1].send(b"GET / HTTP/1.1\r\nHost: x\r\n")
                except OSError:
                    pass
            opened[0] += 1
            held.append(s)
            if len(held) > 400:
                held.pop(0).close()
        for s in held:
            s.close()

    flooder = threading.Thread(target=flood, daemon=True)
    flooder.start()
    time.sleep(1.0)
    before = opened[0]
    started = time.time()
    j, _ = joiner(f"127.0.0.1:{port}", 100000)
    admitted = wait_text(h_err, "csatlakozott", 10)
    took = time.time() - started
    stop.set()
    flooder.join()
    figure(f"strangers: {opened[0]} connections from 200 addresses, {opened[0] / (time.time() - started + 1.0):.0f} a second "
           f"({before} before the joiner came), a quarter of them sending half a request")
    check(admitted and took < 5, f"a real joiner is in after {took * 1000:.0f} ms (limit 5 s)")
    for p in (j, h):
        p.kill()
        p.wait()


def flooding_peer():
    h, h_err, port = host(80)
    if not check(h is not None, "the host listens"):
        return
    time.sleep(1.0)
    normal = rss_kb(h.pid)
    watch = PeakRss(h.pid)
    attacker = subprocess.run([ATTACKER, "flood", f"127.0.0.1:{port}", CODE, "3"], capture_output=True, text=True)
    peak = watch.stop()
    h.wait(timeout=60)
    with open(h.out) as f:
        out = f.read()
    cut = [l for l in attacker.stdout.splitlines() if " cut after " in l]
    figure("the flooder: " + (cut[0].split(" ", 1)[1] if cut else attacker.stdout.strip()[-200:]))
    with open(h_err) as f:
        said = [l for l in f.read().splitlines() if "far more messages than a game needs" in l]
    figure("the host said: " + (said[0].split(" ", 2)[2] if said else "nothing"))
    check(bool(cut) and bool(said), "a joiner flooding valid Inputs is cut, with the reason")
    took = int(cut[0].split(" in ")[1].split(" ms")[0]) if cut else 10**6
    check(took < 100, f"  within a tick (100 ms) of its first Input: {took} ms")
    check(h.returncode == 0 and len(frame_times(out)) == 80, "the host showed all its frames and ended well")
    growth = (peak - normal) / 1024
    figure(f"the host's resident memory: {normal / 1024:.1f} MB before, at most {peak / 1024:.1f} MB during the flood")
    check(growth <= (8 if CHECK else 2), f"the host's memory grew by {growth:.2f} MB (limit 2 MB; 8 MB in the check)")


def cpu_seconds(pid):
    """The CPU time a process has used so far, its own and the system's on its behalf."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_share(pid, seconds):
    before = cpu_seconds(pid)
    time.sleep(seconds)
    return (cpu_seconds(pid) - before) / seconds


def flood_after_cut():
    """A joiner of our own over a raw socket: its Hello, then valid Inputs
    without end, never reading; the host's close frame is looked for between
    the sends. The host is a link alone (net_attacker quiethost), so that its
    CPU is the link's."""
    h = subprocess.Popen([ATTACKER, "quiethost", CODE, "30"], stdout=subprocess.PIPE, text=True)
    line = h.stdout.readline().split()
    if not check(len(line) == 3 and line[1] == "listening", "the quiet host listens"):
        h.kill()
        return
    time.sleep(0.3)
    alone = cpu_share(h.pid, 1.0)
    s = socket.create_connection(("127.0.0.1", int(line[2])))
    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    answer = b""
    while b"\r\n\r\n" not in answer:
        answer += s.recv(4096)
    if not check(answer.startswith(b"HTTP/1.1 101 "), "the host upgrades the raw joiner"):
        h.kill()
        return
    answer = answer.split(b"\r\n\r\n", 1)[1]

    def masked(payload):  # a mask of zeros: the payload as it is
        return bytes([0x82, 0x80 | len(payload), 0, 0, 0, 0]) + payload

    s.sendall(masked(bytes([1, 1]) + CODE.encode()))
    inputs = masked(bytes([1, 5]) + struct.pack("<IHB", 7, 0, 0)) * 64
    s.setblocking(False)
    said_at = gone_at = None
    cpu_at = {}  # the host's CPU time 1 s and 2 s after its close frame came, while this goes on sending
    began = time.time()
    unsent = b""
    while time.time() - began < 8 and len(cpu_at) < 2:
        if said_at is not None:
            for after in (1, 2):
                if after not in cpu_at and time.time() >= said_at + after:
                    cpu_at[after] = cpu_seconds(h.pid)
        if gone_at is not None:
            time.sleep(0.001)
            continue
        try:
            unsent = unsent or inputs
            unsent = unsent[s.send(unsent):]  # whole frames only, however the system takes them
        except BlockingIOError:  # the host reads no more: its buffers are full
            time.sleep(0.001)
        except OSError:
            gone_at = time.time()
        try:
            answer += s.recv(65536)  # nothing once the host has shut its side: it may still reset it
        except BlockingIOError:
            pass
        except OSError:
            gone_at = time.time()
        if said_at is None and b"\x88" in answer:  # a close frame (no message the host sends here holds 0x88)
            said_at = time.time()
    busy_after = cpu_at[2] - cpu_at[1] if len(cpu_at) == 2 else 1.0
    s.close()
    h.kill()
    h.wait()
    check(said_at is not None and b"far more messages than a game needs" in answer,
          "a joiner flooding on after its cut is told why")
    took = (gone_at - said_at) if said_at and gone_at else float("inf")
    check(took < 1.0, f"  its connection is gone {took * 1000:.0f} ms after the close frame (limit 1 s)")
    figure(f"the host's CPU: {alone * 100:.1f} % of a core alone, {busy_after * 100:.1f} % in the second after the cut")
    check(busy_after <= alone + 0.15, "  the host's CPU after the cut is within 15 % of a core of its own")


def fake_host():
    attacker = subprocess.Popen([ATTACKER, "fakehost", "4"], stdout=subprocess.PIPE, text=True)
    line = attacker.stdout.readline().split()
    if not check(len(line) == 4 and line[1] == "listening", "the fake host listens"):
        attacker.kill()
        return
    port, code = line[2], line[3]
    j, j_err = joiner(f"127.0.0.1:{port}", 100000, code)
    time.sleep(0.3)
    normal = rss_kb(j.pid)
    watch = PeakRss(j.pid)
    rest = attacker.communicate(timeout=30)[0]
    peak = watch.stop()
    if j.poll() is None:
        j.kill()
    j.wait()
    with open(j_err) as f:
        said = [l for l in f.read().splitlines() if l.startswith("console")]
    with open(j_err.replace(".out", ".err")) as f:
        said += ["console - " + l for l in f.read().splitlines() if l.startswith("grimbolya:")]
    figure("the fake host: " + " / ".join(l.split(" ", 1)[1] for l in rest.splitlines()[-2:]))
    figure("the joiner said: " + (said[-1].split(" ", 2)[2] if said else "nothing"))
    growth = max(0, peak - normal) / 1024
    if normal:
        figure(f"the joiner's resident memory: {normal / 1024:.1f} MB when it joined, at most {peak / 1024:.1f} MB")
    else:
        figure("the joiner had left before its memory was looked at")
    check(growth <= (8 if CHECK else 2), f"the joiner's memory grew by {growth:.2f} MB (limit 2 MB; 8 MB in the check)")


def guessing():
    h, h_err, port = host(200)
    if not check(h is not None, "the host listens"):
        return
    attacker = subprocess.run([ATTACKER, "guess", f"[::1]:{port}", "40"], capture_output=True, text=True)
    for l in attacker.stdout.splitlines():
        figure("the guesser from [::1]: " + l.split(" ", 1)[1])
    judged = [l for l in attacker.stdout.splitlines() if "judged wrong" in l]
    check(bool(judged) and "judged wrong 6," in judged[0], "of 40 guesses from one address, 6 are judged")
    started = time.time()
    j, _ = joiner(f"127.0.0.1:{port}", 100000)
    admitted = wait_text(h_err, "csatlakozott", 5)
    took = time.time() - started
    check(admitted and took < 2, f"the right code from another address is in after {took * 1000:.0f} ms")
    for p in (j, h):
        p.kill()
        p.wait()


def main():
    for rate in RATES:
        silent_flood(rate)
    flooding_peer()
    flood_after_cut()
    fake_host()
    guessing()
    if failures:
        print(f"{len(failures)} check(s) failed; scripts in {WORK}")
        sys.exit(1)


main()
