/*
 * Writes text over the frame: a line of lengths, target and level, and a centred message for the
 * current state. Both drawing functions only read the world and must come after drawPlayfield,
 * which clears the frame. The messages are encoded to CP437 at compile time, and messageFor picks
 * one by state.
 */
#include "render/status_line.h"

#include <string>
#include <string_view>

#include "app/world/world.h"
#include "platform/cp437.h"
#include "platform/graphics_services.h"
#include "render/colours.h"

namespace gs = GraphicsServices;

namespace {

constexpr auto kPaused = cp437::encode("Biztosan kilèpsz? <I> ha igen, <N> ha nem.");
constexpr auto kWormFull = cp437::encode("Gratulàlok: a kukac jóllakott! Nyomd le az <ENTER> gombot.");
constexpr auto kWormDied = cp437::encode("A kukac elpusztult... Nyomd le az <ENTER> gombot.");
constexpr auto kWorm1Won = cp437::encode("Nyert az 1. kukac! Nyomd le az <ENTER> gombot.");
constexpr auto kWorm2Won = cp437::encode("Nyert a 2. kukac! Nyomd le az <ENTER> gombot.");
constexpr auto kAllLevelsDone = cp437::encode("Gratulàlok: minden pàlya kèsz! Nyomd le a <SZóKöZ> gombot.");

std::string_view messageFor(GameState state) {
    switch (state) {
        case GameState::Paused: return kPaused;
        case GameState::WormFull: return kWormFull;
        case GameState::WormDied: return kWormDied;
        case GameState::Worm1Won: return kWorm1Won;
        case GameState::Worm2Won: return kWorm2Won;
        case GameState::AllLevelsDone: return kAllLevelsDone;
        case GameState::Running: break;
    }
    // Running has no message; the empty view tells drawStateMessage to draw nothing.
    return {};
}

}  // namespace

void drawStatusLine() {
    gs::setTextColour(colour::White);
    const std::string length1 = std::to_string(world.worm1.length), length2 = std::to_string(world.worm2.length);
    const std::string target = std::to_string(world.targetLength), level = std::to_string(world.level);
    if (world.playerCount == 1)
        gs::drawText(8, 1, "Kukac testhossza: " + length1 + "/" + target + " Szint: " + level);
    else
        gs::drawText(8, 1, "Kukac1 testhossza: " + length1 + "/" + target + " Kukac2 testhossza: " + length2 + "/" +
                               target + " Szint: " + level);
}

void drawStateMessage() {
    const std::string_view message = messageFor(world.gameState);
    if (message.empty()) return;
    // CP437 takes one byte per character, so size() counts characters, accented ones included.
    const double n = static_cast<double>(message.size());
    const double cx = world.screenWidth / 2.0, cy = world.screenHeight / 2.0;
    // A character is taken as 8 pixels wide, so half the text is 4 * n: with 40 characters on a
    // screen 640 wide, the text starts at 160 and the box spans 158 to 480.
    gs::fillBox(cx - 4 * n - 2, cy - 2, cx + 4 * n, cy + 12, colour::Blue);
    gs::drawText(cx - 4 * n, cy, message);
}
