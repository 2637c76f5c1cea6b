#pragma once
// Shared fixtures: a fresh World and headless backend, and frame helpers.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/world/world.h"
#include "platform/renderer/image.h"
#include "tools/headless_run.h"

// A World at program start and an open 640x480 headless window.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override { freshWorld(640, 480); }
    static void freshWorld(int32_t width, int32_t height, headless::Script script = {});
    // A game as key 1 (players 1) or key 2 (players 2) on the title screen sets it up.
    static void startPlaying(int players);
    // The window's pixels: the last frame shown.
    static const renderer::Framebuffer& frame() { return headless::window(); }
    static uint32_t pixel(int32_t x, int32_t y) { return frame().at(x, y); }
};

// Where text drawn at (x, y) in `colour` over a uniform `background` would put
// exactly the pixels the frame holds in the text's 8n x 8 cells.
::testing::AssertionResult textAt(const renderer::Framebuffer& frame, int32_t x, int32_t y, std::string_view text,
                                  uint32_t colour, uint32_t background);

// Like textAt over any background: the glyphs' set pixels hold `colour`, no other pixel of the cells does.
::testing::AssertionResult inkAt(const renderer::Framebuffer& frame, int32_t x, int32_t y, std::string_view text,
                                 uint32_t colour);

// A frame with the network's centred notice drawn over it, as the players
// should see it: the notice's box, as the game centres its own, widened over
// the blue box of its rows that was there before it (a pause question), if any.
struct NoticeOver {
    renderer::Framebuffer expected;
    bool overABox = false;
};
NoticeOver centredNoticeOver(const renderer::Framebuffer& under, std::string_view text);

// Counts the pixels of a colour inside a rectangle (both corners included, clipped).
int countColour(const renderer::Framebuffer& frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);

FoodItem food(std::string kind, int32_t x, int32_t y, uint8_t age = 255);

// An obstacle in a failure message: its corner and its size.
inline void PrintTo(const Obstacle& o, std::ostream* out) {
    *out << "{" << o.x << ", " << o.y << ", " << int{o.width} << ", " << int{o.height} << "}";
}

// The rules' invariants after a tick of play (tools/fixtures/play_invariants.h).
::testing::AssertionResult playInvariantsHold();

// A whole program run on the headless backend.
inline headless::Recording runHeadless(headless::Script script) { return headless::run(std::move(script)); }
// Puts the game at `level` with that level's target length.
void setLevel(int level);
