/*
 * Turns the program's arguments into a stream plan and a list of steerers for the worms, or into
 * an error or a request for help. takeCommandLine has parseCommandLine fill a CommandLine, which
 * touches no shared state, then either prints and exits or stores the steerers in `asked` and
 * hands the plan to startStream. Parsing ends at the first bad option; rules that join several
 * options wait until after the loop, so the options may come in any order. Until takeCommandLine
 * has run, steerersAsked gives an empty list.
 */
#include "platform/command_line.h"

#include <algorithm>

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "platform/graphics_services.h"
#include "platform/internals.h"

namespace platform {
namespace {

using stream::Role;

// Takes the text only if all of it is a number from 1 to 65535: "80x" stops before its end,
// "70000" is too large, and "-1" does not parse as unsigned. On failure `port` keeps its value.
bool portFrom(std::string_view text, uint16_t& port) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

std::string quoted(std::string_view text) {
    std::string out = "'";
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
    // letters would turn into question marks.
    for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;  // safe on a terminal
    return out + "'";
}

// The built-in opponent's strengths, as --opponent names them.
bool strengthName(std::string_view name) { return name == "easy" || name == "normal" || name == "hard"; }

std::vector<SteererAsked> asked;  // what the command line gave, for steerersAsked

}  // namespace

const std::vector<SteererAsked>& steerersAsked() { return asked; }

bool computerSteersWorm2() {
    return std::any_of(asked.begin(), asked.end(), [](const SteererAsked& steerer) { return steerer.worm == 2; });
}

// The options and rules told here are kept in step with parseCommandLine by hand: a change there
// needs one here. The text keeps to ASCII, so it reads the same in any console code page.
std::string_view usage() {
    return "Hasznalat: grimbolya [KAPCSOLOK]\n"
           "Kapcsolo nelkul a jatek egy gepen fut: a menuben valassz felbontast.\n"
           "\n"
           "  --host [PORT]          ket gepen jatszunk, ez a gep a gazda (alapbol a 6464-es\n"
           "                         porton): a menu utan kiirja a cimeit es a csatlakozasi kodot\n"
           "  --join GEP[:PORT] KOD  csatlakozas a gazdahoz a kiirt cimen es koddal; az ablak\n"
           "                         a gazda felbontasaval nyilik, menu nelkul\n"
           "  --via URL              a --host es a --join egy kiszolgalon at, a URL\n"
           "                         ws://GEP[:PORT][/UT] vagy TLS-sel wss://GEP[:PORT][/UT]:\n"
           "                         a gazda a meghivo linket is kiirja; --join KOD --via URL\n"
           "  --record FAJL          a jatek felvetele egy uj fajlba (a gazdan, a csatlakozon\n"
           "                         vagy egy gepen)\n"
           "  --watch FAJL           egy felvetel visszajatszasa; ESC: kilepes\n"
           "  --opponent ERO         a 2. kukacot a gep iranyitja (easy, normal vagy hard):\n"
           "                         a cimlapon a 2-es gomb inditja a versenyt\n"
           "  --bot KUKAC PARANCS    az 1. vagy 2. kukacot egy program is iranyitja; a parancs\n"
           "                         szokozoknel bontva, hej nelkul indul (lasd: README)\n"
           "  --help                 ez a leiras\n"
           "\n"
           "A wss:// kiszolgalo tanusitvanyat a gep hitelesitoi es a kiszolgalo neve ellen\n"
           "ellenorzi, mielott barmit kuldene (a kod a kerelemben utazik); SSL_CERT_FILE=FAJL\n"
           "eseten a rendszer hitelesitoi helyett a FAJL (PEM) hitelesitoi ellen.\n"
           "\n"
           "Ket gepen: a csatlakozo nyilai es W-A-S-D gombjai a 2. kukacot iranyitjak; a gazda\n"
           "2-es gombja inditja a ketjatekos jatekot. Az ESC, I, N, ENTER es SZOKOZ mindket\n"
           "gepen hat.\n";
}

// On failure the result still holds what was parsed before the bad option, so a caller must look
// at `error` before using the plan.
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
    CommandLine line;
    stream::Plan& plan = line.plan;
    // Returns a copy of `line` with the reason set, so that `return fail(...)` ends the parse in
    // one step.
    auto fail = [&line](std::string why) {
        line.error = std::move(why) + " (a kapcsolok listaja: grimbolya --help)";
        return line;
    };
    // The first role given stays; another one is refused. The same role passes again, so --host
    // and --join look for their own repetition first, and --watch finds its own by the path
    // already set.
    auto setRole = [&plan](Role role) {
        if (plan.role != Role::Alone && plan.role != role) return false;
        plan.role = role;
        return true;
    };
    // Through a relay, --join takes the code alone.
    const bool via = std::find(arguments.begin(), arguments.end(), "--via") != arguments.end();
    // Kept for the checks after the loop, since --via may stand behind the option it limits.
    bool hostPortGiven = false, joinCodeOnly = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view option = arguments[i];
        // Only two dashes mark the next option: in "--host --record f" the host gets no port and
        // plan.port stays as it was.
        const bool hasValue = i + 1 < arguments.size() && !arguments[i + 1].starts_with("--");
        if (option == "--help" || option == "-h") {
            // The loop goes on, so a mistake in a later option is still reported, and
            // takeCommandLine puts the error before the help.
            line.help = true;
        } else if (option == "--host") {
            if (plan.role == Role::Host) return fail("a --host ketszer szerepel");
            if (!setRole(Role::Host)) return fail("a --host nem adhato meg a --join vagy a --watch mellett");
            hostPortGiven = hasValue;
            if (hasValue && !portFrom(arguments[++i], plan.port))
                return fail("--host: a(z) " + quoted(arguments[i]) + " nem port (1 es 65535 kozott)");
        } else if (option == "--join") {
            if (plan.role == Role::Joiner) return fail("a --join ketszer szerepel");
            if (!setRole(Role::Joiner)) return fail("a --join nem adhato meg a --host vagy a --watch mellett");
            // With --via given, "--join KOD --via URL" has an option two places on, so the one
            // value is the code. In "--join GEP KOD --via URL" that place holds the code, so an
            // address is read too, and the check after the loop refuses it.
            joinCodeOnly = via && hasValue && (i + 2 >= arguments.size() || arguments[i + 2].starts_with("--"));
            if (!joinCodeOnly && i + 2 >= arguments.size()) return fail("a --join utan a gazda cime es a csatlakozasi kod kell");
            if (!joinCodeOnly) {
                const std::optional<net::Address> address = net::parseAddress(arguments[++i]);
                if (!address) return fail("--join: a(z) " + quoted(arguments[i]) + " nem cim (GEP, GEP:PORT vagy [IPV6]:PORT)");
                plan.address = *address;
            }
            const std::optional<net::JoinCode> code = net::parseJoinCode(arguments[++i]);
            if (!code)
                return fail("--join: a(z) " + quoted(arguments[i]) + " nem csatlakozasi kod (" +
                            std::to_string(net::kJoinCodeLength) + " betu es szamjegy, ahogy a gazda kiirja)");
            plan.code = *code;
        } else if (option == "--via") {
            if (plan.relay) return fail("a --via ketszer szerepel");
            if (!hasValue) return fail("a --via utan a kiszolgalo cime kell (ws://GEP[:PORT][/UT])");
            plan.relay = net::parseRelayUrl(arguments[++i]);
            if (!plan.relay)
                return fail("--via: a(z) " + quoted(arguments[i]) + " nem kiszolgalo cime (ws://GEP[:PORT][/UT] vagy wss://...)");
        } else if (option == "--record" || option == "--watch") {
            if (!hasValue) return fail("a " + std::string(option) + " utan fajlnev kell");
            std::string& path = option == "--record" ? plan.recordPath : plan.watchPath;
            if (!path.empty()) return fail("a " + std::string(option) + " ketszer szerepel");
            path = arguments[++i];
            if (option == "--watch" && !setRole(Role::Watcher)) return fail("a --watch nem adhato meg a --host vagy a --join mellett");
        } else if (option == "--bot" || option == "--opponent") {
            SteererAsked steerer;
            if (option == "--bot") {
                // Counted, not tested with hasValue, so the command may itself begin with two
                // dashes. With --bot at index 3, the values are at 4 and 5.
                if (i + 2 >= arguments.size()) return fail("a --bot utan a kukac szama (1 vagy 2) es a bot parancsa kell");
                const std::string_view worm = arguments[++i];
                if (worm != "1" && worm != "2") return fail("--bot: a(z) " + quoted(worm) + " nem kukac (1 vagy 2)");
                steerer.worm = worm == "1" ? 1 : 2;
                steerer.command = arguments[++i];
                // True for an empty command as well as for one of spaces alone.
                if (steerer.command.find_first_not_of(' ') == std::string::npos) return fail("--bot: a parancs ures");
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
                // Reached only once the values have passed, so a malformed --bot gets its own
                // message first.
                return fail("a --bot ezen a rendszeren nem adhato meg");
#endif
            } else {
                if (!hasValue) return fail("az --opponent utan az erosseg kell (easy, normal vagy hard)");
                // `worm` is not set on this branch: it stays as SteererAsked initialises it, and
                // the check for two steerers below compares that value.
                steerer.strength = arguments[++i];
                if (!strengthName(steerer.strength))
                    return fail("--opponent: a(z) " + quoted(steerer.strength) + " nem erosseg (easy, normal vagy hard)");
            }
            for (const SteererAsked& other : line.steerers)
                if (other.worm == steerer.worm)
                    return fail("a(z) " + std::to_string(steerer.worm) + ". kukacot ket kapcsolo iranyitana (--bot, --opponent)");
            line.steerers.push_back(std::move(steerer));
        } else {
            // A value too many ends up here as well: in "--host 80 81" the 81 is read as an
            // option.
            return fail("ismeretlen kapcsolo: " + quoted(option));
        }
    }
    if (!line.steerers.empty() && plan.role != Role::Alone)
        return fail("a --bot es az --opponent nem adhato meg a --host, a --join vagy a --watch mellett");
    if (stream::watchesAndRecords(plan)) return fail("a --watch nem adhato meg a --record mellett");
    if (plan.relay && plan.role != Role::Host && plan.role != Role::Joiner)
        return fail("a --via csak a --host vagy a --join mellett adhato meg");
    // Through a relay the host is given no port, so a port is refused rather than silently
    // ignored.
    if (plan.relay && hostPortGiven) return fail("a --via mellett a --host nem kap portot");
    if (plan.relay && plan.role == Role::Joiner && !joinCodeOnly)
        return fail("a --via mellett a --join utan csak a csatlakozasi kod kell");
    return line;
}

}  // namespace platform

namespace GraphicsServices {

// The views point into argv, which outlives the parse; argv[0], the program's name, is left out.
void takeCommandLine(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    const platform::CommandLine line = platform::parseCommandLine(arguments);
    if (!line.error.empty()) {
        std::fprintf(stderr, "grimbolya: %s\n", line.error.c_str());
        // A null stream flushes all open output streams, so the message is out before exitProgram
        // is called.
        std::fflush(nullptr);
        exitProgram(2);
    }
    if (line.help) {
        const std::string_view text = platform::usage();
        // Written by length, as a string_view does not promise a closing zero.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(nullptr);
        exitProgram(0);
    }
    // Stored before the stream starts, so steerersAsked already answers for whatever startStream
    // sets going.
    platform::asked = line.steerers;
    platform::startStream(line.plan);
}

}  // namespace GraphicsServices
