// The page in Debian's Chromium joins the real desktop game as its host: the
// SDL program in an X server (Xvfb, under openbox), its menu driven through
// its standard input, keys pressed in its window with xdotool. The host's
// window (import's screenshot) and the page's canvas (its own pixels) must be
// the same picture, pixel for pixel: on the title after the join, and in a
// two-player game paused from the page, before and after the page steered
// worm 2 with an arrow and with D. I on the host leads both back to the
// title; Esc there ends the host with status 0 and the page's program with
// it, which then shows that the game has ended.
//   node page_joins_host.mjs SITE GAME [SHOTS]
// SITE holds index.html, grimbolya.js and grimbolya.wasm; GAME is the SDL
// build of the game; SHOTS, a directory to keep the screenshots in, as PNG.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { createServer as createTcpServer } from "node:net";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { chromium } from "playwright-core";
import { serveSite } from "./site_server.mjs";
import { fail, sleep, waitFor } from "./waits.mjs";

const [site, game, shots] = process.argv.slice(2);
if (!game) throw new Error("usage: node page_joins_host.mjs SITE GAME [SHOTS]");
const [width, height] = [640, 480];
const children = [];
const started = (command, args, options = {}) => {
    const child = spawn(command, args, { stdio: "ignore", ...options });
    child.on("error", (error) => {
        console.log(`FAIL: ${command}: ${error.message}`);
        for (const other of children) other.kill();
        process.exit(1);
    });
    children.push(child);
    return child;
};

// --- pictures: RGB bytes of the field's size ---------------------------------------------
const rgbAt = ({ rgb }, x, y) => {
    const i = 3 * (y * width + x);
    return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
};
const blue = 0x0000ff;
// Where two pictures differ: how many pixels, and the first of them.
const difference = (a, b) => {
    let count = 0, first = null;
    for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
            if (rgbAt(a, x, y) === rgbAt(b, x, y)) continue;
            if (!count++) first = `${x},${y}: ${rgbAt(a, x, y).toString(16)} against ${rgbAt(b, x, y).toString(16)}`;
        }
    }
    return count ? `${count} pixels differ, the first at ${first}` : null;
};
// The box of the pixels of this colour in rows top..bottom, or null.
const boxOf = (image, colour, top, bottom) => {
    let box = null;
    for (let y = top; y <= bottom; ++y) {
        for (let x = 0; x < width; ++x) {
            if (rgbAt(image, x, y) !== colour) continue;
            box ??= { left: x, top: y, right: x, bottom: y };
            [box.left, box.right, box.bottom] = [Math.min(box.left, x), Math.max(box.right, x), y];
        }
    }
    return box && { ...box, x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 };
};
// A picture as an 8-bit RGB PNG, to look at.
const crcTable = Array.from({ length: 256 }, (_, n) => {
    for (let k = 0; k < 8; ++k) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n >>> 0;
});
const crc32 = (bytes) => {
    let crc = 0xffffffff;
    for (const byte of bytes) crc = crcTable[(crc ^ byte) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
};
const chunk = (type, body) => {
    const out = Buffer.alloc(12 + body.length);
    out.writeUInt32BE(body.length, 0);
    out.write(type, 4, "latin1");
    body.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length);
    return out;
};
const keep = (name, { rgb }) => {
    if (!shots) return;
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([8, 2, 0, 0, 0], 8);  // 8 bits, RGB
    const rows = Buffer.alloc(height * (1 + 3 * width));
    for (let y = 0; y < height; ++y) rgb.copy(rows, y * (1 + 3 * width) + 1, 3 * width * y, 3 * width * (y + 1));
    mkdirSync(shots, { recursive: true });
    writeFileSync(join(shots, `${name}.png`), Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
                  chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]));
};

