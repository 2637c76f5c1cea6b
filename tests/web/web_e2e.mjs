// The web build in Debian's Chromium (headless), driven by playwright-core: the
// menu on the page, the canvas at the chosen size, and its pixels checked
// against the headless backend's frames of the same moments, hashed by the
// replay tool as the window end-to-end test hashes its screenshots. What the
// page shows (a screenshot) is checked against the headless window of the
// page's size in device pixels, the field fitted in it: at 1x, at whole
// factors after resizes, shrunk, at device pixel ratios of 2 and 1.5, and
// fullscreen.
//   node web_e2e.mjs SITE REPLAY [--measure]
// With --measure it also prints the load times and the tick rate over 30 s.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { decodePng, hashImage as hashRgb } from "./page_frames.mjs";
import { serveSite } from "./site_server.mjs";

const [site, replay, option] = process.argv.slice(2);
const measure = option === "--measure";
const work = mkdtempSync(join(tmpdir(), "grimbolya-web-"));
const fail = (message) => {
    throw new Error(message);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// --- what the headless backend draws for the same script --------------------------
const modes = "mode 640 480\nmode 800 600\nmode 1024 768\n";
const replayed = (script) => {
    writeFileSync(join(work, "run.script"), modes + script);
    const hashes = new Map();
    for (const line of execFileSync(replay, [join(work, "run.script")], { encoding: "utf8" }).split("\n")) {
        const [word, index, hash] = line.split(" ");
        if (word === "frame") hashes.set(Number(index), hash);
    }
    return hashes;
};
const run = replayed("console down enter x\nhold 1 3 1\nframes 100\n");
const titleHash = run.get(0);
const deathHash = run.get(99);
// The whole window of the page's size, the field fitted: the title of a mode
// picked with these console keys, and the dead worm of the run above.
const titleIn = (pick, width, height) => replayed(`window ${width} ${height}\nconsole ${pick} x\nframes 1\n`).get(0);
const deathIn1024x768 = replayed("window 1024 768\nconsole down enter x\nhold 1 3 1\nframes 100\n").get(99);
let death = 99;  // the frame from which the worm lies dead at the border: nothing moves after
while (run.get(death - 1) === deathHash) --death;
if (death < 30 || death > 90) fail(`headless: the worm should die at the border, not at frame ${death}`);
const runningFrame = (hash) => [...run].find(([index, h]) => h === hash && index >= 1 && index < death)?.[0];
// Continue with Enter, then pause after k ticks: every halted frame the page may show.
const pausedHashes = new Set();
for (let k = 1; k <= 40; ++k) {
    const enter = death + 7;
    const frames = replayed(`console down enter x\nhold 1 3 1\nhold ${enter} ${enter + 1} enter\n` +
                            `hold ${enter + k} ${enter + k + 1} esc\nframes ${enter + k + 3}\n`);
    pausedHashes.add(frames.get(enter + k + 2));
}

const hashImage = (width, height, rgb) => hashRgb(replay, work, width, height, rgb);

// What the page shows, in device pixels.
const screenImage = async (page) => decodePng(await page.screenshot());
const screenHash = async (page) => {
    const { width, height, rgb } = await screenImage(page);
    return hashImage(width, height, rgb);
};

// The title of a 640x480 field in the headless window of this size.
const titleImage = (width, height) => {
    replayed(`window ${width} ${height}\nconsole enter x\nframes 1\ndump ${join(work, "title")}\n`);
    const ppm = readFileSync(join(work, "title000000.ppm"));
    const [header, w, h] = ppm.toString("latin1", 0, 32).match(/^P6\s(\d+)\s(\d+)\s255\s/);
    return { width: Number(w), height: Number(h), rgb: ppm.subarray(header.length) };
};
// Where an image is not black (the title is green all over), and its colours.
const shownPart = ({ width, height, rgb }) => {
    let [left, top, right, bottom] = [width, height, -1, -1];
    const colours = new Set();
    for (let y = 0, i = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x, i += 3) {
            const colour = (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
            colours.add(colour);
            if (colour) [left, top, right, bottom] = [Math.min(left, x), Math.min(top, y), Math.max(right, x), Math.max(bottom, y)];
        }
    }
    return { box: `${right - left + 1}x${bottom - top + 1} at ${left},${top}`, colours };
};

// --- the site on a local server ----------------------------------------------------
const { server, address } = await serveSite(site);

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));

    // The canvas's own pixels, hashed.
    const canvasHash = async () => {
        const { width, height, rgba } = await page.evaluate(() => {
            const canvas = document.getElementById("screen");
            const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
            let text = "";
            for (let i = 0; i < data.length; i += 4096) text += String.fromCharCode(...data.subarray(i, i + 4096));
            return { width: canvas.width, height: canvas.height, rgba: btoa(text) };
        });
        const pixels = Buffer.from(rgba, "base64");
        const rgb = Buffer.alloc(width * height * 3);
        for (let i = 0, j = 0; i < pixels.length; i += 4, j += 3) pixels.copy(rgb, j, i, i + 3);
        return hashImage(width, height, rgb);
    };
    const waitFor = async (seconds, condition, message) => {
        const deadline = Date.now() + seconds * 1000;
        while (!(await condition())) {
            if (Date.now() > deadline) fail(typeof message === "function" ? message() : message);
            await sleep(20);
        }
    };
    const keyPress = async (key, ms = 250) => {
        await page.keyboard.down(key);
        await sleep(ms);
        await page.keyboard.up(key);
    };
    const consoleText = () => page.evaluate(() => document.getElementById("console").textContent);
    const header1 = "Videokartyad a kovetkezo 32 bites kepernyofelbontasokat tamogatja:";
    const header2 = "(A fel-le nyilakkal es az ENTER-rel valassz, de olyat, amit a monitorod is elbir! ESC: kilepes)";
    const menu = (selected) =>
        [header1, header2, ...["640x480", "800x600", "1024x768"].map((m, i) => (i === selected ? `->${m}<-` : m))].join("\n") + "\n";

    await page.goto(address);
    // Page-relative milliseconds at the moment the menu is on the page.
    const menuAt = await page.waitForFunction(
        (expected) => document.getElementById("console").textContent === expected && performance.now(),
        menu(0), { polling: 5, timeout: 30000 });
    const loadToMenu = await menuAt.jsonValue();
    if ((await page.title()) !== "GRIMBOLYA") fail(`page title: ${await page.title()}`);
    console.log("menu: the modes that fit the page, the first chosen");

    await page.keyboard.press("ArrowDown");
    await waitFor(5, async () => (await consoleText()) === menu(1), "Down did not move the choice");
    await page.keyboard.press("Enter");
    await sleep(200);
    if ((await consoleText()) !== menu(1)) fail("Enter changed the menu");
    const beforeLastKey = Date.now();
    await page.keyboard.press("x");
    await page.waitForFunction(() => Module.page && Module.page.framesShown >= 1, null, { polling: 5, timeout: 10000 });
    const lastKeyToTitle = Date.now() - beforeLastKey;
    const size = await page.evaluate(() => {
        const canvas = document.getElementById("screen");
        return `${canvas.width}x${canvas.height} ${document.getElementById("window").hidden} ${document.getElementById("console").hidden}`;
    });
    if (size !== "800x600 false true") fail(`the canvas after the menu: ${size}`);
    console.log("Down, Enter, a key: an 800x600 canvas in place of the menu");

    const shows = async (hash) => (await canvasHash()) === hash;
    await waitFor(5, () => shows(titleHash), "the title screen differs from the headless frame");
    console.log("title screen: pixel-equal");
    const title1x = titleIn("down enter", 1024, 768);
    await waitFor(5, async () => (await screenHash(page)) === title1x, "the page does not show the title at 1x, centred");
    console.log("the page shows it at 1x, centred in 1024x768: pixel-equal");

    // The page's main-thread work (Chromium's TaskDuration, in seconds) over a stretch of wall time.
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const busy = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value;
    const cpuOver = async (ms) => {
        const [b0, t0] = [await busy(), Date.now()];
        await sleep(ms);
        return (100 * (await busy() - b0) * 1000) / (Date.now() - t0);
    };
    const titleCpu = measure ? await cpuOver(10000) : null;

    await page.keyboard.down("1");
    await waitFor(5, async () => !(await shows(titleHash)), "key 1 started no game");
    await page.keyboard.up("1");
    const sample = async () => {
        for (let i = 0; i < 20; ++i) {
            const index = runningFrame(await canvasHash());
            if (index !== undefined) return index;
        }
        fail("the running game matches no headless frame");
    };
    await sleep(500);
    const first = await sample();
    await sleep(1500);
    const second = await sample();
    if (!(second > first)) fail(`the game did not move on: frame ${first}, then ${second}`);
    console.log(`running game: pixel-equal at ticks ${first} and ${second}`);

    await waitFor(10, () => shows(deathHash), "the dead worm's frame differs from the headless frame");
    console.log("worm died at the border: pixel-equal");

    // Alt+Enter is the window's: fullscreen at the same fit, and the level does not continue.
    const fullscreenBox = () => page.evaluate(() => document.fullscreenElement && document.fullscreenElement.id);
    await page.keyboard.press("Alt+Enter");
    await waitFor(5, async () => (await fullscreenBox()) === "window", "Alt+Enter did not go fullscreen");
    await waitFor(5, async () => (await screenHash(page)) === deathIn1024x768, "fullscreen does not show the dead worm at 1x, centred");
    await page.keyboard.press("Alt+Enter");
    await waitFor(5, async () => (await fullscreenBox()) === null, "Alt+Enter did not leave fullscreen");
    await sleep(300);
    if (!(await shows(deathHash))) fail("Alt+Enter continued after the dead worm");
    console.log("Alt+Enter: fullscreen at the same fit and back; the game did not see it");

    await keyPress("Enter", 200);
    await keyPress("Escape", 200);
    await sleep(400);
    if (!pausedHashes.has(await canvasHash())) fail("the paused game matches no headless frame");
    console.log("paused game: pixel-equal");

    let ticksPerSecond = null, pausedCpu = null;
    if (measure) {
        const shown = () => page.evaluate(() => Module.page.framesShown);
        const [n0, t0] = [await shown(), Date.now()];
        pausedCpu = await cpuOver(30000);
        const [n1, t1] = [await shown(), Date.now()];
        ticksPerSecond = ((n1 - n0) * 1000) / (t1 - t0);
    }

    await keyPress("i");
    await waitFor(5, () => shows(titleHash), "I did not return to the title screen");
    console.log("back on the title screen: pixel-equal");

    await keyPress("Escape");
    await waitFor(5, () => page.evaluate(() => !document.getElementById("ended").hidden), "Esc did not end the game");
    const ended = await page.evaluate(() => [
        document.getElementById("ended").textContent, document.getElementById("window").hidden]);
    if (!ended[0].includes("ended") || ended[1] !== true) fail(`after Esc: ${ended}`);
    console.log(`Esc: "${ended[0]}"`);

    // Pages of other sizes, each at the menu.
    const openPage = async (viewport, deviceScaleFactor) => {
        const other = await browser.newPage({ viewport, deviceScaleFactor });
        other.on("pageerror", (error) => errors.push(error.message));
        await other.goto(address);
        await other.waitForFunction(() => document.getElementById("console").textContent.includes("<-\n"), null,
                                    { polling: 5, timeout: 30000 });
        return other;
    };
    const menuText = (other) => other.evaluate(() => document.getElementById("console").textContent);
    const windowShown = (other) => other.evaluate(() => {
        const canvas = document.getElementById("screen");
        return !document.getElementById("window").hidden && `${canvas.width}x${canvas.height}`;
    });
    const clickLine = async (other, text) => {
        const at = await other.evaluate((text) => {
            const node = document.getElementById("console").firstChild;
            const start = ("\n" + node.data).indexOf("\n" + text + "\n");
            if (start < 0) return null;
            const range = document.createRange();
            range.setStart(node, start);
            range.setEnd(node, start + text.length);
            const box = range.getBoundingClientRect();
            return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
        }, text);
        if (!at) fail(`no console line reads ${text}`);
        await other.mouse.click(at.x, at.y);
    };
    // The page shows the title of a 640x480 field as the headless window of its
    // size in device pixels does. Shrunk, the browser's nearest pixel is not
    // ours: then the picture's place and size, and no colour the field has not.
    const showsFitted = async (other, width, height, what) => {
        const k = Math.min(Math.floor(width / 640), Math.floor(height / 480));
        if (k) {
            const expected = titleIn("enter", width, height);
            await waitFor(5, async () => (await screenHash(other)) === expected, `${what}: not the headless window of ${width}x${height}`);
            return `${width}x${height} ${k}x pixel-equal`;
        }
        const expected = shownPart(titleImage(width, height));
        let shown = null;
        await waitFor(5, async () => (shown = shownPart(await screenImage(other))).box === expected.box,
                      () => `${what}: the field shown at ${shown.box}, not ${expected.box}`);
        const blended = [...shown.colours].filter((colour) => !expected.colours.has(colour));
        if (blended.length) fail(`${what}: colours the field has not: ${blended.map((c) => c.toString(16)).join(" ")}`);
        return `${width}x${height} shrunk to ${shown.box}, unblended`;
    };

    const big = await openPage({ width: 1920, height: 1080 }, 1);
    const about = await big.evaluate(() => {
        const header = document.getElementById("about");
        return { name: header.querySelector("h1").textContent, keys: header.querySelector("p").textContent, shown: !header.hidden,
                 above: header.getBoundingClientRect().bottom <= document.getElementById("console").getBoundingClientRect().top };
    });
    if (about.name !== "GRIMBOLYA" || !about.shown || !about.above) fail(`the page's header: ${JSON.stringify(about)}`);
    for (const words of ["Nyilak", "W A S D", "1 / 2", "Esc", "F11", "Alt+Enter"])
        if (!about.keys.includes(words)) fail(`the keys line has no "${words}": ${about.keys}`);
    console.log(`above the menu: "${about.name}" and "${about.keys}"`);

    const bigMenu = await menuText(big);
    await clickLine(big, header1);
    await sleep(300);
    if ((await menuText(big)) !== bigMenu || (await windowShown(big))) fail("a click on the menu's header did something");
    await big.keyboard.press("ArrowDown");
    await big.keyboard.press("ArrowDown");
    await waitFor(5, async () => (await menuText(big)).includes("\n->1024x768<-\n"), "Down, Down did not mark 1024x768");
    await clickLine(big, "640x480");
    await waitFor(5, async () => (await windowShown(big)) === "640x480", "a click on 640x480 did not open a 640x480 window");
    console.log("a click on a size line opens the window at that size (from two lines below)");

    const fitted = [await showsFitted(big, 1920, 1080, "a 640x480 field in 1920x1080")];
    for (const [width, height] of [[1300, 970], [2000, 1500], [1000, 700], [600, 400], [500, 600], [1920, 1080]]) {
        await big.setViewportSize({ width, height });
        fitted.push(await showsFitted(big, width, height, `resized to ${width}x${height}`));
    }
    console.log(`a 640x480 field at the page's sizes: ${fitted.join(", ")}`);

    // F11 toggles as Alt+Enter does; the other F-keys stay the browser's.
    await big.evaluate(() => {
        window.keysSeen = [];
        addEventListener("keydown", (event) => keysSeen.push(`${event.code} ${event.defaultPrevented}`));
    });
    const bigFullscreen = () => big.evaluate(() => document.fullscreenElement && document.fullscreenElement.id);
    await big.keyboard.press("F11");
    await waitFor(5, async () => (await bigFullscreen()) === "window", "F11 did not go fullscreen");
    await showsFitted(big, 1920, 1080, "fullscreen");
    await big.keyboard.press("F11");
    await waitFor(5, async () => (await bigFullscreen()) === null, "F11 did not leave fullscreen");
    await big.keyboard.press("F1");
    const keysSeen = (await big.evaluate(() => keysSeen)).join(", ");
    if (keysSeen !== "F11 true, F11 true, F1 false") fail(`the keys the page took from the browser: ${keysSeen}`);
    console.log("F11: fullscreen at the same fit (2x) and back; F11 kept from the browser, F1 left to it");
    await big.close();

    // At other device pixel ratios the fit counts device pixels: [ratio, the page's size, then resized].
    for (const [ratio, ...sizes] of [[2, [960, 540], [960, 720]], [1.5, [1280, 720]]]) {
        const other = await openPage({ width: sizes[0][0], height: sizes[0][1] }, ratio);
        await clickLine(other, "->640x480<-");
        await waitFor(5, async () => (await windowShown(other)) === "640x480", "a click on the marked line did not open it");
        const shown = [];
        for (const [i, [width, height]] of sizes.entries()) {
            if (i) await other.setViewportSize({ width, height });
            const device = [width * ratio, height * ratio];
            shown.push(`${width}x${height}: ${await showsFitted(other, ...device, `${width}x${height} at ${ratio} device pixels a pixel`)}`);
        }
        console.log(`device pixel ratio ${ratio}: ${shown.join(", ")}`);
        await other.close();
    }
    if (errors.length) fail(`errors on the page: ${errors.join("; ")}`);

    console.log(`page load to the menu: ${loadToMenu.toFixed(0)} ms; last menu key to the first title frame: ${lastKeyToTitle} ms`);
    if (measure) {
        console.log(`ticks per second over 30 s (paused game): ${ticksPerSecond.toFixed(2)}`);
        console.log(`main-thread work: title screen ${titleCpu.toFixed(2)} %, paused game ${pausedCpu.toFixed(2)} % of wall time`);
    }
    console.log("PASS");
} finally {
    await browser.close();
    server.close();
    rmSync(work, { recursive: true, force: true });
}
