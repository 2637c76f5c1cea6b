#pragma once
// A game across two machines, and any game kept in a recording, said once:
// below keyHeld and the pause, so that the game's own code never knows.
//
// While frames are streamed, every frame is made from one held-key set fixed
// for it: the set of frame n is fixed when the game first asks for a key after
// frame n-1 was shown (after the tick's pause, in play), or when frame n is
// shown if it asks for none. The host takes it from its own keyboard and the
// joiner's last Input and sends it, with the hash of frame n-1 as it showed
// it; the joiner waits for it and checks the hash. The host's clock and pause
// rule set the pace; the joiner's key presses cut the host's pause as the
// host's own do. A watcher takes the sets from a recording.
//
// With no option given nothing here acts: the keys are read as they are held.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/net/protocol.h"
#include "platform/renderer/frame_recorder.h"

namespace platform::lockstep {

enum class Role : uint8_t { Alone, Host, Joiner, Watcher };

// What the command line asked for.
struct Plan {
    Role role = Role::Alone;
    uint16_t port = net::kDefaultPort;  // Host: where to listen
    net::Address address;               // Joiner: where the host is
    net::JoinCode code{};               // Joiner: the code the host showed
    std::string recordPath;             // every role but Watcher: write the stream here
    std::string watchPath;              // Watcher: the recording to show
};

// Before the program runs: listens, joins (waiting for the host's Welcome),
// reads the recording or creates the file to record into. Whatever cannot be
// done ends the program with one line and status 1.
void start(Plan plan);
// Forgets everything (the headless backend's next run).
void reset();

// Joiner and watcher: the field's size, the one display mode offered, and the
// seed; the menu then takes it by itself and prints nothing.
std::optional<net::Welcome> given();
// The random source's seed after the menu, instead of the clock's.
uint64_t seed(uint64_t clockSeed);
// The window is open: the host tells where it can be joined; a lone recording starts.
void windowOpened(int32_t width, int32_t height, uint64_t seed);

// Whether the held keys come from here instead of the keyboard.
bool decidesKeys();
// The key set the game sees now.
net::KeyMask keys();

// A frame is about to be shown: its key set is fixed (waiting for it, on the
// joiner), then it is hashed as drawn. Afterwards the message box of the
// network, if there is one, is drawn over it.
void frameDrawn(const renderer::RecordedFrame& frame);
void drawMessage(renderer::FrameRecorder& recorder, const renderer::Canvas& field);
void frameShown();

// The pause of a tick begins: whether it is cut short (a key press on either
// side, or the recorded pace), and whether this side waits at all (the joiner
// waits for the host's frames instead).
bool pauseCut(bool keyPressHere);
bool pacesItself();
// Whether the show of an unchanged frame may wait for the window system.
bool mayIdle();

// Every wait and poll of the shared code: the window system's events and the
// network's, together.
void waitForEvents(int32_t milliseconds);
void pollEvents();

// The program ends with this status: the peer is told, the recording closed.
void ending(int status);

}  // namespace platform::lockstep
