#pragma once
// What the stream says to the player, each text written once in UTF-8 (the
// game's letters, as in platform/cp437.h) and shown as plain ASCII on the
// console and in CP437 in the window's message box.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::stream {

struct Notice {
    std::string console;  // plain ASCII, with the details
    std::string box;      // CP437, the text alone
};

// `text` for both; the console adds `detail` in brackets before its full stop.
Notice notice(std::string_view text, std::string_view detail = {});
// A line for the console alone.
std::string consoleLine(std::string_view text);

// The host.
std::string peerJoined(std::string_view who);
std::string turnedAway(std::string_view why);
Notice peerLost(std::string_view why);
Notice peerTooLate(uint32_t framesBehind);
Notice peerQuit(std::string_view reason);
std::string waitingForPeer();
std::string howToJoin(std::string_view where, std::string_view code);
std::string howToJoinInBrowser(std::string_view inviteLink);
std::string howToJoinVia(std::string_view code, std::string_view relay);
std::string joinCodeLine(std::string_view code);
std::string waitingBox(std::string_view where, std::string_view code);

// The joiner.
std::string joining(std::string_view where);
std::string joined(int32_t width, int32_t height);
Notice hostLost(std::string_view why);
Notice hostQuit(std::string_view reason);
Notice hostRefused(std::string_view reason);
Notice hostWelcomedTwice();
Notice frameBeforeWelcome();
Notice tooManyFramesAhead(uint32_t most);
Notice wrongFrame(uint32_t sent, uint32_t expected);

// Both sides of a game across two machines.
Notice framesDiffer(uint32_t frame);

// The recordings.
std::string recordingStops(std::string_view path);
Notice recordingEnds();
Notice recordingDiffers(uint32_t frame);

}  // namespace platform::stream
