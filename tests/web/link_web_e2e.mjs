// The page's link (link_web.cpp, the browser's own WebSocket) against the
// desktop's (link.cpp, Boost.Beast) in Debian's Chromium, driven by
// playwright-core: a scripted joiner built for the page (link_web_joiner.cpp)
// joins a desktop host (net_test_host.cpp) that answers as each case needs,
// and both print what their links report. Then the game's own page (SITE)
// joins that host from its URL's parameters and from its form.
//   node link_web_e2e.mjs JOINER_DIR NET_TEST_HOST SITE
// JOINER_DIR holds link_web_joiner.js and link_web_joiner.wasm, SITE the
// built site (index.html, grimbolya.js, grimbolya.wasm).
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { join } from "node:path";
import { chromium } from "playwright-core";

const [joinerDir, hostProgram, site] = process.argv.slice(2);
if (!site) throw new Error("usage: node link_web_e2e.mjs JOINER_DIR NET_TEST_HOST SITE");
const fail = (message) => {
    throw new Error(message);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const codeLetters = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// --- the desktop host ------------------------------------------------------------------
const startHost = (mode) => new Promise((resolve, reject) => {
    const child = spawn(hostProgram, [mode], { stdio: ["ignore", "pipe", "inherit"] });
    const host = { child, lines: [], port: 0, code: "" };
    let partial = "";
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (chunk) => {
        partial += chunk;
        for (let end; (end = partial.indexOf("\n")) >= 0; partial = partial.slice(end + 1)) {
            const line = partial.slice(0, end);
            const listening = line.match(/^listening (\d+) ([0-9A-Z]{6})$/);
            if (listening) {
                [host.port, host.code] = [Number(listening[1]), listening[2]];
                resolve(host);
            } else {
                host.lines.push(line);
            }
        }
    });
    child.on("error", reject);
    child.on("exit", (status, signal) => {
        host.ended = signal || status;
        if (!host.port) reject(new Error(`net_test_host ${mode} ended (${host.ended}) before it listened`));
    });
});
const stopHost = (host) => {
    if (host.ended === undefined) host.child.kill("SIGTERM");
};
// Waits up to `seconds` for a line of the host's that passes `test`.
const hostSays = async (host, seconds, test) => {
    for (const deadline = Date.now() + seconds * 1000; Date.now() < deadline; await sleep(20))
        if (host.lines.some(test)) return true;
    return false;
};

// A port where nothing listens: one the system just gave out and took back.
const freePort = () => new Promise((resolve) => {
    const server = createTcpServer();
    server.listen(0, "127.0.0.1", () => {
        const { port } = server.address();
        server.close(() => resolve(port));
    });
});

// --- the joiner's page and the game's ----------------------------------------------------
const files = {
    "/link_web_joiner.js": [joinerDir, "text/javascript"], "/link_web_joiner.wasm": [joinerDir, "application/wasm"],
    "/index.html": [site, "text/html"], "/grimbolya.js": [site, "text/javascript"], "/grimbolya.wasm": [site, "application/wasm"],
};
const server = createServer((request, response) => {
    const path = new URL(request.url, "http://any/").pathname;
    const [dir, type] = files[path === "/" ? "/index.html" : path] || [];
    if (path === "/link") {
        response.writeHead(200, { "Content-Type": "text/html" })
            .end('<!DOCTYPE html><meta charset="utf-8"><title>link</title><script src="link_web_joiner.js"></script>');
    } else if (dir) {
        response.writeHead(200, { "Content-Type": type }).end(readFileSync(join(dir, path === "/" ? "index.html" : path)));
    } else {
        response.writeHead(404).end();
    }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const address = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });

// Runs the joiner with these arguments; its lines, "event MS TEXT" as { ms, text }.
const runJoiner = async (args) => {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.addInitScript((args) => {
        window.lines = [];
        window.Module = { arguments: args, print: (line) => window.lines.push(line),
                          printErr: (line) => window.lines.push("stderr: " + line) };
    }, args);
    try {
        await page.goto(address + "link");
        await page.waitForFunction(() => window.lines.includes("done"), null, { polling: 20, timeout: 60000 });
        const lines = await page.evaluate(() => window.lines);
        if (errors.length) fail(`the page failed: ${errors.join("; ")}`);
        return lines.map((line) => {
            const event = line.match(/^event (\d+) (.*)$/);
            return event ? { ms: Number(event[1]), text: event[2] } : { text: line };
        });
    } finally {
        await page.close();
    }
};

// The joiner's lines as text, checked against what they should be, in order.
const expectLines = (what, lines, expected) => {
    const texts = lines.map((line) => line.text);
    const same = texts.length === expected.length &&
                 expected.every((want, i) => (want instanceof RegExp ? want.test(texts[i]) : want === texts[i]));
    if (!same) fail(`${what}: the joiner said\n  ${texts.join("\n  ")}\nand not\n  ${expected.join("\n  ")}`);
};
const eventAt = (lines, start) => lines.find((line) => line.ms !== undefined && line.text.startsWith(start));