// --- an X server with a window manager ---------------------------------------------------
let display = 141;
while (existsSync(`/tmp/.X11-unix/X${display}`) || existsSync(`/tmp/.X${display}-lock`)) ++display;
const xEnv = { ...process.env, DISPLAY: `:${display}` };
delete xEnv.WAYLAND_DISPLAY;
const x = (command, ...args) => execFileSync(command, args, { env: xEnv, encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
const answers = (command, ...args) => {
    try {
        return x(command, ...args);
    } catch {
        return null;
    }
};

// --- the site on a local server ------------------------------------------------------------
const { server, address } = await serveSite(site);

// A port where nothing listens: one the system just gave out and took back.
const freePort = () => new Promise((resolve) => {
    const probe = createTcpServer();
    probe.listen(0, () => {
        const { port } = probe.address();
        probe.close(() => resolve(port));
    });
});

let browser = null;
try {
    // A screen larger than the field, so that the window manager's frame never
    // squeezes the window, that also offers the field's 640x480 mode.
    started("Xvfb", [`:${display}`, "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"]);
    await waitFor(10, () => answers("xdotool", "getdisplaygeometry") !== null, "Xvfb did not start");
    x("xrandr", "--newmode", "640x480", "0", "640", "0", "0", "0", "480", "0", "0", "0");
    x("xrandr", "--addmode", "screen", "640x480");
    started("openbox", ["--sm-disable"], { env: xEnv });
    await waitFor(10, () => /window id/.test(answers("xprop", "-root", "_NET_SUPPORTING_WM_CHECK") ?? ""),
                  "openbox did not start");

    // --- the host: its menu on standard input, its lines on standard output ---------------
    const port = await freePort();
    const host = started(game, ["--host", String(port)], {
        env: { ...xEnv, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":") },  // X's own leaks
        stdio: ["pipe", "pipe", "pipe"] });
    const said = { out: "", err: "", status: undefined };
    host.stdout.setEncoding("utf8").on("data", (text) => (said.out += text));
    host.stderr.setEncoding("utf8").on("data", (text) => (said.err += text));
    const hostEnded = new Promise((resolve) => host.on("exit", (status, signal) => resolve((said.status = signal || status))));
    const hostSaid = (seconds, pattern, what) => waitFor(seconds, () => pattern.test(said.out) || said.status !== undefined,
                                                          () => `${what}; the host said:\n${said.out}${said.err}`)
        .then(() => pattern.test(said.out) || fail(`the host ended (${said.status}) before ${what}:\n${said.out}${said.err}`));
    const menus = () => said.out.split("\n").filter((line) => line === "->640x480<-").length;
    await hostSaid(30, /^->640x480<-\n1280x1024\n/m, "the menu did not offer 640x480 first");
    host.stdin.write("\r");  // the marked mode, then the one more key the menu waits for
    await waitFor(10, () => menus() >= 2, "the menu did not take Enter");
    host.stdin.write("x");
    await hostSaid(30, /^A kod: [0-9A-Z]{6}$/m, "no join code");
    const code = said.out.match(/^A kod: ([0-9A-Z]{6})$/m)[1];
    if (!said.out.includes(`  grimbolya --join 127.0.0.1:${port} ${code}\n`)) fail(`no line to join at 127.0.0.1:${port}:\n${said.out}`);
    const window = execFileSync("xdotool", ["search", "--sync", "--name", "^GRIMBOLYA$"],
                                { env: xEnv, encoding: "utf8", timeout: 30000 }).split("\n")[0];
    const geometry = x("xdotool", "getwindowgeometry", window).match(/Geometry: (\S+)/)?.[1];
    if (geometry !== `${width}x${height}`) fail(`the host's window is ${geometry}`);

    const hostImage = () => {
        const ppm = execFileSync("import", ["-window", window, "-depth", "8", "ppm:-"], { env: xEnv, stdio: ["ignore", "pipe", "ignore"] });
        const header = ppm.toString("latin1", 0, 32).match(/^P6\s(\d+)\s(\d+)\s255\s/);
        if (!header || Number(header[1]) !== width || Number(header[2]) !== height) fail("the host's screenshot is not of the field's size");
        return { rgb: ppm.subarray(header[0].length) };
    };
    const hostKey = async (key, ms = 250) => {
        x("xdotool", "keydown", "--window", window, key);
        await sleep(ms);
        answers("xdotool", "keyup", "--window", window, key);  // the window may be gone by the release
    };
    // The box along the bottom edge: where and with which code to join.
    const joinBox = (image) => boxOf(image, blue, height - 22, height - 8);
    let waiting = null;
    await waitFor(5, () => joinBox((waiting = hostImage()))?.left < width / 2 - 100,
                  () => (keep("host_waiting", waiting), "the host's window shows no box with its address along the bottom"));
    keep("host_waiting", waiting);

    // --- the page joins --------------------------------------------------------------------
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.goto(`${address}index.html?join=127.0.0.1:${port}&code=${code}`);
    const canvasShown = () => page.evaluate(() => {
        const canvas = document.getElementById("screen");
        return !document.getElementById("window").hidden && `${canvas.width}x${canvas.height}`;
    });
    await waitFor(15, async () => (await canvasShown()) === `${width}x${height}`,
                  async () => `the page opened no ${width}x${height} window: ${await page.evaluate(() => document.body.innerText)}`);
    await hostSaid(10, /^A masodik jatekos csatlakozott \(/m, "the host heard no one join");
    const pageImage = async () => {
        const rgba = Buffer.from(await page.evaluate(() => {
            const canvas = document.getElementById("screen");
            const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
            let text = "";
            for (let i = 0; i < data.length; i += 4096) text += String.fromCharCode(...data.subarray(i, i + 4096));
            return btoa(text);
        }), "base64");
        if (rgba.length !== width * height * 4) fail(`the canvas is no longer ${width}x${height}`);
        const rgb = Buffer.alloc(width * height * 3);
        for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) rgba.copy(rgb, j, i, i + 3);
        return { rgb };
    };
    const pageKey = async (key, ms = 250) => {
        await page.keyboard.down(key);
        await sleep(ms);
        await page.keyboard.up(key);
    };
    // The host's window and the page's canvas show one picture: it, once they agree.
    const bothShowOne = async (what) => {
        let shown = null;
        await waitFor(5, async () => {
            shown = { host: hostImage(), page: await pageImage() };
            return !difference(shown.host, shown.page);
        }, () => {
            keep(`${what}_host`, shown.host);
            keep(`${what}_page`, shown.page);
            return `${what}: the host's window and the page differ: ${difference(shown.host, shown.page)}`;
        });
        keep(what, shown.host);
        return shown.host;
    };

    const title = await bothShowOne("title_joined");
    if (joinBox(title)) fail("the join box is still on the host's title after the join");
    console.log(`the page joined (code ${code}): the title pixel-equal on both, the host's join box gone`);

    // --- a game for two, paused from the page ----------------------------------------------
    await hostKey("2");
    await waitFor(5, async () => difference(await pageImage(), title) !== null, "key 2 on the host started no game on the page");
    await pageKey("Escape", 150);
    // Worm 2 (its head blue) starts on the middle row heading left, behind the
    // quit question's box (rows 238 to 252) but for its top; food comes later.
    const worm2Head = (image) => boxOf(image, blue, 11, 237);
    const start = await bothShowOne("paused_unsteered");
    const unsteered = worm2Head(start);
    if (!unsteered || unsteered.top < 230) fail(`unsteered, worm 2's head is not on its start row: ${JSON.stringify(unsteered)}`);
    console.log("2 on the host, Esc on the page: the same paused frame on both, worm 2 on its start row");

    await pageKey("KeyN", 150);
    await sleep(100);
    await pageKey("ArrowUp");
    await sleep(300);
    await pageKey("Escape", 150);
    const up = worm2Head(await bothShowOne("paused_up"));
    if (!up || up.bottom >= 235) fail(`the page's Up did not turn worm 2 up: its head at ${JSON.stringify(up)}`);
    console.log(`N, Up, Esc on the page: the same paused frame on both, worm 2's head up at ${up.x},${up.y}`);

    await pageKey("KeyN", 150);
    await pageKey("KeyD");
    await sleep(300);
    await pageKey("Escape", 150);
    const right = worm2Head(await bothShowOne("paused_right"));
    if (!right || !(right.x >= up.x + 20) || right.y > up.y) fail(`the page's D did not turn worm 2 right: ${JSON.stringify([up, right])}`);
    console.log(`N, D, Esc on the page: the same paused frame on both, worm 2's head right at ${right.x},${right.y}`);

    // --- the end, from the host ---------------------------------------------------------------
    await hostKey("i");
    const back = await bothShowOne("title_again");
    if (difference(back, title)) fail(`I on the host: not the title of before: ${difference(back, title)}`);
    console.log("I on the host: both back on the title, pixel-equal");

    // Esc is in that frame's key set on both sides: the page's program ends
    // on it as the host does, not as one whose host was lost.
    await hostKey("Escape");
    await Promise.race([hostEnded, sleep(10000)]);
    if (said.status !== 0) fail(`Esc on the host's title: the host ended with ${said.status}, not 0:\n${said.err}`);
    const hostEndedAt = Date.now();
    await waitFor(10, () => page.evaluate(() => !document.getElementById("ended").hidden), "the page's game did not end");
    const endedAfter = Date.now() - hostEndedAt;
    const ended = await page.evaluate(() => ({
        text: document.getElementById("ended").textContent, window: document.getElementById("window").hidden,
        console: document.getElementById("console").textContent }));
    if (!ended.window || !ended.text.includes("ended")) fail(`the page after the host left: ${JSON.stringify(ended)}`);
    const lines = ended.console.trimEnd().split("\n");
    if (lines.length !== 2 || lines[0] !== `Csatlakozas: 127.0.0.1:${port} ...` || lines[1] !== `Csatlakoztam; az ablak merete ${width}x${height}.`)
        fail(`the page's program said more than that it joined:\n${ended.console}`);
    if (shots) await page.screenshot({ path: join(shots, "page_ended.png") });
    if (errors.length) fail(`errors on the page: ${errors.join("; ")}`);
    console.log(`Esc on the host: status 0; the page's program ended too (${endedAfter} ms later), the page says "${ended.text}"`);
    console.log("PASS");
} finally {
    if (browser) await browser.close();
    server.close();
    for (const child of children.reverse()) if (child.exitCode === null && child.signalCode === null) child.kill();
}
