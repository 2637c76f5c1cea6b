// The page played by touch alone, in Debian's Chromium (headless) as a phone
// and as a tablet: taps and swipes through CDP's Input.dispatchTouchEvent, no
// key. A round for one (the menu, the title, eleven swipes and a touch on the
// on-screen pad round a box, each of which must turn the worm, a pause answered no and then
// yes, a level's end continued by a tap, back to the title) on a phone upright
// and turned, and a game for two on a tablet; the buttons and the tap's hint
// shown only where they act. The race against the computer on a phone turned,
// reached by a tap on the header's link: its title's buttons, worm 1 alone
// steered by touch, worm 2 moving by itself. The canvas is checked against the headless
// frames of the same key sets: the page notes each key change with the number
// of frames shown before the game took it (Module.page.keyLog), and the
// replay tool plays that log; a swipe acted when the frame differs from the
// one of the same log without it.
//   node touch_e2e.mjs SITE REPLAY
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { serveSite } from "./site_server.mjs";
import { decodePng, hashImage, keyScript } from "./page_frames.mjs";

const [site, replay] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), "grimbolya-touch-"));
const fail = (message) => {
    throw new Error(message);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const modes = "mode 640 480\nmode 800 600\nmode 1024 768\n";

// Every frame's hash of the headless run of this script.
const replayed = (script) => {
    writeFileSync(join(work, "run.script"), modes + script);
    const hashes = [];
    for (const line of execFileSync(replay, [join(work, "run.script")], { encoding: "utf8" }).split("\n")) {
        const [word, index, hash] = line.split(" ");
        if (word === "frame") hashes[Number(index)] = hash;
    }
    return hashes;
};
// The title of the size picked by these console keys.
const titleOf = (pick) => replayed(`console ${pick} x\nframes 1\n`)[0];
const titleHash = titleOf("enter");

const { server, address } = await serveSite(site);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
const errors = [];

// A touch device of this size; its taps, swipes and held touches.
const openDevice = async (width, height, deviceScaleFactor) => {
    const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor, isMobile: true, hasTouch: true });
    const page = await context.newPage();
    page.on("pageerror", (error) => errors.push(error.message));
    const cdp = await context.newCDPSession(page);
    const touch = (type, points) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points });
    const at = (x, y, id = 0) => ({ x, y, id, radiusX: 4, radiusY: 4, force: 1 });
    const device = {
        page,
        context,
        tap: async ([x, y]) => {
            await touch("touchStart", [at(x, y)]);
            await sleep(40);
            await touch("touchEnd", []);
        },
        swipe: async ([x, y], [dx, dy]) => {
            await touch("touchStart", [at(x, y)]);
            for (let step = 1; step <= 6; ++step) {
                await sleep(15);
                await touch("touchMove", [at(x + (dx * step) / 6, y + (dy * step) / 6)]);
            }
            await touch("touchEnd", []);
        },
        // One stroke along these points within one task of the page (the finger's
        // pointer events, dispatched there): quicker than any finger, within one tick.
        stroke: (points) => page.evaluate((points) => {
            const box = document.getElementById("window");
            const event = (type, [clientX, clientY]) => box.dispatchEvent(new PointerEvent(type, {
                pointerId: 7, pointerType: "touch", isPrimary: true, clientX, clientY, bubbles: true, cancelable: true }));
            event("pointerdown", points[0]);
            for (const point of points.slice(1)) event("pointermove", point);
            event("pointerup", points[points.length - 1]);
        }, points),
        hold: async ([x, y], ms) => {
            await touch("touchStart", [at(x, y)]);
            await sleep(ms);
            await touch("touchEnd", []);
        },
        // Two fingers down together (two players on one tablet), then both up.
        holdTogether: async ([x1, y1], [x2, y2], ms) => {
            await touch("touchStart", [at(x1, y1, 0), at(x2, y2, 1)]);
            await sleep(ms);
            await touch("touchEnd", []);
        },
        // The middle of an element, or of one of its parts (fractions of its box).
        point: async (selector, fx = 0.5, fy = 0.5) => {
            const box = await page.evaluate((selector) => {
                const element = document.querySelector(selector);
                const r = element && element.getBoundingClientRect();
                return r && { left: r.left, top: r.top, width: r.width, height: r.height };
            }, selector);
            if (!box) fail(`no ${selector} on the page`);
            return [box.left + box.width * fx, box.top + box.height * fy];
        },
        // The buttons shown, with their sizes in CSS pixels.
        buttons: () => page.evaluate(() => [...document.querySelectorAll("#buttons button")]
            .filter((button) => button.offsetParent !== null)
            .map((button) => ({ text: button.textContent, width: button.offsetWidth, height: button.offsetHeight }))),
        screen: () => page.evaluate(() => document.getElementById("window").dataset.screen),
        // The lines beside the buttons shown: the tap's hint, or that the host starts the game.
        hintShown: () => page.evaluate(() => [...document.querySelectorAll("#buttons .hint")].some((p) => p.offsetParent !== null)),
    };
    await page.goto(address);
    await page.waitForFunction(() => document.querySelector("#console .size.marked"), null, { polling: 5, timeout: 30000 });
    return device;
};

