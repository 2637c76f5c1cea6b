// The built site (index.html, grimbolya.js, grimbolya.wasm, the touch controls,
// the manifest, the icons and the service worker) on a local HTTP server on a
// free port (or the one asked for), for the browser tests; any query string is the page's own.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join } from "node:path";

const types = {
    ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm", ".css": "text/css",
    ".webmanifest": "application/manifest+json", ".png": "image/png",
};
const files = ["index.html", "grimbolya.js", "grimbolya.wasm", "touch.js", "touch.css", "layout.js", "pads.js", "manifest.webmanifest",
               "icon-192.png", "icon-512.png", "sw.js"];

export async function serveSite(site, port = 0) {
    const server = createServer((request, response) => {
        const name = new URL(request.url, "http://any/").pathname.slice(1) || "index.html";
        if (!files.includes(name)) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { "Content-Type": types[extname(name)] }).end(readFileSync(join(site, name)));
    });
    await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
    return { server, address: `http://127.0.0.1:${server.address().port}/` };
}
