// The page's link hosting through a relay (link_web.cpp's hostVia) in Debian's
// Chromium, through a real grimbolya-server: the scripted page link
// (link_web_joiner.js in its host mode) registers a code, and a joiner made of
// a bare WebSocket in another page sends it whatever each case needs, the
// right Hello and what no game would. Both sides' findings are checked: what
// the host's link reports, and what the joiner receives and how it is closed.
//   node link_web_hosts.mjs JOINER_DIR GRIMBOLYA_SERVER
// JOINER_DIR holds link_web_joiner.js and link_web_joiner.wasm.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { chromium } from "playwright-core";

const [joinerDir, serverProgram] = process.argv.slice(2);
if (!serverProgram) throw new Error("usage: node link_web_hosts.mjs JOINER_DIR GRIMBOLYA_SERVER");
const fail = (message) => {
    throw new Error(message);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const codeLetters = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
const newCode = () => Array.from({ length: 6 }, () => codeLetters[Math.floor(Math.random() * codeLetters.length)]).join("");

// --- the relay: its burst raised, so that a flood reaches the host's own limit -----------
const startRelay = async (...options) => {
    const process = spawn(serverProgram, ["--listen", "127.0.0.1:0", "--site", joinerDir, ...options],
                          { stdio: ["ignore", "pipe", "pipe"] });
    let said = "";
    for (const out of [process.stdout, process.stderr]) out.setEncoding("utf8").on("data", (text) => (said += text));
    for (const deadline = Date.now() + 10000; !/ port \d+$/m.test(said); await sleep(20))
        if (Date.now() > deadline || process.exitCode !== null) fail(`grimbolya-server did not start:\n${said}`);
    return { process, port: Number(said.match(/ port (\d+)$/m)[1]) };
};
const { process: relay, port: relayPort } = await startRelay("--message-burst", "100000");
const relayUrl = `ws://127.0.0.1:${relayPort}`;
const gamesWaiting = async (port = relayPort) => {
    const text = await (await fetch(`http://127.0.0.1:${port}/metrics`)).text();
    return Number(text.match(/^grimbolya_games\{state="waiting"\} (\d+)$/m)?.[1] ?? -1);
};

// --- the pages' files ----------------------------------------------------------------------
const server = createServer((request, response) => {
    const path = new URL(request.url, "http://any/").pathname;
    if (path === "/link") {
        response.writeHead(200, { "Content-Type": "text/html" })
            .end('<!DOCTYPE html><meta charset="utf-8"><title>link</title><script src="link_web_joiner.js"></script>');
    } else if (path === "/blank") {
        response.writeHead(200, { "Content-Type": "text/html" }).end('<!DOCTYPE html><meta charset="utf-8"><title>joiner</title>');
    } else if (path === "/link_web_joiner.js" || path === "/link_web_joiner.wasm") {
        response.writeHead(200, { "Content-Type": path.endsWith(".js") ? "text/javascript" : "application/wasm" })
            .end(readFileSync(join(joinerDir, path)));
    } else {
        response.writeHead(404).end();
    }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const address = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });

// The page link hosting with these steps; resolves to its lines once it says "done".
const startHost = async (code, steps, url = relayUrl) => {
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await page.addInitScript((args) => {
        window.lines = [];
        window.Module = { arguments: args, print: (line) => window.lines.push(line),
                          printErr: (line) => window.lines.push("stderr: " + line) };
    }, ["host", url, code, ...steps]);
    await page.goto(address + "link");
    return {
        lines: () => page.evaluate(() => window.lines),
        done: (async () => {
            try {
                await page.waitForFunction(() => window.lines.includes("done"), null, { polling: 20, timeout: 60000 });
                if (errors.length) fail(`the host's page failed: ${errors.join("; ")}`);
                return (await page.evaluate(() => window.lines)).map((line) => line.replace(/^event \d+ /, ""));
            } finally {
                await page.close();
            }
        })(),
    };
};

// A bare WebSocket joining the relay with `code`, then doing `actions` in order:
//   ["send", [bytes]]  ["text", string]  ["many", [bytes], n]  ["wait", ms]
//   ["until", n]       until n messages came (10 s at most)
//   ["closed"]         until the connection is closed (10 s at most)
//   ["close"]          closes it
// Resolves to what it received (each message as hex) and how it was closed.
const runJoiner = async (code, actions) => {
    const page = await browser.newPage();
    try {
        await page.goto(address + "blank");
        return await page.evaluate(async ({ url, actions }) => {
            const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
            const seen = { got: [], closed: null, opened: false };
            const socket = new WebSocket(url);
            socket.binaryType = "arraybuffer";
            socket.onmessage = (event) => seen.got.push(typeof event.data === "string" ? `text ${event.data}`
                : [...new Uint8Array(event.data)].map((b) => b.toString(16).padStart(2, "0")).join(""));
            socket.onclose = (event) => (seen.closed = { code: event.code, reason: event.reason });
            for (const deadline = Date.now() + 5000; socket.readyState === WebSocket.CONNECTING && Date.now() < deadline;) await sleep(10);
            seen.opened = socket.readyState === WebSocket.OPEN;
            if (!seen.opened) return seen;
            for (const [what, value, count] of actions) {
                if (what === "send") socket.send(new Uint8Array(value));
                if (what === "text") socket.send(value);
                if (what === "many") for (let i = 0; i < count; ++i) socket.send(new Uint8Array(value));
                if (what === "wait") await sleep(value);
                if (what === "close") socket.close(1000);
                const until = (done) => (async () => {
                    for (const deadline = Date.now() + 10000; !done() && Date.now() < deadline;) await sleep(10);
                })();
                if (what === "until") await until(() => seen.got.length >= value || seen.closed);
                if (what === "closed") await until(() => seen.closed);
            }
            return seen;
        }, { url: `${relayUrl}/relay?code=${code}&role=join`, actions });
    } finally {
        await page.close();
    }
};

// A host with these steps and, once it is registered, a joiner with these actions.
const hostAndJoiner = async (steps, actions, code = newCode()) => {
    const host = await startHost(code, steps);
    for (const deadline = Date.now() + 10000; (await gamesWaiting()) < 1; await sleep(20))
        if (Date.now() > deadline) fail(`the page's host never registered at the relay: ${(await host.lines()).join(" | ")}`);
    const joiner = await runJoiner(code, actions);
    if (!joiner.opened) fail("the joiner could not join the waiting host");
    return { code, host: await host.done, joiner };
};

// The protocol's bytes (version 1): a Hello with a code, an Input, and what the host sends.
const hello = (code) => [1, 1, ...[...code].map((c) => c.charCodeAt(0))];
const input = (frames, keys, pressed) => [1, 5, frames & 255, (frames >> 8) & 255, (frames >> 16) & 255, frames >>> 24,
                                          keys & 255, keys >> 8, pressed];
const welcomeHex = "0102" + "8002" + "e001" + "efcdab8967452301";  // 640x480, seed 0x0123456789ABCDEF
const aliveHex = "0107";
const refusedHex = (reason) => "0103" + reason.toString(16).padStart(2, "0");
const [wrongCode, wrongVersion] = [1, 3];

const expectLines = (what, lines, expected) => {
    const same = lines.length === expected.length &&
                 expected.every((want, i) => (want instanceof RegExp ? want.test(lines[i]) : want === lines[i]));
    if (!same) fail(`${what}: the host said\n  ${lines.join("\n  ")}\nand not\n  ${expected.join("\n  ")}`);
};

const cases = [];
const test = (name, body) => cases.push({ name, body });

test("the right Hello: connected; the Welcome, the Alives and an Input through the relay; the joiner leaving a loss",
     async () => {
    const code = newCode();
    const { host, joiner } = await hostAndJoiner(
        ["linked", "events", "1", "linked", "welcome", "events", "1", "events", "1", "linked"],
        [["send", hello(code)], ["until", 1], ["wait", 2300], ["send", input(5, 9, 1)], ["wait", 300], ["close"]], code);
    expectLines("a game", host, ["linked no", "connected the relay", "linked yes", "received Input 5 keys 9 pressed 1",
                                 /^lost the other side closed the connection: \S/, "linked no", "done"]);
    if (joiner.got[0] !== welcomeHex) fail(`the joiner got ${joiner.got.join(" ")}, not the Welcome first`);
    const alives = joiner.got.slice(1);
    if (alives.length < 2 || alives.some((hex) => hex !== aliveHex)) fail(`after the Welcome, not only Alives: ${joiner.got.join(" ")}`);
    return `${alives.length} Alives in 2.6 s of the host's silence`;
});

test("a wrong code in the Hello: turned away with a Refused, the code still registered for the right joiner", async () => {
    const code = newCode();
    const other = code.slice(0, 5) + codeLetters[(codeLetters.indexOf(code[5]) + 1) % codeLetters.length];
    const { host: lines, joiner } = await (async () => {
        const host = await startHost(code, ["events", "1", "linked", "events", "1", "linked"]);
        for (const deadline = Date.now() + 10000; (await gamesWaiting()) < 1; await sleep(20))
            if (Date.now() > deadline) fail("the page's host never registered at the relay");
        const wrong = await runJoiner(code, [["send", hello(other)], ["closed"]]);
        // The relay lets the refused joiner go and keeps the code registered.
        for (const deadline = Date.now() + 10000; (await gamesWaiting()) < 1; await sleep(20))
            if (Date.now() > deadline) fail(`the code is no longer registered: ${(await host.lines()).join(" | ")}`);
        const right = await runJoiner(code, [["send", hello(code)], ["wait", 300]]);
        if (!right.opened) fail("the right joiner could not join");
        return { host: await host.done, joiner: wrong };
    })();
    expectLines("a wrong code", lines, [/^turned away the relay: .*code/, "linked no", "connected the relay", "linked yes", "done"]);
    if (joiner.got.join(" ") !== refusedHex(wrongCode)) fail(`the joiner got ${joiner.got.join(" ")}, not the Refused`);
    if (!joiner.closed) fail("the joiner was not closed");
});

test("a text message where the Hello should be: the relay ends the pair, the host's wait over with its reason", async () => {
    const { host, joiner } = await hostAndJoiner(["events", "1", "linked"], [["text", "hello"], ["closed"]]);
    expectLines("a text message", host, [new RegExp(`^lost the relay ${relayUrl} ended the wait: the other side closed the connection: \\S`),
                                         "linked no", "done"]);
    if (joiner.got.length || !joiner.closed) fail(`the joiner got ${joiner.got.join(" ")}, closed ${JSON.stringify(joiner.closed)}`);
});

test("bytes that are no message where the Hello should be: turned away as of another version", async () => {
    const { host, joiner } = await hostAndJoiner(["events", "1", "linked"], [["send", [9, 9, 9]], ["closed"]]);
    expectLines("garbage", host, [/^turned away the relay: \S/, "linked no", "done"]);
    if (joiner.got.join(" ") !== refusedHex(wrongVersion)) fail(`the joiner got ${joiner.got.join(" ")}, not the Refused WrongVersion`);
});

test("a second Hello once joined, which a joiner never sends: lost, and closed", async () => {
    const code = newCode();
    const { host, joiner } = await hostAndJoiner(["events", "1", "events", "1", "linked"],
                                                 [["send", hello(code)], ["wait", 200], ["send", hello(code)], ["closed"]], code);
    expectLines("a second Hello", host, ["connected the relay", "lost the other side sent a Hello, which a joiner never sends",
                                         "linked no", "done"]);
    if (!joiner.closed) fail("the joiner was not closed");
});

test("an Input that no key set has: lost, with what the decoder makes of it", async () => {
    const code = newCode();
    const { host } = await hostAndJoiner(["events", "1", "events", "1", "linked"],
                                         [["send", hello(code)], ["send", input(1, 0xffff, 0)], ["closed"]], code);
    expectLines("an Input of no keys", host, ["connected the relay", /^lost the other side sent an? \S/, "linked no", "done"]);
});

test("a flood of Inputs: cut once past what the host allows", async () => {
    const code = newCode();
    const { host, joiner } = await hostAndJoiner(["events", "1", "welcome", "quiet", "3000", "linked"],
                                                 [["send", hello(code)], ["until", 1], ["many", input(1, 0, 0), 400], ["closed"]], code);
    const heard = host.filter((line) => line === "received Input 1 keys 0 pressed 0").length;
    expectLines("a flood", host.filter((line) => !line.startsWith("received Input")),
                ["connected the relay", "lost the other side sent far more messages than a game needs", "linked no", "done"]);
    // A burst of 256 and 2 for each message the host sent (its Welcome, perhaps an Alive).
    if (heard < 256 || heard > 262) fail(`the host took ${heard} of the 400 Inputs before it cut the joiner`);
    if (!joiner.closed) fail("the joiner was not closed");
    return `${heard} Inputs taken of 400`;
});

test("a joiner that goes silent: lost after 3 s", async () => {
    const code = newCode();
    const started = Date.now();
    const { host } = await hostAndJoiner(["events", "1", "wait", "linked"], [["send", hello(code)], ["wait", 5000]], code);
    expectLines("a silent joiner", host, ["connected the relay", "lost nothing heard from the other side for 3 s", "linked no", "done"]);
    return `the host's page done ${Date.now() - started} ms after it started`;
});

// The relay sends a waiting host an Alive a second: a host that has waited
// past its silence time is still there, and one whose relay then stops (held
// by SIGSTOP, its connections open but nothing said) loses it within that time.
test("a relay that goes silent while the host waits: lost within 3 s, as the desktop's host says it", async () => {
    const { process: stopped, port } = await startRelay();
    try {
        const url = `ws://127.0.0.1:${port}`;
        const host = await startHost(newCode(), ["quiet", "4000", "linked", "events", "1", "linked"], url);
        for (const deadline = Date.now() + 10000; !(await host.lines()).includes("linked no"); await sleep(20))
            if (Date.now() > deadline) fail(`the host never waited 4 s: ${(await host.lines()).join(" | ")}`);
        if ((await gamesWaiting(port)) !== 1) fail("after 4 s the host's code is no longer waiting at the relay");
        stopped.kill("SIGSTOP");
        const stoppedAt = Date.now();
        const lines = await host.done;  // its events step gives up after 15 s
        const noticed = Date.now() - stoppedAt;
        expectLines("a silent relay", lines, ["linked no", `lost nothing heard from the relay ${url} for 3 s`, "linked no", "done"]);
        if (noticed < 1900 || noticed > 3600) fail(`the host noticed ${noticed} ms after the relay stopped`);
        return `noticed ${noticed} ms after the relay stopped`;
    } finally {
        stopped.kill("SIGKILL");
    }
});

test("a relay that is not there: lost, saying it cannot be reached", async () => {
    const page = await startHostAt("ws://127.0.0.1:1", newCode(), ["events", "1", "linked"]);
    expectLines("no relay", await page, [/^lost cannot reach the relay ws:\/\/127\.0\.0\.1:1 /, "linked no", "done"]);
});

// The host's page against another relay address, its lines once done.
async function startHostAt(url, code, steps) {
    const page = await browser.newPage();
    await page.addInitScript((args) => {
        window.lines = [];
        window.Module = { arguments: args, print: (line) => window.lines.push(line) };
    }, ["host", url, code, ...steps]);
    try {
        await page.goto(address + "link");
        await page.waitForFunction(() => window.lines.includes("done"), null, { polling: 20, timeout: 60000 });
        return (await page.evaluate(() => window.lines)).map((line) => line.replace(/^event \d+ /, ""));
    } finally {
        await page.close();
    }
}

let failed = 0;
try {
    for (const { name, body } of cases) {
        try {
            const note = await body();
            console.log(`ok: ${name}${note ? ` (${note})` : ""}`);
        } catch (error) {
            ++failed;
            console.log(`FAIL: ${name}: ${error.message}`);
        }
    }
} finally {
    await browser.close();
    server.close();
    relay.kill("SIGTERM");
}
if (failed) process.exit(1);
console.log("PASS");
