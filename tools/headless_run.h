#pragma once
// The whole program on the headless backend, for the tests and the tools.
#include "platform/backends/headless/headless.h"

namespace headless {

// reset(script), then the program from its start until it exits or runs out of frames.
Recording run(Script script);

}  // namespace headless
