#include "platform/net/protocol.h"

#include <cstdio>
#include <random>

#include "contract/host_port.h"

namespace net {
namespace {

// Little-endian, whatever the machine: the same bytes from every build.
struct Writer {
    std::string bytes;
    void u8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    void u16(uint16_t v) { for (int i = 0; i < 2; ++i) u8(static_cast<uint8_t>(v >> (8 * i))); }
    void u32(uint32_t v) { for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(v >> (8 * i))); }
    void u64(uint64_t v) { for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(v >> (8 * i))); }
};

// Reads what decode has already measured: it never runs past the end.
struct Reader {
    std::string_view bytes;
    size_t at = 0;
    uint8_t u8() { return static_cast<uint8_t>(bytes[at++]); }
    uint16_t u16() {
        const uint8_t low = u8();
        return static_cast<uint16_t>(low | u8() << 8);
    }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t{u8()} << (8 * i);
        return v;
    }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= uint64_t{u8()} << (8 * i);
        return v;
    }
};

size_t lengthOf(Type type) {
    switch (type) {
        case Type::Hello: return kHelloBytes;
        case Type::Welcome: return kWelcomeBytes;
        case Type::Refused: return kRefusedBytes;
        case Type::Frame: return kFrameBytes;
        case Type::Input: return kInputBytes;
        case Type::Bye: return kByeBytes;
        case Type::Alive: return kAliveBytes;
    }
    return 0;
}

std::string withArticle(Type type) {
    const bool vowel = type == Type::Input || type == Type::Alive;
    return std::string(vowel ? "an " : "a ") + std::string(nameOf(type));
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

Decoded refuse(std::string why) { return {std::nullopt, std::move(why)}; }

bool isCodeLetter(char c) { return kJoinCodeLetters.find(c) != std::string_view::npos; }

}  // namespace

Type typeOf(const Message& message) { return static_cast<Type>(message.index() + 1); }

std::string_view nameOf(Type type) {
    switch (type) {
        case Type::Hello: return "Hello";
        case Type::Welcome: return "Welcome";
        case Type::Refused: return "Refused";
        case Type::Frame: return "Frame";
        case Type::Input: return "Input";
        case Type::Bye: return "Bye";
        case Type::Alive: return "Alive";
    }
    return "message";
}

bool hostSends(Type type) { return type != Type::Hello && type != Type::Input; }
bool joinerSends(Type type) { return type == Type::Hello || type == Type::Input || type == Type::Bye || type == Type::Alive; }

std::string_view describe(RefusedReason reason) {
    switch (reason) {
        case RefusedReason::WrongCode: return "the join code is wrong";
        case RefusedReason::Busy: return "this game already has its second player";
        case RefusedReason::WrongVersion: return "the two programs are of different versions";
        case RefusedReason::Malformed: return "the first message was not a join request";
    }
    return "refused";
}

std::string_view describe(ByeReason reason) {
    switch (reason) {
        case ByeReason::Quit: return "the other player has left the game";
        case ByeReason::Desync: return "the two machines showed different frames";
        case ByeReason::TooLate: return "the other side answered too late";
        case ByeReason::Failed: return "the other side's program has failed";
    }
    return "the game has ended";
}

std::string encode(const Message& message) {
    Writer out;
    out.u8(kVersion);
    out.u8(static_cast<uint8_t>(typeOf(message)));
    if (const auto* m = std::get_if<Hello>(&message)) {
        for (char c : m->code) out.u8(static_cast<uint8_t>(c));
    } else if (const auto* m = std::get_if<Welcome>(&message)) {
        out.u16(m->width);
        out.u16(m->height);
        out.u64(m->seed);
    } else if (const auto* m = std::get_if<Refused>(&message)) {
        out.u8(static_cast<uint8_t>(m->reason));
    } else if (const auto* m = std::get_if<Frame>(&message)) {
        out.u32(m->number);
        out.u16(m->keys);
        out.u8(m->pauseCut ? 1 : 0);
        out.u64(m->shownHash);
    } else if (const auto* m = std::get_if<Input>(&message)) {
        out.u32(m->framesShown);
        out.u16(m->keys);
        out.u8(m->keyPressed ? 1 : 0);
    } else if (const auto* m = std::get_if<Bye>(&message)) {
        out.u8(static_cast<uint8_t>(m->reason));
        out.u32(m->frame);
    }
    return out.bytes;
}

