// The browser backend: a <canvas> as the window, the page's key events by
// physical key (KeyboardEvent.code), and a text block on the page as the
// console. The game's own loop blocks as on every system; built with Asyncify,
// each wait gives the page back to the browser until a key or its time comes.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/backends/web/page_codes.h"
#include "platform/gamepad.h"
#include "platform/renderer/window_fit.h"

// --- the page (JavaScript) ------------------------------------------------------

// The names the page's scripts share with the game (page_codes.h), handed over
// table by table before the page starts listening.
EM_JS(void, pageNames, (const char* table, int tableLength, const char* names, int namesLength, const uint8_t* values), {
    const text = (at, length) => String.fromCharCode(...HEAPU8.subarray(at, at + length));
    const named = (Module.pageNames || (Module.pageNames = {}))[text(table, tableLength)] = {};
    text(names, namesLength).split(" ").slice(0, -1).forEach((name, i) => { named[name] = HEAPU8[values + i]; });
});

// Listens to the keys. While the menu runs they are console keys (a character,
// or 0xFF and the set-1 code); then they are the window's key events. A click
// on a size line of the menu is the keys that pick it. On a touch screen the
// page's touch controls (touch.js) hold keys as the keyboard does; pads
// (pads.js) send what they changed. Every event is a kind (page.event) and up
// to three numbers, taken by the game in order.
EM_JS(void, pageStart, (), {
    const names = Module.pageNames;
    const page = Module.page = {
        events: [], consoleKeys: [], inMenu: true, ended: false, wake: null, framesShown: 0,
        console: document.getElementById("console"), canvas: document.getElementById("screen"),
        box: document.getElementById("window"), context: null, touch: null, keyLog: null,
        key: names.key, event: names.event, button: names.button
    };
    const wake = () => {
        const resume = page.wake;
        page.wake = null;
        if (resume) resume();
    };
    // An event for the game: its kind and numbers. None while the menu runs or once the game has ended.
    page.send = (kind, ...numbers) => {
        if (page.ended || page.inMenu) return;
        page.events.push([kind, ...numbers]);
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
    const scanCodeOf = (event) => (Object.hasOwn(page.key, event.code) ? page.key[event.code] : undefined);
    window.addEventListener("keydown", (event) => {
        if (page.ended) return;
        const code = scanCodeOf(event);
        if (isTheGames(event, code)) event.preventDefault();
        if (page.inMenu) {
            const key = consoleKey(event, code);
            if (key) page.consoleKeys.push(key);
            wake();
        } else {
            page.send(page.event.keyDown, code === undefined ? 0 : code);
        }
    });
    window.addEventListener("keyup", (event) => {
        const code = scanCodeOf(event);
        if (!page.ended && !page.inMenu && isTheGames(event, code)) event.preventDefault();
        page.send(page.event.keyUp, code === undefined ? 0 : code);
    });
    window.addEventListener("blur", () => {
        if (page.ended || page.inMenu) return;
        if (page.pads) page.pads.forget();
        if (page.touch) page.touch.letGo();
        page.send(page.event.lostFocus);
    });
    const refit = () => page.send(page.event.refit);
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
        for (let i = 0; i < Math.abs(steps); ++i) page.consoleKeys.push([0xFF, steps < 0 ? page.key.ArrowUp : page.key.ArrowDown]);
        page.consoleKeys.push([13], [32]);
        wake();
    });
    if (navigator.maxTouchPoints > 0 && window.GrimbolyaTouch) page.touch = GrimbolyaTouch.start(page);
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

EM_JS(void, pageFrameShown, (), { Module.page.framesShown++; });
EM_JS(void, pageHidePointer, (), { Module.page.canvas.style.cursor = "none"; });

// The next event's kind, its numbers in `numbers` (three, 0 where it has fewer); -1 for none.
EM_JS(int, pageNextEvent, (int32_t* numbers), {
    const event = Module.page.events.shift();
    if (!event) return -1;
    for (let i = 0; i < 3; ++i) {
        const number = Number(event[i + 1]);
        HEAP32[(numbers >> 2) + i] = Number.isInteger(number) && Math.abs(number) < 0x40000000 ? number : 0;
    }
    return Number.isInteger(event[0]) ? event[0] : -1;
});

// Every key change the game gets, from the keyboard, a touch or a pad, for a
// key log (set by the browser tests): [frames shown before it, scan code, down],
// and [frames shown, null, false] when every key was let go.
EM_JS(void, pageKeyChanged, (int scanCode, int down), {
    const page = Module.page;
    if (page.keyLog) page.keyLog.push([page.framesShown, scanCode, down !== 0]);
});
EM_JS(void, pageEveryKeyLetGo, (), {
    const page = Module.page;
    if (page.keyLog) page.keyLog.push([page.framesShown, null, false]);
});

// What the game reads now, for the touch controls: the scan codes it asks
// about, and of them those this page can give it.
EM_JS(void, pageKeysRead, (const int32_t* asked, int askedCount, const int32_t* offered, int offeredCount), {
    const codes = (at, count) => new Set(HEAP32.subarray(at >> 2, (at >> 2) + count));
    Module.page.touch.keysRead(codes(asked, askedCount), codes(offered, offeredCount));
});

// Resolves when an event arrives or `milliseconds` pass (-1: only an event).
EM_ASYNC_JS(void, pageWait, (int milliseconds, int forConsole), {
    const page = Module.page;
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
template <const auto& table>
void nameForThePage(std::string_view name) {
    static constexpr auto names = page_codes::namesOf<table>();
    static constexpr auto values = page_codes::valuesOf<table>();
    pageNames(name.data(), static_cast<int>(name.size()), names.data(), static_cast<int>(names.size()), values.data());
}

bool startPage() {
    nameForThePage<page_codes::kKeys>("key");
    nameForThePage<page_codes::kEvents>("event");
    nameForThePage<page_codes::kButtons>("button");
    pageStart();
    return true;
}
const bool pageStarted = startPage();
const bool touchScreen = pageIsTouch() != 0;

std::vector<uint32_t> pixels;  // the window's: the only copy of the picture
gamepad::Holds holds;          // the pads plugged in, and who holds which key
int32_t windowWidth = 0, windowHeight = 0;
net::KeyMask askedShown = 0, offeredShown = 0;  // as the touch controls were last told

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

// The game's key changes, noted in the page's key log on their way.
void sendKeys(const gamepad::KeyChanges& changes) {
    for (const gamepad::KeyChange& change : changes) pageKeyChanged(change.scanCode, change.down ? 1 : 0);
    gamepad::sendKeyChanges(changes);
}

// The touch controls show what acts now: told whenever what the game reads changes.
void tellTheTouchControls() {
    const platform::KeysRead read = platform::keysRead();
    const auto offered = static_cast<net::KeyMask>(read.asked & read.given);
    if (read.asked == askedShown && offered == offeredShown) return;
    askedShown = read.asked;
    offeredShown = offered;
    int32_t asked[net::kGameKeys.size()], mine[net::kGameKeys.size()];
    int askedCount = 0, mineCount = 0;
    for (const int scanCode : net::kGameKeys) {
        if (net::holds(read.asked, scanCode)) asked[askedCount++] = scanCode;
        if (net::holds(offered, scanCode)) mine[mineCount++] = scanCode;
    }
    pageKeysRead(asked, askedCount, mine, mineCount);
}

// A frame is shown: what touches let go of is released once a frame has it.
void letGoOfTouchesTaken() {
    gamepad::KeyChanges changes;
    gamepad::letGoTaken(holds, platform::keysRead().taken, changes);
    sendKeys(changes);
}

// One event of the page, its numbers checked: the page's scripts are not the game's.
void take(int kind, const int32_t (&n)[3]) {
    using page_codes::Event;
    const auto scanCode = [](int32_t code) { return code > 0 && code < 256 ? code : platform::kOtherKey; };
    const bool padIndex = n[0] >= 0 && n[0] < page_codes::kMostPads;
    gamepad::KeyChanges changes;
    switch (static_cast<Event>(kind)) {
        case Event::KeyDown: gamepad::keyboardKey(holds, scanCode(n[0]), true, changes); break;
        case Event::KeyUp: gamepad::keyboardKey(holds, scanCode(n[0]), false, changes); break;
        case Event::TouchDown: gamepad::touchKey(holds, scanCode(n[0]), true, changes); break;
        case Event::TouchUp: gamepad::touchKey(holds, scanCode(n[0]), false, changes); break;
        case Event::LostFocus:
            gamepad::forgetHeld(holds);
            pageEveryKeyLetGo();
            platform::releaseAllKeys();
            break;
        case Event::Refit: fitCanvas(); break;
        case Event::PadIn:
            if (padIndex) gamepad::plugIn(holds, n[0]);
            break;
        case Event::PadOut:
            if (padIndex) gamepad::pullOut(holds, n[0], changes);
            break;
        case Event::PadButton:
            if (padIndex && n[1] >= 0 && n[1] < static_cast<int32_t>(gamepad::kButtonCount) && (n[2] == 0 || n[2] == 1))
                gamepad::setButton(holds, n[0], static_cast<gamepad::Button>(n[1]), n[2] == 1, changes);
            break;
        case Event::PadStick:
            if (padIndex && n[1] >= -100 && n[1] <= 100 && n[2] >= -100 && n[2] <= 100)
                gamepad::setStick(holds, n[0], n[1] / 100.0, n[2] / 100.0, changes);
            break;
        default: break;  // no such kind
    }
    sendKeys(changes);
}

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
    if (!touchScreen) return;
    letGoOfTouchesTaken();
    tellTheTouchControls();
}

void hidePointer() { pageHidePointer(); }

void pollEvents() {
    int32_t numbers[3] = {};
    for (int kind = pageNextEvent(numbers); kind >= 0; kind = pageNextEvent(numbers)) take(kind, numbers);
}

void waitForEvents(int32_t milliseconds) {
    if (touchScreen) tellTheTouchControls();  // a joiner may wait here for the host's frame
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
