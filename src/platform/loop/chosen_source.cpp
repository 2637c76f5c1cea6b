// The one source of keys chosen at start, as the shared code above reaches it:
// the frame's keys, every wait and poll, and the way out a source asks for.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/loop/event_wait.h"
#include "platform/loop/loop.h"

namespace platform {
namespace {

// How long a message about the end of a game stays before the program goes on.
constexpr int32_t kMessageMs = 3000;

struct Chosen {
    stream::Machine machine = thisMachine();
    std::unique_ptr<stream::KeySource> source;
    // How the window's events can be waited for with the network's, once it is open.
    backend::EventSource events;
    bool windowOpen = false;
};

Chosen chosen;

// The source asked for the program to end: its message stays over the last
// frame until a key is pressed or a while has passed.
void leaveIfEnded() {
    const std::optional<stream::Ending>& ending = keySource().ending();
    if (!ending) return;
    const int status = ending->status;
    if (ending->notice && chosen.windowOpen) {
        showLastFrameAgain();
        const int64_t until = backend::nowMs() + kMessageMs;
        chosen.machine.takeKeyPress();
        for (int64_t left = kMessageMs; left > 0 && !chosen.machine.takeKeyPress(); left = until - backend::nowMs())
            backend::waitForEvents(static_cast<int32_t>(left));
    }
    endProgram(status);
}

}  // namespace

void endProgram(int status) {
    keySource().end(status);
    console::restore();
    backend::exitProcess(status);
}

stream::KeySource& keySource() {
    if (!chosen.source) chosen.source = stream::keyboardSource(chosen.machine, {});  // no plan was given
    return *chosen.source;
}

void startStream(const stream::Plan& plan) {
    stream::Chosen made = stream::chooseSource(plan, chosen.machine);
    if (!made.source) fail(made.why);
    chosen.source = std::move(made.source);
    while (chosen.source->starting()) stream::serviceLink(*chosen.source, -1);
    if (const std::optional<stream::Ending>& ending = chosen.source->ending())
        fail(ending->notice ? ending->notice->console : "the game could not begin");
}

void forgetStream() {
    Chosen fresh;  // swapped in: GCC 12 takes an assigned temporary's members for uninitialised
    std::swap(chosen, fresh);
}

void streamWindowOpened(int32_t width, int32_t height, uint64_t seed) {
    chosen.windowOpen = true;
    chosen.events = backend::eventSource();
    loop::watchWindow(keySource(), chosen.events);
    keySource().windowOpened(width, height, seed);
}

net::KeyMask frameKeys() {
    for (;;) {
        if (const std::optional<net::KeyMask> keys = keySource().keys()) return *keys;
        leaveIfEnded();
        loop::waitForEvents(keySource(), chosen.events, -1, chosen.machine.keysHeld);
    }
}

void waitForEvents(int32_t milliseconds) {
    loop::waitForEvents(keySource(), chosen.events, milliseconds, chosen.machine.keysHeld);
    leaveIfEnded();
}

void pollEvents() {
    loop::pollEvents(keySource());
    leaveIfEnded();
}

}  // namespace platform
