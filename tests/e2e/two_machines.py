#!/usr/bin/env python3
"""Two real processes play one game across a network: the replay tool as the
host and as the joiner, on the headless backend, over a WebSocket on this
machine. Every frame both show must be the same, for a whole fuzzed
two-player game; and each way a game across two machines can go wrong must
be reported on the side left behind, as the player would see it.

    two_machines.py REPLAY_TOOL [FRAMES] [--delayed DELAYED_LINK_SCRIPT]

With --delayed, a game is also played between two network namespaces joined
by a link that delays every packet by 40 ms each way (delayed_link.sh): the
host must hold its pace and the joiner must follow it within half the round
trip and 5 ms.
"""
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from free_port import free_port  # noqa: E402

ARGS = sys.argv[1:]
DELAYED = None
if "--delayed" in ARGS:
    DELAYED = ARGS[ARGS.index("--delayed") + 1]
    del ARGS[ARGS.index("--delayed"):ARGS.index("--delayed") + 2]
REPLAY = os.path.abspath(ARGS[0])
FRAMES = int(ARGS[1]) if len(ARGS) > 1 else 6000
CODE = "K7M2QX"
WORK = tempfile.mkdtemp(prefix="grimbolya-two-machines-")
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def write(name, lines):
    path = os.path.join(WORK, name)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def start(script):
    return subprocess.Popen([REPLAY, script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish(process, timeout=120):
    out, err = process.communicate(timeout=timeout)
    frames = [line.split()[2] for line in out.splitlines() if line.startswith("frame ")]
    others = [line for line in out.splitlines() if not line.startswith("frame ")]
    return process.returncode, frames, others, err


def wait_for_listener(port, process, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline and process.poll() is None:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return  # the host's link is up (this probe is turned away; the game goes on)
        except OSError:
            time.sleep(0.02)


def host_script(port, frames, keys, extra=()):
    return ["mode 640 480", "console enter x", f"host {port} {CODE}", f"frames {frames}"] + list(extra) + keys


def joiner_script(port, frames, keys, code=CODE, extra=()):
    return [f"join 127.0.0.1:{port} {code}", f"frames {frames}"] + list(extra) + keys


def fuzzed_keys(rng, first, last, turns, enter_every):
    """Worms that mostly circle, so that they live long enough to meet food and
    the enemy, with a random turn now and then that ends a level; Enter goes on
    after each level's message."""
    lines = []
    side = rng.randint(5, 9)
    for n, frame in enumerate(range(first, last, side)):
        key = turns[n % 4] if rng.random() > 0.08 else rng.choice(turns)
        lines.append(f"hold {frame} {frame + 1} {key}")
        if n % enter_every == 0:
            lines.append(f"hold {frame + 2} {frame + 3} enter")
    return lines


def leave_keys(at):
    """Leave the game from whatever state it is in, then Esc on the title screen ends both programs."""
    keys = []
    for n in range(at, at + 40, 8):
        keys += [f"hold {n} {n + 1} enter", f"hold {n + 2} {n + 3} esc", f"hold {n + 4} {n + 5} i",
                 f"hold {n + 6} {n + 7} space"]
    return keys + [f"hold {at + 50} {at + 51} esc"]


def same_frames(host, joiner):
    """The joiner's frames are the host's from the one on screen when it joined:
    that first one differs only by the host's message box saying where to join."""
    if len(joiner) < 2 or len(host) < len(joiner):
        return False
    return host[len(host) - len(joiner) + 1:] == joiner[1:]


def seen(others):
    line = next((l for l in others if l.startswith("seen ")), "")
    words = line.replace(",", "").split()
    return {words[i]: int(words[i + 1]) for i in range(1, len(words) - 1, 2)}


def whole_game(seed, frames):
    rng = random.Random(seed)
    port = free_port()
    end = frames - 60
    host_keys = ["hold 3 4 2"] + fuzzed_keys(rng, 10, end, ["up", "right", "down", "left"], 7)
    host_keys += leave_keys(end)
    joiner_keys = fuzzed_keys(rng, 10, end - 40, rng.choice([["w", "d", "s", "a"], ["up", "right", "down", "left"]]), 11)
    host = start(write(f"host{seed}.txt", host_script(port, frames + 100, host_keys)))
    wait_for_listener(port, host)
    joiner = start(write(f"joiner{seed}.txt", joiner_script(port, frames + 200, joiner_keys)))
    j_status, j_frames, j_others, j_err = finish(joiner)
    h_status, h_frames, h_others, h_err = finish(host)
    return (h_status, h_frames, h_others, h_err), (j_status, j_frames, j_others, j_err)


def game_across_two_processes():
    (h_status, h_frames, h_others, h_err), (j_status, j_frames, j_others, j_err) = whole_game(1, FRAMES)
    check(h_status == 0 and "exit 0" in h_others, f"the host ends with Esc on its title screen ({h_status}, {h_err.strip()})")
    check(j_status == 0 and "exit 0" in j_others, f"the joiner ends with it ({j_status}, {j_err.strip()})")
    check(same_frames(h_frames, j_frames), f"all {len(j_frames)} frames the joiner showed are the host's")
    facts = seen(j_others)
    print("     the game went through:", next((l for l in j_others if l.startswith("seen ")), "?"))
    check(facts.get("level", 0) >= 5 and facts.get("enemy", 0) > 0 and facts.get("food", 0) > 0 and
          facts.get("bites", 0) > 0 and facts.get("players2", 0) > 0,
          "it had two players, food, level changes, the enemy and its bite")


def console_lines(err):
    return [line.split(" ", 2)[2] for line in err.splitlines() if line.startswith("console ")]


def console_times(err, text):
    return [float(line.split(" ", 2)[1]) for line in err.splitlines() if line.startswith("console ") and text in line]


def live_pair(port, host_extra_keys=(), host_frames=300):
    """A host at the real pace and a joiner in a two-player game."""
    host = start(write(f"livehost{port}.txt", host_script(port, host_frames, ["hold 3 4 2"] + list(host_extra_keys),
                                                            extra=["realtime"])))
    wait_for_listener(port, host)
    joiner = start(write(f"livejoiner{port}.txt", joiner_script(port, 100000, [], extra=["realtime"])))
    return host, joiner


def wait_line(process_err_path, text, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        with open(process_err_path) as f:
            if text in f.read():
                return True
        time.sleep(0.05)
    return False


def start_logged(script, name):
    log = open(os.path.join(WORK, name), "w+")
    return subprocess.Popen([REPLAY, script], stdout=subprocess.PIPE, stderr=log, text=True), log


def killed_and_silent_peers():
    # The joiner's process is killed in the middle of a game: the host says so
    # at once, goes back to its title screen and plays on alone; Esc there ends it.
    port = free_port()
    host, host_log = start_logged(write("h-kill.txt", host_script(port, 400, ["hold 3 4 2", "hold 100 101 esc"],
                                                                  extra=["realtime"])), "h-kill.log")
    wait_for_listener(port, host)
    joiner, joiner_log = start_logged(write("j-kill.txt", joiner_script(port, 100000, [], extra=["realtime"])), "j-kill.log")
    time.sleep(2)
    killed_at = time.time()
    joiner.kill()
    joiner.wait()
    status, frames, others, _ = finish(host, 60)
    host_log.seek(0)
    err = host_log.read()
    check(status == 0 and "exit 0" in others, "a host whose joiner was killed plays on and ends with Esc on its title")
    check(any("kapcsolata megszakadt" in line for line in console_lines(err)),
          "  and its console said the other player's connection broke: " +
          next((l for l in console_lines(err) if "megszakadt" in l), "nothing"))

    # The joiner stops answering (its network is gone): the host reports it within 3 s.
    port = free_port()
    host, host_log = start_logged(write("h-stop.txt", host_script(port, 200, ["hold 3 4 2"], extra=["realtime"])), "h-stop.log")
    wait_for_listener(port, host)
    joiner, _ = start_logged(write("j-stop.txt", joiner_script(port, 100000, [], extra=["realtime"])), "j-stop.log")
    wait_line(host_log.name, "csatlakozott", 10)
    time.sleep(1)
    joiner.send_signal(signal.SIGSTOP)
    stopped_at = time.time()
    reported = wait_line(host_log.name, "megszakadt", 10)
    took = time.time() - stopped_at
    joiner.send_signal(signal.SIGCONT)
    joiner.kill()
    joiner.wait()
    host.kill()
    host.wait()
    check(reported and took <= 3.5, f"a silent joiner is reported lost after {took:.2f} s (3 s of silence)")

    # The host is killed: the joiner left behind says so and ends with status 1.
    port = free_port()
    host, _ = start_logged(write("h-gone.txt", host_script(port, 100000, ["hold 3 4 2"], extra=["realtime"])), "h-gone.log")
    wait_for_listener(port, host)
    joiner, joiner_log = start_logged(write("j-gone.txt", joiner_script(port, 100000, [], extra=["realtime"])), "j-gone.log")
    time.sleep(2)
    host.kill()
    host.wait()
    killed_at = time.time()
    status, _, others, _ = finish(joiner, 30)
    took = time.time() - killed_at
    joiner_log.seek(0)
    lines = console_lines(joiner_log.read())
    check(status == 0 and "exit 1" in others and any("gazdajanak kapcsolata megszakadt" in l for l in lines),
          f"a joiner whose host was killed says so and ends with status 1, {took:.1f} s later (its message stays 3 s)")


def strangers_are_turned_away():
    port = free_port()
    host, host_log = start_logged(write("h-strangers.txt", host_script(port, 100000, [], extra=["realtime"])), "h-strangers.log")
    wait_for_listener(port, host)
    # A wrong code first: refused, and the game still waits for its player.
    wrong = start(write("j-wrong.txt", joiner_script(port, 100, [], code="ZZZZZZ")))
    status, _, _, err = finish(wrong, 30)
    check(status == 1 and "join code is wrong" in err, "a wrong code is refused: " + err.strip())
    # Garbage, a WebSocket handshake then a message too long, and a text message.
    with socket.create_connection(("127.0.0.1", port)) as s:
        s.sendall(b"\x16\x03\x01 this is no HTTP at all\r\n\r\n")
        s.settimeout(5)
        try:
            while s.recv(4096):
                pass
        except OSError:
            pass
    for payload, opcode in ((b"\x01\x01" + b"x" * 200, 2), (b"hello", 1)):
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
            s.settimeout(5)
            answer = s.recv(4096)
            mask = b"\x01\x02\x03\x04"
            body = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            header = bytes([0x80 | opcode]) + (bytes([0x80 | 126]) + len(body).to_bytes(2, "big") if len(body) > 125
                                               else bytes([0x80 | len(body)]))
            s.sendall(header + mask + body)
            try:
                while s.recv(4096):
                    pass
            except OSError:
                pass
            check(answer.startswith(b"HTTP/1.1 101"), f"a WebSocket handshake is answered before the message of {len(payload)} bytes")
    # The right code now joins; a third program is turned away while the game goes on.
    joiner, _ = start_logged(write("j-right.txt", joiner_script(port, 100000, [], extra=["realtime"])), "j-right.log")
    joined = wait_line(host_log.name, "csatlakozott", 10)
    third = start(write("j-third.txt", joiner_script(port, 100, [])))
    status, _, _, err = finish(third, 30)
    check(joined and status == 1 and "already has its second player" in err, "a third program is refused: " + err.strip())
    time.sleep(0.5)
    check(host.poll() is None and joiner.poll() is None, "the game of the two goes on")
    joiner.kill()
    host.kill()
    joiner.wait()
    host.wait()
    host_log.seek(0)
    turned = [l for l in console_lines(host_log.read()) if l.startswith("Elutasitott")]
    for line in turned:
        print("     host:", line)
    check(len(turned) >= 5, "the host's console names every connection it turned away")


def over_a_delayed_link():
    ticks = 120
    port = 47200
    host_keys = ["hold 3 4 2"] + leave_keys(ticks)
    # No key for the first 60 frames, so that the pace is the pause's own; then the joiner steers.
    joiner_keys = [f"hold {f} {f + 1} {k}" for f, k in zip(range(60, ticks - 20, 7), ["w", "d", "s", "a"] * 40)]
    host_file = write("delayed-host.txt", host_script(port, ticks + 100, host_keys, extra=["realtime"]))
    joiner_file = write("delayed-joiner.txt",
                        [f"join 10.64.0.1:{port} {CODE}", f"frames {ticks + 200}", "realtime"] + joiner_keys)
    up = subprocess.run([DELAYED, "up"], capture_output=True, text=True)
    if up.returncode == 77:
        print("skip the delayed link:", up.stdout.strip() or up.stderr.strip())
        return
    check(up.returncode == 0, "the delayed link is up " + up.stderr.strip())
    try:
        host = subprocess.Popen([DELAYED, "exec", "a", REPLAY, host_file], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        time.sleep(0.5)
        joiner = subprocess.Popen([DELAYED, "exec", "b", REPLAY, joiner_file], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        j_out, j_err = joiner.communicate(timeout=120)
        h_out, h_err = host.communicate(timeout=120)
    finally:
        subprocess.run([DELAYED, "down"], capture_output=True)

    def timed(out):
        return [(l.split()[2], float(l.split()[3])) for l in out.splitlines() if l.startswith("frame ") and len(l.split()) > 3]
    h, j = timed(h_out), timed(j_out)
    ended = joiner.returncode == 0 and host.returncode == 0 and "exit 0" in h_out and "exit 0" in j_out
    check(ended, "both ends of the delayed link end with Esc on the host's title" +
          ("" if ended else ": " + (h_err + j_err).strip()[-300:]))
    check(same_frames([x[0] for x in h], [x[0] for x in j]), "and showed the same frames")
    offset = len(h) - len(j)  # the host's frames before the joiner came
    # The play frames: from the one after key 2 to the Esc that pauses the game.
    play, still = range(8, ticks - 5), range(8, 55)
    host_pace = (len(still) - 1) / ((h[still[-1]][1] - h[still[0]][1]) / 1000)
    joiner_pace = (len(still) - 1) / ((j[still[-1] - offset][1] - j[still[0] - offset][1]) / 1000)
    steered = range(62, ticks - 25)  # a joiner key press every 7 frames
    steered_pace = (len(steered) - 1) / ((h[steered[-1]][1] - h[steered[0]][1]) / 1000)
    behind = sorted(j[n - offset][1] - h[n][1] for n in play)
    print(f"     over 80 ms of round trip: host {host_pace:.2f} ticks/s, joiner {joiner_pace:.2f} ticks/s; "
          f"the joiner shows a frame {behind[len(behind) // 2]:.1f} ms after the host (median), "
          f"{behind[int(len(behind) * 0.99)]:.1f} ms (99th percentile), at most {behind[-1]:.1f} ms")
    check(host_pace >= 9.5 and joiner_pace >= 9.5, "both hold 10 ticks a second")
    check(steered_pace > host_pace + 0.5,
          f"the joiner's key presses cut the host's pauses as its own do: {steered_pace:.2f} ticks/s while it steers")
    # The median shows the rule; the tail gets room for a machine busy with other test stages beside this one.
    check(behind[len(behind) // 2] <= 40 + 5 and behind[int(len(behind) * 0.99)] <= 40 + 20,
          "the joiner follows within half the round trip and 5 ms (median), 20 ms (99th percentile)")


def main():
    game_across_two_processes()
    if DELAYED:
        over_a_delayed_link()
    killed_and_silent_peers()
    strangers_are_turned_away()
    if failures:
        print(f"{len(failures)} check(s) failed; scripts in {WORK}")
        sys.exit(1)


main()
