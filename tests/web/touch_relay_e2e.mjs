// Two phones through the relay (grimbolya-server), by touch alone, in Debian's
// Chromium (headless): one hosts (?host), the other opens its invite link. The
// link between the pages and the server is slowed by a proxy of this test,
// 40 ms each way. The host's phone is offered one and two players once the
// friend has joined, the joiner's is told that the host starts the game; the
// host starts a game for two by touch, then each phone swipes its own worm
// round a small box, ten swipes a side, five games: every swipe must turn its
// worm (its head seen on the host's canvas going the way it was swiped).
//   node touch_relay_e2e.mjs GRIMBOLYA_SERVER SITE [SWIPE_GAMES]
import { spawn } from "node:child_process";
import { connect, createServer } from "node:net";
import { chromium } from "playwright-core";
import { fail, sleep, waitFor } from "./waits.mjs";

const [serverProgram, site, gamesAsked] = process.argv.slice(2);
if (!site) throw new Error("usage: node touch_relay_e2e.mjs GRIMBOLYA_SERVER SITE [SWIPE_GAMES]");
const games = Number(gamesAsked ?? 5);
const kDelayMs = 40;  // each way, between a page and the server
const [width, height] = [640, 480];

const server = spawn(serverProgram, ["--listen", "127.0.0.1:0", "--site", site], { stdio: ["ignore", "pipe", "pipe"] });
let said = "";
for (const stream of [server.stdout, server.stderr]) stream.setEncoding("utf8").on("data", (text) => (said += text));

// Every byte between a page and the server, each way, kDelayMs late and in order.
const slowLink = (port) => createServer((page) => {
    const relay = connect(port, "127.0.0.1");
    const late = (from, to) => {
        from.on("data", (chunk) => setTimeout(() => to.destroyed || to.write(chunk), kDelayMs));
        from.on("end", () => setTimeout(() => to.destroyed || to.end(), kDelayMs));
        from.on("error", () => {});
        from.on("close", () => setTimeout(() => to.destroy(), kDelayMs));
    };
    late(page, relay);
    late(relay, page);
});

// A phone: its touches through CDP, and what its page shows.
const openPhone = async (browser, viewport, url) => {
    const context = await browser.newContext({ viewport, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    const cdp = await context.newCDPSession(page);
    const touch = (type, points) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: points });
    const at = (x, y) => ({ x, y, id: 0, radiusX: 4, radiusY: 4, force: 1 });
    const point = async (selector) => {
        const r = await page.evaluate((selector) => {
            const box = document.querySelector(selector)?.getBoundingClientRect();
            return box && [box.left + box.width / 2, box.top + box.height / 2];
        }, selector);
        return r ?? fail(`no ${selector} on the page`);
    };
    const phone = {
        page, context, errors,
        tap: async (selector) => {
            const [x, y] = await point(selector);
            await touch("touchStart", [at(x, y)]);
            await sleep(40);
            await touch("touchEnd", []);
        },
        swipe: async ([dx, dy]) => {
            const [x, y] = await point("#field");
            await touch("touchStart", [at(x, y)]);
            for (let step = 1; step <= 6; ++step) {
                await sleep(15);
                await touch("touchMove", [at(x + (dx * step) / 6, y + (dy * step) / 6)]);
            }
            await touch("touchEnd", []);
        },
        screen: () => page.evaluate(() => document.getElementById("window").dataset.screen),
        // The buttons and lines shown beside the field.
        shown: () => page.evaluate(() => [...document.querySelectorAll("#buttons button, #buttons .hint")]
            .filter((element) => element.offsetParent !== null).map((element) => element.textContent).join(", ")),
    };
    await page.goto(url);
    return phone;
};
const expectShown = async (phone, texts, what) => {
    let shown = null;
    await waitFor(10, async () => (shown = await phone.shown()) === texts, () => `${what}: shown are "${shown}", not "${texts}"`);
};

