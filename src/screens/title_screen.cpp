#include "screens/title_screen.h"

#include <string_view>

#include "app/world/world.h"
#include "platform/cp437.h"
#include "platform/graphics_services.h"
#include "platform/scan_codes.h"
#include "render/colours.h"
#include "rules/levels.h"

namespace gs = GraphicsServices;

namespace {

constexpr std::string_view kTitle = "GRIMBOLYA";
constexpr std::string_view kCredits = "";
constexpr auto kHelp1 = cp437::encode("Ebben a kis jàtèkban egy GRIMBOLYA-t irànyíthatsz a NYíL gombokkal.");
constexpr auto kHelp2 = cp437::encode(
    "A felbukkanó piros pontok jelkèpezik az almàkat, amikkel ha ütkozik a kukac, akkor a hossza eggyel megnö.");
constexpr auto kHelp3 = cp437::encode(
    "A kèk nègyzetben fehèr X mèrget jelent, amitöl a kukac hossza csökken, ha nagyobb az eredeti mèretènèl, "
    "különben elpusztul.");
constexpr auto kHelp4 = cp437::encode("Vigyàzz, hogy ne ütközz semmilyen akadàllyal vagy ellensèggel!");
constexpr auto kKeys1 = cp437::encode("<1>-es gomb: 1 jàtèkos (nyilak),");
constexpr auto kKeys2 = cp437::encode("<2>-es gomb: 2 jàtèkos (nyilak ès W-A-S-D gombok).");
constexpr auto kKeys3 = cp437::encode("Az <ESC>-vel lèphetsz ki.");

uint8_t firstLevel = 1;

// Positions count from 1. A line takes characters while 8 * column < width and
// breaks at the last blank before the first one that does not fit; that blank
// ends the line and also begins the next. A word that cannot fit even on a line
// of its own (widths of 104 pixels or less) is broken where the line is full,
// so the wrap always ends and no character is lost.
void wrapParagraph(std::string_view paragraph, int32_t width, std::vector<std::string>& lines) {
    const auto n = static_cast<int64_t>(paragraph.size());
    auto part = [&](int64_t from, int64_t to) {
        lines.emplace_back(paragraph.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)));
    };
    int64_t lastSpace = 0, column = 0, lineStart = 1, pos = 1;
    while (pos <= n) {
        ++column;
        if (8 * column >= width) {
            if (lastSpace > lineStart) {
                part(lineStart, lastSpace);
                lineStart = lastSpace;
                pos = lastSpace;
                column = 0;
            } else if (pos > lineStart) {  // no blank to break at: the word is cut here
                part(lineStart, pos - 1);
                lineStart = pos;
                column = 0;
                continue;  // pos begins the next line
            } else {  // not a single character fits: it gets a line of its own
                part(pos, pos);
                lineStart = pos + 1;
                column = 0;
            }
        } else if (paragraph[static_cast<size_t>(pos - 1)] == ' ') {
            lastSpace = pos;
        } else if (pos == n) {
            part(lineStart, n);
        }
        ++pos;
    }
}

}  // namespace

std::vector<std::string> wrapHelpText(int32_t width) {
    std::vector<std::string> helpLines;
    for (std::string_view paragraph : {kHelp1.view(), kHelp2.view(), kHelp3.view(), kHelp4.view()})
        wrapParagraph(paragraph, width, helpLines);
    return helpLines;
}

void showTitleScreen() {
    const int32_t w = world.screenWidth, h = world.screenHeight;
    const double centre = w / 2.0;
    gs::lockFrame();
    gs::fillBox(0, 0, w, h, colour::Green);
    gs::setTextColour(colour::Blue);
    const double titleHalf = 4.0 * static_cast<double>(kTitle.size());
    gs::drawBox(centre - titleHalf, 10, centre + titleHalf, 22, colour::White);
    gs::drawText(centre - titleHalf, 12, kTitle);
    gs::drawText(centre - 4.0 * static_cast<double>(kCredits.size()), 24, kCredits);
    const std::vector<std::string> helpLines = wrapHelpText(w);
    for (size_t i = 0; i < helpLines.size(); ++i) gs::drawText(1, 64 + 10.0 * static_cast<double>(i), helpLines[i]);
    gs::drawText(1, 144, kKeys1);
    gs::drawText(1, 154, kKeys2);
    gs::drawText(1, 164, kKeys3);
    gs::unlockFrame();
    if (gs::keyHeld(ScanCode::Digit1)) startGame(1);
    if (gs::keyHeld(ScanCode::Digit2)) startGame(2);
}

void startGame(int players) {
    world.playerCount = static_cast<uint8_t>(players);
    world.fieldWidth = world.screenWidth;
    world.fieldHeight = world.screenHeight;
    world.level = firstLevel;
    world.targetLength = targetLengthForLevel(firstLevel);
    clearFood();
    world.quitRequested = 0;
    startLevel();
    world.screen = Screen::Playing;
}

void startGamesAtLevel(uint8_t level) { firstLevel = level < 1 ? 1 : level; }