const waitFor = async (seconds, condition, message) => {
    const deadline = Date.now() + seconds * 1000;
    while (!(await condition())) {
        if (Date.now() > deadline) fail(typeof message === "function" ? message() : message);
        await sleep(20);
    }
};

// The canvas as it is now, the frames shown so far and the keys the game took.
const canvasNow = (page) => page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let text = "";
    for (let i = 0; i < data.length; i += 4096) text += String.fromCharCode(...data.subarray(i, i + 4096));
    return { width: canvas.width, height: canvas.height, rgba: btoa(text), shown: Module.page.framesShown,
             log: Module.page.keyLog.slice() };
});
const rgbOf = (rgba) => {
    const pixels = Buffer.from(rgba, "base64"), rgb = Buffer.alloc((pixels.length / 4) * 3);
    for (let i = 0, j = 0; i < pixels.length; i += 4, j += 3) pixels.copy(rgb, j, i, i + 3);
    return rgb;
};
// The page's canvas equals the headless frame after the same keys at the same frames.
const matchesHeadless = async (device, pick, what) => {
    const now = await canvasNow(device.page);
    const expected = replayed(`console ${pick} x\n${keyScript(now.log, now.shown)}frames ${now.shown}\n`)[now.shown - 1];
    const got = hashImage(replay, work, now.width, now.height, rgbOf(now.rgba));
    if (got !== expected) fail(`${what}: the canvas at frame ${now.shown - 1} is not the headless frame of the same keys`);
    return now.shown - 1;
};

// The picture on the screen: inside the space the controls leave, as large as
// it fits (at 2 device pixels a CSS pixel or more by a fraction), centred,
// with no colour the field has not (the browser's nearest pixel, unblended).
const checkFitted = async (device, what) => {
    const { page } = device;
    const space = await page.evaluate(() => {
        const r = document.getElementById("field").getBoundingClientRect(), s = devicePixelRatio;
        return { left: Math.round(r.left * s), top: Math.round(r.top * s), right: Math.round(r.right * s), bottom: Math.round(r.bottom * s) };
    });
    const { width, height, rgb } = decodePng(await page.screenshot());
    let [left, top, right, bottom] = [width, height, -1, -1];
    const colours = new Set();
    for (let y = 0, i = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x, i += 3) {
            if (x < space.left || x >= space.right || y < space.top || y >= space.bottom) continue;
            const colour = (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
            colours.add(colour);
            if (colour) [left, top, right, bottom] = [Math.min(left, x), Math.min(top, y), Math.max(right, x), Math.max(bottom, y)];
        }
    }
    const [w, h, sw, sh] = [right - left + 1, bottom - top + 1, space.right - space.left, space.bottom - space.top];
    const fillsWidth = w === sw && Math.abs(h - Math.floor((sw * 480) / 640)) <= 1;
    const fillsHeight = h === sh && Math.abs(w - Math.floor((sh * 640) / 480)) <= 1;
    if (!fillsWidth && !fillsHeight) fail(`${what}: the title is ${w}x${h} in a space of ${sw}x${sh} device pixels`);
    if (Math.abs(left - space.left - (space.right - right - 1)) > 1 || Math.abs(top - space.top - (space.bottom - bottom - 1)) > 1)
        fail(`${what}: the title at ${left},${top} is not centred in ${JSON.stringify(space)}`);
    const blended = [...colours].filter((c) => ![0x000000, 0x00ff00, 0x0000ff, 0xffffff].includes(c));
    if (blended.length) fail(`${what}: colours the title has not: ${blended.slice(0, 5).map((c) => c.toString(16))}`);
    return `${w}x${h} in ${sw}x${sh}`;
};

