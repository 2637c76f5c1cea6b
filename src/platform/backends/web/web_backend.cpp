// The browser backend: a <canvas> as the window, the page's key events by
// physical key (KeyboardEvent.code), and a text block on the page as the
// console. The game's own loop blocks as on every system; built with Asyncify,
// each wait gives the page back to the browser until a key or its time comes.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/gamepad.h"
#include "platform/renderer/window_fit.h"

// --- the page (JavaScript) ------------------------------------------------------

// Listens to the keys. While the menu runs they are console keys (a character,
// or 0xFF and the set-1 code); then they are the window's key events, encoded
// as the code (pressed or repeated), 256 + the code (released), 512 (all
// released: the page lost the focus) or 1024 (the page's size, its pixel
// scale or its fullscreen changed). A click on a size line of the menu is
// the keys that pick it. On a touch screen the page's touch controls
// (touch.js) hold keys as the keyboard does; pads (pads.js) send what they
// changed: 4096 + pad: in, 8192 + pad: out, 16384 + pad * 32 + button * 2 +
// down, 32768 + the left stick (see there).
EM_JS(void, pageStart, (), {
    const setOne = {
        Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06, Digit6: 0x07,
        Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E,
        Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13, KeyT: 0x14, KeyY: 0x15, KeyU: 0x16,
        KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A, BracketRight: 0x1B, Enter: 0x1C,
        NumpadEnter: 0x1C, ControlLeft: 0x1D, ControlRight: 0x1D, KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20,
        KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24, KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28,
        Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E, KeyV: 0x2F,
        KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36,
        AltLeft: 0x38, AltRight: 0x38, Space: 0x39, CapsLock: 0x3A, F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E,
        F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45, ScrollLock: 0x46,
        Home: 0x47, ArrowUp: 0x48, PageUp: 0x49, ArrowLeft: 0x4B, ArrowRight: 0x4D, End: 0x4F,
        ArrowDown: 0x50, PageDown: 0x51, Insert: 0x52, Delete: 0x53, F11: 0x57, F12: 0x58, MetaLeft: 0x5B,
        MetaRight: 0x5C
    };
    const page = Module.page = {
        events: [], consoleKeys: [], inMenu: true, ended: false, wake: null, framesShown: 0,
        console: document.getElementById("console"), canvas: document.getElementById("screen"),
        box: document.getElementById("window"), context: null, touch: null, keyLog: null,
        holders: new Map(),  // scan code -> the sources holding it: "keyboard" and the touch controls
        pushed: 0, taken: 0, seenWaits: []
    };
    // Calls `then` once the game has taken every event given to it so far and
    // shown a frame after that: a tick has seen the keys held now.
    page.afterSeen = (then) => page.seenWaits.push(
        {mark: page.pushed, frames: page.taken >= page.pushed ? page.framesShown : null, then});
    const wake = () => {
        const resume = page.wake;
        page.wake = null;
        if (resume) resume();
    };
    // Every press reaches the game, so it counts as a key press; a release only
    // once no source holds the key any more.
    const holdersOf = (code) => {
        if (!page.holders.has(code)) page.holders.set(code, new Set());
        return page.holders.get(code);
    };
    page.press = (source, code) => {
        if (page.ended || page.inMenu) return;
        holdersOf(code).add(source);
        page.events.push(code);
        ++page.pushed;
        wake();
    };
    page.release = (source, code) => {
        if (page.ended || page.inMenu) return;
        const holders = holdersOf(code);
        if (!holders.delete(source) || holders.size) return;
        page.events.push(256 + code);
        ++page.pushed;
        wake();
    };
    const consoleKey = (event, code) => {
        if (event.key === "Enter") return [13];
        if (event.key === "Escape") return [27];
        if (event.key.length === 1 && event.key.charCodeAt(0) < 128) return [event.key.charCodeAt(0)];
        if (code === undefined || event.key === "Shift" || event.key === "Control" || event.key === "Alt" ||
            event.key === "Meta" || event.key === "CapsLock" || event.key === "NumLock" ||
            event.key === "ScrollLock") return null;
        return [0xFF, code];
    };
    // The browser's own keys (reload, tools, zoom) stay the browser's, except the
    // window's fullscreen keys, F11 and Alt+Enter, while the window is open.
    const togglesFullscreen = (event) =>
        event.code === "F11" || (event.altKey && (event.code === "Enter" || event.code === "NumpadEnter"));
    const isTheGames = (event, code) =>
        (!page.inMenu && togglesFullscreen(event)) ||
        (code !== undefined && !event.ctrlKey && !event.metaKey && !event.altKey &&
         !(event.code[0] === "F" && event.code.length > 1 && !isNaN(event.code.slice(1))));
    window.addEventListener("keydown", (event) => {
        if (page.ended) return;
        const code = setOne[event.code];
        if (isTheGames(event, code)) event.preventDefault();
        if (page.inMenu) {
            const key = consoleKey(event, code);
            if (key) page.consoleKeys.push(key);
            wake();
        } else {
            page.press("keyboard", code === undefined ? 0 : code);
        }
    });
    window.addEventListener("keyup", (event) => {
        if (page.ended || page.inMenu) return;
        const code = setOne[event.code] === undefined ? 0 : setOne[event.code];
        if (isTheGames(event, setOne[event.code])) event.preventDefault();
        const holders = holdersOf(code);
        holders.delete("keyboard");
        if (holders.size) return;  // a touch control still holds it
        page.events.push(256 + code);
        ++page.pushed;
        wake();
    });
    window.addEventListener("blur", () => {
        if (page.ended || page.inMenu) return;
        page.holders.clear();
        page.seenWaits = [];
        if (page.pads) page.pads.forget();
        if (page.touch) page.touch.letGo();
        page.events.push(512);
        ++page.pushed;
        wake();
    });
    const refit = () => {
        if (page.ended || page.inMenu) return;
        page.events.push(1024);
        ++page.pushed;
        wake();
    };
    window.addEventListener("resize", refit);
    document.addEventListener("fullscreenchange", refit);
    // A move to a monitor of another scale, or the browser's zoom.
    const watchScale = () => matchMedia("(resolution: " + devicePixelRatio + "dppx)").addEventListener(
        "change", () => { refit(); watchScale(); }, {once: true});
    watchScale();
    // The size line under a point: how far it is from the marked one, or null.
    const sizeLineAt = (x, y) => {
        const caret = document.caretPositionFromPoint ? document.caretPositionFromPoint(x, y) : null;
        const range = caret ? null : document.caretRangeFromPoint(x, y);
        const node = caret ? caret.offsetNode : range && range.startContainer;
        if (!page.inMenu || !node || !page.console.contains(node)) return null;
        const before = document.createRange();
        before.setStart(page.console, 0);
        before.setEnd(node, caret ? caret.offset : range.startOffset);
        const lines = page.console.textContent.split("\n");
        const row = before.toString().split("\n").length - 1;
        const isSize = (line) => /^(->)?[0-9]+x[0-9]+/.test(line);
        if (!isSize(lines[row] || "")) return null;
        const marked = lines.findIndex((line) => isSize(line) && line.startsWith("->"));
        if (marked < 0) return null;
        return lines.slice(Math.min(row, marked), Math.max(row, marked)).filter(isSize).length * (row < marked ? -1 : 1);
    };
    page.console.addEventListener("mousemove", (event) => {
        page.console.style.cursor = sizeLineAt(event.clientX, event.clientY) === null ? "" : "pointer";
    });
    // As the keys would: Up or Down to the line, Enter, and the one more key the menu waits for.
    page.console.addEventListener("click", (event) => {
        const steps = page.touch ? page.touch.sizeLineSteps(event) : sizeLineAt(event.clientX, event.clientY);
        if (steps === null) return;
        for (let i = 0; i < Math.abs(steps); ++i) page.consoleKeys.push([0xFF, steps < 0 ? 0x48 : 0x50]);
        page.consoleKeys.push([13], [32]);
        wake();
    });
    if (navigator.maxTouchPoints > 0 && window.GrimbolyaTouch) page.touch = GrimbolyaTouch.start(page);

    // What the page's pads (pads.js) have seen change, as the game's events.
    page.sendEvents = (events) => {
        if (page.ended || page.inMenu) return;
        page.events.push(...events);
        page.pushed += events.length;
        wake();
    };
    page.pads = window.GrimbolyaPads ? GrimbolyaPads.start(page) : null;
});

