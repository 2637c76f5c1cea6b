// The installed page without the network, in Debian's Chromium (headless) as a
// phone: one visit, then the server gone and the browser offline (CDP's
// Network.emulateNetworkConditions), a reload starts the game and a tap plays
// it. Then a new build on the same address: the next visit shows it, its
// service worker's cache replaces the old one, and offline it is the new build
// that starts.
//   node offline_e2e.mjs SITE
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { serveSite } from "./site_server.mjs";

const [site] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), "grimbolya-offline-"));
const fail = (message) => {
    throw new Error(message);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const versionOf = (dir) => readFileSync(join(dir, "sw.js"), "utf8").match(/^const version = "([^"]+)";/m)?.[1];
// The files the worker keeps: every one the site is built of.
const kept = readFileSync(join(site, "sw.js"), "utf8").match(/^const files = \[([^\]]*)\]/m)?.[1].match(/"[^"]+"/g).length;
if (kept !== 11) fail(`the service worker keeps ${kept} files, not the site's 11`);

// The next build: another page (a mark in it) and so another version.
const next = join(work, "next");
cpSync(site, next, { recursive: true });
writeFileSync(join(next, "index.html"), readFileSync(join(site, "index.html"), "utf8").replace("</body>", "<!-- the next build -->\n</body>"));
writeFileSync(join(next, "sw.js"), readFileSync(join(site, "sw.js"), "utf8").replace(/^const version = "[^"]+";/m, 'const version = "nextbuild0000000";'));
if (!versionOf(site) || versionOf(site) === "unbuilt" || versionOf(next) !== "nextbuild0000000") fail(`the site's service worker has no built version: ${versionOf(site)}`);

let { server, address } = await serveSite(site);
const port = server.address().port;
const stop = async () => {
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
};
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
try {
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    const cdp = await context.newCDPSession(page);
    await cdp.send("Network.enable");
    const offline = (yes) => cdp.send("Network.emulateNetworkConditions", { offline: yes, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    const menu = () => page.waitForFunction(() => document.querySelector("#console .size.marked"), null, { polling: 10, timeout: 30000 });
    // The service worker in charge and its cache whole: the caches there are then these.
    const installed = async (version) => {
        const deadline = Date.now() + 20000;
        let seen = null;
        while (Date.now() < deadline) {
            seen = await page.evaluate(async () => {
                const names = await caches.keys();
                const files = names.length === 1 ? (await (await caches.open(names[0])).keys()).length : 0;
                return { controlled: !!navigator.serviceWorker.controller, names, files };
            });
            if (seen.controlled && seen.names.join() === "grimbolya-" + version && seen.files === kept) return;
            await sleep(50);
        }
        fail(`the cache of ${version} is not the only one, whole, its worker in charge: ${JSON.stringify(seen)}`);
    };
    const plays = async (what) => {
        await menu();
        const tap = async (selector) => {
            const r = await page.evaluate((s) => {
                const b = document.querySelector(s).getBoundingClientRect();
                return [b.left + b.width / 2, b.top + b.height / 2];
            }, selector);
            await page.touchscreen.tap(r[0], r[1]);
        };
        await tap("#console .size.marked");
        await page.waitForFunction(() => Module.page.framesShown >= 2, null, { timeout: 10000 });
        await tap('button[data-key="Digit1"]');
        const started = await page.evaluate(() => Module.page.framesShown);
        await sleep(700);
        const frames = (await page.evaluate(() => Module.page.framesShown)) - started;
        if (frames < 4) fail(`${what}: the game did not run (${frames} frames in 0.7 s)`);
        return frames;
    };

    await page.goto(address);
    await menu();
    await installed(versionOf(site));
    console.log(`first visit: the service worker keeps the build's ${kept} files in grimbolya-${versionOf(site)}`);

    await stop();
    await offline(true);
    await page.reload();
    const frames = await plays("offline");
    console.log(`offline, the server gone: the reload starts the game and a tap plays it (${frames} frames in 0.7 s)`);

    ({ server } = await serveSite(next, port));
    await offline(false);
    await page.reload();
    await menu();
    if (!(await page.content()).includes("the next build")) fail("the next visit after a new build shows the old page");
    await installed(versionOf(next));
    console.log("a new build: the next visit shows it, and its cache replaces the old one");
    await stop();
    await offline(true);
    await page.reload();
    await plays("offline after the new build");
    if (!(await page.content()).includes("the next build")) fail("offline after a new build: the old page");
    console.log("offline again: the new build starts and plays");
    if (errors.length) fail(`errors on the page: ${errors.join("; ")}`);
    console.log("PASS");
} finally {
    await browser.close();
    server.close();
    rmSync(work, { recursive: true, force: true });
}