const cases = [];
const test = (name, body) => cases.push({ name, body });

// A host on this machine's address in `address` (the host's port put in for PORT).
const withHost = async (mode, body) => {
    const host = await startHost(mode);
    try {
        return await body(host);
    } finally {
        stopHost(host);
    }
};
const welcome = "received Welcome 640x480 seed 81985529216486895";  // the test host's 0x0123456789ABCDEF
const frame = (n) => `received Frame ${n} keys ${n * 3} cut ${n % 2} hash ${0xabcd0000 + n}`;

test("a game: the Welcome and the frames in order, keys both ways, quiet spells kept alive, the joiner's Bye",
     () => withHost("play", async (host) => {
    const target = `127.0.0.1:${host.port}`;
    const lines = await runJoiner([target, host.code, "events", "7", "poll0", "quiet", "4000", "input", "5", "9", "1",
                                   "events", "1", "linked", "bye", "5", "linked"]);
    expectLines("a game", lines, [`connected ${target}`, welcome, frame(0), frame(1), frame(2), frame(3), frame(4),
                                  "poll0 never waited", "received Frame 5 keys 9 cut 1 hash 0", "linked yes",
                                  /^bye \d+$/, "linked no", "done"]);
    // The host sends a frame every 200 ms; a poll waiting for 10 s must end as each arrives.
    const frameTimes = [0, 1, 2, 3, 4].map((n) => eventAt(lines, `received Frame ${n} `).ms);
    for (let n = 1; n < 5; ++n) {
        const gap = frameTimes[n] - frameTimes[n - 1];
        if (gap < 100 || gap > 600) fail(`frame ${n} came ${gap} ms after frame ${n - 1}, not about 200 ms: ${frameTimes}`);
    }
    const byeMs = Number(lines.find((line) => line.text.startsWith("bye ")).text.split(" ")[1]);
    if (byeMs > 1500) fail(`the Bye and the close took ${byeMs} ms`);
    if (!(await hostSays(host, 3, (line) => line === "received Bye Quit at 5"))) fail(`the host heard no Bye: ${host.lines}`);
    await sleep(300);  // the close after the Bye, which is no loss
    const heard = host.lines.filter((line) => !line.startsWith("connected 127.0.0.1:"));
    if (host.lines.length !== 3 || heard.join("|") !== "received Input 5 keys 9 pressed 1|received Bye Quit at 5")
        fail(`the host heard: ${host.lines.join(" | ")}`);
    return `frames ${frameTimes.slice(1).map((t, i) => t - frameTimes[i]).join(", ")} ms apart; the Bye done in ${byeMs} ms`;
}));

test("a wrong join code: Refused, then no longer linked and no loss", () => withHost("play", async (host) => {
    const other = host.code.slice(0, 5) + codeLetters[(codeLetters.indexOf(host.code[5]) + 1) % codeLetters.length];
    const lines = await runJoiner([`127.0.0.1:${host.port}`, other.toLowerCase(), "events", "2", "linked", "quiet", "1500"]);
    expectLines("a wrong code", lines, [`connected 127.0.0.1:${host.port}`, "received Refused WrongCode", "linked no", "done"]);
    if (host.lines.length !== 1 || !/^turned away 127\.0\.0\.1:\d+: /.test(host.lines[0]))
        fail(`the host should have turned it away: ${host.lines.join(" | ")}`);
}));

test("the host's Bye: its last word, the close after it no loss", () => withHost("bye", async (host) => {
    const lines = await runJoiner([`127.0.0.1:${host.port}`, host.code, "events", "3", "linked", "quiet", "1000"]);
    expectLines("the host's Bye", lines, [`connected 127.0.0.1:${host.port}`, welcome, "received Bye Quit at 0", "linked no", "done"]);
}));

test("a message longer than any there is: lost", () => withHost("oversized", async (host) => {
    const lines = await runJoiner([`127.0.0.1:${host.port}`, host.code, "events", "3", "linked"]);
    expectLines("a long message", lines, [`connected 127.0.0.1:${host.port}`, welcome,
                                          "lost the other side sent a message of more than 64 bytes", "linked no", "done"]);
}));

test("bytes that are no message: lost, and the host told why in the close", () => withHost("garbage", async (host) => {
    const lines = await runJoiner([`127.0.0.1:${host.port}`, host.code, "events", "3", "linked"]);
    const why = host.lines.find((line) => line.startsWith("garbage ")).slice("garbage ".length);
    expectLines("garbage", lines, [`connected 127.0.0.1:${host.port}`, welcome, `lost the other side sent ${why}`, "linked no", "done"]);
    const closed = `lost the other side closed the connection: ${why}`;
    if (!(await hostSays(host, 3, (line) => line === closed))) fail(`the host was not told "${why}": ${host.lines.join(" | ")}`);
    return why;
}));

