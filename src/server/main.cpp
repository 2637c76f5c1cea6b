// grimbolya-server's entry point: the command line, then the server.
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "server/options.h"
#include "server/server.h"

// The exit status is 0 for help, 2 for a bad command line, and otherwise whatever runServer
// returns. Once help and errors have returned, only Options can be left, so the last std::get
// cannot throw.
int main(int argc, char** argv) {
    const server::ParsedOptions parsed = server::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (std::holds_alternative<server::ShowHelp>(parsed)) {
        std::fputs(server::helpText().c_str(), stdout);
        return 0;
    }
    if (const auto* error = std::get_if<server::OptionsError>(&parsed)) {
        std::fprintf(stderr, "grimbolya-server: %s (see --help)\n", error->why.c_str());
        return 2;
    }
    return server::runServer(std::get<server::Options>(parsed));
}
