// Touch controls for phones and tablets: buttons and direction pads beside the
// canvas, and swipes and taps on the field, each holding the game's keys as a
// key would (page.press and page.release in the game's own script). The game
// starts them on a touch screen: GrimbolyaTouch.start(page). They run only on
// events, with no timer of their own.
"use strict";
window.GrimbolyaTouch = {
    start(page) {
        const Key = {
            Esc: 0x01, One: 0x02, Two: 0x03, W: 0x11, I: 0x17, Enter: 0x1C, A: 0x1E, S: 0x1F, D: 0x20, N: 0x31,
            Space: 0x39, Up: 0x48, Left: 0x4B, Right: 0x4D, Down: 0x50
        };
        const worm1 = {up: Key.Up, down: Key.Down, left: Key.Left, right: Key.Right};
        const worm2 = {up: Key.W, down: Key.S, left: Key.A, right: Key.D};
        const kSwipePx = 24;  // CSS pixels a finger moves before a touch is a swipe, not a tap
        const box = page.box, field = document.getElementById("field");
        document.documentElement.classList.add("touch");

        // What the game shows, as far as its keys tell (every press the game
        // gets, from any source): the title until a game starts, then play, and
        // the quit question from a pause until it is answered.
        let screen = "title", players = 0;
        const show = (next) => {
            if (next === screen) return;
            screen = next;
            box.dataset.screen = screen;
            if (screen === "title") players = 0;
            box.dataset.players = String(players || 1);
            for (const [id, hold] of holds) if (hold.button) letGo(id);  // its button is gone
        };
        box.dataset.screen = screen;
        box.dataset.players = "1";

        // Holds by pointer (or by a name): the keys held and whether a button
        // holds them. The game reads held keys once a tick: a key let go is
        // released only once a tick has seen it held (page.afterSeen), so that a
        // swipe or a quick tap is never lost. Each hold is a source of its own for
        // the page, so a release still due cannot let go of a newer hold.
        const holds = new Map();
        let serial = 0;
        const hold = (id, codes, button = false) => {
            letGo(id);
            const entry = {source: "touch " + ++serial, codes, button, leaving: false};
            holds.set(id, entry);
            for (const code of codes) page.press(entry.source, code);
            return entry;
        };
        const letGo = (id) => {
            const entry = holds.get(id);
            if (!entry || entry.leaving) return;
            entry.leaving = true;
            holds.delete(id);
            page.afterSeen(() => {
                for (const code of entry.codes) page.release(entry.source, code);
            });
        };
        // A short hold: pressed now, let go as soon as the game has had time to see it.
        const tapKeys = (codes) => letGo(hold("short " + serial, codes));

        // The buttons: each holds its key (data-code) while it is touched.
        for (const button of box.querySelectorAll("button[data-code]")) {
            const code = Number(button.dataset.code);
            button.addEventListener("pointerdown", (event) => {
                event.preventDefault();
                button.setPointerCapture(event.pointerId);
                hold("button " + event.pointerId, [code], true);
                button.classList.add("held");
            });
            const up = (event) => {
                button.classList.remove("held");
                letGo("button " + event.pointerId);
            };
            for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) button.addEventListener(type, up);
        }

        // The direction pads: the direction from the pad's middle (the larger
        // axis wins; nothing in its middle), held while the finger stays in it.
        const directionFrom = (dx, dy, deadZone) => {
            if (Math.max(Math.abs(dx), Math.abs(dy)) < deadZone) return null;
            return Math.abs(dx) > Math.abs(dy) ? (dx < 0 ? "left" : "right") : (dy < 0 ? "up" : "down");
        };
        for (const pad of box.querySelectorAll(".dpad")) {
            const keysOf = () => (pad.id === "pad-left" && players === 2 ? worm2 : worm1);
            const steer = (event) => {
                const r = pad.getBoundingClientRect();
                const direction = directionFrom(event.clientX - (r.left + r.width / 2), event.clientY - (r.top + r.height / 2),
                                                r.width * 0.12);
                const id = "pad " + event.pointerId, held = holds.get(id);
                if ((held && held.direction) === direction) return;
                if (direction === null) {
                    letGo(id);
                } else {
                    hold(id, [keysOf()[direction]]).direction = direction;
                }
                pad.dataset.held = direction || "";
            };
            pad.addEventListener("pointerdown", (event) => {
                event.preventDefault();
                pad.setPointerCapture(event.pointerId);
                steer(event);
            });
            pad.addEventListener("pointermove", (event) => {
                if (pad.hasPointerCapture(event.pointerId)) steer(event);
            });
            const up = (event) => {
                pad.dataset.held = "";
                letGo("pad " + event.pointerId);
            };
            for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) pad.addEventListener(type, up);
        }

        // The field: a swipe turns a worm (in a game for two, worm 2 on the
        // left half and worm 1 on the right); a tap continues after a level
        // (Enter) and after the last level (Space).
        const swipes = new Map();
        const onField = (event) => !event.target.closest(".control");
        box.addEventListener("pointerdown", (event) => {
            if (!onField(event)) return;
            event.preventDefault();
            swipes.set(event.pointerId, {x: event.clientX, y: event.clientY, turned: null,
                                         keys: players === 2 && event.clientX < innerWidth / 2 ? worm2 : worm1});
        });
        box.addEventListener("pointermove", (event) => {
            const swipe = swipes.get(event.pointerId);
            if (!swipe) return;
            const direction = directionFrom(event.clientX - swipe.x, event.clientY - swipe.y, kSwipePx);
            if (direction === null) return;
            // Further on from here, so that one stroke can turn again.
            [swipe.x, swipe.y] = [event.clientX, event.clientY];
            if (direction === swipe.turned) return;
            swipe.turned = direction;
            tapKeys([swipe.keys[direction]]);
        });
        const fieldUp = (event) => {
            const swipe = swipes.get(event.pointerId);
            if (!swipe) return;
            swipes.delete(event.pointerId);
            if (event.type === "pointerup" && swipe.turned === null && screen !== "title") tapKeys([Key.Enter, Key.Space]);
        };
        box.addEventListener("pointerup", fieldUp);
        box.addEventListener("pointercancel", fieldUp);
        // No long-press menu, no selection, no double-tap zoom.
        for (const type of ["contextmenu", "selectstart", "dblclick"])
            document.addEventListener(type, (event) => event.preventDefault());

        // A rotation or a new size of the page moves the controls: the game fits the picture again.
        return {
            pressed(code) {
                if (screen === "title" && (code === Key.One || code === Key.Two)) {
                    players = Math.max(players, code === Key.Two ? 2 : 1);
                } else if (screen === "play" && code === Key.Esc) {
                    show("question");
                } else if (screen === "question" && (code === Key.I || code === Key.N)) {
                    show("play");
                }
            },
            waiting(forever) {
                if (forever) show("title");
                else if (screen === "title") show("play");
            },
            // Every key let go at once (the page lost the focus): forget the holds.
            letGo() {
                holds.clear();
                swipes.clear();
            },
            fieldBox() {
                const r = field.getBoundingClientRect();
                return {left: r.left, top: r.top, width: r.width, height: r.height};
            },
            // The menu's lines: the sizes as buttons a finger can hit.
            printLine(line) {
                const row = document.createElement("div");
                row.textContent = line;
                if (/^(->)?[0-9]+x[0-9]+/.test(line)) row.className = line.startsWith("->") ? "size marked" : "size";
                page.console.append(row);
            },
            // How many sizes the touched one is below the marked one (above: negative), or null.
            sizeLineSteps(event) {
                const row = event.target.closest && event.target.closest(".size");
                if (!row) return null;
                const sizes = [...page.console.querySelectorAll(".size")];
                const marked = sizes.findIndex((size) => size.classList.contains("marked"));
                return marked < 0 ? null : sizes.indexOf(row) - marked;
            },
        };
    },
};
