#!/usr/bin/env python3
"""A host and a joiner each behind a home router, the server on the internet
between them, all in network namespaces:

    host 10.1.0.2 -- router 10.1.0.1 | 203.0.113.1 --+
                                                      +-- internet 203.0.113.0/24, server 203.0.113.10
    joiner 10.2.0.2 -- router 10.2.0.1 | 203.0.113.2 -+

Each router masquerades its players (nftables) and forwards nothing new from
the internet in, as a home router does. The joiner's direct join to the
host's public address fails with its message; through the server the same
two players play a whole game (the replay tool's host and joiner, `via` the
server) and show identical frames, a scripted game's every message arrives
unchanged on the other side, and the server sees the two routers'
addresses, not the players'. Needs root, network namespaces and nftables: exit status 77
where they are missing.

    behind_routers.py GRIMBOLYA_SERVER GRIMBOLYA_REPLAY
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SERVER, REPLAY = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
PREFIX = "gsr"
SERVER_NS, INTERNET = f"{PREFIX}-server", "203.0.113"
CODE = "K7M2QX"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def sh(*command, ns=None, check_status=True):
    full = (["ip", "netns", "exec", ns] if ns else []) + list(command)
    result = subprocess.run(full, capture_output=True, text=True)
    if check_status and result.returncode != 0:
        raise RuntimeError(" ".join(full) + ": " + result.stderr.strip())
    return result


def skip(why):
    print(f"skipped: {why}")
    sys.exit(77)


def namespaces():
    return [SERVER_NS] + [f"{PREFIX}-{kind}{n}" for n in (1, 2) for kind in ("router", "player")]


def tear_down():
    for ns in namespaces():
        pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
        for pid in pids:
            subprocess.run(["kill", "-KILL", pid], capture_output=True)
        subprocess.run(["ip", "netns", "del", ns], capture_output=True)


def set_up():
    tear_down()
    for ns in namespaces():
        sh("ip", "netns", "add", ns)
        sh("ip", "link", "set", "lo", "up", ns=ns)
    sh("ip", "link", "add", "internet", "type", "bridge", ns=SERVER_NS)
    sh("ip", "addr", "add", f"{INTERNET}.10/24", "dev", "internet", ns=SERVER_NS)
    sh("ip", "link", "set", "internet", "up", ns=SERVER_NS)
    for n in (1, 2):
        router, player = f"{PREFIX}-router{n}", f"{PREFIX}-player{n}"
        # The router's line to the internet, and its home network.
        sh("ip", "link", "add", f"gsr-wan{n}", "type", "veth", "peer", "name", f"gsr-port{n}")
        sh("ip", "link", "set", f"gsr-wan{n}", "netns", router)
        sh("ip", "link", "set", f"gsr-port{n}", "netns", SERVER_NS)
        sh("ip", "link", "set", f"gsr-port{n}", "master", "internet", ns=SERVER_NS)
        sh("ip", "link", "set", f"gsr-port{n}", "up", ns=SERVER_NS)
        sh("ip", "link", "add", f"gsr-lan{n}", "type", "veth", "peer", "name", f"gsr-eth{n}")
        sh("ip", "link", "set", f"gsr-lan{n}", "netns", router)
        sh("ip", "link", "set", f"gsr-eth{n}", "netns", player)
        sh("ip", "addr", "add", f"{INTERNET}.{n}/24", "dev", f"gsr-wan{n}", ns=router)
        sh("ip", "addr", "add", f"10.{n}.0.1/24", "dev", f"gsr-lan{n}", ns=router)
        sh("ip", "link", "set", f"gsr-wan{n}", "up", ns=router)
        sh("ip", "link", "set", f"gsr-lan{n}", "up", ns=router)
        sh("sysctl", "-qw", "net.ipv4.ip_forward=1", ns=router)
        sh("ip", "addr", "add", f"10.{n}.0.2/24", "dev", f"gsr-eth{n}", ns=player)
        sh("ip", "link", "set", f"gsr-eth{n}", "up", ns=player)
        sh("ip", "route", "add", "default", "via", f"10.{n}.0.1", ns=player)
        rules = tempfile.NamedTemporaryFile("w", suffix=".nft", delete=False)
        rules.write(f"""table ip home {{
    chain out {{ type nat hook postrouting priority srcnat; oifname "gsr-wan{n}" masquerade; }}
    chain through {{
        type filter hook forward priority filter; policy drop;
        ct state established,related accept
        iifname "gsr-lan{n}" oifname "gsr-wan{n}" accept
    }}
}}
""")
        rules.close()
        sh("nft", "-f", rules.name, ns=router)
        os.unlink(rules.name)


def game_keys(end):
    """A game for two: worm 1 and worm 2 turning now and then, Enter after
    each level's message; then leaving from whatever state the game is in, and
    Esc on the title screen, which ends both programs."""
    host = ["hold 3 4 2"]
    joiner = []
    for n, frame in enumerate(range(10, end, 7)):
        host.append(f"hold {frame} {frame + 1} {['up', 'right', 'down', 'left'][n % 4]}")
        if n % 6 == 0:
            host.append(f"hold {frame + 2} {frame + 3} enter")
    for n, frame in enumerate(range(12, end - 40, 9)):
        joiner.append(f"hold {frame} {frame + 1} {['w', 'd', 's', 'a'][n % 4]}")
    for n in range(end, end + 40, 8):
        host += [f"hold {n} {n + 1} enter", f"hold {n + 2} {n + 3} esc", f"hold {n + 4} {n + 5} i",
                 f"hold {n + 6} {n + 7} space"]
    return host + [f"hold {end + 50} {end + 51} esc"], joiner


def frames_of(out):
    return [line.split()[2] for line in out.splitlines() if line.startswith("frame ")]


def whole_game_through(url, work, player1, player2, end=1500):
    host_keys, joiner_keys = game_keys(end)
    host_script = os.path.join(work, "via-host.txt")
    with open(host_script, "w") as f:
        f.write("\n".join(["mode 640 480", "console enter x", f"host 6464 {CODE}", f"via {url}", f"frames {end + 100}"]
                          + host_keys) + "\n")
    joiner_script = os.path.join(work, "via-joiner.txt")
    with open(joiner_script, "w") as f:
        f.write("\n".join([f"join {CODE}", f"via {url}", f"frames {end + 200}"] + joiner_keys) + "\n")
    host = subprocess.Popen(["ip", "netns", "exec", player1, REPLAY, host_script], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    time.sleep(0.5)
    joiner = subprocess.run(["ip", "netns", "exec", player2, REPLAY, joiner_script], capture_output=True, text=True,
                            timeout=120)
    host_out, host_err = host.communicate(timeout=60)
    h, j = frames_of(host_out), frames_of(joiner.stdout)
    check(host.returncode == 0 and "exit 0" in host_out and joiner.returncode == 0 and "exit 0" in joiner.stdout,
          f"a whole game through the server: both end with Esc on the title screen ({host.returncode}, "
          f"{joiner.returncode}: {(host_err + joiner.stderr).strip()[-200:]})")
    # The joiner's frames are the host's from the one on screen when it joined,
    # which differs only by the host's message box saying where to join.
    same = len(j) > 1000 and len(h) >= len(j) and h[len(h) - len(j) + 1:] == j[1:]
    check(same, f"the joiner's {len(j)} frames are the host's, pixel for pixel ({len(h)} on the host)")


def main():
    if os.geteuid() != 0:
        skip("not root")
    for tool in ("ip", "nft"):
        if not shutil.which(tool):
            skip(f"no {tool}")
    try:
        set_up()
    except RuntimeError as error:
        tear_down()
        skip(f"no namespaces, veth or nftables here ({error})")
    processes = []
    try:
        player1, player2 = f"{PREFIX}-player1", f"{PREFIX}-player2"
        check(sh("ping", "-c1", "-W2", f"{INTERNET}.10", ns=player1, check_status=False).returncode == 0,
              "the host reaches the server through its router")
        check(sh("ping", "-c1", "-W1", "10.1.0.2", ns=player2, check_status=False).returncode != 0,
              "the joiner cannot reach the host's own address")

        # The direct join, as two players would try it first: the host listens at
        # home; the joiner asks for it at its router's public address, and fails.
        work = tempfile.mkdtemp(prefix="grimbolya-routers-")
        host_script = os.path.join(work, "host.txt")
        with open(host_script, "w") as f:
            f.write(f"mode 640 480\nconsole enter x\nhost 6464 {CODE}\nframes 200\nhold 150 151 esc\n")
        joiner_script = os.path.join(work, "joiner.txt")
        with open(joiner_script, "w") as f:
            f.write(f"join {INTERNET}.1:6464 {CODE}\nframes 100\n")
        host = subprocess.Popen(["ip", "netns", "exec", player1, REPLAY, host_script], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        processes.append(host)
        time.sleep(0.5)
        joiner = subprocess.run(["ip", "netns", "exec", player2, REPLAY, joiner_script], capture_output=True,
                                text=True, timeout=60)
        said = (joiner.stderr.strip() or joiner.stdout.strip()).splitlines()
        check(joiner.returncode != 0 and said, f"the direct join fails with its message ({joiner.returncode}: "
                                               f"{said[-1] if said else 'nothing said'})")
        host.kill()
        host.wait()

        # Through the server: the same two players meet there and play.
        log = open(os.path.join(work, "server.log"), "w+")
        # The replay tool plays as fast as it can: a rate for that, not a game's.
        server = subprocess.Popen(["ip", "netns", "exec", SERVER_NS, SERVER, "--listen", "0.0.0.0:8080", "--site", work,
                                   "--message-rate", "100000", "--message-burst", "100000"],
                                  stdout=subprocess.DEVNULL, stderr=log)
        processes.append(server)
        for _ in range(100):
            if "relaying games" in open(log.name).read():
                break
            time.sleep(0.05)
        url = f"ws://{INTERNET}.10:8080"
        whole_game_through(url, work, player1, player2)
        count, pace = 300, 50
        players = [subprocess.Popen(["ip", "netns", "exec", ns, PYTHON, os.path.join(HERE, "relay_player.py"), url, role,
                                     CODE, str(count), str(pace)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    text=True) for ns, role in ((player1, "host"), (player2, "join"))]
        processes += players
        results = [p.communicate(timeout=60) for p in players]
        for (out, err), role in zip(results, ("host", "joiner")):
            check(out.strip() == f"ok {count} received", f"through the server, the {role} gets every message of the "
                                                         f"other unchanged ({out.strip() or err.strip()[-200:]})")
        time.sleep(0.3)
        text = open(log.name).read()
        check(text.count(f"game {CODE} started: host {INTERNET}.1, joiner {INTERNET}.2") == 2,
              "the server sees the two routers' addresses, not the players'")
        check(text.count(f"game {CODE} ended after") == 2 and f"{2 * count} messages" in text,
              "and logs each game's end with its messages")
    finally:
        for p in processes:
            if p.poll() is None:
                p.kill()
                p.wait()
        tear_down()
    if failures:
        print(f"{len(failures)} failed:", *failures, sep="\n  ")
        sys.exit(1)
    print("all passed")


main()
