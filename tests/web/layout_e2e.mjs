// The page's layout on touch screens, in Debian's Chromium (headless): a phone
// upright (390x844) and turned (844x390) at 3 device pixels a CSS pixel, and a
// tablet (1024x768) at 2, served by grimbolya-server so that the page can host
// through its relay. Each state of the game, reached by keys: the menu, the
// title, play, the quit question, a level's end, the race against the computer
// (?opponent=), a host waiting for a friend, and joined (host and joiner). In
// each, a table of every target a finger can touch and its size in CSS pixels
// (the header's link to race the computer among them); each must be 44 x 44 or
// more, none on another or on the picture, nothing off the screen, no scroll
// and no zoom.
// Also: the field's letters (8 field pixels) in CSS pixels, the picture
// unblended, the pads of two players alike, the invite bar off the field, and
// the offer to play fullscreen and turned on a phone held upright.
//   node layout_e2e.mjs GRIMBOLYA_SERVER SITE [SHOTS_DIR]
// With SHOTS_DIR, a screenshot of every state is saved there.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { decodePng } from "./page_frames.mjs";
import { fail, sleep, waitFor } from "./waits.mjs";

const [serverProgram, site, shots] = process.argv.slice(2);
if (!site) throw new Error("usage: node layout_e2e.mjs GRIMBOLYA_SERVER SITE [SHOTS_DIR]");
if (shots) mkdirSync(shots, { recursive: true });

// Everything a finger can touch, and what the page shows, as the page lays it out.
const layoutOf = (page) => page.evaluate(() => {
    const shown = (element) => {
        if (!element.getClientRects().length) return false;
        const style = getComputedStyle(element);
        return style.visibility === "visible" && style.display !== "none" && Number(style.opacity) > 0;
    };
    const rect = (element) => {
        const r = element.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
    };
    const name = (element) => element.id ? `#${element.id}` :
        `${element.tagName.toLowerCase()} "${(element.textContent || element.placeholder || "").trim().slice(0, 24)}"`;
    const targets = [...document.querySelectorAll("a[href], button, input, select, .dpad, #console .size")]
        .filter(shown).map((element) => ({ name: name(element), control: !!element.closest(".control"), ...rect(element) }));
    // Every box and every line of text that shows: none may leave the screen.
    const outside = [];
    for (const element of document.body.querySelectorAll("*")) {
        if (!shown(element) || ["SCRIPT", "STYLE", "NOSCRIPT"].includes(element.tagName)) continue;
        const r = element.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5)
            outside.push(`${name(element)} at ${Math.round(r.left)},${Math.round(r.top)} to ${Math.round(r.right)},${Math.round(r.bottom)}`);
    }
    // A phone zooms in on a text field whose text is under 16 CSS pixels.
    const small = [...document.querySelectorAll("input")].filter((input) => shown(input) && parseFloat(getComputedStyle(input).fontSize) < 16);
    const canvas = document.getElementById("screen"), invite = document.getElementById("invite");
    const turn = document.getElementById("turn");
    return {
        targets, outside, small: small.map(name),
        inner: [innerWidth, innerHeight],
        scroll: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight, scrollX, scrollY],
        zoom: visualViewport.scale,
        window: !document.getElementById("window").hidden,
        picture: document.getElementById("window").hidden ? null : { ...rect(canvas), fieldHeight: canvas.height },
        invite: shown(invite) ? rect(invite) : null,
        turn: turn && shown(turn) ? turn.textContent.trim() : null,
        screen: document.getElementById("window").dataset.screen,
    };
});

const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
                          Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
const table = [];
// The layout checked in one state; its targets go into the table.
// A joiner on the title has no game control to touch: its host starts the game, and one line says so.
const check = async (device, state, { touchable = true } = {}) => {
    const { page, what } = device;
    await sleep(150);  // the game refits the picture on its next events
    const layout = await layoutOf(page);
    if (shots) writeFileSync(join(shots, `${what.replace(/\W+/g, "-")}-${state.replace(/\W+/g, "-")}.png`), await page.screenshot());
    const where = `${what}, ${state}`;
    if (layout.inner.join("x") !== `${device.width}x${device.height}` || layout.zoom !== 1)
        fail(`${where}: the page is ${layout.inner.join("x")} CSS pixels at a zoom of ${layout.zoom}`);
    const [scrollWidth, scrollHeight, x, y] = layout.scroll;
    if (scrollWidth > device.width || scrollHeight > device.height || x || y)
        fail(`${where}: the page scrolls (${scrollWidth}x${scrollHeight}, at ${x},${y})`);
    if (layout.small.length) fail(`${where}: text fields under 16 CSS pixels: ${layout.small}`);
    if (layout.outside.length) fail(`${where}: off the screen: ${layout.outside.slice(0, 4).join("; ")}`);
    if (touchable && !layout.targets.length) fail(`${where}: nothing to touch`);
    const controls = layout.targets.filter((target) => target.control);
    if (!touchable && controls.length) fail(`${where}: ${controls.map((t) => t.name).join(", ")} where nothing acts`);
    for (const target of layout.targets) {
        if (target.width < 44 || target.height < 44)
            fail(`${where}: ${target.name} is ${target.width.toFixed(1)}x${target.height.toFixed(1)} CSS pixels`);
        for (const other of layout.targets)
            if (other !== target && overlap(target, other)) fail(`${where}: ${target.name} lies on ${other.name}`);
        if (layout.picture && overlap(target, layout.picture)) fail(`${where}: ${target.name} lies on the picture`);
    }
    if (layout.invite && layout.picture && overlap(layout.invite, layout.picture)) fail(`${where}: the invite bar lies on the picture`);
    for (const target of layout.targets)
        table.push([what, state, target.name, `${target.width.toFixed(1)}x${target.height.toFixed(1)}`]);
    return layout;
};

