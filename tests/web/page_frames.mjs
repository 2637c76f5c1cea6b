// What the browser tests share to hold the page's pictures against the
// headless backend's frames: PNG screenshots to RGB bytes, RGB bytes hashed by
// the replay tool as it hashes its frames, and the page's key log as the
// replay tool's script lines.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { inflateSync } from "node:zlib";

const fail = (message) => {
    throw new Error(message);
};

// Chromium's screenshots: 8-bit RGB or RGBA PNGs, not interlaced, to RGB bytes.
export const decodePng = (png) => {
    if (png.readUInt32BE(0) !== 0x89504e47) fail("the screenshot is not a PNG");
    let width = 0, height = 0, channels = 0;
    const compressed = [];
    for (let at = 8; at + 8 <= png.length; at += 12 + png.readUInt32BE(at)) {
        const type = png.toString("latin1", at + 4, at + 8), body = png.subarray(at + 8, at + 8 + png.readUInt32BE(at));
        if (type === "IHDR") {
            [width, height, channels] = [body.readUInt32BE(0), body.readUInt32BE(4), { 2: 3, 6: 4 }[body[9]]];
            if (body[8] !== 8 || !channels || body[12] !== 0) fail(`a PNG this test cannot read: ${[...body.subarray(8, 13)]}`);
        } else if (type === "IDAT") {
            compressed.push(body);
        }
    }
    const raw = inflateSync(Buffer.concat(compressed));
    const stride = width * channels;
    const rgb = Buffer.alloc(width * height * 3);
    let above = new Uint8Array(stride);
    for (let y = 0, out = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const a = x >= channels ? row[x - channels] : 0, b = above[x], c = x >= channels ? above[x - channels] : 0;
            const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
            row[x] += [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
        }
        for (let x = 0; x < stride; x += channels, out += 3) [rgb[out], rgb[out + 1], rgb[out + 2]] = [row[x], row[x + 1], row[x + 2]];
        above = row;
    }
    return { width, height, rgb };
};

// An image as RGB bytes hashed by the replay tool, as it hashes the headless frames.
export const hashImage = (replay, work, width, height, rgb) => {
    const file = join(work, "image.ppm");
    writeFileSync(file, Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), rgb]));
    return execFileSync(replay, ["--hash", file], { encoding: "utf8" }).split(" ")[0];
};

// The replay tool's names of the keys the game reads, by scan code.
const keyNames = {
    0x01: "esc", 0x02: "1", 0x03: "2", 0x11: "w", 0x17: "i", 0x1c: "enter", 0x1e: "a", 0x1f: "s", 0x20: "d",
    0x31: "n", 0x39: "space", 0x48: "up", 0x4b: "left", 0x4d: "right", 0x50: "down",
};

// The page's key log ([frames shown, scan code, down] as the game took each
// change; a scan code of null: every key let go) as `hold` lines: each key held
// from the frame count at its press to that at its release. A key pressed and
// released before the same frame was never seen held; a key still held is
// held past `frames`.
export const keyScript = (log, frames) => {
    const down = new Map(), lines = [];
    const up = (code, at) => {
        if (down.get(code) < at) lines.push(`hold ${down.get(code)} ${at} ${keyNames[code]}`);
        down.delete(code);
    };
    for (const [at, code, pressed] of log) {
        if (code === null) {
            for (const held of [...down.keys()]) up(held, at);
        } else if (!pressed) {
            if (down.has(code)) up(code, at);
        } else if (keyNames[code] && !down.has(code)) {
            down.set(code, at);
        }
    }
    for (const code of [...down.keys()]) up(code, frames + 1);
    return lines.map((line) => line + "\n").join("");
};
