// Pads with the standard mapping (the Gamepad API), looked at only while one is
// plugged in (from gamepadconnected until the last gamepaddisconnected). What
// changed since the last look goes to the game as events, read there by the
// shared pad table (platform/gamepad.h): 4096 + pad: plugged in, 8192 + pad:
// pulled out, 16384 + pad * 32 + button * 2 + down, 32768 + (pad * 201 + x)
// * 201 + y for the left stick, x and y from 0 to 200 in hundredths from -1.
// The game starts them: GrimbolyaPads.start(page).
"use strict";
window.GrimbolyaPads = {
    start(page) {
        const kPollMs = 75;  // about 13 looks a second: a press waits at most this long, under a tick
        const kMostPads = 16;
        // South, East, North, Back, Start and the d-pad's up, down, left, right: the table's order.
        const buttons = [0, 1, 3, 8, 9, 12, 13, 14, 15];
        const hundredths = (value) => Math.max(-100, Math.min(100, Math.round((Number.isFinite(value) ? value : 0) * 100)));
        let seen = new Map(), timer = null;
        page.padPolls = 0;  // for the browser tests: the looks so far

        const look = () => {
            ++page.padPolls;
            const now = new Map();
            for (const pad of navigator.getGamepads ? navigator.getGamepads() : [])
                if (pad && pad.connected && pad.mapping === "standard" && pad.index < kMostPads) now.set(pad.index, pad);
            if (!now.size && timer !== null) {
                clearInterval(timer);
                timer = null;
            }
            if (page.ended || page.inMenu) return;  // the menu reads no pad: what is held then is sent once the game runs
            const events = [];
            for (const index of seen.keys()) if (!now.has(index)) events.push(8192 + index);
            for (const index of [...now.keys()]) {
                const pad = now.get(index), before = seen.get(index);
                if (!before) events.push(4096 + index);
                const state = {buttons: buttons.map((b) => !!(pad.buttons[b] && pad.buttons[b].pressed)),
                               x: hundredths(pad.axes[0]), y: hundredths(pad.axes[1])};
                state.buttons.forEach((down, button) => {
                    if (down !== (before ? before.buttons[button] : false))
                        events.push(16384 + index * 32 + button * 2 + (down ? 1 : 0));
                });
                if (!before || state.x !== before.x || state.y !== before.y)
                    events.push(32768 + (index * 201 + state.x + 100) * 201 + state.y + 100);
                now.set(index, state);
            }
            seen = now;
            if (events.length) page.sendEvents(events);
        };
        addEventListener("gamepadconnected", () => {
            if (timer === null) timer = setInterval(look, kPollMs);
            look();
        });
        addEventListener("gamepaddisconnected", look);
        return {
            // Every key was let go (the page lost the focus): what a pad still holds is sent again at the next look.
            forget() {
                for (const state of seen.values()) {
                    state.buttons.fill(false);
                    state.x = state.y = 0;
                }
            },
        };
    },
};
