#pragma once
#include <cmath>
#include <cstdint>

// A real value stored in an integer goes to the nearest one, halves to the even neighbour.
inline int32_t roundHalfEven(double value) {
    const double floored = std::floor(value);
    const double fraction = value - floored;
    double result = floored;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floored, 2.0) != 0.0)) result = floored + 1.0;
    return static_cast<int32_t>(result);
}
