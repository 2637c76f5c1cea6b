// Pads in the page (the Gamepad API), in Debian's Chromium (headless), which
// has none: standard-mapping pads are scripted in the page (getGamepads and
// gamepadconnected), pressed and pulled out. The canvas is checked against the
// headless frames of the key sets the game got (Module.page.keyLog); a pad
// pulled out lets go of its keys; pad 2 stays pad 2 when pad 1 goes. Then the
// still title with a pad plugged in: the page's main-thread work and its looks
// at the pads a second, against the limits of 0.5 % of a core and 20 wakeups.
// Last, against the computer (?opponent=): pad 1's Start holds 2, the race.
//   node pads_e2e.mjs SITE REPLAY
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { hashImage, keyScript } from "./page_frames.mjs";
import { serveSite } from "./site_server.mjs";

const [site, replay] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), "grimbolya-pads-"));
const fail = (message) => {
    throw new Error(message);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const replayed = (script) => {
    writeFileSync(join(work, "run.script"), "mode 640 480\nmode 800 600\nmode 1024 768\n" + script);
    const hashes = [];
    for (const line of execFileSync(replay, [join(work, "run.script")], { encoding: "utf8" }).split("\n")) {
        const [word, index, hash] = line.split(" ");
        if (word === "frame") hashes[Number(index)] = hash;
    }
    return hashes;
};
const titleHash = replayed("console enter x\nframes 1\n")[0];
// Standard mapping: A, B, Y, Back, Start, the d-pad's up, down, left, right.
const Pad = { A: 0, B: 1, Y: 3, Back: 8, Start: 9, Up: 12, Down: 13, Left: 14, Right: 15 };

const { server, address } = await serveSite(site);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    // Standard-mapping pads scripted in the page: plugged in, pressed, pulled out.
    const fakePadsScript = () => {
        const pads = [];
        Object.defineProperty(Navigator.prototype, "getGamepads", { configurable: true, value: () => pads.slice() });
        window.fakePads = {
            plug(index) {
                pads[index] = { index, connected: true, mapping: "standard", axes: [0, 0, 0, 0],
                                buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })) };
                dispatchEvent(new Event("gamepadconnected"));
            },
            unplug(index) {
                pads[index] = null;
                dispatchEvent(new Event("gamepaddisconnected"));
            },
            button(index, button, down) { pads[index].buttons[button].pressed = down; },
            stick(index, x, y) { pads[index].axes.splice(0, 2, x, y); },
        };
    };
    await page.addInitScript(fakePadsScript);
    await page.goto(address);
    await page.waitForFunction(() => document.getElementById("console").textContent.includes("<-\n"), null, { timeout: 30000 });
    await page.evaluate(() => { Module.page.keyLog = []; });
    await page.keyboard.press("Enter");
    await page.keyboard.press("x");
    await page.waitForFunction(() => Module.page.framesShown >= 2, null, { timeout: 10000 });

    const now = () => page.evaluate(() => {
        const canvas = document.getElementById("screen");
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let text = "";
        for (let i = 0; i < data.length; i += 4096) text += String.fromCharCode(...data.subarray(i, i + 4096));
        return { width: canvas.width, height: canvas.height, rgba: btoa(text), shown: Module.page.framesShown,
                 log: Module.page.keyLog.slice() };
    });
    const hashOf = (state) => {
        const pixels = Buffer.from(state.rgba, "base64"), rgb = Buffer.alloc((pixels.length / 4) * 3);
        for (let i = 0, j = 0; i < pixels.length; i += 4, j += 3) pixels.copy(rgb, j, i, i + 3);
        return hashImage(replay, work, state.width, state.height, rgb);
    };
    const matchesHeadless = async (what) => {
        const state = await now();
        const expected = replayed(`console enter x\n${keyScript(state.log, state.shown)}frames ${state.shown}\n`)[state.shown - 1];
        if (hashOf(state) !== expected) fail(`${what}: the canvas at frame ${state.shown - 1} is not the headless frame of the same keys`);
        return state.shown - 1;
    };
    const waitFor = async (seconds, condition, message) => {
        const deadline = Date.now() + seconds * 1000;
        while (!(await condition())) {
            if (Date.now() > deadline) fail(message);
            await sleep(20);
        }
    };
    const press = async (index, button, ms = 200) => {
        await page.evaluate(([i, b]) => fakePads.button(i, b, true), [index, button]);
        await sleep(ms);
        await page.evaluate(([i, b]) => fakePads.button(i, b, false), [index, button]);
        await sleep(150);
    };
    // The key changes the game took: "+80" Down pressed, "-80" let go.
    const logged = async () => (await now()).log.map(([, code, down]) => (down ? "+" : "-") + code);

    // Pad 1: Start, steered by the d-pad and the stick, Back then B, Back then Y.
    await page.evaluate(() => fakePads.plug(0));
    await sleep(200);
    if (hashOf(await now()) !== titleHash) fail("a pad plugged in changed the title");
    await press(0, Pad.Start);
    await waitFor(5, async () => hashOf(await now()) !== titleHash, "Start on pad 1 started no game");
    await press(0, Pad.Up);
    await page.evaluate(() => fakePads.stick(0, -0.9, 0.2));
    await sleep(250);
    await page.evaluate(() => fakePads.stick(0, 0.3, -0.1));  // inside the dead zone: nothing held
    await sleep(200);
    const steered = await matchesHeadless("steered by the d-pad and the stick");
    await press(0, Pad.Back);
    const paused = await matchesHeadless("Back: paused");
    await press(0, Pad.B);
    await sleep(300);
    const resumed = await matchesHeadless("B: no, playing on");

    // Pad 2 plugged in mid-game; pad 1 pulled out while it holds Down: Down is let go.
    await page.evaluate(() => fakePads.plug(1));
    await page.evaluate(() => fakePads.button(0, 13, true));
    await sleep(250);
    await page.evaluate(() => fakePads.unplug(0));
    await sleep(250);
    const events = await logged();
    const down = events.lastIndexOf("+80");
    if (down < 0 || !events.slice(down).includes("-80")) fail(`pulled out holding Down: ${events.slice(-6)}`);
    const pulled = await matchesHeadless("pad 1 pulled out holding Down");
    // Pad 2 is still pad 2: its Back, then its Y, to the title; its Start then starts a game for two.
    await press(1, Pad.Back);
    await press(1, Pad.Y);
    await waitFor(5, async () => hashOf(await now()) === titleHash, "Back and Y on pad 2 did not lead to the title");
    await press(1, Pad.Start);
    await waitFor(5, async () => hashOf(await now()) !== titleHash, "Start on pad 2 started no game");
    await press(1, Pad.Down);
    await sleep(300);
    const two = await matchesHeadless("a game for two from pad 2, worm 2 down by its d-pad");
    if (!(await logged()).includes("+3") || !(await logged()).includes("+31")) fail("pad 2's Start and Down were not 2 and S");
    await press(1, Pad.Back);
    await press(1, Pad.Y);
    await waitFor(5, async () => hashOf(await now()) === titleHash, "pad 2 did not lead back to the title");
    console.log(`pad 1: Start, steered by the d-pad and the stick (frame ${steered}), Back (${paused}), B (${resumed}); ` +
                `pad 2 plugged in mid-game, pad 1 pulled out holding Down, Down let go (${pulled}); ` +
                `pad 2 still pad 2: Back, Y, Start: a game for two, worm 2 down (${two}); each the headless frame`);

    // The still title with a pad plugged in.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
    await sleep(1000);
    const [b0, p0, t0] = [await busy(), await page.evaluate(() => Module.page.padPolls), Date.now()];
    await sleep(10000);
    const [b1, p1, t1] = [await busy(), await page.evaluate(() => Module.page.padPolls), Date.now()];
    const cpu = (100 * (b1 - b0) * 1000) / (t1 - t0), looks = ((p1 - p0) * 1000) / (t1 - t0);
    console.log(`still title, a pad plugged in: main-thread work ${cpu.toFixed(3)} % of wall time, ${looks.toFixed(1)} looks at the pads a second`);
    if (cpu > 0.5 || looks > 20) fail("the still title with a pad costs more than 0.5 % of a core or 20 wakeups a second");
    // From a press on the pad to the game's taking its key (B, which the title ignores), ten times.
    const delays = [];
    for (let i = 0; i < 10; ++i) {
        delays.push(await page.evaluate(async () => {
            const before = Module.page.keyLog.length, start = performance.now();
            fakePads.button(1, 1, true);
            while (Module.page.keyLog.length === before) await new Promise((resolve) => setTimeout(resolve, 1));
            const taken = performance.now() - start;
            fakePads.button(1, 1, false);
            return taken;
        }));
        await sleep(120 + 37 * i);  // presses at every phase of the looks
    }
    delays.sort((a, b) => a - b);
    console.log(`a pad press reaches the game in ${delays[5].toFixed(0)} ms (median), ${delays[9].toFixed(0)} ms at most`);
    if (delays[9] > 100) fail("a pad press took longer than a tick to reach the game");
    await page.evaluate(() => fakePads.unplug(1));
    await sleep(300);
    const [q0] = [await page.evaluate(() => Module.page.padPolls)];
    await sleep(1000);
    if ((await page.evaluate(() => Module.page.padPolls)) !== q0) fail("the page still looks at the pads with none plugged in");
    console.log("no pad plugged in: no look at the pads");

    // Against the computer (?opponent=): pad 1's Start holds 2, the race against it.
    const racing = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    racing.on("pageerror", (error) => errors.push(error.message));
    await racing.addInitScript(fakePadsScript);
    await racing.goto(`${address}?opponent=normal`);
    await racing.waitForFunction(() => document.getElementById("console").textContent.includes("<-\n"), null, { timeout: 30000 });
    await racing.evaluate(() => { Module.page.keyLog = []; });
    await racing.keyboard.press("Enter");
    await racing.keyboard.press("x");
    await racing.waitForFunction(() => Module.page.framesShown >= 2, null, { timeout: 10000 });
    await racing.evaluate(() => fakePads.plug(0));
    await sleep(200);
    await racing.evaluate(() => fakePads.button(0, 9, true));
    await sleep(200);
    await racing.evaluate(() => fakePads.button(0, 9, false));
    const startedBy = () => racing.evaluate(() => Module.page.keyLog.filter(([, , down]) => down).map(([, code]) => code));
    await waitFor(5, async () => (await racing.evaluate(() => Module.page.framesShown)) >= 10, "Start on pad 1 started no race");
    const codes = (await startedBy()).filter((code) => code === 2 || code === 3);
    if (codes.join() !== "3") fail(`against the computer, pad 1's Start pressed ${codes}, not 2 alone`);
    await racing.close();
    console.log("against the computer: pad 1's Start holds 2, and the race runs");
    if (errors.length) fail(`errors on the page: ${errors.join("; ")}`);
    console.log("PASS");
} finally {
    await browser.close();
    server.close();
    rmSync(work, { recursive: true, force: true });
}