test("an Input from the host, which only a joiner sends: lost", () => withHost("input", async (host) => {
    const lines = await runJoiner([`127.0.0.1:${host.port}`, host.code, "events", "2", "wait", "linked"]);
    expectLines("an Input", lines, [`connected 127.0.0.1:${host.port}`, welcome,
                                    "lost the other side sent an Input, which the host never sends", "linked no", "done"]);
}));

test("a host that stops answering: lost after 3 s of silence, a poll without a timeout ending then",
     () => withHost("mute", async (host) => {
    const lines = await runJoiner([`127.0.0.1:${host.port}`, host.code, "events", "2", "wait", "linked"]);
    expectLines("a mute host", lines, [`connected 127.0.0.1:${host.port}`, welcome,
                                       "lost nothing heard from the other side for 3 s", "linked no", "done"]);
    const lostAt = eventAt(lines, "lost ").ms;
    if (lostAt < 2700 || lostAt > 3600) fail(`lost ${lostAt} ms after the Welcome, not 3 s`);
    return `lost ${lostAt} ms after the Welcome`;
}));

test("a host killed: lost at once", () => withHost("die", async (host) => {
    const lines = await runJoiner([`127.0.0.1:${host.port}`, host.code, "events", "3", "events", "1", "linked"]);
    expectLines("a killed host", lines, [`connected 127.0.0.1:${host.port}`, welcome, frame(0),
                                         "lost the connection to the other side was cut", "linked no", "done"]);
    const lostAfter = lines[3].ms;
    if (lostAfter > 3000) fail(`lost ${lostAfter} ms after the host died`);
    if (!host.lines.includes("dying")) fail(`the host did not die: ${host.lines}`);
    return `lost ${lostAfter} ms after frame 0`;
}));

test("nothing listening: cannot reach it", async () => {
    const port = await freePort();
    const lines = await runJoiner([`127.0.0.1:${port}`, "23456A", "events", "1", "linked"]);
    expectLines("nothing listening", lines, [`lost cannot reach 127.0.0.1:${port} (the browser opened no WebSocket to it)`,
                                             "linked no", "done"]);
});

test("a server that takes the connection and never answers: no answer within 3 s", async () => {
    const silent = createTcpServer((socket) => socket.on("error", () => {}));
    await new Promise((resolve) => silent.listen(0, "127.0.0.1", resolve));
    const port = silent.address().port;
    try {
        const lines = await runJoiner([`127.0.0.1:${port}`, "23456A", "events", "1", "linked"]);
        expectLines("a silent server", lines, [`lost no answer from 127.0.0.1:${port} within 3 s`, "linked no", "done"]);
        if (lines[0].ms < 2700 || lines[0].ms > 3600) fail(`no answer after ${lines[0].ms} ms, not 3 s`);
    } finally {
        silent.close();
        silent.unref();
    }
});

test("names the browser refuses or would take elsewhere: cannot find them, and the page goes on", async () => {
    for (const name of ["grim#bolya:6464", "grim?bolya:6464", "[1:2]:6464", "256.1.1.1:6464"]) {
        const lines = await runJoiner([name, "23456A", "events", "1", "linked"]);
        expectLines(name, lines, [`lost cannot find ${name} (not an address a browser can reach)`, "linked no", "done"]);
    }
});

// Where this machine has IPv6's loopback.
const hasIpv6 = await new Promise((resolve) => {
    const probe = createTcpServer();
    probe.on("error", () => resolve(false));
    probe.listen(0, "::1", () => probe.close(() => resolve(true)));
});
test("an IPv6 address: [::1] and its port", () => withHost("play", async (host) => {
    if (!hasIpv6) return "skipped: no IPv6 loopback here";
    const lines = await runJoiner([`[::1]:${host.port}`, host.code, "events", "3"]);
    expectLines("[::1]", lines, [`connected [::1]:${host.port}`, welcome, frame(0), "done"]);
}));

