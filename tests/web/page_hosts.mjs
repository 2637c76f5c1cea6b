// The page hosts a game through the relay of its own origin (grimbolya-server),
// in Debian's Chromium: its "host a game" link appears only on a page the
// server serves, the page shows the invite link to send, and whoever opens it
// joins at once. Two games, each played to the end:
//   page  - a second page opens the link; both canvases show the same frames
//           (the title, a game for two paused and steered from the joiner, the
//           title again), and Esc on the host's title ends both programs;
//   sdl   - the SDL desktop game joins with `--join CODE --via ws://...` in an
//           X server (Xvfb, under openbox); its window (import's screenshot)
//           and the host page's canvas show the same frames, likewise.
//   node page_hosts.mjs GRIMBOLYA_SERVER SITE GAME [page|sdl]...
// GAME is the SDL build of the game; with no names, both games are played.
import { execFileSync, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chromium } from "playwright-core";
import { serveSite } from "./site_server.mjs";
import { fail, sleep, waitFor } from "./waits.mjs";

const [serverProgram, site, game, ...asked] = process.argv.slice(2);
if (!game) throw new Error("usage: node page_hosts.mjs GRIMBOLYA_SERVER SITE GAME [page|sdl]...");
const games = asked.length ? asked : ["page", "sdl"];
const [width, height] = [640, 480];
const children = [];

// Starts a program and collects what it says; `said.status` once it ended.
const started = (command, args, options = {}) => {
    const child = spawn(command, args, { stdio: ["ignore", "pipe", "pipe"], ...options });
    const said = { child, out: "", status: undefined };
    child.stdout?.setEncoding("utf8").on("data", (text) => (said.out += text));
    child.stderr?.setEncoding("utf8").on("data", (text) => (said.out += text));
    said.ended = new Promise((resolve) => child.on("exit", (status, signal) => resolve((said.status = signal || status))));
    child.on("error", (error) => {
        said.out += `${command}: ${error.message}\n`;
        said.status = "not started";
    });
    children.push(child);
    return said;
};

// --- pictures: RGB bytes of the field's size ---------------------------------------------
const rgbAt = ({ rgb }, x, y) => {
    const i = 3 * (y * width + x);
    return (rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2];
};
const blue = 0x0000ff;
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
// Worm 2 (its head blue) starts on the middle row heading left, behind the
// quit question's box (rows 238 to 252) but for its top.
const worm2Head = (image) => boxOf(image, blue, 11, 237);
// The box along the bottom edge of the host's waiting screen.
const joinBox = (image) => boxOf(image, blue, height - 22, height - 8);

// --- pages ------------------------------------------------------------------------------
const canvasOf = (page) => page.evaluate(() => {
    const canvas = document.getElementById("screen");
    return !document.getElementById("window").hidden && `${canvas.width}x${canvas.height}`;
});
const pageImage = async (page) => {
    const rgba = Buffer.from(await page.evaluate(() => {
        const canvas = document.getElementById("screen");
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let text = "";
        for (let i = 0; i < data.length; i += 4096) text += String.fromCharCode(...data.subarray(i, i + 4096));
        return btoa(text);
    }), "base64");
    if (rgba.length !== width * height * 4) fail(`a canvas is no longer ${width}x${height}`);
    const rgb = Buffer.alloc(width * height * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) rgba.copy(rgb, j, i, i + 3);
    return { rgb };
};
const pageKey = async (page, key, ms = 250) => {
    await page.keyboard.down(key);
    await sleep(ms);
    await page.keyboard.up(key);
};
const ended = (page) => page.evaluate(() => !document.getElementById("ended").hidden);

