// The web build in Debian's Chromium (headless), driven by playwright-core: the
// menu on the page, the canvas at the chosen size, and its pixels checked
// against the headless backend's frames of the same moments, hashed by the
// replay tool as the window end-to-end test hashes its screenshots.
//   node web_e2e.mjs SITE REPLAY [--measure]
// With --measure it also prints the load times and the tick rate over 30 s.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";
import { chromium } from "playwright-core";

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

// --- the site on a local server ----------------------------------------------------
const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const server = createServer((request, response) => {
    const name = request.url === "/" ? "index.html" : request.url.slice(1);
    if (!["index.html", "grimbolya.js", "grimbolya.wasm"].includes(name)) {
        response.writeHead(404).end();
        return;
    }
    response.writeHead(200, { "Content-Type": types[extname(name)] }).end(readFileSync(join(site, name)));
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const address = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));

    // The canvas's pixels as a PPM image, hashed by the replay tool.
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
        const file = join(work, "canvas.ppm");
        writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), rgb]));
        return execFileSync(replay, ["--hash", file], { encoding: "utf8" }).split(" ")[0];
    };
    const waitFor = async (seconds, condition, message) => {
        const deadline = Date.now() + seconds * 1000;
        while (!(await condition())) {
            if (Date.now() > deadline) fail(message);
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
        return `${canvas.width}x${canvas.height} ${canvas.hidden} ${document.getElementById("console").hidden}`;
    });
    if (size !== "800x600 false true") fail(`the canvas after the menu: ${size}`);
    console.log("Down, Enter, a key: an 800x600 canvas in place of the menu");

    const shows = async (hash) => (await canvasHash()) === hash;
    await waitFor(5, () => shows(titleHash), "the title screen differs from the headless frame");
    console.log("title screen: pixel-equal");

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
        document.getElementById("ended").textContent, document.getElementById("screen").hidden]);
    if (!ended[0].includes("ended") || ended[1] !== true) fail(`after Esc: ${ended}`);
    console.log(`Esc: "${ended[0]}"`);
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