// --- the game's page ---------------------------------------------------------------------
// The game's page with this query, and what it printed on the browser's console.
const openGame = async (query) => {
    const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
    const game = { page, errors: [], printed: [] };
    page.on("pageerror", (error) => game.errors.push(error.message));
    page.on("console", (message) => game.printed.push(message.text()));
    await page.goto(address + query);
    return game;
};
const canvasShown = (page) => page.evaluate(() => {
    const canvas = document.getElementById("screen");
    return !document.getElementById("window").hidden && `${canvas.width}x${canvas.height}`;
});
const waitFor = async (seconds, condition, message) => {
    for (const deadline = Date.now() + seconds * 1000; !(await condition()); await sleep(20))
        if (Date.now() > deadline) fail(typeof message === "function" ? message() : message);
};
// The page's own program on the link: the host hears it join with the code,
// the window opens at the size of the host's Welcome, and the game answers the
// frames (an Input; or a Bye, as the test host's frames are no real game's).
const joinsTheHost = async (game, host) => {
    await waitFor(10, async () => (await canvasShown(game.page)) === "640x480",
                  () => `the page opened no 640x480 window: ${game.printed.join(" | ")}`);
    if (!(await hostSays(host, 5, (line) => /^received (Input|Bye) /.test(line))))
        fail(`the page's game did not answer the frames: ${host.lines.join(" | ")}`);
    if (!host.lines[0].startsWith("connected 127.0.0.1:")) fail(`the host did not take the page: ${host.lines.join(" | ")}`);
    if (game.errors.length) fail(`the page failed: ${game.errors.join("; ")}`);
};

test("the game's page joins from its URL: ?join=HOST:PORT&code=CODE", () => withHost("play", async (host) => {
    const game = await openGame(`?join=127.0.0.1:${host.port}&code=${host.code.toLowerCase()}`);
    try {
        await joinsTheHost(game, host);
    } finally {
        await game.page.close();
    }
}));

test("the page's form: typed there, not into the menu; its button reloads the page with the parameters",
     () => withHost("play", async (host) => {
    const game = await openGame("");
    const { page } = game;
    try {
        await page.waitForFunction(() => document.getElementById("console").textContent.includes("->640x480<-"), null,
                                   { polling: 20, timeout: 30000 });
        const menu = () => page.evaluate(() => document.getElementById("console").textContent);
        const before = await menu();
        const placed = await page.evaluate(() => {
            const form = document.getElementById("join"), header = document.getElementById("about");
            return header.contains(form) && form.getBoundingClientRect().bottom <= document.getElementById("console").getBoundingClientRect().top &&
                   form.elements.join.value === "" && form.elements.code.value === "";
        });
        if (!placed) fail("the form is not empty in the header above the menu");
        await page.click("#join input[name=join]");
        await page.keyboard.type(`127.0.0.1:${host.port}`);
        await page.keyboard.press("ArrowDown");
        await page.click("#join input[name=code]");
        await page.keyboard.type(`${host.code.slice(0, 3)} ${host.code.slice(3)}`);
        await page.keyboard.press("Escape");
        const ended = await page.evaluate(() => !document.getElementById("ended").hidden);
        if ((await menu()) !== before || ended) fail("keys typed into the form reached the menu");
        await Promise.all([page.waitForNavigation(), page.click("#join button")]);
        const query = new URL(page.url()).searchParams;
        if (query.get("join") !== `127.0.0.1:${host.port}` || query.get("code") !== `${host.code.slice(0, 3)} ${host.code.slice(3)}`)
            fail(`the button led to ${page.url()}`);
        await joinsTheHost(game, host);
        const kept = await page.evaluate(() => [document.forms.join.elements.join.value, document.forms.join.elements.code.value]);
        if (kept[0] !== query.get("join") || kept[1] !== query.get("code")) fail(`the form after the reload: ${kept}`);
    } finally {
        await page.close();
    }
}));

test("parameters that are no address: text in the form only, refused by the program", async () => {
    const hostile = '<img src=x onerror="window.injected=1">';
    const game = await openGame(`?join=${encodeURIComponent(hostile)}&code=${encodeURIComponent("<b>K7QX3M</b>")}`);
    const { page } = game;
    try {
        await waitFor(10, () => page.evaluate(() => !document.getElementById("ended").hidden), "the program did not end");
        const seen = await page.evaluate(() => [document.querySelectorAll("img, b").length, window.injected === undefined,
                                                document.forms.join.elements.join.value]);
        if (seen[0] !== 0 || !seen[1] || seen[2] !== hostile) fail(`the parameters reached the page as more than text: ${seen}`);
        if (!game.printed.some((line) => line.startsWith("grimbolya: ") && line.includes("--join")))
            fail(`the program did not say why it refused them: ${game.printed.join(" | ")}`);
        if (game.errors.length) fail(`the page failed: ${game.errors.join("; ")}`);
    } finally {
        await page.close();
    }
});

let failed = 0;
try {
    for (const { name, body } of cases) {
        const started = Date.now();
        try {
            const note = await body();
            console.log(`ok: ${name} (${Date.now() - started} ms${note ? "; " + note : ""})`);
        } catch (error) {
            ++failed;
            console.log(`FAILED: ${name}\n${error.message}`);
        }
    }
} finally {
    await browser.close();
    server.close();
}
if (failed) {
    console.log(`${failed} of ${cases.length} cases of the page's link failed`);
    process.exit(1);
}
console.log(`the page's link: all ${cases.length} cases against the desktop host`);