// The server's page, its "host a game" link followed, a size picked in its
// menu: the host page, waiting with the invite link shown.
const hostPage = async (browser, origin) => {
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    page.errors = [];
    page.on("pageerror", (error) => page.errors.push(error.message));
    await page.goto(`${origin}/`);
    const link = page.locator("#host-game");
    await waitFor(10, () => link.isVisible(), "the server's page offers no link to host a game");
    if ((await link.textContent()) !== "Játék indítása barátnak") fail(`the host link reads "${await link.textContent()}"`);
    await link.click();
    await waitFor(10, () => page.evaluate(() => location.search === "?host" &&
                                                document.getElementById("console").textContent.includes("->640x480<-")),
                  "the host link led to no size menu");
    await page.keyboard.press("Enter");
    await sleep(100);
    await page.keyboard.press("KeyX");
    await waitFor(10, async () => (await canvasOf(page)) === `${width}x${height}`, "the host page opened no window");
    const invite = page.locator("#invite input");
    await waitFor(10, () => invite.isVisible(), "the host page shows no invite link");
    const url = await invite.inputValue();
    const code = url.match(new RegExp(`^${origin}/\\?invite=([0-9A-Z]{6})$`))?.[1];
    if (!code) fail(`the invite link is ${url}`);
    // Its copy button puts the link on the clipboard, and leaves the keys to the game.
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin });
    await page.locator("#invite button").click();
    await waitFor(5, async () => (await page.evaluate(() => navigator.clipboard.readText())) === url,
                  async () => `the copy button put "${await page.evaluate(() => navigator.clipboard.readText())}" on the clipboard`);
    if (await page.evaluate(() => document.activeElement !== document.body)) fail("the copy button keeps the keys from the game");
    const said = await page.evaluate(() => document.getElementById("console").textContent);
    if (!said.includes(url) || !said.includes(`--join ${code} --via ws://127.0.0.1:`))
        fail(`the host page's program did not say how to join:\n${said}`);
    let waiting = null;
    await waitFor(5, async () => joinBox((waiting = await pageImage(page))) !== null,
                  "the host page's window shows no box with the link along the bottom");
    console.log(`the server's page hosts: the link ${url} shown above the window (copied by its button) and in it`);
    return { page, url, code, waiting };
};

// Both sides show one picture, once they agree: it.
const bothShowOne = async (what, host, joiner) => {
    let shown = null;
    await waitFor(5, async () => {
        shown = { host: await host(), joiner: await joiner() };
        return !difference(shown.host, shown.joiner);
    }, () => `${what}: the host and the joiner differ: ${difference(shown.host, shown.joiner)}`);
    return shown.host;
};

// One game for two, the same on both sides: `joinerKey(key)` presses a page's
// key name on the joiner, `hostKey` on the host page.
const playBoth = async (hostShot, joinerShot, hostKey, joinerKey, who) => {
    const title = await bothShowOne("the title after the join", hostShot, joinerShot);
    if (joinBox(title)) fail("the link's box is still on the host's title after the join");
    console.log(`${who} joined: the title pixel-equal on both, the link's box gone`);
    await hostKey("Digit2");
    await waitFor(5, async () => difference(await joinerShot(), title) !== null, "2 on the host started no game on the joiner");
    await joinerKey("Escape");
    const unsteered = worm2Head(await bothShowOne("paused", hostShot, joinerShot));
    if (!unsteered || unsteered.top < 230) fail(`unsteered, worm 2's head is not on its start row: ${JSON.stringify(unsteered)}`);
    console.log("2 on the host, Esc on the joiner: the same paused frame on both, worm 2 on its start row");
    await joinerKey("KeyN");
    await sleep(100);
    await joinerKey("ArrowUp");
    await sleep(300);
    await joinerKey("Escape");
    const up = worm2Head(await bothShowOne("paused after Up", hostShot, joinerShot));
    if (!up || up.bottom >= 235) fail(`the joiner's Up did not turn worm 2 up: its head at ${JSON.stringify(up)}`);
    console.log(`N, Up, Esc on the joiner: the same paused frame on both, worm 2's head up at ${up.x},${up.y}`);
    await hostKey("KeyI");
    const back = await bothShowOne("the title again", hostShot, joinerShot);
    if (difference(back, title)) fail(`I on the host: not the title of before: ${difference(back, title)}`);
    console.log("I on the host: both back on the title, pixel-equal");
    await hostKey("Escape");
};