const visibleTexts = async (device) => (await device.buttons()).map((b) => b.text).join(", ");
const expectButtons = async (device, texts, what) => {
    let shown = null;
    await waitFor(5, async () => (shown = await visibleTexts(device)) === texts, () => `${what}: the buttons shown are "${shown}"`);
    for (const button of await device.buttons())
        if (button.width < 44 || button.height < 44) fail(`${what}: "${button.text}" is ${button.width}x${button.height} CSS pixels`);
};

// The menu: the classic sizes, each a finger's size; one tap on a size (the
// marked one, or another) opens it.
const menuAndTitle = async (device, what, size = "640x480", pick = "enter", titleButtons = "Egy játékos, Két játékos") => {
    const { page } = device;
    const sizes = await page.evaluate(() => [...document.querySelectorAll("#console .size")].map((row) => {
        const r = row.getBoundingClientRect();
        return { text: row.textContent, small: r.width < 44 || r.height < 44 };
    }));
    if (sizes.map((s) => s.text).join(" ") !== "->640x480<- 800x600 1024x768") fail(`${what}: the menu offers ${sizes.map((s) => s.text)}`);
    if (sizes.some((s) => s.small)) fail(`${what}: a size line smaller than a finger`);
    await page.evaluate(() => { Module.page.keyLog = []; });
    const row = 1 + sizes.findIndex((s) => s.text.replace(/->|<-/g, "") === size);
    await device.tap(await device.point(`#console .size:nth-of-type(${2 + row})`));
    await waitFor(10, () => page.evaluate(() => Module.page.framesShown >= 2), `${what}: one tap on ${size} opened no window`);
    const opened = await page.evaluate(() => `${document.getElementById("screen").width}x${document.getElementById("screen").height}`);
    if (opened !== size) fail(`${what}: a tap on ${size} opened ${opened}`);
    await waitFor(5, async () => (await canvasNow(page)).shown >= 2, `${what}: no title`);
    const now = await canvasNow(page);
    if (hashImage(replay, work, now.width, now.height, rgbOf(now.rgba)) !== titleOf(pick)) fail(`${what}: the title differs from the headless frame`);
    await expectButtons(device, titleButtons, `${what}, title`);
    return checkFitted(device, `${what}, title`);
};

// A turn (a swipe, or a touch on the pad), and what the page shows once the
// game has let go of its key: the canvas, the frames shown and the key log
// then. Checked later (turnActed), so that the replays take none of the game's frames.
const turnsSeen = async (device, turn, codes, what) => {
    const before = (await device.page.evaluate(() => Module.page.keyLog.length));
    await turn();
    let now = null, missing = null;
    const pressOf = (code) => now.log.findIndex(([, c, down], i) => i >= before && c === code && down);
    const releaseOf = (code) => now.log.findIndex(([, c, down], i) => i > pressOf(code) && c === code && !down);
    await waitFor(3, async () => {
        now = await device.page.evaluate(() => ({ shown: Module.page.framesShown, log: Module.page.keyLog.slice() }));
        missing = codes.find((code) => pressOf(code) < 0 || releaseOf(code) < 0);
        return missing === undefined;
    }, () => `${what}: the key ${missing} was ${pressOf(missing) < 0 ? "never pressed" : "never let go"}`);
    const shown = await canvasNow(device.page);
    return codes.map((code) => ({ what: `${what}, key ${code}`, code, before, press: pressOf(code), release: releaseOf(code), ...shown }));
};
const turnSeen = async (device, turn, code, what) => (await turnsSeen(device, turn, [code], what))[0];
// A turn that acted: its key held by the game for a frame at least (never
// pressed and let go between two of its looks), the canvas the headless frame
// of the same key sets, and that frame not the one of the same keys without
// this turn's: the worm turned by it.
const turnActed = (seen) => {
    const { what, code, before, press, release, log, shown } = seen;
    if (log.slice(before).filter(([, c, down]) => c === code && down).length !== 1) fail(`${what}: one turn, more than one press`);
    if (log[release][0] <= log[press][0]) fail(`${what}: the key was let go before a frame was made from it`);
    const frame = shown - 1;
    const expected = replayed(`console enter x\n${keyScript(log, shown)}frames ${shown}\n`)[frame];
    const without = log.filter((_, i) => i !== press && i !== release);
    if (replayed(`console enter x\n${keyScript(without, shown)}frames ${shown}\n`)[frame] === expected)
        fail(`${what}: the turn changed nothing:\n${keyScript(log, shown)} at frame ${frame}`);
    if (hashImage(replay, work, seen.width, seen.height, rgbOf(seen.rgba)) !== expected)
        fail(`${what}: the canvas at frame ${frame} is not the headless frame of the same keys`);
    return frame;
};

