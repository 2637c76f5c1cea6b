// The steered keys of each frame, taken once a frame and added to the keyboard's.
#include "platform/steering.h"

#include <optional>
#include <utility>

#include "platform/internals.h"

namespace platform {
namespace {

struct Steered {
    Steering steering;
    uint64_t framesShown = 0;
    std::optional<net::KeyMask> keys;  // of the frame being made, once taken
};

Steered steered;

}  // namespace

void steerWith(Steering steering) {
    steered.steering = std::move(steering);
    steered.keys.reset();
}

net::KeyMask steeredKeys() {
    if (!steered.steering.keys) return 0;
    if (!steered.keys) steered.keys = steered.steering.keys(steered.framesShown, gameSeed());
    return *steered.keys;
}

void steeredFrameShown() {
    ++steered.framesShown;
    steered.keys.reset();
}

bool steeredAnswerAwaited() { return steered.steering.awaited && steered.steering.awaited(); }

void forgetSteering() {
    Steered fresh;
    std::swap(steered, fresh);
}

}  // namespace platform
