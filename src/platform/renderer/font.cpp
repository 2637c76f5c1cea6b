#include "platform/renderer/font.h"

// The 8x8 CP437 font data that ships with SDL2_gfx (zlib licence); the header
// holds nothing but the glyph table, so no SDL code is linked for it.
#include <SDL2/SDL2_gfxPrimitives_font.h>

namespace renderer {

static_assert(sizeof(gfxPrimitivesFontdata) == 256 * 8, "one 8-byte glyph per CP437 byte");

const uint8_t* glyphRows(uint8_t character) {
    return reinterpret_cast<const uint8_t*>(gfxPrimitivesFontdata) + static_cast<unsigned>(character) * 8u;
}

}  // namespace renderer
