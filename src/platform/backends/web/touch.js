// Touch controls for phones and tablets: buttons and direction pads beside the
// canvas, and swipes and taps on the field, each holding the game's keys as a
// key would. The game keeps a key a touch let go of until a frame has been
// made from it, so no swipe or quick tap is lost. What is shown follows what
// the game says it reads (keysRead). The game starts them on a touch screen:
// GrimbolyaTouch.start(page). They run only on events, with no timer of their own.
"use strict";
window.GrimbolyaTouch = {
    start(page) {
        const key = page.key, event = page.event;
        const arrows = {up: key.ArrowUp, down: key.ArrowDown, left: key.ArrowLeft, right: key.ArrowRight};
        const wasd = {up: key.KeyW, down: key.KeyS, left: key.KeyA, right: key.KeyD};
        const kSwipePx = 24;  // CSS pixels a finger moves before a touch is a swipe, not a tap
        const box = page.box, field = document.getElementById("field");
        // A page that joined another's game: the host starts it.
        const joined = (Module.arguments || [])[0] === "--join";
        // Racing the computer (?opponent=): worm 2 is its own, the touches steer worm 1 alone.
        const computer = (Module.arguments || [])[0] === "--opponent";
        if (computer) box.querySelector('[data-key="Digit2"]').textContent = "Gép ellen";
        document.documentElement.classList.add("touch");

        // The keys the game reads now and those of them this page gives (as
        // the game tells with every change), and the worms steered from here:
        // worm 2 on the left, worm 1 on the right when both are.
        let offered = new Set(), worms = [];
        box.dataset.screen = "none";
        box.dataset.players = "1";

        // Holds by pointer: the keys each holds, and whether a button holds them.
        const holds = new Map();
        const hold = (id, codes, button = false) => {
            letGo(id);
            holds.set(id, {codes, button});
            for (const code of codes) page.send(event.touchDown, code);
        };
        const letGo = (id) => {
            const held = holds.get(id);
            if (!held) return;
            holds.delete(id);
            for (const code of held.codes) page.send(event.touchUp, code);
        };
        // Pressed and let go at once: the game keeps the keys until a frame has them.
        const tap = (codes) => {
            for (const code of codes) page.send(event.touchDown, code);
            for (const code of codes) page.send(event.touchUp, code);
        };

        // The buttons: each holds its key (data-key) while it is touched.
        for (const button of box.querySelectorAll("button[data-key]")) {
            const code = key[button.dataset.key];
            button.addEventListener("pointerdown", (e) => {
                e.preventDefault();
                button.setPointerCapture(e.pointerId);
                hold("button " + e.pointerId, [code], true);
                button.classList.add("held");
            });
            const up = (e) => {
                button.classList.remove("held");
                letGo("button " + e.pointerId);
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
            const keysOf = () => (pad.id === "pad-left" ? worms[0] : worms[worms.length - 1]) || arrows;
            const steer = (e) => {
                const r = pad.getBoundingClientRect();
                const direction = directionFrom(e.clientX - (r.left + r.width / 2), e.clientY - (r.top + r.height / 2),
                                                r.width * 0.12);
                const id = "pad " + e.pointerId, held = holds.get(id);
                if ((held && held.direction) === direction) return;
                if (direction === null) letGo(id);
                else {
                    hold(id, [keysOf()[direction]]);
                    holds.get(id).direction = direction;
                }
                pad.dataset.held = direction || "";
            };
            pad.addEventListener("pointerdown", (e) => {
                e.preventDefault();
                pad.setPointerCapture(e.pointerId);
                steer(e);
            });
            pad.addEventListener("pointermove", (e) => {
                if (pad.hasPointerCapture(e.pointerId)) steer(e);
            });
            const up = (e) => {
                pad.dataset.held = "";
                letGo("pad " + e.pointerId);
            };
            for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) pad.addEventListener(type, up);
        }

        // The field: a swipe turns a worm (with two, the one of that half); a
        // tap gives what the game reads of Enter and Space (a level's end).
        const swipes = new Map();
        box.addEventListener("pointerdown", (e) => {
            if (e.target.closest(".control")) return;
            e.preventDefault();
            swipes.set(e.pointerId, {x: e.clientX, y: e.clientY, turned: null,
                                     keys: worms.length === 2 && e.clientX >= innerWidth / 2 ? worms[1] : worms[0]});
        });
        box.addEventListener("pointermove", (e) => {
            const swipe = swipes.get(e.pointerId);
            if (!swipe) return;
            const direction = directionFrom(e.clientX - swipe.x, e.clientY - swipe.y, kSwipePx);
            if (direction === null) return;
            // Further on from here, so that one stroke can turn again.
            [swipe.x, swipe.y] = [e.clientX, e.clientY];
            if (direction === swipe.turned) return;
            swipe.turned = direction;
            if (swipe.keys) tap([swipe.keys[direction]]);
        });
        const fieldUp = (e) => {
            const swipe = swipes.get(e.pointerId);
            if (!swipe) return;
            swipes.delete(e.pointerId);
            if (e.type === "pointerup" && swipe.turned === null) tap([key.Enter, key.Space].filter((code) => offered.has(code)));
        };
        box.addEventListener("pointerup", fieldUp);
        box.addEventListener("pointercancel", fieldUp);
        // No long-press menu, no selection, no double-tap zoom.
        for (const type of ["contextmenu", "selectstart", "dblclick"])
            document.addEventListener(type, (e) => e.preventDefault());

        return {
            // What the game reads now (scan codes), and which of them this page gives.
            keysRead(asked, given) {
                offered = given;
                worms = (computer ? [arrows] : [wasd, arrows]).filter((keys) => given.has(keys.up));
                const offers = (...names) => names.some((name) => given.has(key[name]));
                box.dataset.screen = offers("Digit1", "Digit2") ? "title"
                                     : asked.has(key.Digit1) ? (joined ? "host-starts" : "waiting")
                                     : offers("KeyI", "KeyN") ? "question"
                                     : offers("Enter", "Space") ? "end"
                                     : worms.length ? "play" : "none";
                if (worms.length) box.dataset.players = String(worms.length);
                for (const [id, held] of holds) if (held.button && !held.codes.some((code) => given.has(code))) letGo(id);
            },
            // Every key let go at once (the page lost the focus): forget the holds.
            letGo() {
                holds.clear();
                swipes.clear();
            },
            fieldBox: () => field.getBoundingClientRect(),
            // The menu's lines: the sizes as buttons a finger can hit.
            printLine(line) {
                const row = document.createElement("div");
                row.textContent = line;
                if (/^(->)?[0-9]+x[0-9]+/.test(line)) row.className = line.startsWith("->") ? "size marked" : "size";
                page.console.append(row);
            },
            // How many sizes the touched one is below the marked one (above: negative), or null.
            sizeLineSteps(e) {
                const row = e.target.closest && e.target.closest(".size");
                if (!row) return null;
                const sizes = [...page.console.querySelectorAll(".size")];
                const marked = sizes.findIndex((size) => size.classList.contains("marked"));
                return marked < 0 ? null : sizes.indexOf(row) - marked;
            },
        };
    },
};
