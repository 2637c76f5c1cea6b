// The desktop's pads: SDL game controllers by instance id, each a gamepad::Pad.
#include "platform/backends/sdl/pads.h"

#include <SDL.h>

#include <vector>

#include "platform/gamepad.h"

namespace sdl_pads {
namespace {

struct Opened {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    double x = 0, y = 0;  // the left stick, from -1 to 1
};

struct Pads {
    bool started = false;
    Uint64 lookedAtMs = 0;  // when the pads were last read
    gamepad::Holds holds;
    std::vector<Opened> opened;
    gamepad::KeyChanges changes;
};

Pads pads;

Opened* find(SDL_JoystickID id) {
    for (Opened& pad : pads.opened)
        if (pad.id == id) return &pad;
    return nullptr;
}

bool buttonOf(Uint8 sdlButton, gamepad::Button& button) {
    switch (sdlButton) {
        case SDL_CONTROLLER_BUTTON_A: button = gamepad::Button::South; return true;
        case SDL_CONTROLLER_BUTTON_B: button = gamepad::Button::East; return true;
        case SDL_CONTROLLER_BUTTON_Y: button = gamepad::Button::North; return true;
        case SDL_CONTROLLER_BUTTON_BACK: button = gamepad::Button::Back; return true;
        case SDL_CONTROLLER_BUTTON_START: button = gamepad::Button::Start; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_UP: button = gamepad::Button::DpadUp; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: button = gamepad::Button::DpadDown; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: button = gamepad::Button::DpadLeft; return true;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: button = gamepad::Button::DpadRight; return true;
        default: return false;
    }
}

// SDL's device index of a new controller, opened: it is known by its instance id from now on.
void plugIn(int deviceIndex) {
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // Seen already (SDL counts the second open), or one pad too many.
    if (find(id) || gamepad::plugIn(pads.holds, id) == 0) return SDL_GameControllerClose(controller);
    pads.opened.push_back({controller, id});
}

void pullOut(SDL_JoystickID id) {
    gamepad::pullOut(pads.holds, id, pads.changes);
    for (auto pad = pads.opened.begin(); pad != pads.opened.end(); ++pad)
        if (pad->id == id) {
            SDL_GameControllerClose(pad->controller);
            pads.opened.erase(pad);
            return;
        }
}

double unit(Sint16 value) { return value / 32767.0; }

}  // namespace

void start() {
    if (pads.started) return;
    // SDL drops a pad's presses while the window lacks the keyboard focus, and
    // a Wayland seat with no keyboard (a handheld, pads only) never gives it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");  // read in update(), not at every look at the events
    pads.started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

bool anyJoystick() { return pads.started && SDL_NumJoysticks() > 0; }

void update(Uint64 nowMs, Uint64 lookEveryMs) {
    if (!pads.started || (!anyJoystick() && nowMs - pads.lookedAtMs < lookEveryMs)) return;
    pads.lookedAtMs = nowMs;
    SDL_GameControllerUpdate();
}

void keyboardKey(int scanCode, bool down) {
    pads.changes.clear();
    gamepad::keyboardKey(pads.holds, scanCode, down, pads.changes);
    gamepad::sendKeyChanges(pads.changes);
}

bool handle(const SDL_Event& event, bool& keysChanged) {
    pads.changes.clear();
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: plugIn(event.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: pullOut(event.cdevice.which); break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (gamepad::Button button; buttonOf(event.cbutton.button, button))
                gamepad::setButton(pads.holds, event.cbutton.which, button, event.type == SDL_CONTROLLERBUTTONDOWN,
                                   pads.changes);
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (Opened* pad = find(event.caxis.which)) {
                if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) pad->x = unit(event.caxis.value);
                else if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) pad->y = unit(event.caxis.value);
                else break;
                gamepad::setStick(pads.holds, pad->id, pad->x, pad->y, pads.changes);
            }
            break;
        case SDL_JOYAXISMOTION: case SDL_JOYBALLMOTION: case SDL_JOYHATMOTION: case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP: case SDL_JOYDEVICEADDED: case SDL_JOYDEVICEREMOVED: case SDL_JOYBATTERYUPDATED:
        case SDL_CONTROLLERDEVICEREMAPPED: case SDL_CONTROLLERTOUCHPADDOWN: case SDL_CONTROLLERTOUCHPADMOTION:
        case SDL_CONTROLLERTOUCHPADUP: case SDL_CONTROLLERSENSORUPDATE:
            break;  // the same pads seen as joysticks, or controls the game has no use for
        default: keysChanged = false; return false;
    }
    keysChanged = !pads.changes.empty();
    gamepad::sendKeyChanges(pads.changes);
    return true;
}

}  // namespace sdl_pads