EM_JS(int, pageIsTouch, (), { return Module.page.touch ? 1 : 0; });

EM_JS(int, viewportWidth, (), { return window.innerWidth; });
EM_JS(int, viewportHeight, (), { return window.innerHeight; });

EM_JS(void, pageOpenWindow, (int width, int height), {
    const page = Module.page;
    page.inMenu = false;
    page.console.hidden = true;
    document.getElementById("about").hidden = true;
    page.canvas.width = width;
    page.canvas.height = height;
    page.box.hidden = false;
    page.context = page.canvas.getContext("2d", {alpha: false});
    window.focus();
});

// Where the picture may go, in device pixels: the whole page (the browser
// window, or the screen in fullscreen), or on a touch screen the space its
// controls leave. `space` gets left, top, width, height, and 1 when the
// picture fills it by a fraction: at 2 device pixels a CSS pixel or more,
// where a fraction is not seen.
EM_JS(void, pageFieldSpace, (int32_t* space), {
    const page = Module.page, scale = window.devicePixelRatio;
    const box = page.touch ? page.touch.fieldBox()
                           : {left: 0, top: 0, width: window.innerWidth, height: window.innerHeight};
    const left = Math.round(box.left * scale), top = Math.round(box.top * scale);
    HEAP32.set([left, top, Math.round((box.left + box.width) * scale) - left,
                Math.round((box.top + box.height) * scale) - top, page.touch && scale >= 2 ? 1 : 0], space >> 2);
});

