#pragma once
// Between the shared keyboard state and the rest of the shared platform code.
namespace platform {

// Whether a key press (or the close button) was seen since the last call.
bool takeKeyPressSeen();
void resetKeyboard();

}  // namespace platform
