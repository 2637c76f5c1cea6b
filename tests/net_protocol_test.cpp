#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/net/protocol.h"

namespace {

using namespace net;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// A message's bytes with one of them replaced.
std::string with(const Message& message, size_t at, int value) {
    std::string out = encode(message);
    out[at] = static_cast<char>(value);
    return out;
}

constexpr JoinCode kCode = {'K', '7', 'Q', 'M', '2', 'Z'};

const std::vector<Message> kEveryKind = {
    Hello{kCode},
    Hello{{'2', '2', '2', '2', '2', '2'}},
    Welcome{640, 480, 0x0123456789ABCDEFull},
    Welcome{1, 1, 0},
    Welcome{kLargestSide, kLargestSide, ~0ull},
    Refused{RefusedReason::WrongCode},
    Refused{RefusedReason::Busy},
    Refused{RefusedReason::WrongVersion},
    Refused{RefusedReason::Malformed},
    Frame{0, 0, false, 0},
    Frame{~0u, kAllGameKeys, true, ~0ull},
    Frame{12345, keyBit(ScanCode::Up) | keyBit(ScanCode::W), false, 0x8000000000000001ull},
    Input{0, 0, false},
    Input{~0u, kJoinerKeys, true},
    Bye{ByeReason::Quit, 0},
    Bye{ByeReason::Desync, 4711},
    Bye{ByeReason::TooLate, ~0u},
    Bye{ByeReason::Failed, 1},
    Alive{},
};

TEST(NetProtocol, EveryMessageComesBackAsItWasSent) {
    for (const Message& message : kEveryKind) {
        const std::string payload = encode(message);
        const Decoded decoded = decode(payload);
        ASSERT_TRUE(decoded.message) << decoded.why << " " << testing::PrintToString(payload);
        EXPECT_EQ(*decoded.message, message) << testing::PrintToString(payload);
        EXPECT_EQ(decoded.why, "");
        EXPECT_LE(payload.size(), kMessageLimit);
    }
}

TEST(NetProtocol, EachTypeHasItsOwnLengthAndLeadsWithVersionAndType) {
    const struct {
        Message message;
        size_t length;
    } cases[] = {
        {Hello{kCode}, 8}, {Welcome{}, 14}, {Refused{}, 3}, {Frame{}, 17},
        {Input{}, 9},      {Bye{}, 7},      {Alive{}, 2},
    };
    for (const auto& c : cases) {
        const std::string payload = encode(c.message);
        EXPECT_EQ(payload.size(), c.length) << nameOf(typeOf(c.message));
        EXPECT_EQ(payload[0], static_cast<char>(kVersion));
        EXPECT_EQ(payload[1], static_cast<char>(typeOf(c.message)));
    }
}

// The bytes themselves, little-endian: the same from every build, and what
// the page's own decoder must read.
TEST(NetProtocol, FieldsAreLittleEndian) {
    EXPECT_EQ(encode(Frame{0x01020304u, 0x0A0B, true, 0x1122334455667788ull}),
              bytes({1, 4, 0x04, 0x03, 0x02, 0x01, 0x0B, 0x0A, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(encode(Welcome{0x0280, 0x01E0, 0x0807060504030201ull}),
              bytes({1, 2, 0x80, 0x02, 0xE0, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(encode(Input{0x00000102u, 0x0208, false}), bytes({1, 5, 0x02, 0x01, 0, 0, 0x08, 0x02, 0}));
    EXPECT_EQ(encode(Bye{ByeReason::Desync, 0xA0B0C0D0u}), bytes({1, 6, 2, 0xD0, 0xC0, 0xB0, 0xA0}));
    EXPECT_EQ(encode(Hello{kCode}), bytes({1, 1, 'K', '7', 'Q', 'M', '2', 'Z'}));
}

TEST(NetProtocol, RefusesWhatIsNotExactlyAMessage) {
    const struct {
        std::string payload;
        std::string why;
    } cases[] = {
        {"", "an empty message"},
        {bytes({1}), "a message of 1 byte, too short for a version and a type"},
        {std::string(65, '\1'), "a message of 65 bytes, more than the 64 a message may have"},
        {std::string(1000, '\0'), "a message of 1000 bytes, more than the 64 a message may have"},
        // Another version, whatever follows.
        {with(Frame{}, 0, 0), "a message of version 0; this program speaks version 1"},
        {with(Frame{}, 0, 2), "a message of version 2; this program speaks version 1"},
        {bytes({255, 9}), "a message of version 255; this program speaks version 1"},
        {bytes({1, 0}), "a message of unknown type 0"},
        {bytes({1, 8, 0, 0}), "a message of unknown type 8"},
        {bytes({1, 255}), "a message of unknown type 255"},
        // Each type at its own length only.
        {encode(Hello{kCode}).substr(0, 7), "a Hello of 7 bytes; a Hello has 8"},
        {encode(Hello{kCode}) + "2", "a Hello of 9 bytes; a Hello has 8"},
        {encode(Welcome{640, 480, 1}).substr(0, 13), "a Welcome of 13 bytes; a Welcome has 14"},
        {encode(Refused{RefusedReason::Busy}) + '\0', "a Refused of 4 bytes; a Refused has 3"},
        {bytes({1, 3}), "a Refused of 2 bytes; a Refused has 3"},
        {encode(Frame{}).substr(0, 16), "a Frame of 16 bytes; a Frame has 17"},
        {encode(Frame{}) + std::string(8, '\0'), "a Frame of 25 bytes; a Frame has 17"},
        {encode(Input{}).substr(0, 8), "an Input of 8 bytes; an Input has 9"},
        {encode(Bye{}) + '\0', "a Bye of 8 bytes; a Bye has 7"},
        {encode(Alive{}) + '\0', "an Alive of 3 bytes; an Alive has 2"},
        // Values out of their range.
        {with(Hello{kCode}, 2, '0'), "a Hello whose join code holds 0x30, which no join code has"},
        {with(Hello{kCode}, 7, 'k'), "a Hello whose join code holds 0x6B, which no join code has"},
        {with(Hello{kCode}, 4, 0), "a Hello whose join code holds 0x0, which no join code has"},
        {encode(Welcome{0, 480, 1}), "a Welcome for a field of 0x480; each side must be from 1 to 8192"},
        {encode(Welcome{640, 0, 1}), "a Welcome for a field of 640x0; each side must be from 1 to 8192"},
        {encode(Welcome{8193, 480, 1}), "a Welcome for a field of 8193x480; each side must be from 1 to 8192"},
        {encode(Welcome{640, 65535, 1}), "a Welcome for a field of 640x65535; each side must be from 1 to 8192"},
        {with(Refused{}, 2, 0), "a Refused with unknown reason 0"},
        {with(Refused{}, 2, 5), "a Refused with unknown reason 5"},
        {encode(Frame{1, 0x8000, false, 0}), "a Frame holding keys the game does not read (mask 0x8000)"},
        {with(Frame{}, 8, 2), "a Frame with unknown flags 0x2"},
        {with(Frame{}, 8, 0x81), "a Frame with unknown flags 0x81"},
        {encode(Input{0, keyBit(ScanCode::Digit2), false}), "an Input holding keys the joiner may not hold (mask 0x4)"},
        {encode(Input{0, keyBit(ScanCode::Up), false}), "an Input holding keys the joiner may not hold (mask 0x800)"},
        {encode(Input{0, 0x8000, false}), "an Input holding keys the joiner may not hold (mask 0x8000)"},
        {with(Input{}, 8, 3), "an Input with unknown flags 0x3"},
        {with(Bye{}, 2, 0), "a Bye with unknown reason 0"},
        {with(Bye{}, 2, 5), "a Bye with unknown reason 5"},
    };
    for (const auto& c : cases) {
        const Decoded decoded = decode(c.payload);
        EXPECT_FALSE(decoded.message) << testing::PrintToString(c.payload);
        EXPECT_EQ(decoded.why, c.why) << testing::PrintToString(c.payload);
    }
}

// Any change to a good message is refused or read as what the changed bytes say.
TEST(NetProtocol, EveryByteChangedIsRefusedOrReadBackExactly) {
    for (const Message& message : kEveryKind) {
        const std::string payload = encode(message);
        for (size_t at = 0; at < payload.size(); ++at) {
            for (int value = 0; value < 256; ++value) {
                const std::string changed = with(message, at, value);
                const Decoded decoded = decode(changed);
                if (decoded.message) {
                    EXPECT_EQ(encode(*decoded.message), changed);
                } else {
                    EXPECT_EQ(decoded.why.find('\n'), std::string::npos);
                }
            }
        }
    }
}

TEST(NetProtocol, RandomBytesAreRefusedWithOneLine) {
    std::mt19937 random(18);
    size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string payload(random() % 80, '\0');
        for (char& c : payload) c = static_cast<char>(random());
        if (round % 2) payload[0] = static_cast<char>(kVersion);  // past the version check half the time
        const Decoded decoded = decode(payload);
        if (decoded.message) {
            ++accepted;
            EXPECT_EQ(encode(*decoded.message), payload);
        } else {
            EXPECT_FALSE(decoded.why.empty());
            EXPECT_EQ(decoded.why.find('\n'), std::string::npos);
        }
    }
    EXPECT_LT(accepted, 200u);  // random bytes are almost never a message
}

TEST(NetProtocol, EachSideSendsOnlyItsOwnTypes) {
    const struct {
        Type type;
        bool host, joiner;
    } cases[] = {
        {Type::Hello, false, true}, {Type::Welcome, true, false}, {Type::Refused, true, false},
        {Type::Frame, true, false}, {Type::Input, false, true},   {Type::Bye, true, true},
        {Type::Alive, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostSends(c.type), c.host) << nameOf(c.type);
        EXPECT_EQ(joinerSends(c.type), c.joiner) << nameOf(c.type);
    }
}

TEST(NetProtocol, TheHostJudgesTheFirstMessage) {
    const struct {
        std::string payload;
        bool gameHasPeer;
        std::optional<RefusedReason> refused;
        std::string why;
    } cases[] = {
        {encode(Hello{kCode}), false, std::nullopt, ""},
        {encode(Hello{{'K', '7', 'Q', 'M', '2', 'Y'}}), false, RefusedReason::WrongCode, "the join code is wrong"},
        {encode(Hello{{'Z', '7', 'Q', 'M', '2', 'Z'}}), true, RefusedReason::WrongCode, "the join code is wrong"},
        {encode(Hello{kCode}), true, RefusedReason::Busy, "this game already has its second player"},
        {with(Hello{kCode}, 0, 2), false, RefusedReason::WrongVersion, "a message of version 2; this program speaks version 1"},
        {bytes({0}), false, RefusedReason::Malformed, "a message of 1 byte, too short for a version and a type"},
        {encode(Input{}), false, RefusedReason::Malformed, "an Input where a Hello should be"},
        {encode(Frame{}), false, RefusedReason::Malformed, "a Frame where a Hello should be"},
        {encode(Hello{kCode}).substr(0, 5), false, RefusedReason::Malformed, "a Hello of 5 bytes; a Hello has 8"},
        {"GET / HTTP/1.1", false, RefusedReason::WrongVersion, "a message of version 71; this program speaks version 1"},
        {"", false, RefusedReason::Malformed, "an empty message"},
        {std::string(100, '\1'), false, RefusedReason::Malformed, "a message of 100 bytes, more than the 64 a message may have"},
    };
    for (const auto& c : cases) {
        const Verdict verdict = judgeHello(c.payload, kCode, c.gameHasPeer);
        EXPECT_EQ(verdict.refused, c.refused) << testing::PrintToString(c.payload);
        EXPECT_EQ(verdict.why, c.why) << testing::PrintToString(c.payload);
    }
}

TEST(NetJoinCode, TypedCodesAreReadInAnyCase) {
    const struct {
        std::string_view typed;
        std::optional<std::string_view> code;
    } cases[] = {
        {"K7QM2Z", "K7QM2Z"}, {"k7qm2z", "K7QM2Z"}, {"k7q-m2z", "K7QM2Z"}, {" K7Q M2Z ", "K7QM2Z"},
        {"", std::nullopt},   {"K7QM2", std::nullopt}, {"K7QM2ZZ", std::nullopt}, {"K7QM2O", std::nullopt},
        {"K7QM21", std::nullopt}, {"K7QM2I", std::nullopt}, {"K7QM20", std::nullopt}, {"K7QM2\xC9", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<JoinCode> code = parseJoinCode(c.typed);
        ASSERT_EQ(code.has_value(), c.code.has_value()) << c.typed;
        if (code) {
            EXPECT_EQ(text(*code), *c.code);
        }
    }
}

TEST(NetJoinCode, CodesDifferingAnywhereAreDifferent) {
    EXPECT_TRUE(sameCode(kCode, kCode));
    for (size_t at = 0; at < kJoinCodeLength; ++at) {
        for (char letter : kJoinCodeLetters) {
            JoinCode other = kCode;
            other[at] = letter;
            EXPECT_EQ(sameCode(kCode, other), letter == kCode[at]) << at << letter;
        }
    }
}

TEST(NetJoinCode, NewCodesAreValidAndVary) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const JoinCode code = newJoinCode();
        const std::optional<JoinCode> parsed = parseJoinCode(text(code));
        ASSERT_TRUE(parsed) << text(code);
        EXPECT_TRUE(sameCode(*parsed, code));
        seen.insert(std::string(text(code)));
    }
    EXPECT_GT(seen.size(), 190u);  // 2^30 codes: a repeat among 200 is a one-in-50,000 chance
}

TEST(NetAddress, HostAndPortAsTyped) {
    const struct {
        std::string_view typed;
        std::optional<Address> address;
    } cases[] = {
        {"192.168.1.20", Address{"192.168.1.20", kDefaultPort}},
        {"192.168.1.20:7000", Address{"192.168.1.20", 7000}},
        {"game-box.local:1", Address{"game-box.local", 1}},
        {"localhost:65535", Address{"localhost", 65535}},
        {"[::1]:6000", Address{"::1", 6000}},
        {"[fd00::2]", Address{"fd00::2", kDefaultPort}},
        {"fd00::2", Address{"fd00::2", kDefaultPort}},
        {"", std::nullopt},
        {":7000", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:99999999999", std::nullopt},
        {"host:70a", std::nullopt},
        {"host:-1", std::nullopt},
        {"[::1", std::nullopt},
        {"[::1]:", std::nullopt},
        {"[::1]7000", std::nullopt},
        {"[]:7000", std::nullopt},
        {"bad host", std::nullopt},
        {"user@host", std::nullopt},
        {"host/path", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Address> address = parseAddress(c.typed);
        ASSERT_EQ(address.has_value(), c.address.has_value()) << c.typed;
        if (!address) continue;
        EXPECT_EQ(address->host, c.address->host) << c.typed;
        EXPECT_EQ(address->port, c.address->port) << c.typed;
    }
}

TEST(NetKeys, EachGameKeyHasItsOwnBit) {
    const struct {
        int scanCode;
        KeyMask bit;
    } cases[] = {
        {ScanCode::Esc, 1 << 0},    {ScanCode::Digit1, 1 << 1}, {ScanCode::Digit2, 1 << 2}, {ScanCode::W, 1 << 3},
        {ScanCode::I, 1 << 4},      {ScanCode::Enter, 1 << 5},  {ScanCode::A, 1 << 6},      {ScanCode::S, 1 << 7},
        {ScanCode::D, 1 << 8},      {ScanCode::N, 1 << 9},      {ScanCode::Space, 1 << 10}, {ScanCode::Up, 1 << 11},
        {ScanCode::Left, 1 << 12},  {ScanCode::Right, 1 << 13}, {ScanCode::Down, 1 << 14},
        {0, 0},  {ScanCode::Alt, 0}, {ScanCode::F11, 0}, {ScanCode::LeftShift, 0}, {255, 0}, {-1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyBit(c.scanCode), c.bit) << c.scanCode;
        EXPECT_EQ(holds(kAllGameKeys, c.scanCode), c.bit != 0) << c.scanCode;
    }
}

TEST(NetKeys, HeldKeysBecomeTheirMaskAndBack) {
    const std::set<int> held = {ScanCode::Left, ScanCode::Space, ScanCode::Alt, ScanCode::Digit2};
    const KeyMask mask = keysDown([&held](int scanCode) { return held.count(scanCode) > 0; });
    EXPECT_EQ(mask, keyBit(ScanCode::Left) | keyBit(ScanCode::Space) | keyBit(ScanCode::Digit2));
    for (int scanCode = 0; scanCode < 256; ++scanCode)
        EXPECT_EQ(holds(mask, scanCode), held.count(scanCode) > 0 && scanCode != ScanCode::Alt) << scanCode;
    EXPECT_EQ(keysDown([](int) { return true; }), kAllGameKeys);
    EXPECT_EQ(keysDown([](int) { return false; }), 0);
}

KeyMask keys(std::initializer_list<int> scanCodes) {
    KeyMask mask = 0;
    for (int scanCode : scanCodes) mask |= keyBit(scanCode);
    return mask;
}

TEST(NetKeys, TheJoinersKeysSteerWorm2) {
    using namespace ScanCode;
    const struct {
        KeyMask held, sent;
    } cases[] = {
        {keys({}), keys({})},
        {keys({Up}), keys({W})},       {keys({Left}), keys({A})},     {keys({Down}), keys({S})},
        {keys({Right}), keys({D})},    {keys({W}), keys({W})},        {keys({A}), keys({A})},
        {keys({S}), keys({S})},        {keys({D}), keys({D})},        {keys({Up, W}), keys({W})},
        {keys({Left, Down}), keys({A, S})}, {keys({Right, A}), keys({D, A})},
        {keys({Esc}), keys({Esc})},    {keys({I}), keys({I})},        {keys({N}), keys({N})},
        {keys({Enter}), keys({Enter})}, {keys({Space}), keys({Space})},
        {keys({Digit1}), keys({})},    {keys({Digit2, Up}), keys({W})},
        {kAllGameKeys, kJoinerKeys},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keysToSend(c.held), c.sent) << std::hex << c.held;
        const Decoded decoded = decode(encode(Input{0, keysToSend(c.held), false}));
        EXPECT_TRUE(decoded.message) << decoded.why;  // whatever it holds, the joiner may send it
    }
}

TEST(NetKeys, AFrameTakesWorm2FromTheJoinerAndTheRestFromBoth) {
    using namespace ScanCode;
    const struct {
        KeyMask host, joiner, frame;
    } cases[] = {
        {keys({}), keys({}), keys({})},
        {keys({Up, Left}), keys({}), keys({Up, Left})},
        {keys({W, A, S, D}), keys({}), keys({})},            // the host's own W A S D steer nothing
        {keys({W, Right}), keys({S}), keys({Right, S})},
        {keys({Digit2}), keys({}), keys({Digit2})},          // only the host starts a game
        {keys({}), keys({Esc}), keys({Esc})},
        {keys({I}), keys({N}), keys({I, N})},
        {keys({Enter}), keys({Enter, Space}), keys({Enter, Space})},
        {keys({}), keys({Digit1, Up}), keys({})},            // what a joiner may not send adds nothing
        {kAllGameKeys, kJoinerKeys, kAllGameKeys},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frameKeys(c.host, c.joiner), c.frame) << std::hex << c.host << " " << c.joiner;
        const Decoded decoded = decode(encode(Frame{0, frameKeys(c.host, c.joiner), false, 0}));
        EXPECT_TRUE(decoded.message) << decoded.why;
    }
}

}  // namespace
