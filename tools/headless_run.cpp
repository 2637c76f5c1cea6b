#include "tools/headless_run.h"

#include "app/program.h"
#include "app/world/world.h"

namespace headless {

Recording run(Script script) {
    reset(std::move(script));
    try {
        runProgram();
    } catch (const ProgramEnded&) {
    }
    return recording();
}

}  // namespace headless
