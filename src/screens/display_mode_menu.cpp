/*
 * Runs a console loop that redraws the mode list until Enter stores the selected size in world or
 * Esc asks for the program's end. The rows are read once, before the loop, so the selection stays
 * an index into an unchanging table.
 */
#include "screens/display_mode_menu.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/world/world.h"
#include "platform/graphics_services.h"

namespace gs = GraphicsServices;

namespace {

struct ModeRow {
    int32_t width = 0;
    int32_t height = 0;
};

std::vector<ModeRow> readModeTable() {
    std::vector<ModeRow> table;
    // A mode comes packed in one number, width in the upper 16 bits and height in the lower:
    // 0x04000300 is 1024 by 768. Zero ends the list.
    for (uint32_t v = gs::listModes(32); v != 0; v = gs::nextMode()) {
        const ModeRow row{static_cast<int32_t>(v >> 16), static_cast<int32_t>(v & 0xFFFFu)};
        if (row.width != 0 && row.height != 0) table.push_back(row);  // a mode with no area opens no window
    }
    // With no mode to offer the menu could never be left by Enter: offer the start size.
    if (table.empty()) table.push_back({640, 480});
    return table;
}

std::string rowText(const ModeRow& row, bool selected) {
    std::string text = std::to_string(row.width) + "x" + std::to_string(row.height);
    return selected ? "->" + text + "<-" : text;
}

}  // namespace

void chooseDisplayMode() {
    const std::vector<ModeRow> modeTable = readModeTable();
    const auto modeCount = static_cast<int32_t>(modeTable.size());
    // Row 0 exists even when no mode was listed, since readModeTable never returns an empty table.
    int32_t selectedMode = 0;
    bool chosen = false;
    do {
        gs::clearConsole();
        gs::printLine("Videokartyad a kovetkezo 32 bites kepernyofelbontasokat tamogatja:");
        gs::printLine("(A fel-le nyilakkal es az ENTER-rel valassz, de olyat, amit a monitorod is elbir! ESC: kilepes)");
        const std::string key = gs::readKey();
        // Arrow keys arrive as two characters, 0xFF and a scan code, 0x48 for up and 0x50 for
        // down. The selection stops at both ends of the list.
        if (key == "\xFF\x48") {
            if (selectedMode > 0) --selectedMode;
        } else if (key == "\xFF\x50") {
            if (selectedMode < modeCount - 1) ++selectedMode;
        } else if (key == "\r") {
            world.screenWidth = modeTable[static_cast<size_t>(selectedMode)].width;
            world.screenHeight = modeTable[static_cast<size_t>(selectedMode)].height;
            chosen = true;
        } else if (key == "\x1B") {
            gs::exitProgram(0);
        }
        // Printed after the key was handled, so the marker already stands at the new choice.
        for (int32_t i = 0; i < modeCount; ++i) gs::printLine(rowText(modeTable[static_cast<size_t>(i)], i == selectedMode));
        gs::sleepMs(-1);  // the key that ends the wait is read by the next pass
    } while (!chosen);
}
