#pragma once

// Lengths, target and level at the top of the frame, in white.
void drawStatusLine();
// In every state but Running, the state's message centred on a blue box.
void drawStateMessage();