// The letters' height in CSS pixels: 8 field pixels shown at the picture's scale.
const letters = (layout) => (8 * layout.picture.height) / layout.picture.fieldHeight;

// The picture as large as the space allows: upright, the screen's whole width;
// on a phone turned, its whole height (under the invite bar, if any); on a
// tablet, from the top down to the gap over the pads in its corners.
const fills = (kind, layout, where) => {
    const p = layout.picture, [width, height] = layout.inner, top = layout.invite ? layout.invite.bottom : 0;
    const near = (a, b) => Math.abs(a - b) <= 0.5;
    const pads = layout.targets.filter((target) => target.name.startsWith("#pad-"));
    const padsTop = Math.min(...pads.map((pad) => pad.top));
    const fitted = kind === "upright" ? near(p.width, width) && near(p.top, top)
                 : kind === "turned" ? near(p.top, top) && near(p.bottom, height)
                 : near(p.top, top) && pads.length && padsTop - p.bottom >= 0 && padsTop - p.bottom <= 8.5;
    if (!fitted) fail(`${where}: the picture at ${p.left},${p.top} to ${p.right},${p.bottom} leaves room unused`);
};

const children = [];
const server = spawn(serverProgram, ["--listen", "127.0.0.1:0", "--site", site], { stdio: ["ignore", "pipe", "pipe"] });
children.push(server);
let said = "";
server.stdout.setEncoding("utf8").on("data", (text) => (said += text));
server.stderr.setEncoding("utf8").on("data", (text) => (said += text));
let browser = null;
const errors = [];
try {
    await waitFor(10, () => / port \d+$/m.test(said), () => `the server did not start:\n${said}`);
    const origin = `http://127.0.0.1:${said.match(/ port (\d+)$/m)[1]}`;
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });

    const open = async (what, width, height, deviceScaleFactor, path, before = null) => {
        const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor, isMobile: true, hasTouch: true });
        if (before) await context.addInitScript(before);
        const page = await context.newPage();
        page.on("pageerror", (error) => errors.push(`${what}: ${error.message}`));
        await page.goto(origin + path);
        // The menu, or for a joiner the window at once.
        await waitFor(30, () => page.evaluate(() => document.querySelector("#console .size.marked") !== null ||
                                                    !document.getElementById("window").hidden), `${what}: no menu`);
        return { what, width, height, context, page };
    };
    const key = async (device, name, ms = 120) => {
        await device.page.keyboard.down(name);
        await sleep(ms);
        await device.page.keyboard.up(name);
    };
    // The menu's size picked by keys: the window opens.
    const pick = async (device, downs = 0) => {
        for (let i = 0; i < downs; ++i) await device.page.keyboard.press("ArrowDown");
        await device.page.keyboard.press("Enter");
        await sleep(100);
        await device.page.keyboard.press("KeyX");
        await waitFor(10, () => device.page.evaluate(() => !document.getElementById("window").hidden), `${device.what}: no window`);
        await sleep(200);
    };
    const canvasNow = (device) => device.page.evaluate(() => {
        const canvas = document.getElementById("screen");
        const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let sum = 0;
        for (let i = 0; i < data.length; i += 4) sum = (sum * 31 + data[i] + data[i + 1] * 7 + data[i + 2] * 13) | 0;
        return sum;
    });
    const still = async (device, ms) => {
        const before = await canvasNow(device);
        await sleep(ms);
        return before === (await canvasNow(device));
    };
    // The picture as the screen shows it: only the field's own colours (nearest pixel, unblended).
    const unblended = async (device, state) => {
        const { width, height, rgb } = decodePng(await device.page.screenshot());
        const seen = new Set();
        for (let i = 0; i < width * height * 3; i += 3) seen.add((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
        const field = await device.page.evaluate(() => {
            const canvas = document.getElementById("screen");
            const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
            const colours = new Set();
            for (let i = 0; i < data.length; i += 4) colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
            return [...colours];
        });
        // The picture's rectangle alone: the controls around it have colours of their own.
        const r = await device.page.evaluate(() => {
            const b = document.getElementById("screen").getBoundingClientRect(), s = devicePixelRatio;
            return [Math.round(b.left * s), Math.round(b.top * s), Math.round(b.right * s), Math.round(b.bottom * s)];
        });
        const inside = new Set();
        for (let y = r[1]; y < Math.min(r[3], height); ++y)
            for (let x = r[0]; x < Math.min(r[2], width); ++x) {
                const i = 3 * (y * width + x);
                inside.add((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
            }
        const blended = [...inside].filter((c) => !field.includes(c));
        if (blended.length) fail(`${device.what}, ${state}: colours the field has not: ${blended.slice(0, 5).map((c) => c.toString(16))}`);
        return seen.size;
    };

    const figures = [];
    const devices = [["phone upright", "upright", 390, 844, 3], ["phone turned", "turned", 844, 390, 3], ["tablet", "tablet", 1024, 768, 2]];
    for (const [what, kind, width, height, scale] of devices) {
        // A page alone: the menu (the server's page offers to host), the title, a game for one and for two.
        const alone = await open(what, width, height, scale, "/");
        let layout;
        await waitFor(10, () => alone.page.locator("#host-game").isVisible(), `${what}: no link to host a game`);
        layout = await check(alone, "menu");
        if (!layout.targets.some((target) => target.name === "#against-computer")) fail(`${what}: no link to race the computer`);
        await pick(alone);
        layout = await check(alone, "title");
        await unblended(alone, "title");
        const title = letters(layout);
        await key(alone, "Digit1");
        await check(alone, "play, one player");
        await key(alone, "Escape");
        await check(alone, "the quit question");
        await key(alone, "KeyN");
        await sleep(100);
        // Worm 1 heads right, into the border: the level ends.
        await waitFor(10, () => still(alone, 400), `${what}: the level did not end`);
        await check(alone, "a level's end");
        await key(alone, "Enter");
        await sleep(200);
        await key(alone, "Escape");
        await key(alone, "KeyI");
        await waitFor(5, () => alone.page.evaluate(() => document.getElementById("window").dataset.screen === "title"),
                      `${what}: yes did not lead back to the title`);
        await key(alone, "Digit2");
        layout = await check(alone, "play, two players");
        fills(kind, layout, `${what}, play, two players`);
        const pads = layout.targets.filter((target) => target.name.startsWith("#pad-"));
        if (pads.length !== 2) fail(`${what}: a game for two shows ${pads.length} pads`);
        // Alike: of one size, at one height, each as far from its own edge.
        const [left, right] = pads[0].left < pads[1].left ? pads : [pads[1], pads[0]];
        if (Math.abs(left.width - right.width) > 0.5 || Math.abs(left.top - right.top) > 0.5 ||
            Math.abs(left.left - (width - right.right)) > 0.5)
            fail(`${what}: the pads are not placed alike: ${JSON.stringify(pads)}`);
        figures.push(`${what}: 640x480 letters ${title.toFixed(2)} CSS px, the picture ` +
                     `${layout.picture.width.toFixed(1)}x${layout.picture.height.toFixed(1)}, pads ${left.width.toFixed(1)} ` +
                     `at ${left.left.toFixed(1)},${left.top.toFixed(1)} and ${right.left.toFixed(1)},${right.top.toFixed(1)}`);
        if (what === "phone turned" && title < 6.5) fail(`${what}: the field's letters are ${title.toFixed(2)} CSS pixels tall, under 6.5`);
        await alone.context.close();

        // Against the computer: its title's buttons say so, and worm 1 alone has a pad.
        const computer = await open(what, width, height, scale, "/?opponent=normal");
        await check(computer, "menu, against the computer");
        await pick(computer);
        await check(computer, "title, against the computer");
        const titled = await computer.page.evaluate(() => [...document.querySelectorAll("#buttons button")]
            .filter((button) => button.offsetParent !== null).map((button) => button.textContent).join(", "));
        if (titled !== "Egy játékos, Gép ellen") fail(`${what}: against the computer the title offers ${titled}`);
        await key(computer, "Digit2");
        layout = await check(computer, "play, against the computer");
        const padsShown = layout.targets.filter((target) => target.name.startsWith("#pad-")).map((target) => target.name);
        if (padsShown.join() !== "#pad-left") fail(`${what}: against the computer the pads shown are ${padsShown}`);
        await computer.context.close();

        // A host waiting for a friend, and the friend: both joined.
        const host = await open(what, width, height, scale, "/?host");
        await pick(host, what === "phone turned" ? 2 : 0);
        await waitFor(10, () => host.page.locator("#invite input").isVisible(), `${what}: no invite link`);
        layout = await check(host, "waiting for a friend");
        if (!layout.invite) fail(`${what}: no invite bar`);
        if (kind !== "tablet") fills(kind, layout, `${what}, waiting for a friend`);
        const url = await host.page.locator("#invite input").inputValue();
        const joiner = await open(what, width, height, scale, url.replace(/^https?:\/\/[^/]+/, ""));
        await waitFor(15, () => joiner.page.evaluate(() => !document.getElementById("window").hidden), `${what}: the joiner opened no window`);
        await waitFor(10, async () => !(await host.page.locator("#invite").isVisible()), `${what}: the invite stays after the join`);
        await check(host, "joined, the host");
        layout = await check(joiner, "joined, the joiner", { touchable: false });
        if (!(await joiner.page.locator('.hint[data-on="host-starts"]').isVisible()))
            fail(`${what}: the joiner is not told that the host starts the game`);
        if (what === "phone turned") {
            // A 1024x768 game on a phone: as large as the screen lets it be, its whole height.
            if (layout.picture.fieldHeight !== 768) fail(`${what}: the joiner's field is ${layout.picture.fieldHeight} tall`);
            if (Math.abs(layout.picture.height - height) > 0.5) fail(`${what}: a joined 1024x768 game is ${layout.picture.height} CSS pixels tall`);
            figures.push(`${what}: joined to a 1024x768 game, letters ${letters(layout).toFixed(2)} CSS px (the screen's whole height)`);
        }
        await key(host, "Digit2");
        await check(host, "joined, play, the host");
        await check(joiner, "joined, play, the joiner");
        await host.context.close();
        await joiner.context.close();
    }
    // Upright, a phone is offered fullscreen and turned: a tap asks for both (the
    // lock works only fullscreen). Where the lock is refused (as headless
    // Chromium does) or the browser has no fullscreen, it asks the player to turn.
    const turnNow = (device) => device.page.evaluate(() => {
        const [offer, ask] = document.getElementById("turn").children, shown = (e) => e.getClientRects().length > 0;
        return { offer: shown(offer), ask: shown(ask) ? ask.textContent : null, full: document.fullscreenElement?.tagName ?? null,
                 locked: window.lockedTo ?? null, landscape: screen.orientation.type.startsWith("landscape") };
    });
    const browsers = [
        ["Chromium", null],
        ["a lock that works", () => { screen.orientation.lock = (to) => Promise.resolve((window.lockedTo = to)); }],
        ["no fullscreen", () => { delete Element.prototype.requestFullscreen; }],
    ];
    for (const [how, before] of browsers) {
        const what = `phone upright, ${how}`, device = await open(what, 390, 844, 3, "/", before);
        let now = await turnNow(device);
        const turnText = "Fordítsd el a telefont: fekvő helyzetben nagyobb a pálya.";
        if (how === "no fullscreen") {
            if (now.offer || now.ask !== turnText) fail(`${what}: ${JSON.stringify(now)}, not the line asking to turn`);
            await check(device, "menu");
            await pick(device);
            await check(device, "the title");
        } else {
            if (!now.offer || now.ask) fail(`${what}: no offer to play fullscreen: ${JSON.stringify(now)}`);
            await device.page.tap("#turn button");
            const done = (n) => n.full === "HTML" && !n.offer && (how === "Chromium" ? n.landscape || n.ask === turnText : n.locked === "landscape");
            await waitFor(5, async () => done((now = await turnNow(device))), () => `${what}: after a tap ${JSON.stringify(now)}`);
            await pick(device);
            await check(device, "the title, fullscreen");
        }
        figures.push(`${what}: ${now.full ? `fullscreen, ${now.locked ? `locked to ${now.locked}` : "the line asking to turn"}` : "the line asking to turn"}`);
        await device.context.close();
    }

    const widths = [0, 1, 2, 3].map((i) => Math.max(...table.map((row) => row[i].length)));
    for (const row of table) console.log(row.map((cell, i) => cell.padEnd(widths[i])).join("  "));
    for (const line of figures) console.log(line);
    if (errors.length) fail(`errors on the pages: ${errors.join("; ")}`);
    console.log("PASS");
} catch (error) {
    console.log(`FAIL: ${error.message}`);
    process.exitCode = 1;
} finally {
    if (browser) await browser.close();
    for (const child of children) child.kill();
}
