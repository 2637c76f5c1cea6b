// libFuzzer: a game driven tick by tick by fuzzed bytes. The first bytes pick
// the field size, the players and the level; then each byte holds a set of keys
// for one tick, and the bytes also serve as the random values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/program.h"
#include "app/world/world.h"
#include "platform/backends/headless/headless.h"
#include "platform/graphics_services.h"
#include "platform/scan_codes.h"
#include "screens/title_screen.h"
#include "tools/fixtures/play_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int32_t width = 1 + (data[0] | (data[1] & 3) << 8);  // 1 to 1024
    const int32_t height = 1 + (data[2] | (data[3] & 3) << 8);
    headless::Script script;
    script.recordHashes = false;
    script.pixels = width * height <= 200 * 200;
    for (size_t i = 6; i < size; ++i) script.randomValues.push_back(data[i] / 256.0);
    headless::reset(script);
    resetWorld();
    world.screenWidth = width;
    world.screenHeight = height;
    GraphicsServices::openWindow(width, height);
    startGame(1 + (data[4] & 1));
    world.level = static_cast<uint8_t>(1 + data[5] % 255);
    world.targetLength = world.level < 20 ? 5 * world.level : 100;
    const int keys[] = {ScanCode::Left, ScanCode::Right, ScanCode::Up, ScanCode::Down,
                        ScanCode::W,    ScanCode::S,     ScanCode::Enter, ScanCode::Esc};
    for (size_t i = 6; i < size && world.quitRequested == 0; ++i) {
        for (int bit = 0; bit < 8; ++bit) headless::setKeyHeld(keys[bit], (data[i] >> bit) & 1);
        if ((data[i] & 0x80) && world.gameState == GameState::Paused) headless::setKeyHeld(ScanCode::N, true);
        playTick();
        headless::setKeyHeld(ScanCode::N, false);
        if (!playInvariantViolation().empty()) std::abort();
    }
    return 0;
}
