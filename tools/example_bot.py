#!/usr/bin/env python3
"""A small GRIMBOLYA bot: it starts a race from the title, then heads for the
nearest apple, never turning where its head would die on the next step.

    grimbolya --bot 2 "python3 tools/example_bot.py"
"""
import json
import sys

STEPS = {"up": (0, -10), "down": (0, 10), "left": (-10, 0), "right": (10, 0)}
HEADINGS = {0: "right", 90: "up", 180: "left", 270: "down"}
OPPOSITE = {"up": "down", "down": "up", "left": "right", "right": "left"}


def dies_at(view, x, y):
    xmin, ymin, xmax, ymax = view["inside"]
    if not (xmin <= x <= xmax and ymin <= y <= ymax):
        return True
    if any(x1 <= x <= x2 and y1 <= y <= y2 for x1, y1, x2, y2 in view["obstacles"]):
        return True
    return any([x, y] in worm["cells"] for worm in view["worms"])


def answer(view):
    if view["screen"] == "title":
        return "2"  # a race of two worms
    if view["state"] != "Running":
        return "enter" if view["state"] != "Paused" else "n"
    me = view["worms"][view["you"] - 1]
    if me["heading"] < 0:
        return ""
    (hx, hy), heading = me["cells"][0], HEADINGS[me["heading"]]
    apples = [(f["x"], f["y"]) for f in view["food"] if f["kind"] == "apple"]
    def distance(move):
        dx, dy = STEPS[move]
        if not apples:
            return 0
        return min(abs(hx + dx - ax) + abs(hy + dy - ay) for ax, ay in apples)
    moves = [m for m in STEPS if m != OPPOSITE[heading] and not dies_at(view, hx + STEPS[m][0], hy + STEPS[m][1])]
    if not moves:
        return ""
    return min(moves, key=lambda m: (distance(m), m != heading))


for line in sys.stdin:
    print(answer(json.loads(line)), flush=True)