// The head of a worm on a canvas (worm 1's red, worm 2's blue) within `reach`
// pixels of where it was: its middle, or null. Looked for near its last place
// only, so that food (red) and poison (blue) elsewhere are not taken for it.
const headOf = async (page, colour, near, reach = 40) => page.evaluate(([colour, near, reach, width, height]) => {
    const [x0, y0] = [Math.max(0, Math.round(near.x) - reach), Math.max(10, Math.round(near.y) - reach)];
    const [x1, y1] = [Math.min(width - 1, Math.round(near.x) + reach), Math.min(height - 26, Math.round(near.y) + reach)];
    const data = document.getElementById("screen").getContext("2d").getImageData(x0, y0, x1 - x0 + 1, y1 - y0 + 1).data;
    let [left, top, right, bottom] = [width, height, -1, -1];
    for (let y = y0; y <= y1; ++y) {
        for (let x = x0; x <= x1; ++x) {
            const i = 4 * ((y - y0) * (x1 - x0 + 1) + x - x0);
            if (((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]) !== colour) continue;
            [left, top, right, bottom] = [Math.min(left, x), Math.min(top, y), Math.max(right, x), Math.max(bottom, y)];
        }
    }
    return right < 0 ? null : { x: (left + right) / 2, y: (top + bottom) / 2 };
}, [colour, near, reach, width, height]);

// Ten swipes on one phone, round a box, each waited for on the host's canvas:
// the head must go two steps the way it was swiped. The swipes that acted,
// and how long each took to show. A race may end on its own (a worm reaches
// the target, or eats poison): the round stops there, and a swipe made after
// the end is not a lost one.
const swipeRound = async (phone, hostPhone, colour, start, round, who) => {
    const hostPage = hostPhone.page;
    const delta = { up: [0, -80], down: [0, 80], left: [-80, 0], right: [80, 0] };
    const acted = [], lost = [];
    let last = start;
    for (let i = 0; i < 10; ++i) {
        const direction = round[i % 4];
        const before = await headOf(hostPage, colour, last, i === 0 ? 80 : 40);
        if (!before) fail(`${who}: no worm's head on the host's canvas near ${last.x},${last.y}`);
        last = before;
        const start = Date.now();
        await phone.swipe(delta[direction]);
        const [dx, dy] = delta[direction].map(Math.sign);
        let moved = false;
        for (const giveUp = Date.now() + 2000; !moved && Date.now() < giveUp; await sleep(10)) {
            const head = await headOf(hostPage, colour, last);
            if (head) last = head;
            moved = head !== null && (dx ? (head.x - before.x) * dx : (head.y - before.y) * dy) >= 15;
        }
        if (!moved && (await hostPhone.screen()) === "end") return { acted, lost, ended: true };
        (moved ? acted : lost).push(moved ? Date.now() - start : `${direction} (swipe ${i + 1})`);
        if (!moved) return { acted, lost };  // the worm goes on the old way: the round is off its box
    }
    return { acted, lost };
};

