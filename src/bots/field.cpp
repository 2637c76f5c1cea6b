/*
 * Turns a View's pixels into a grid of 10-pixel cells. updateField starts with every cell a wall,
 * opens those within the border and closes those under obstacles, in that order, and keeps the
 * layout while the view's geometry stays the same. stampBody then finds a worm's cells through
 * cellAt and notes when each is left. describesAField should pass first, as updateField sizes its
 * array from the view unchecked.
 */
#include "bots/field.h"

#include <algorithm>

namespace bots {

namespace {

// Plain division rounds towards zero, which is wrong below it: -15 gives -2 here and -1 from
// ceilDiv10.
int32_t floorDiv10(int32_t v) { return v >= 0 ? v / 10 : -((-v + 9) / 10); }
int32_t ceilDiv10(int32_t v) { return -floorDiv10(-v); }

}  // namespace

int32_t Field::cellAt(int32_t x, int32_t y) const {
    if (x % 10 != 0 || y % 10 != 0 || x < 0 || y < 0) return -1;
    const int32_t c = x / 10, r = y / 10;
    if (c >= columns || r >= rows) return -1;
    return index(c, r);
}

bool describesAField(const View& view) {
    return view.width > 0 && view.height > 0 && view.width <= kLargestSide && view.height <= kLargestSide;
}

void updateField(Field& field, const View& view) {
    if (field.width == view.width && field.height == view.height && field.inside == view.inside &&
        field.obstacles == view.obstacles)
        return;
    ++field.builds;
    field.width = view.width;
    field.height = view.height;
    field.inside = view.inside;
    field.obstacles = view.obstacles;
    // Both edges are cells: 320 pixels make 33 columns, 0 to 320, and a stride of 35 with the
    // ring.
    field.columns = view.width / 10 + 1;
    field.rows = view.height / 10 + 1;
    field.stride = field.columns + 2;
    field.wall.assign(static_cast<size_t>(field.stride) * static_cast<size_t>(field.rows + 2), 1);
    const Box& in = view.inside;
    for (int32_t r = std::max(0, ceilDiv10(in.y1)); r <= std::min(field.rows - 1, floorDiv10(in.y2)); ++r)
        for (int32_t c = std::max(0, ceilDiv10(in.x1)); c <= std::min(field.columns - 1, floorDiv10(in.x2)); ++c)
            field.wall[static_cast<size_t>(field.index(c, r))] = 0;
    for (const Box& o : view.obstacles) {
        // An obstacle's corners may come in either order; rounding inwards closes just the cells
        // whose point lies on it.
        const int32_t c1 = std::max(0, ceilDiv10(std::min(o.x1, o.x2))), c2 = std::min(field.columns - 1, floorDiv10(std::max(o.x1, o.x2)));
        const int32_t r1 = std::max(0, ceilDiv10(std::min(o.y1, o.y2))), r2 = std::min(field.rows - 1, floorDiv10(std::max(o.y1, o.y2)));
        for (int32_t r = r1; r <= r2; ++r)
            for (int32_t c = c1; c <= c2; ++c) field.wall[static_cast<size_t>(field.index(c, r))] = 1;
    }
}

bool headingOfDegrees(int32_t degrees, Heading& out) {
    switch (degrees) {
        case 0: out = Heading::Right; return true;
        case 90: out = Heading::Up; return true;
        case 180: out = Heading::Left; return true;
        case 270: out = Heading::Down; return true;
        default: return false;
    }
}

// On the same axis but not equal; a heading is not its own opposite.
bool opposite(Heading a, Heading b) {
    const auto horizontal = [](Heading h) { return h == Heading::Left || h == Heading::Right; };
    return a != b && horizontal(a) == horizontal(b);
}

void stampBody(std::vector<uint16_t>& freeFrom, const Field& field, const WormView& worm) {
    const auto n = static_cast<int32_t>(worm.cells.size()) - 1;
    for (int32_t i = 0; i <= n; ++i) {
        const int32_t cell = field.cellAt(worm.cells[static_cast<size_t>(i)].x, worm.cells[static_cast<size_t>(i)].y);
        if (cell < 0) continue;
        uint16_t& at = freeFrom[static_cast<size_t>(cell)];
        // For four cells, the head gives 5 and the tail 2. The maximum keeps the later time where
        // segments share a cell, and keeps a wall at kNever.
        at = std::max<uint16_t>(at, static_cast<uint16_t>(std::min(n - i + 2, kNever - 1)));
    }
}

}  // namespace bots
