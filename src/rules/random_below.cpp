#include "rules/random_below.h"

#include <cmath>

#include "platform/graphics_services.h"

int32_t randomBelow(int32_t n) {
    const auto value = static_cast<int32_t>(std::floor(n * GraphicsServices::randomUnit()));
    return (n > 0 && value >= n) ? n - 1 : value;  // r < 1, so only a rounding slip could reach n
}