// Nothing moves: the canvas stays the same for a while.
const standsStill = async (page, ms) => {
    const a = (await canvasNow(page)).rgba;
    await sleep(ms);
    return (await canvasNow(page)).rgba === a;
};

try {
    // --- one player on a phone, upright and turned ---------------------------------
    for (const [width, height] of [[390, 844], [844, 390]]) {
        const what = `phone ${width}x${height}`;
        const device = await openDevice(width, height, 3);
        const { page } = device;
        const fitted = await menuAndTitle(device, what);
        await device.tap(await device.point('button[data-key="Digit1"]'));
        await waitFor(5, async () => (await device.screen()) === "play", `${what}: "Egy játékos" started no game`);
        await expectButtons(device, "Szünet", `${what}, playing`);
        if (await device.hintShown()) fail(`${what}: the tap's hint shows in play, where a tap does nothing`);
        const field = await device.point("#field");
        // Twelve turns, the pad's the sixth and the rest swipes, up and down and
        // a little to the left; the last, left, heads for the border.
        const code = { up: 0x48, down: 0x50, left: 0x4b, right: 0x4d };
        const turns = ["down", "left", "up", "left", "down", "right", "up", "left", "down", "right", "up", "left"];
        const delta = { up: [0, -80], down: [0, 80], left: [-80, 0], right: [80, 0] };
        const padAt = { up: [0.5, 0.15], down: [0.5, 0.85], left: [0.15, 0.5], right: [0.85, 0.5] };
        const seen = [];
        for (let i = 0; i < 12; ++i) {
            const name = turns[i];
            const byPad = i === 5;
            const turn = byPad ? async () => device.hold(await device.point("#pad-left", ...padAt[name]), 150)
                               : () => device.swipe(field, delta[name]);
            seen.push(await turnSeen(device, turn, code[name], `${what}, turn ${i + 1} (${name}${byPad ? ", the pad" : ""})`));
        }
        // Two turns in one quick stroke, up then left: the second waits for a frame
        // made from the first, so that both act, one frame after the other.
        const [sx, sy] = field;
        const stroke = await turnsSeen(device, () => device.stroke([[sx, sy], [sx, sy - 40], [sx, sy - 60], [sx - 40, sy - 60], [sx - 60, sy - 60]]),
                                       [code.up, code.left], `${what}, a stroke up and left`);
        if (stroke[1].press < stroke[0].release) fail(`${what}: a stroke's two turns held in one frame`);
        seen.push(...stroke);
        await device.tap(await device.point('button[data-key="Escape"]'));
        await expectButtons(device, "Igen, Nem", `${what}, the quit question`);
        await sleep(200);
        const paused = await matchesHeadless(device, "enter", `${what}, paused`);
        await device.tap(await device.point('button[data-key="KeyN"]'));
        await expectButtons(device, "Szünet", `${what}, answered no`);
        // Left into the border: the level ends.
        await waitFor(8, () => standsStill(page, 250), `${what}: the worm did not die at the border`);
        const died = await matchesHeadless(device, "enter", `${what}, the worm dead at the border`);
        await expectButtons(device, "", `${what}, a level's end: no pause`);
        if (!(await device.hintShown())) fail(`${what}: no hint at a level's end that a tap continues`);
        await device.tap(field);
        await waitFor(3, async () => !(await standsStill(page, 300)), `${what}: a tap did not continue`);
        const continued = await matchesHeadless(device, "enter", `${what}, continued`);
        const acted = seen.map(turnActed);
        const [swiped, padded, stroked] = [acted.slice(0, 12).filter((_, i) => i !== 5).join(", "), acted[5], acted.slice(12).join(" and ")];
        await device.tap(await device.point('button[data-key="Escape"]'));
        await expectButtons(device, "Igen, Nem", `${what}, the quit question again`);
        await device.tap(await device.point('button[data-key="KeyI"]'));
        await expectButtons(device, "Egy játékos, Két játékos", `${what}, back on the title`);
        const back = await canvasNow(page);
        if (hashImage(replay, work, back.width, back.height, rgbOf(back.rgba)) !== titleHash) fail(`${what}: not the title after yes`);
        // The frames compared come before the first food: the page's random values are its own.
        if (continued > 100) fail(`${what}: compared at frame ${continued}, past the first food`);
        console.log(`${what}: title ${fitted}; eleven swipes, each turning the worm (frames ${swiped}), the pad (${padded}), a stroke up and left (${stroked}), paused (${paused}), died (${died}), ` +
                    `continued (${continued}): each the headless frame; yes: the title`);
        // Turned, the controls move and the picture follows them.
        await page.setViewportSize({ width: height, height: width });
        const turned = await checkFitted(device, `${what}, turned`);
        // The still title with its buttons costs the page nothing: no frame, no timer.
        const cdp = await device.context.newCDPSession(page);
        await cdp.send("Performance.enable");
        const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
        await sleep(500);
        const frames = () => page.evaluate(() => Module.page.framesShown);
        const [b0, f0, t0] = [await busy(), await frames(), Date.now()];
        await sleep(5000);
        const [b1, f1, t1] = [await busy(), await frames(), Date.now()];
        const cpu = (100 * (b1 - b0) * 1000) / (t1 - t0);
        console.log(`${what}: turned, the title ${turned}; the still title: ${f1 - f0} frames and ` +
                    `${cpu.toFixed(3)} % of wall time in main-thread work over 5 s`);
        if (f1 !== f0 || cpu > 0.5) fail(`${what}: the still title is not still (${f1 - f0} frames, ${cpu.toFixed(3)} %)`);
        await device.context.close();
    }

    // --- two players on a tablet ----------------------------------------------------
    {
        const what = "tablet 1024x768, 800x600 picked";
        const device = await openDevice(1024, 768, 2);
        const { page } = device;
        const fitted = await menuAndTitle(device, what, "800x600", "down enter");
        await device.tap(await device.point('button[data-key="Digit2"]'));
        await waitFor(5, async () => (await device.screen()) === "play", `${what}: "Két játékos" started no game`);
        await expectButtons(device, "Szünet", `${what}, playing`);
        const pads = await page.evaluate(() => [...document.querySelectorAll(".dpad")].map((pad) => getComputedStyle(pad).visibility));
        if (pads.join() !== "visible,visible") fail(`${what}: the pads are ${pads}`);
        await sleep(300);
        // Worm 2 by a swipe on the left half, worm 1 by one on the right; then each by its own pad.
        await device.swipe([200, 384], [0, -80]);
        await device.swipe([824, 384], [0, 80]);
        await sleep(400);
        const swiped = await matchesHeadless(device, "down enter", `${what}, both swiped`);
        await device.hold(await device.point("#pad-left", 0.85, 0.5), 250);
        await device.hold(await device.point("#pad-right", 0.15, 0.5), 250);
        await sleep(300);
        const padded = await matchesHeadless(device, "down enter", `${what}, both pads`);
        await device.holdTogether(await device.point("#pad-left", 0.5, 0.85), await device.point("#pad-right", 0.5, 0.15), 250);
        await sleep(300);
        const together = await matchesHeadless(device, "down enter", `${what}, both pads at once`);
        const log = (await canvasNow(page)).log.filter(([, , down]) => down).map(([, code]) => code);
        if (!log.includes(0x1f) || !log.includes(0x48)) fail(`${what}: two fingers at once held ${log.slice(-6)}, not S and Up`);
        // Should a worm have turned back into itself, the level is over: a tap goes on (the next
        // level's obstacles come from the page's own random values, so only that it moves is checked).
        await device.tap(await device.point("#field", 0.5, 0.9));
        await waitFor(3, async () => !(await standsStill(page, 300)), `${what}: nothing moves after a tap`);
        await device.tap(await device.point('button[data-key="Escape"]'));
        await expectButtons(device, "Igen, Nem", `${what}, the quit question`);
        await device.tap(await device.point('button[data-key="KeyI"]'));
        await expectButtons(device, "Egy játékos, Két játékos", `${what}, back on the title`);
        const back = await canvasNow(page);
        if (hashImage(replay, work, back.width, back.height, rgbOf(back.rgba)) !== titleOf("down enter")) fail(`${what}: not the title after yes`);
        console.log(`${what}: title ${fitted}; two worms swiped (frame ${swiped}) and steered by their pads (${padded}), at once (${together}): ` +
                    "the headless frames; yes: the title");
        await device.context.close();
    }
    // --- against the computer on a phone turned: the header's link, then the race ----
    {
        const what = "phone 844x390, against the computer";
        const device = await openDevice(844, 390, 3);
        const { page } = device;
        await device.tap(await device.point("#against-computer"));
        await page.waitForFunction(() => location.search === "?opponent=normal" && document.querySelector("#console .size.marked"),
                                   null, { polling: 5, timeout: 30000 });
        // The title's picture as without the computer; its buttons say what they start.
        const fitted = await menuAndTitle(device, what, "640x480", "enter", "Egy játékos, Gép ellen");
        await device.tap(await device.point('button[data-key="Digit2"]'));
        await waitFor(5, async () => (await device.screen()) === "play", `${what}: "Gép ellen" started no race`);
        await expectButtons(device, "Szünet", `${what}, racing`);
        const pads = await page.evaluate(() => [...document.querySelectorAll(".dpad")].map((pad) => getComputedStyle(pad).visibility));
        if (pads.join() !== "visible,hidden") fail(`${what}: the pads are ${pads}, not worm 1's alone`);
        // A swipe on the field's left half, worm 2's in a game for two, turns worm 1 here.
        await device.swipe(await device.point("#field", 0.25, 0.5), [0, -80]);
        // Until the race ends (the canvas still) or for 60 frames: worm 2 steered by the computer
        // alone, as no key of the page's steers it.
        await waitFor(12, async () => (await page.evaluate(() => Module.page.framesShown)) >= 60 || (await standsStill(page, 400)),
                      `${what}: the race neither ended nor ran 60 frames`);
        const now = await canvasNow(page);
        const pressed = now.log.filter(([, code, down]) => down && code !== null).map(([, code]) => code);
        if (!pressed.includes(0x48) || pressed.some((code) => [0x11, 0x1e, 0x1f, 0x20].includes(code)))
            fail(`${what}: the page pressed ${pressed}, not worm 1's Up alone`);
        const frame = now.shown - 1;
        if (frame > 100) fail(`${what}: compared at frame ${frame}, past the first food`);
        // The same keys with no computer: worm 2 goes straight on, and the frame differs.
        const alone = replayed(`console enter x\n${keyScript(now.log, now.shown)}frames ${now.shown}\n`)[frame];
        if (hashImage(replay, work, now.width, now.height, rgbOf(now.rgba)) === alone)
            fail(`${what}: worm 2 moved as it does with no one steering it (frame ${frame})`);
        console.log(`${what}: the header's link by a tap; title ${fitted}, its buttons Egy játékos and Gép ellen; ` +
                    `the race by a tap, worm 1 turned by a swipe on the left half, worm 2 steered by the computer (frame ${frame} ` +
                    "not the headless frame of the same keys without it)");
        await device.context.close();
    }
    if (errors.length) fail(`errors on the page: ${errors.join("; ")}`);
    console.log("PASS");
} finally {
    await browser.close();
    server.close();
    rmSync(work, { recursive: true, force: true });
}
