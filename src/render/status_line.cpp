#include "render/status_line.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "app/world.h"
#include "platform/graphics_services.h"
#include "render/colours.h"
#include "render/cp437.h"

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
    return {};
}

// The status line, built in place every tick without allocating.
class StatusText {
public:
    StatusText& operator<<(std::string_view part) {
        const size_t n = std::min(part.size(), sizeof text_ - size_);
        std::copy_n(part.data(), n, text_ + size_);
        size_ += n;
        return *this;
    }
    StatusText& operator<<(long number) {
        const auto written = std::to_chars(text_ + size_, text_ + sizeof text_, number);
        if (written.ec == std::errc()) size_ = static_cast<size_t>(written.ptr - text_);
        return *this;
    }
    std::string_view view() const { return {text_, size_}; }

private:
    char text_[96];  // the longest line, two players with three-digit numbers, is 64 bytes
    size_t size_ = 0;
};

}  // namespace

void drawStatusLine() {
    gs::setTextColour(colour::White);
    const long length1 = world.worm1.length, length2 = world.worm2.length, level = world.level;
    const long target = world.targetLength;
    StatusText line;
    if (world.playerCount == 1)
        line << "Kukac testhossza: " << length1 << "/" << target << " Szint: " << level;
    else
        line << "Kukac1 testhossza: " << length1 << "/" << target << " Kukac2 testhossza: " << length2 << "/"
             << target << " Szint: " << level;
    gs::drawText(8, 1, line.view());
}

void drawStateMessage() {
    const std::string_view message = messageFor(world.gameState);
    if (message.empty()) return;
    const double n = static_cast<double>(message.size());
    const double cx = world.screenWidth / 2.0, cy = world.screenHeight / 2.0;
    gs::fillBox(cx - 4 * n - 2, cy - 2, cx + 4 * n, cy + 12, colour::Blue);
    gs::drawText(cx - 4 * n, cy, message);
}
