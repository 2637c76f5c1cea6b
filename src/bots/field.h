#pragma once
// The field of a View as 10-pixel cells: where a head dies, and when each cell
// of a worm's own body is left behind as it moves on.
#include <cstdint>
#include <vector>

#include "bots/view.h"

namespace bots {

// Cells are numbered row by row inside a ring of walls, so a step to a
// neighbour never leaves the array.
struct Field {
    int32_t width = 0, height = 0;  // pixels
    uint32_t builds = 0;            // one more each time the cells are laid out anew
    int32_t columns = 0, rows = 0;  // cell (c, r) is pixel (10c, 10r)
    int32_t stride = 0;
    std::vector<uint8_t> wall;      // 1 where a head dies: outside `inside`, on an obstacle
    std::vector<Box> obstacles;
    Box inside;

    int32_t index(int32_t column, int32_t row) const { return (row + 1) * stride + column + 1; }
    // -1 for a point off the grid or off the field.
    int32_t cellAt(int32_t x, int32_t y) const;
    int32_t column(int32_t cell) const { return cell % stride - 1; }
    int32_t row(int32_t cell) const { return cell / stride - 1; }
    int32_t size() const { return static_cast<int32_t>(wall.size()); }
};

// The largest field a View may describe: as the replay tool's largest mode.
constexpr int32_t kLargestSide = 8192;

// False for a View with no field to play on (no size, or one too large).
bool describesAField(const View& view);
// Rebuilds `field` for the view's size, border and obstacles; cheap when they
// are the same as last time.
void updateField(Field& field, const View& view);

// Moves in the order the game's keys are tested.
enum class Heading : uint8_t { Left, Right, Up, Down };
constexpr Heading kHeadings[] = {Heading::Left, Heading::Right, Heading::Up, Heading::Down};
inline int32_t stepOf(const Field& field, Heading h) {
    switch (h) {
        case Heading::Left: return -1;
        case Heading::Right: return 1;
        case Heading::Up: return -field.stride;
        case Heading::Down: break;
    }
    return field.stride;
}
// The heading a worm moves in, from the View's degrees; none when halted.
bool headingOfDegrees(int32_t degrees, Heading& out);
bool opposite(Heading a, Heading b);

// When a head may enter each cell, counted in moves from now (the next move is
// move 1): 0 anywhere free, kNever on a wall. A worm's own segment i of n + 1
// (0 the head) is left at move n - i + 2, since the body is still in place
// when the head arrives and the tail counts.
constexpr uint16_t kNever = 0xFFFF;
void stampBody(std::vector<uint16_t>& freeFrom, const Field& field, const WormView& worm);

}  // namespace bots