// The canvas's place on the page, given in device pixels; the browser scales
// its pixels to that size without smoothing. A transform, not a CSS size and
// place: at a fractional devicePixelRatio those are rarely whole device
// pixels, and the browser blends the canvas's edges into the black.
EM_JS(void, pagePlaceCanvas, (int left, int top, int width, int height), {
    const canvas = Module.page.canvas, scale = window.devicePixelRatio;
    canvas.style.transform = "translate(" + left / scale + "px, " + top / scale + "px) scale(" +
                             width / (canvas.width * scale) + ", " + height / (canvas.height * scale) + ")";
});

// The box around the canvas goes fullscreen, not the canvas: the browser's own
// style for a fullscreen element stretches it over the whole screen, and a
// canvas's picture would be scaled to fit by whatever ratio that takes.
EM_JS(void, pageToggleFullscreen, (), {
    const box = Module.page.box;
    // A refusal (no key press behind it, or a frame that may not go fullscreen) leaves the window as it is.
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (box.requestFullscreen) box.requestFullscreen({navigationUI: "hide"}).catch(() => {});
});

// 0xAARRGGBB words to the canvas's R, G, B, A bytes, always opaque.
EM_JS(void, pagePutRect, (const uint32_t* pixels, int stride, int left, int top, int width, int height), {
    const page = Module.page;
    const image = page.context.createImageData(width, height);
    const out = new Uint32Array(image.data.buffer);
    const words = HEAPU32;
    let from = (pixels >> 2) + top * stride + left;
    for (let y = 0, to = 0; y < height; ++y, from += stride) {
        for (let x = 0; x < width; ++x, ++to) {
            const p = words[from + x];
            out[to] = 0xFF000000 | (p & 0xFF) << 16 | (p & 0xFF00) | (p >>> 16 & 0xFF);
        }
    }
    page.context.putImageData(image, left, top);
});

EM_JS(void, pageFrameShown, (), {
    const page = Module.page;
    page.framesShown++;
    const due = page.seenWaits.filter((wait) => wait.frames !== null && page.framesShown > wait.frames);
    if (!due.length) return;
    page.seenWaits = page.seenWaits.filter((wait) => !due.includes(wait));
    for (const wait of due) wait.then();
});
EM_JS(void, pageHidePointer, (), { Module.page.canvas.style.cursor = "none"; });

// The next event for the game; with a key log (set by the browser tests) each
// is noted with the number of frames shown before the game took it.
EM_JS(int, pageNextEvent, (), {
    const page = Module.page, events = page.events;
    if (!events.length) return -1;
    const event = events.shift();
    ++page.taken;
    for (const wait of page.seenWaits) if (wait.frames === null && page.taken >= wait.mark) wait.frames = page.framesShown;
    return event;
});

