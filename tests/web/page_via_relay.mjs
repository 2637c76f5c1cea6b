// The game's page, served by grimbolya-server and opened with ?invite=CODE,
// joins through the relay of its own origin a desktop host that hosts
// through the same relay (net_test_host on the desktop's link.cpp), in
// Debian's Chromium: the host takes the page's Hello, and what the page
// sends comes back through the relay.
//   node page_via_relay.mjs GRIMBOLYA_SERVER NET_TEST_HOST SITE
import { spawn } from "node:child_process";
import { chromium } from "playwright-core";

const [serverProgram, hostProgram, site] = process.argv.slice(2);
if (!site) throw new Error("usage: node page_via_relay.mjs GRIMBOLYA_SERVER NET_TEST_HOST SITE");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts a program and collects its lines; resolves once one matches `ready`.
const start = (program, args, ready) => new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ["ignore", "pipe", "pipe"] });
    const run = { child, lines: [], match: null };
    let partial = "";
    const take = (chunk) => {
        partial += chunk;
        for (let end; (end = partial.indexOf("\n")) >= 0; partial = partial.slice(end + 1)) {
            const line = partial.slice(0, end);
            run.lines.push(line);
            const found = line.match(ready);
            if (found && !run.match) {
                run.match = found;
                resolve(run);
            }
        }
    };
    for (const out of [child.stdout, child.stderr]) {
        out.setEncoding("utf8");
        out.on("data", take);
    }
    child.on("error", reject);
    child.on("exit", (status) => {
        if (!run.match) reject(new Error(`${program} ended (${status}) before it was ready:\n${run.lines.join("\n")}`));
    });
});
const says = async (run, seconds, test) => {
    for (const deadline = Date.now() + seconds * 1000; Date.now() < deadline; await sleep(20))
        if (run.lines.some(test)) return true;
    return false;
};

const relay = await start(serverProgram, ["--listen", "127.0.0.1:0", "--site", site], / port (\d+)$/);
const port = Number(relay.match[1]);
const host = await start(hostProgram, ["play", `ws://127.0.0.1:${port}`], /^listening 0 ([0-9A-Z]{6})$/);
const code = host.match[1];
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
let failed = false;
const check = (ok, what) => {
    console.log(`${ok ? "ok" : "FAIL"}: ${what}`);
    failed ||= !ok;
};
try {
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    await page.goto(`http://127.0.0.1:${port}/?invite=${code}`);
    check(await says(host, 15, (l) => l.startsWith("connected")), `the page at ?invite=${code} joined the desktop host through the relay`);
    // The scripted host's frames are no real game's, so the page soon says Bye (a desync): any
    // message of the page's reaching the host shows the way back through the relay.
    check(await says(host, 15, (l) => l.startsWith("received ")), "  and what the page sent came back through it");
} finally {
    await browser.close();
    host.child.kill("SIGTERM");
    relay.child.kill("SIGTERM");
}
if (failed) {
    console.log("host:\n" + host.lines.join("\n"));
    process.exit(1);
}
