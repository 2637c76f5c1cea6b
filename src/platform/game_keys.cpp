/*
 * Cuts held keys down with bit masks: keysToSend prepares the joiner's set, and frameKeys joins
 * that set to the host's, with nothing kept between calls.
 */
#include "platform/game_keys.h"

namespace net {
namespace {

constexpr KeyMask kWorm2Keys = keyBit(ScanCode::W) | keyBit(ScanCode::A) | keyBit(ScanCode::S) | keyBit(ScanCode::D);
constexpr KeyMask kEitherSideKeys = keyBit(ScanCode::Esc) | keyBit(ScanCode::I) | keyBit(ScanCode::N) |
                                    keyBit(ScanCode::Enter) | keyBit(ScanCode::Space);

}  // namespace

KeyMask keysToSend(KeyMask held) {
    KeyMask sent = held & kEitherSideKeys;
    const auto either = [held](int a, int b) { return holds(held, a) || holds(held, b); };
    if (either(ScanCode::W, ScanCode::Up)) sent |= keyBit(ScanCode::W);
    if (either(ScanCode::A, ScanCode::Left)) sent |= keyBit(ScanCode::A);
    if (either(ScanCode::S, ScanCode::Down)) sent |= keyBit(ScanCode::S);
    if (either(ScanCode::D, ScanCode::Right)) sent |= keyBit(ScanCode::D);
    return sent;
}

KeyMask frameKeys(KeyMask hostHeld, KeyMask joinerSent) {
    // The joiner's set is masked again here, so a bit outside kJoinerKeys, such as Digit1 or Up,
    // has no effect when it arrives.
    return static_cast<KeyMask>((hostHeld & kAllGameKeys & ~kWorm2Keys) | (joinerSent & kJoinerKeys));
}

}  // namespace net
