// Pads with the standard mapping (the Gamepad API), looked at only while one is
// plugged in (from gamepadconnected until the last gamepaddisconnected). What
// changed since the last look goes to the game as the page's events (padIn,
// padOut, padButton, padStick), read there by the shared pad table
// (platform/gamepad.h). The game starts them: GrimbolyaPads.start(page).
"use strict";
window.GrimbolyaPads = {
    start(page) {
        const kPollMs = 75;  // about 13 looks a second: a press waits at most this long, under a tick
        const kMostPads = 16;
        // The standard mapping's buttons the game reads, by the pad table's names.
        const standard = {South: 0, East: 1, North: 3, Back: 8, Start: 9, DpadUp: 12, DpadDown: 13, DpadLeft: 14, DpadRight: 15};
        const buttons = Object.keys(standard);
        const event = page.event;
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
            for (const index of seen.keys()) if (!now.has(index)) page.send(event.padOut, index);
            for (const index of [...now.keys()]) {
                const pad = now.get(index), before = seen.get(index);
                if (!before) page.send(event.padIn, index);
                const state = {buttons: buttons.map((name) => !!(pad.buttons[standard[name]] && pad.buttons[standard[name]].pressed)),
                               x: hundredths(pad.axes[0]), y: hundredths(pad.axes[1])};
                state.buttons.forEach((down, i) => {
                    if (down !== (before ? before.buttons[i] : false))
                        page.send(event.padButton, index, page.button[buttons[i]], down ? 1 : 0);
                });
                if (!before || state.x !== before.x || state.y !== before.y) page.send(event.padStick, index, state.x, state.y);
                now.set(index, state);
            }
            seen = now;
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
