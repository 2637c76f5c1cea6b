// A test-only xinput1_4.dll, placed beside grimbolya.exe under Wine so that
// the program's own loading and polling run: XInputGetState answers from a
// state file the test rewrites, named by GRIMBOLYA_FAKE_XINPUT, one line a
// connected pad:
//   SLOT BUTTONS LX LY       slot 0 to 3, XInput's button bits in hex, the left stick
// Slots not in the file have no pad. Every answer also rewrites FILE.calls
// with how often the empty slots and the connected ones were read.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <xinput.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Slot {
    bool connected = false;
    XINPUT_GAMEPAD pad{};
    DWORD packet = 0;
};

Slot slots[XUSER_MAX_COUNT];
unsigned long emptyReads = 0, connectedReads = 0;

bool same(const XINPUT_GAMEPAD& a, const XINPUT_GAMEPAD& b) {
    return a.wButtons == b.wButtons && a.sThumbLX == b.sThumbLX && a.sThumbLY == b.sThumbLY;
}

// The file as it is now; a file being replaced reads as the last one.
void readStates(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) return;
    bool connected[XUSER_MAX_COUNT] = {};
    XINPUT_GAMEPAD pads[XUSER_MAX_COUNT] = {};
    unsigned slot = 0, buttons = 0;
    int x = 0, y = 0;
    while (std::fscanf(file, "%u %x %d %d", &slot, &buttons, &x, &y) == 4)
        if (slot < XUSER_MAX_COUNT) {
            connected[slot] = true;
            pads[slot].wButtons = static_cast<WORD>(buttons);
            pads[slot].sThumbLX = static_cast<SHORT>(x);
            pads[slot].sThumbLY = static_cast<SHORT>(y);
        }
    std::fclose(file);
    for (unsigned i = 0; i < XUSER_MAX_COUNT; ++i) {
        if (connected[i] && (!slots[i].connected || !same(pads[i], slots[i].pad))) ++slots[i].packet;
        slots[i].connected = connected[i];
        slots[i].pad = pads[i];
    }
}

void countRead(const std::string& path, bool connected) {
    ++(connected ? connectedReads : emptyReads);
    if (std::FILE* calls = std::fopen((path + ".calls").c_str(), "wb")) {
        std::fprintf(calls, "empty %lu connected %lu\n", emptyReads, connectedReads);
        std::fclose(calls);
    }
}

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI XInputGetState(DWORD index, XINPUT_STATE* state) {
    const char* path = std::getenv("GRIMBOLYA_FAKE_XINPUT");
    if (!path || index >= XUSER_MAX_COUNT || !state) return ERROR_DEVICE_NOT_CONNECTED;
    readStates(path);
    const Slot& slot = slots[index];
    countRead(path, slot.connected);
    if (!slot.connected) return ERROR_DEVICE_NOT_CONNECTED;
    state->dwPacketNumber = slot.packet;
    state->Gamepad = slot.pad;
    return ERROR_SUCCESS;
}
