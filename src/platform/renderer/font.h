#pragma once
#include <cstdint>

namespace renderer {
// The eight rows of the 8x8 CP437 glyph for a byte, top row first;
// bit 7 of a row is the glyph's leftmost pixel.
const uint8_t* glyphRows(uint8_t character);
}