// Every key change the game gets, from the keyboard, a touch or a pad: a scan
// code pressed, 256 + one released, 512 all let go. The touch controls follow
// the presses; a key log (set by the browser tests) notes each with the number
// of frames shown before it.
EM_JS(void, pageKeyChanged, (int event), {
    const page = Module.page;
    if (page.touch && event < 256) page.touch.pressed(event);
    if (page.keyLog) page.keyLog.push([page.framesShown, event]);
});

// Resolves when a key arrives or `milliseconds` pass (-1: only a key). The
// game waits without end only on a still title screen; in a game it pauses
// for a time: the touch controls show the buttons of the one or the other.
EM_ASYNC_JS(void, pageWait, (int milliseconds, int forConsole), {
    const page = Module.page;
    if (!forConsole && page.touch) page.touch.waiting(milliseconds < 0);
    if ((forConsole ? page.consoleKeys : page.events).length) return;
    await new Promise((resolve) => {
        const timer = milliseconds >= 0 ? setTimeout(() => { page.wake = null; resolve(); }, milliseconds) : null;
        page.wake = () => { if (timer !== null) clearTimeout(timer); resolve(); };
    });
});

EM_JS(void, pageClearConsole, (), { Module.page.console.textContent = ""; });

EM_JS(void, pagePrintLine, (const char* text, int length), {
    let line = "";
    for (let i = 0; i < length; ++i) line += String.fromCharCode(HEAPU8[text + i]);
    if (Module.page.touch) Module.page.touch.printLine(line);
    else Module.page.console.textContent += line + "\n";
});

// The console key as up to two bytes, their count in the third; 0 for none.
EM_JS(int, pageNextConsoleKey, (), {
    const key = Module.page.consoleKeys.shift();
    if (!key) return 0;
    return key[0] | (key.length > 1 ? key[1] << 8 : 0) | key.length << 16;
});

EM_JS(void, pageEnded, (), {
    const page = Module.page;
    page.ended = true;
    page.events = [];
    page.consoleKeys = [];
    if (page.context) page.context.clearRect(0, 0, page.canvas.width, page.canvas.height);
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    page.box.hidden = true;
    page.console.hidden = true;
    document.getElementById("about").hidden = false;
    document.getElementById("ended").hidden = false;
});

// A tab cannot be closed by its page: the program stops here for good.
EM_ASYNC_JS(void, pageStopForGood, (), { await new Promise(() => {}); });

// --- the backend -----------------------------------------------------------------

namespace {

// The page listens from the moment the program is loaded (the page is there by then).
const bool pageStarted = (pageStart(), true);

std::vector<uint32_t> pixels;  // the window's: the only copy of the picture
gamepad::Holds pads;           // the pads plugged in, and who holds which key
int32_t windowWidth = 0, windowHeight = 0;

// The canvas keeps the field's own pixels; the page shows them fitted to its
// size in device pixels, so a whole factor is whole on the screen.
void fitCanvas() {
    int32_t space[5] = {};  // left, top, width, height, fills
    pageFieldSpace(space);
    const renderer::PixelRect shown = (space[4] ? renderer::fillField : renderer::fitField)(
                                          windowWidth, windowHeight, space[2], space[3])
                                          .picture;
    pagePlaceCanvas(static_cast<int>(space[0] + shown.left), static_cast<int>(space[1] + shown.top),
                    static_cast<int>(shown.right - shown.left + 1), static_cast<int>(shown.bottom - shown.top + 1));
}

// The classic sizes the game's screens are made for, offered on a touch
// screen whatever its own size: the picture is fitted to the screen anyway.
constexpr backend::ModeSize kClassicSizes[] = {{640, 480}, {800, 600}, {1024, 768}};

// The usual monitor sizes; those that fit the page are offered, with the page's own size.
constexpr backend::ModeSize kCommonSizes[] = {
    {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},  {1280, 800},  {1280, 1024},
    {1366, 768},  {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200},
    {2560, 1440}, {2560, 1600}, {3840, 2160},
};

}  // namespace

