/*
 * Opaque colours as 0xAARRGGBB words, shared by the code that draws frames.
 */
#pragma once
#include <cstdint>

namespace colour {
constexpr uint32_t Black = 0xFF000000u;
constexpr uint32_t White = 0xFFFFFFFFu;
constexpr uint32_t Red = 0xFFFF0000u;
constexpr uint32_t Blue = 0xFF0000FFu;
constexpr uint32_t Green = 0xFF00FF00u;
}  // namespace colour