let browser = null;
const proxies = [];
try {
    await waitFor(10, () => / port \d+$/m.test(said) || server.exitCode !== null, "the server did not start");
    const port = Number(said.match(/ port (\d+)$/m)?.[1] ?? fail(`the server did not start:\n${said}`));
    const proxy = slowLink(port);
    proxies.push(proxy);
    await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
    const origin = `http://127.0.0.1:${proxy.address().port}`;
    browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });

    // The host's phone, turned: a size tapped in the menu, then waiting with the invite shown.
    const host = await openPhone(browser, { width: 844, height: 390 }, `${origin}/?host`);
    await waitFor(30, () => host.page.evaluate(() => !!document.querySelector("#console .size.marked")), "the host's phone shows no sizes");
    await host.tap("#console .size.marked");
    await waitFor(10, () => host.page.evaluate(() => !document.getElementById("window").hidden), "the host's phone opened no window");
    let url = "";
    await waitFor(10, async () => /\?invite=[0-9A-Z]{6}$/.test((url = await host.page.locator("#invite input").inputValue())),
                  "the host's phone shows no invite link");
    await waitFor(5, async () => (await host.screen()) === "waiting", async () => `the waiting host's screen is ${await host.screen()}`);
    await expectShown(host, "", "the host waiting for its friend");

    // The joiner's phone, upright, opens the link.
    const joiner = await openPhone(browser, { width: 390, height: 844 }, url);
    await waitFor(30, () => joiner.page.evaluate(() => !document.getElementById("window").hidden), "the joiner's phone opened no window");
    const titles = async () => {
        await expectShown(host, "Egy játékos, Két játékos", "the host's title with its friend there");
        await expectShown(joiner, "A játékot a gazdája indítja.", "the joiner's title");
    };
    await titles();
    console.log("joined through the relay, 40 ms each way: the host's phone offers one and two players, the joiner's says the host starts");

    const host1 = ["up", "left", "down", "right"], joiner2 = ["down", "right", "up", "left"];
    const acted = [], lost = [];
    let ended = 0;
    for (let game = 1; game <= games; ++game) {
        await host.tap('button[data-key="Digit2"]');
        await waitFor(10, async () => (await host.screen()) === "play" && (await joiner.screen()) === "play",
                      `game ${game}: "Két játékos" on the host's phone started no game on both`);
        await expectShown(host, "Szünet", `game ${game}, the host playing`);
        await expectShown(joiner, "Szünet", `game ${game}, the joiner playing`);
        await sleep(200);
        // Worm 1 starts a quarter of the way across, worm 2 three quarters, both on the middle row.
        const sides = await Promise.all([
            swipeRound(host, host, 0xff0000, { x: width / 4, y: height / 2 }, host1, `game ${game}, the host`),
            swipeRound(joiner, host, 0x0000ff, { x: (3 * width) / 4, y: height / 2 }, joiner2, `game ${game}, the joiner`)]);
        sides.forEach((side, i) => {
            acted.push(...side.acted);
            lost.push(...side.lost.map((swipe) => `game ${game}, ${i ? "joiner" : "host"}: ${swipe}`));
        });
        if (sides.some((side) => side.ended)) ++ended;
        // The race may have ended by itself, even now: then a tap on the field
        // goes on to the next level, where Esc asks the question.
        for (let tries = 0; ; ++tries) {
            if ((await host.screen()) === "end") {
                await host.tap("#field");
                await waitFor(10, async () => (await host.screen()) === "play", `game ${game}: a tap after the race's end did not go on`);
            }
            await host.tap('button[data-key="Escape"]');
            try {
                await expectShown(host, "Igen, Nem", `game ${game}, the host's quit question`);
                break;
            } catch (error) {
                if (tries === 2 || (await host.screen()) !== "end") throw error;
            }
        }
        await expectShown(joiner, "Igen, Nem", `game ${game}, the joiner's quit question`);
        await host.tap('button[data-key="KeyI"]');
        await titles();
    }
    acted.sort((a, b) => a - b);
    const swipes = acted.length + lost.length;
    console.log(`through the relay, ${kDelayMs} ms each way: ${acted.length} of ${swipes} swipes acted, ${lost.length} lost` +
                `${ended ? ` (${ended} of ${games} races ended by themselves before their swipes were done)` : ""}; ` +
                `a swipe turned its worm on the host's screen ${acted[acted.length >> 1]} ms (median), ` +
                `${acted[acted.length - 1]} ms at most after it began`);
    if (lost.length) fail(`swipes lost: ${lost.join("; ")}`);
    if (acted.length < games * 10) fail(`only ${acted.length} swipes were made before the races ended: too few to tell`);
    const errors = [...host.errors, ...joiner.errors];
    if (errors.length) fail(`errors on the pages: ${errors.join("; ")}`);
    console.log("PASS");
} catch (error) {
    console.log(`FAIL: ${error.message}`);
    process.exitCode = 1;
} finally {
    if (browser) await browser.close();
    for (const proxy of proxies) proxy.close();
    server.kill();
}