namespace backend {

std::vector<ModeSize> displayModes() {
    if (pageIsTouch()) return {std::begin(kClassicSizes), std::end(kClassicSizes)};
    const ModeSize page{viewportWidth(), viewportHeight()};
    std::vector<ModeSize> modes;
    for (const ModeSize& size : kCommonSizes)
        if (size.width <= page.width && size.height <= page.height) modes.push_back(size);
    modes.push_back(page);  // a repeat of a common size is dropped by the shared code
    return modes;
}

void openWindow(int32_t width, int32_t height) {
    windowWidth = width;
    windowHeight = height;
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    pageOpenWindow(width, height);
    fitCanvas();
}

renderer::Canvas windowPixels(bool& lost) {
    lost = false;  // the canvas keeps what was put on it
    return {pixels.data(), windowWidth, windowHeight, windowWidth};
}

void showFrame(const std::vector<renderer::PixelRect>& changed) {
    for (const renderer::PixelRect& r : changed)
        pagePutRect(pixels.data(), windowWidth, static_cast<int>(r.left), static_cast<int>(r.top),
                    static_cast<int>(r.right - r.left + 1), static_cast<int>(r.bottom - r.top + 1));
    pageFrameShown();
}

void hidePointer() { pageHidePointer(); }

void sendKeys(const gamepad::KeyChanges& changes) {
    for (const gamepad::KeyChange& change : changes) pageKeyChanged(change.down ? change.scanCode : 256 + change.scanCode);
    gamepad::sendKeyChanges(changes);
}

void pollEvents() {
    for (int event = pageNextEvent(); event >= 0; event = pageNextEvent()) {
        gamepad::KeyChanges changes;
        if (event == 1024) {
            fitCanvas();
        } else if (event == 512) {
            gamepad::forgetHeld(pads);
            pageKeyChanged(512);
            platform::releaseAllKeys();
        } else if (event >= 32768) {
            const int stick = event - 32768, y = stick % 201 - 100, x = stick / 201 % 201 - 100;
            gamepad::setStick(pads, stick / 201 / 201, x / 100.0, y / 100.0, changes);
        } else if (event >= 16384) {
            const int button = event - 16384;
            gamepad::setButton(pads, button / 32, static_cast<gamepad::Button>(button % 32 / 2), button % 2 == 1, changes);
        } else if (event >= 8192) {
            gamepad::pullOut(pads, event - 8192, changes);
        } else if (event >= 4096) {
            gamepad::plugIn(pads, event - 4096);
        } else {
            gamepad::keyboardKey(pads, event % 256, event < 256, changes);
        }
        sendKeys(changes);
    }
}

void waitForEvents(int32_t milliseconds) {
    pageWait(milliseconds, 0);
    pollEvents();
}

// The page's WebSocket ends the page's wait as a key does.
EventSource eventSource() { return {EventSource::Kind::Shared, -1}; }
int32_t devicesDueEveryMs() { return -1; }  // the page's own wait looks at the pads

int64_t nowMs() { return static_cast<int64_t>(emscripten_get_now()); }

uint64_t clockSeed() {
    return static_cast<uint64_t>(emscripten_date_now()) ^ static_cast<uint64_t>(emscripten_get_now() * 1000.0) << 20;
}

void exitProcess(int) {
    pageEnded();
    for (;;) pageStopForGood();
}

}  // namespace backend

namespace console {

void clear() { pageClearConsole(); }

void printLine(std::string_view text) { pagePrintLine(text.data(), static_cast<int>(text.size())); }

std::string readKey() {
    const int key = pageNextConsoleKey();
    std::string text;
    if (key == 0) return text;
    text += static_cast<char>(key & 0xFF);
    if ((key >> 16) > 1) text += static_cast<char>(key >> 8 & 0xFF);
    return text;
}

// A page's keys never end; the menu waits as long as it takes.
bool waitForKey() {
    pageWait(-1, 1);
    return true;
}

void restore() {}

}  // namespace console

namespace backend {
// Called within the key event's moment of user activation: the game's wait
// wakes on the key at once.
void toggleFullscreen() { pageToggleFullscreen(); }
}  // namespace backend
