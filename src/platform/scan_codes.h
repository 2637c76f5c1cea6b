#pragma once
// PC keyboard scan codes, set 1: they name physical keys, whatever the layout.
namespace ScanCode {
constexpr int Esc = 1;
constexpr int Digit1 = 2;
constexpr int Digit2 = 3;
constexpr int W = 17;
constexpr int I = 23;
constexpr int Enter = 28;
constexpr int Ctrl = 29;
constexpr int A = 30;
constexpr int S = 31;
constexpr int D = 32;
constexpr int LeftShift = 42;
constexpr int N = 49;
constexpr int RightShift = 54;
constexpr int Alt = 56;
constexpr int Space = 57;
constexpr int CapsLock = 58;
constexpr int NumLock = 69;
constexpr int ScrollLock = 70;
constexpr int Up = 72;
constexpr int Left = 75;
constexpr int Right = 77;
constexpr int Down = 80;
constexpr int F11 = 87;
constexpr int LeftWindows = 91;
constexpr int RightWindows = 92;
}  // namespace ScanCode
