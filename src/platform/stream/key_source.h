#pragma once
// Where the keys of each frame come from: this machine's keyboard (a game on
// one machine, recorded or not), the host of a game across two machines, its
// joiner, or a recording being watched. One source is chosen at start from the
// command line's plan; the shared platform code asks it, below keyHeld and the
// pause, so that the game's own code never knows.
//
// While frames are streamed, every frame is made from one held-key set fixed
// for it: the set of frame n is fixed when the game first asks for a key after
// frame n-1 was shown (after the tick's pause, in play), or when frame n is
// shown if it asks for none. The host takes it from its own keyboard and the
// joiner's last Input and sends it, with the hash of frame n-1 as it showed
// it; the joiner waits for it and checks the hash. The host's clock and pause
// rule set the pace; the joiner's key presses cut the host's pause as the
// host's own do. A watcher takes the sets from a recording.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/game_keys.h"
#include "platform/net/link.h"
#include "platform/net/recording.h"
#include "platform/net/recording_writer.h"
#include "platform/stream/plan.h"
#include "platform/stream/texts.h"

namespace platform::stream {

// What a source needs of the machine it runs on. The shared code gives it the
// real keyboard, clock and console; a test gives each side one of its own.
struct Machine {
    std::function<net::KeyMask()> keysHeld;       // the game's keys down on this keyboard now
    std::function<bool()> takeKeyPress;           // whether a key was pressed since the last call
    std::function<int64_t()> nowMs;               // a monotonic clock
    std::function<uint64_t()> clockSeed;          // where a new game's random source may start
    std::function<void(uint64_t)> reseed;         // the random source starts again from this seed
    std::function<void(const std::string&)> say;  // one console line, plain ASCII
};

// The network's message over the frame (CP437): centred as the game's own, or
// along the bottom edge.
struct MessageBox {
    std::string text;
    bool centred = false;
};

// The program is to end: the notice (already said on the console) stays over
// the last frame for a moment; none for a plain way out (Esc while watching).
struct Ending {
    int status = 0;
    std::optional<Notice> notice;
};

// How a source is paced: what the shared code's frames and waits ask of it.
// It can change as the game goes (a keyboard's recording fails, a joiner is
// admitted), so it is asked each time.
struct Pace {
    // Each frame's key set is fixed here for the frame (and the frame hashed),
    // instead of the keyboard being read as it is held.
    bool decidesKeys = false;
    // The tick's pause is waited on this side (the joiner waits for the host's
    // frames instead).
    bool pacesItself = true;
    // The show of an unchanged frame may wait for the window system.
    bool mayIdle = true;
    // For a scripted window, which never waits by itself: only the network can
    // bring anything now; this host must let its joiner catch up before it goes on.
    bool onlyTheNetworkWakes = false;
    bool farAheadOfPeer = false;
};

class KeySource {
public:
    virtual ~KeySource() = default;

    // Before the menu: whether it still waits for the network (the joiner for
    // its Welcome). When it stops waiting with an ending, the program ends.
    virtual bool starting() const { return false; }
    // Joiner and watcher: the field's size (the one display mode offered) and
    // the seed; the menu then takes it by itself and prints nothing.
    virtual std::optional<net::Welcome> given() const { return std::nullopt; }
    // The window is open at the field's size, the random source at `seed`:
    // the host tells where it can be joined; a lone recording starts.
    virtual void windowOpened(int32_t width, int32_t height, uint64_t seed) = 0;

    virtual Pace pace() const = 0;
    // Whether the held keys come from here instead of the keyboard: asked at every keyHeld.
    bool decidesKeys() const { return pace().decidesKeys; }
    // The key set the game sees now; nothing while it has not arrived (the
    // joiner's next frame), or when the source has ended.
    virtual std::optional<net::KeyMask> keys() = 0;
    // This machine's held keys as a frame's key set holds them: a joiner's as
    // it sends them (its arrows as W A S D), a host's without what it holds
    // back (1 and 2 before a peer joined, W A S D beside one).
    virtual net::KeyMask inFrame(net::KeyMask held) const { return held; }
    // The frame about to be shown, its keys fixed, by its commandHash; then shown.
    virtual void frameDrawn(uint64_t hash) = 0;
    virtual void frameShown() = 0;
    // The pause of a tick begins: whether it is cut short (a key press on
    // either side, or the recorded pace).
    virtual bool pauseCut(bool keyPressHere) = 0;

    // The network: the link waited on beside the window (none without one),
    // what arrived on it, and what this side owes the other after the
    // window's events.
    virtual net::Link* link() { return nullptr; }
    virtual void handle(const net::Event& event) { (void)event; }
    virtual void afterEvents() {}

    virtual const MessageBox& message() const = 0;
    virtual const std::optional<Ending>& ending() const = 0;
    // The program ends with this status: the peer is told, the recording closed.
    virtual void end(int status) = 0;
};

// Takes what the source's link has, waiting up to `timeoutMs` (-1: until
// something happens), and hands it to the source; whether anything happened.
bool serviceLink(KeySource& source, int32_t timeoutMs);

// One source for each place the keys come from.
std::unique_ptr<KeySource> keyboardSource(Machine machine, net::RecordingWriter record);
std::unique_ptr<KeySource> hostSource(Machine machine, net::LinkHandle link, const net::JoinCode& code,
                                      net::RecordingWriter record);
// Says where it joins; the Welcome, or why there is none, comes through handle.
std::unique_ptr<KeySource> joinerSource(Machine machine, net::LinkHandle link, net::RecordingWriter record);
std::unique_ptr<KeySource> watcherSource(Machine machine, net::Recording recording);

struct Chosen {
    std::unique_ptr<KeySource> source;  // none when the plan cannot be carried out
    std::string why;                    // one line, then
};
// The plan's source: listens, starts joining, reads the recording, creates the
// file to record into.
Chosen chooseSource(Plan plan, Machine machine);

}  // namespace platform::stream