Decoded decode(std::string_view payload) {
    if (payload.empty()) return refuse("an empty message");
    if (payload.size() > kMessageLimit)
        return refuse("a message of " + std::to_string(payload.size()) + " bytes, more than the " +
                      std::to_string(kMessageLimit) + " a message may have");
    if (payload.size() < 2) return refuse("a message of 1 byte, too short for a version and a type");
    Reader in{payload};
    const uint8_t version = in.u8();
    if (version != kVersion)
        return refuse("a message of version " + std::to_string(version) + "; this program speaks version " +
                      std::to_string(kVersion));
    const uint8_t typeCode = in.u8();
    if (typeCode < static_cast<uint8_t>(Type::Hello) || typeCode > static_cast<uint8_t>(Type::Alive))
        return refuse("a message of unknown type " + std::to_string(typeCode));
    const Type type = static_cast<Type>(typeCode);
    if (payload.size() != lengthOf(type))
        return refuse(withArticle(type) + " of " + std::to_string(payload.size()) + " bytes; " + withArticle(type) +
                      " has " + std::to_string(lengthOf(type)));
    switch (type) {
        case Type::Hello: {
            Hello m;
            for (char& c : m.code) {
                c = static_cast<char>(in.u8());
                if (!isCodeLetter(c))
                    return refuse("a Hello whose join code holds " + hex(static_cast<uint8_t>(c)) + ", which no join code has");
            }
            return {m, {}};
        }
        case Type::Welcome: {
            Welcome m;
            m.width = in.u16();
            m.height = in.u16();
            m.seed = in.u64();
            if (m.width < 1 || m.width > kLargestSide || m.height < 1 || m.height > kLargestSide)
                return refuse("a Welcome for a field of " + std::to_string(m.width) + "x" + std::to_string(m.height) +
                              "; each side must be from 1 to " + std::to_string(kLargestSide));
            return {m, {}};
        }
        case Type::Refused: {
            const uint8_t reason = in.u8();
            if (reason < static_cast<uint8_t>(RefusedReason::WrongCode) || reason > static_cast<uint8_t>(RefusedReason::Malformed))
                return refuse("a Refused with unknown reason " + std::to_string(reason));
            return {Refused{static_cast<RefusedReason>(reason)}, {}};
        }
        case Type::Frame: {
            Frame m;
            m.number = in.u32();
            m.keys = in.u16();
            const uint8_t flags = in.u8();
            m.pauseCut = flags == 1;
            m.shownHash = in.u64();
            if (m.keys & ~kAllGameKeys)
                return refuse("a Frame holding keys the game does not read (mask " + hex(m.keys) + ")");
            if (flags > 1) return refuse("a Frame with unknown flags " + hex(flags));
            return {m, {}};
        }
        case Type::Input: {
            Input m;
            m.framesShown = in.u32();
            m.keys = in.u16();
            const uint8_t flags = in.u8();
            m.keyPressed = flags == 1;
            if (m.keys & ~kJoinerKeys)
                return refuse("an Input holding keys the joiner may not hold (mask " + hex(m.keys) + ")");
            if (flags > 1) return refuse("an Input with unknown flags " + hex(flags));
            return {m, {}};
        }
        case Type::Bye: {
            const uint8_t reason = in.u8();
            const uint32_t frame = in.u32();
            if (reason < static_cast<uint8_t>(ByeReason::Quit) || reason > static_cast<uint8_t>(ByeReason::Failed))
                return refuse("a Bye with unknown reason " + std::to_string(reason));
            return {Bye{static_cast<ByeReason>(reason), frame}, {}};
        }
        case Type::Alive:
            return {Alive{}, {}};
    }
    return refuse("a message of unknown type " + std::to_string(typeCode));
}

Verdict judgeHello(std::string_view payload, const JoinCode& code, bool gameHasPeer) {
    const Decoded decoded = decode(payload);
    if (!decoded.message) {
        const bool otherVersion =
            payload.size() >= 2 && payload.size() <= kMessageLimit && static_cast<uint8_t>(payload[0]) != kVersion;
        return {otherVersion ? RefusedReason::WrongVersion : RefusedReason::Malformed, decoded.why};
    }
    if (!std::holds_alternative<Hello>(*decoded.message))
        return {RefusedReason::Malformed, withArticle(typeOf(*decoded.message)) + " where a Hello should be"};
    if (!sameCode(std::get<Hello>(*decoded.message).code, code))
        return {RefusedReason::WrongCode, std::string(describe(RefusedReason::WrongCode))};
    if (gameHasPeer) return {RefusedReason::Busy, std::string(describe(RefusedReason::Busy))};
    return {};
}

std::optional<Address> parseAddress(std::string_view typed) {
    const std::optional<HostAndPort> split = splitHostPort(typed);
    if (!split || split->host.empty()) return std::nullopt;
    for (char c : split->host)
        if (c <= ' ' || c > '~' || c == '[' || c == ']' || c == '/' || c == '@') return std::nullopt;
    Address address{std::string(split->host), kDefaultPort};
    if (!split->port.empty()) {
        const std::optional<uint16_t> port = portNumber(split->port, 1);
        if (!port) return std::nullopt;
        address.port = *port;
    }
    return address;
}

JoinCode newJoinCode() {
    // The system's own randomness (getrandom, rand_s), never the game's seeded one.
    std::random_device source;
    JoinCode code;
    for (char& c : code) c = kJoinCodeLetters[source() % kJoinCodeLetters.size()];  // 32 letters: unbiased
    return code;
}

std::optional<JoinCode> parseJoinCode(std::string_view typed) {
    JoinCode code;
    size_t length = 0;
    for (char c : typed) {
        if (c == ' ' || c == '-') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!isCodeLetter(c) || length == kJoinCodeLength) return std::nullopt;
        code[length++] = c;
    }
    if (length != kJoinCodeLength) return std::nullopt;
    return code;
}

bool sameCode(const JoinCode& a, const JoinCode& b) {
    unsigned difference = 0;
    for (size_t i = 0; i < kJoinCodeLength; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace net