const server = started(serverProgram, ["--listen", "127.0.0.1:0", "--site", site]);
let browser = null;
try {
    await waitFor(10, () => / port \d+$/m.test(server.out) || server.status !== undefined, "the server did not start");
    const port = Number(server.out.match(/ port (\d+)$/m)?.[1] ?? fail(`the server did not start:\n${server.out}`));
    const origin = `http://127.0.0.1:${port}`;
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });

    // Served by another server (which has no relay, so no /healthz): no link to host.
    {
        const plain = await serveSite(site);
        try {
            const page = await browser.newPage();
            await page.goto(`${plain.address}index.html`, { waitUntil: "networkidle" });
            if (await page.locator("#host-game").isVisible()) fail("a page served without a relay offers to host a game");
            await page.close();
        } finally {
            plain.server.close();
        }
        console.log("served without a relay, the page offers no link to host a game");
    }

    if (games.includes("page")) {
        const host = await hostPage(browser, origin);
        const joiner = await browser.newPage({ viewport: { width: 1024, height: 768 } });
        joiner.errors = [];
        joiner.on("pageerror", (error) => joiner.errors.push(error.message));
        await joiner.goto(host.url);
        await waitFor(15, async () => (await canvasOf(joiner)) === `${width}x${height}`,
                      async () => `the page at the link opened no window: ${await joiner.evaluate(() => document.body.innerText)}`);
        await waitFor(10, async () => !(await host.page.locator("#invite").isVisible()), "the invite link stays after the join");
        await playBoth(() => pageImage(host.page), () => pageImage(joiner), (key) => pageKey(host.page, key),
                       (key) => pageKey(joiner, key, 150), "a second page");
        await waitFor(10, async () => (await ended(host.page)) && (await ended(joiner)),
                      "Esc on the host's title did not end both pages' games");
        const errors = [...host.page.errors, ...joiner.errors];
        if (errors.length) fail(`errors on the pages: ${errors.join("; ")}`);
        console.log("Esc on the host's title: both pages' games ended");
        await host.page.close();
        await joiner.close();
    }

    if (games.includes("sdl")) {
        let display = 161;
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
        started("Xvfb", [`:${display}`, "-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], { stdio: "ignore" });
        await waitFor(10, () => answers("xdotool", "getdisplaygeometry") !== null, "Xvfb did not start");
        started("openbox", ["--sm-disable"], { env: xEnv, stdio: "ignore" });
        await waitFor(10, () => /window id/.test(answers("xprop", "-root", "_NET_SUPPORTING_WM_CHECK") ?? ""),
                      "openbox did not start");

        const host = await hostPage(browser, origin);
        const joiner = started(game, ["--join", host.code, "--via", `ws://127.0.0.1:${port}`], {
            env: { ...xEnv, ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":") } });
        let window = null;
        await waitFor(30, () => (window = answers("xdotool", "search", "--name", "^GRIMBOLYA$")?.split("\n")[0]) ||
                                joiner.status !== undefined,
                      () => `the desktop joiner opened no window:\n${joiner.out}`);
        if (!window) fail(`the desktop joiner ended (${joiner.status}):\n${joiner.out}`);
        await waitFor(10, () => x("xdotool", "getwindowgeometry", window).match(/Geometry: (\S+)/)?.[1] === `${width}x${height}`,
                      () => `the joiner's window is ${x("xdotool", "getwindowgeometry", window)}`);
        // A window just opened may not be on the screen yet: import fails on it for a moment.
        const joinerShot = async () => {
            let ppm = null;
            for (let tries = 0; !ppm; ++tries) {
                try {
                    ppm = execFileSync("import", ["-window", window, "-depth", "8", "ppm:-"], { env: xEnv, stdio: ["ignore", "pipe", "ignore"] });
                } catch (error) {
                    if (tries >= 50) throw error;
                    await sleep(100);
                }
            }
            const header = ppm.toString("latin1", 0, 32).match(/^P6\s(\d+)\s(\d+)\s255\s/);
            if (!header || Number(header[1]) !== width || Number(header[2]) !== height) fail("the joiner's screenshot is not of the field's size");
            return { rgb: ppm.subarray(header[0].length) };
        };
        // A page's key name as xdotool names it.
        const xKeys = { Escape: "Escape", KeyN: "n", ArrowUp: "Up" };
        const joinerKey = async (key) => {
            x("xdotool", "keydown", "--window", window, xKeys[key]);
            await sleep(150);
            answers("xdotool", "keyup", "--window", window, xKeys[key]);
        };
        await waitFor(10, async () => !(await host.page.locator("#invite").isVisible()), "the invite link stays after the join");
        await playBoth(() => pageImage(host.page), joinerShot, (key) => pageKey(host.page, key), joinerKey,
                       "the SDL desktop game");
        await Promise.race([joiner.ended, sleep(10000)]);
        if (joiner.status !== 0) fail(`Esc on the host's title: the desktop joiner ended with ${joiner.status}, not 0:\n${joiner.out}`);
        await waitFor(10, () => ended(host.page), "the host page's game did not end");
        if (host.page.errors.length) fail(`errors on the host page: ${host.page.errors.join("; ")}`);
        console.log("Esc on the host's title: the host page's game ended, the desktop joiner with status 0");
    }
    console.log("PASS");
} catch (error) {
    console.log(`FAIL: ${error.message}`);
    process.exitCode = 1;
} finally {
    if (browser) await browser.close();
    for (const child of children.reverse()) if (child.exitCode === null && child.signalCode === null) child.kill();
}
