// A test-only library, loaded into the real program by LD_PRELOAD: plugs SDL
// virtual game controllers into the program's own SDL and moves their controls
// as commands arrive, one a line, on the FIFO named by GRIMBOLYA_VIRTUAL_PADS:
//   plug N                   a new pad, known to the commands as N (1 to 4)
//   unplug N
//   button N NAME 0|1        NAME: a b x y back start up down left right
//   axis N x|y VALUE         the left stick, -32768 to 32767
// Each command waits until the program has started SDL's game controllers. The
// reading thread sleeps on the FIFO between commands, so the program's
// wakeups are its own.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Virtual {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID id = -1;
};

std::array<Virtual, 5> pads;

int buttonNamed(const std::string& name) {
    static const std::pair<const char*, int> names[] = {
        {"a", SDL_CONTROLLER_BUTTON_A},       {"b", SDL_CONTROLLER_BUTTON_B},
        {"x", SDL_CONTROLLER_BUTTON_X},       {"y", SDL_CONTROLLER_BUTTON_Y},
        {"back", SDL_CONTROLLER_BUTTON_BACK}, {"start", SDL_CONTROLLER_BUTTON_START},
        {"up", SDL_CONTROLLER_BUTTON_DPAD_UP}, {"down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
        {"left", SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {"right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    };
    for (const auto& [text, button] : names)
        if (name == text) return button;
    return -1;
}

void complain(const char* line, const char* why) { std::fprintf(stderr, "virtual pads: %s: %s\n", why, line); }

void plug(Virtual& pad) {
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "GRIMBOLYA test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return complain(SDL_GetError(), "cannot attach");
    pad.joystick = SDL_JoystickOpen(index);
    if (!pad.joystick) return complain(SDL_GetError(), "cannot open");
    pad.id = SDL_JoystickInstanceID(pad.joystick);
}

void unplug(Virtual& pad) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == pad.id) {
            SDL_JoystickClose(pad.joystick);
            SDL_JoystickDetachVirtual(i);
            break;
        }
    pad = {};
}

void run(const char* line) {
    char verb[16] = {}, control[16] = {};
    int n = 0, value = 0;
    const int fields = std::sscanf(line, "%15s %d %15s %d", verb, &n, control, &value);
    if (fields < 2 || n < 1 || n >= static_cast<int>(pads.size())) return complain(line, "not understood");
    Virtual& pad = pads[static_cast<size_t>(n)];
    const std::string what = verb;
    if (what == "plug" && !pad.joystick) return plug(pad);
    if (!pad.joystick) return complain(line, "no such pad");
    if (what == "unplug") return unplug(pad);
    if (what == "button" && fields == 4 && buttonNamed(control) >= 0) {
        SDL_JoystickSetVirtualButton(pad.joystick, buttonNamed(control), value ? SDL_PRESSED : SDL_RELEASED);
        return;
    }
    if (what == "axis" && fields == 4 && (std::strcmp(control, "x") == 0 || std::strcmp(control, "y") == 0)) {
        const int axis = control[0] == 'x' ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_LEFTY;
        SDL_JoystickSetVirtualAxis(pad.joystick, axis, static_cast<Sint16>(value));
        return;
    }
    complain(line, "not understood");
}

// Every writer that opens the FIFO in turn. Plain reads, not stdio: the
// program's fflush(nullptr) as it ends would wait on a stream held by a read.
void readCommands(std::string fifo) {
    for (;;) {
        const int commands = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        if (commands < 0) return complain(fifo.c_str(), "cannot read");
        std::string pending;
        char bytes[256];
        for (ssize_t got; (got = read(commands, bytes, sizeof bytes)) > 0;) {
            pending.append(bytes, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                while (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_Delay(20);
                run(pending.substr(0, end).c_str());
            }
        }
        close(commands);
    }
}

__attribute__((constructor)) void startReading() {
    const char* fifo = std::getenv("GRIMBOLYA_VIRTUAL_PADS");
    if (fifo && *fifo) std::thread(readCommands, std::string(fifo)).detach();
}

}  // namespace
