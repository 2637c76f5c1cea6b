#!/usr/bin/env python3
"""No file of src/platform includes one from a layer above its own. From the
top: the game (app, screens, rules, render, bots); the shared code behind
GraphicsServices and the backends beside it; the loop (the chosen source and
every wait); the sources of keys (stream); and at the bottom the network, the
renderer, the seams to a backend and a console, and the vocabulary every layer
shares (the scan codes, the game's keys, CP437).

    tests/include_layers.py        check; print each include that reaches up
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

GAME, SHARED, LOOP, STREAM, BASE = 4, 3, 2, 1, 0
NAMES = {GAME: "the game", SHARED: "the shared code", LOOP: "the loop", STREAM: "the sources", BASE: "the base"}
BASE_FILES = {"platform/backend.h", "platform/console.h", "platform/scan_codes.h", "platform/game_keys.h",
              "platform/game_keys.cpp", "platform/cp437.h"}


def layer(path):
    """The layer of a path relative to src/; None for one outside the game and the platform."""
    top = path.split("/")[0]
    if top in ("app", "screens", "rules", "render", "bots"):
        return GAME
    if top != "platform":
        return None
    if path in BASE_FILES or path.startswith(("platform/net/", "platform/renderer/")):
        return BASE
    if path.startswith("platform/stream/"):
        return STREAM
    if path.startswith("platform/loop/"):
        return LOOP
    return SHARED  # graphics_services, keyboard, command_line, gamepad, internals.h, the backends


def reaches_up():
    found = []
    platform = os.path.join(ROOT, "src", "platform")
    for dirpath, _, names in os.walk(platform):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(dirpath, name)
            path = os.path.relpath(full, os.path.join(ROOT, "src"))
            own = layer(path)
            with open(full, encoding="utf-8") as source:
                for included in INCLUDE.findall(source.read()):
                    theirs = layer(included)
                    if theirs is not None and theirs > own:
                        found.append(f"{path} ({NAMES[own]}) includes {included} ({NAMES[theirs]})")
    return found


def main():
    found = reaches_up()
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) reach up a layer", file=sys.stderr)
        return 1
    print("no include in src/platform reaches up a layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
