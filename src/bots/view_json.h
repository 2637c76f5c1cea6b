#pragma once
// The one JSON line a bot program reads each tick: the View, field by field.
#include <string>

#include "bots/view.h"

namespace bots {

// One JSON object, without the line's end.
std::string viewJson(const View& view);

}  // namespace bots
