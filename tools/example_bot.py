#!/usr/bin/env python3
# A small GRIMBOLYA bot, the README's: it starts a race from the title, then
# heads for the nearest apple without stepping where it would die.
#   grimbolya --bot 2 "python3 tools/example_bot.py"
import json, sys
STEPS = {"up": (0, -10), "down": (0, 10), "left": (-10, 0), "right": (10, 0)}
BACK = {0: "left", 90: "down", 180: "right", 270: "up"}

def dies_at(view, x, y):
    xmin, ymin, xmax, ymax = view["inside"]
    return (not (xmin <= x <= xmax and ymin <= y <= ymax)
            or any(x1 <= x <= x2 and y1 <= y <= y2 for x1, y1, x2, y2 in view["obstacles"])
            or any([x, y] in worm["cells"] for worm in view["worms"]))

for line in sys.stdin:
    view = json.loads(line)
    me = view["worms"][view["you"] - 1] if view["screen"] == "playing" else None
    if me is None or me["heading"] < 0:
        print("2" if view["screen"] == "title" else "enter", flush=True)
        continue
    hx, hy = me["cells"][0]
    apples = [(f["x"], f["y"]) for f in view["food"] if f["kind"] == "apple"] or [(hx, hy)]
    moves = [m for m, (dx, dy) in STEPS.items()
             if m != BACK[me["heading"]] and not dies_at(view, hx + dx, hy + dy)]
    best = min(moves, default="", key=lambda m: min(abs(hx + STEPS[m][0] - ax) + abs(hy + STEPS[m][1] - ay)
                                                     for ax, ay in apples))
    print(best, flush=True)
