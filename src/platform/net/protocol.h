#pragma once
// What two machines say to each other to play one game in lockstep.
//
// The game is a pure function of the keys held at each frame and of the random
// values it draws. So no picture and no game state ever travels: both machines
// make every frame themselves, from the same held-key set and the same random
// values. The host's clock and pause rule set the pace; the joiner shows frame
// n only once it has frame n's key set, and sends its own keys to be part of
// the next one.
//
//   Hello    joiner -> host, first: the join code the host's console shows.
//   Welcome  host -> joiner: the field's size (the joiner's window opens at it)
//            and the seed both random sources start from. Frames are numbered
//            from 0 after it.
//   Refused  host -> a connection it turns away, then closes: why (a wrong code,
//            a game that has its second player, another version, a bad Hello).
//   Frame    host -> joiner, one for every frame shown: its number; the keys
//            it is made from; whether the pause since the frame before it was
//            cut short by a key press (so a recording keeps the pace); the hash
//            of the frame before it as the host showed it, so that a desync is
//            noticed one frame after it happened and named.
//   Input    joiner -> host: its held keys already moved to worm 2 (its arrows
//            and W A S D both steer worm 2), whether a key was pressed since
//            its last Input (the joiner's presses cut the host's pause as the
//            host's own do), and how many frames it has shown.
//   Bye      either side, last: why the game ends here, and at which frame.
//   Alive    either side, whenever it has sent nothing for a while: no message
//            for 3 s means the other side is lost, also on the title screen,
//            where no frames flow.
//
// On the wire every message is one binary WebSocket message: byte 0 the
// version, byte 1 the type, then the type's fields, little-endian. Each type
// has one exact length; none is longer than kMessageLimit. The decoder checks
// all of it, so that anything malformed closes the connection with a reason.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/game_keys.h"  // a Frame's and an Input's KeyMask

namespace net {

constexpr uint8_t kVersion = 1;
// The most a message may carry; longer ones are refused unread.
constexpr size_t kMessageLimit = 64;
// The port `--host` listens on when none is given.
constexpr uint16_t kDefaultPort = 6464;
// The largest field a Welcome may announce, as the replay tool allows.
constexpr uint16_t kLargestSide = 8192;

// The join code: short enough to read out, from letters and digits that no
// one confuses (no 0 O 1 I).
constexpr size_t kJoinCodeLength = 6;
constexpr std::string_view kJoinCodeLetters = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
using JoinCode = std::array<char, kJoinCodeLength>;

enum class Type : uint8_t { Hello = 1, Welcome, Refused, Frame, Input, Bye, Alive };

enum class RefusedReason : uint8_t { WrongCode = 1, Busy, WrongVersion, Malformed };
enum class ByeReason : uint8_t { Quit = 1, Desync, TooLate, Failed };

struct Hello {
    JoinCode code{};
    bool operator==(const Hello&) const = default;
};
struct Welcome {
    uint16_t width = 0, height = 0;
    uint64_t seed = 0;
    bool operator==(const Welcome&) const = default;
};
struct Refused {
    RefusedReason reason = RefusedReason::Malformed;
    bool operator==(const Refused&) const = default;
};
struct Frame {
    uint32_t number = 0;
    uint16_t keys = 0;       // a KeyMask
    bool pauseCut = false;   // the pause since the frame before ended at a key press
    uint64_t shownHash = 0;  // the frame before this one as shown; 0 before frame 0
    bool operator==(const Frame&) const = default;
};
struct Input {
    uint32_t framesShown = 0;
    uint16_t keys = 0;  // a KeyMask within kJoinerKeys
    bool keyPressed = false;
    bool operator==(const Input&) const = default;
};
struct Bye {
    ByeReason reason = ByeReason::Quit;
    uint32_t frame = 0;  // the frame it happened at (for a desync: the one that differs)
    bool operator==(const Bye&) const = default;
};
struct Alive {
    bool operator==(const Alive&) const = default;
};

using Message = std::variant<Hello, Welcome, Refused, Frame, Input, Bye, Alive>;

// Each type's exact length on the wire.
constexpr size_t kHelloBytes = 2 + kJoinCodeLength;
constexpr size_t kWelcomeBytes = 2 + 2 + 2 + 8;
constexpr size_t kRefusedBytes = 2 + 1;
constexpr size_t kFrameBytes = 2 + 4 + 2 + 1 + 8;
constexpr size_t kInputBytes = 2 + 4 + 2 + 1;
constexpr size_t kByeBytes = 2 + 1 + 4;
constexpr size_t kAliveBytes = 2;

// The payload as sent. Values are written as they are, unchecked, so that a
// bad one reaches the other side's decoder, which refuses it.
std::string encode(const Message& message);

struct Decoded {
    std::optional<Message> message;
    std::string why;  // one line, when there is no message
};
// Any bytes at all: a message only when everything in them is right.
Decoded decode(std::string_view payload);

Type typeOf(const Message& message);
std::string_view nameOf(Type type);
// Whether the host sends this type (Welcome, Refused, Frame), the joiner
// (Hello, Input), or either side (Bye, Alive).
bool hostSends(Type type);
bool joinerSends(Type type);

// One line for the console and the window's message box.
std::string_view describe(RefusedReason reason);
std::string_view describe(ByeReason reason);

// The join codes: random ones, codes as typed (any case, spaces ignored), and
// a comparison whose time does not depend on where the codes differ.
JoinCode newJoinCode();
std::optional<JoinCode> parseJoinCode(std::string_view typed);
bool sameCode(const JoinCode& a, const JoinCode& b);
inline std::string_view text(const JoinCode& code) { return {code.data(), code.size()}; }

// What the first message of a connection gets from the host: nothing when it
// is a Hello with the right code and the game has room for a second player.
struct Verdict {
    std::optional<RefusedReason> refused;
    std::string why;  // one line, when refused
};
Verdict judgeHello(std::string_view payload, const JoinCode& code, bool gameHasPeer);

// Where to join, as typed: HOST, HOST:PORT, [IPV6] or [IPV6]:PORT; a bare IPv6
// address takes the default port.
struct Address {
    std::string host;
    uint16_t port = kDefaultPort;
};
std::optional<Address> parseAddress(std::string_view typed);

}  // namespace net
