// The page's service worker: after one visit the game starts and plays without
// the network. Each build's files are kept in a cache of their own, named by a
// hash of them (written here when the site is built), filled whole before the
// worker takes over; the caches of other builds are then removed. Online,
// every file comes from the network, so a new build is seen at once and the
// files of two builds never mix; the cache answers only when the network does not.
const version = "unbuilt";
const cacheName = "grimbolya-" + version;
const files = ["./", "index.html", "grimbolya.js", "grimbolya.wasm", "touch.js", "touch.css", "layout.js", "pads.js",
               "manifest.webmanifest", "icon-192.png", "icon-512.png"];

self.addEventListener("install", (event) => {
    event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(files)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
    event.waitUntil(caches.keys()
                        .then((names) => Promise.all(names.filter((name) => name.startsWith("grimbolya-") && name !== cacheName)
                                                         .map((name) => caches.delete(name))))
                        .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
    const request = event.request;
    if (request.method !== "GET" || new URL(request.url).origin !== location.origin) return;
    event.respondWith(fetch(request).catch(async () => {
        const cache = await caches.open(cacheName);
        const kept = await cache.match(request, {ignoreSearch: true}) ||
                     (request.mode === "navigate" ? await cache.match("./") : undefined);
        return kept || Response.error();
    }));
});
