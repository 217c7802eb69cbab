#pragma once

#include <windows.h>

namespace vardentil {

// The DPI the window is drawn at: its monitor's (Windows 10 1607 and later), else the
// system's, which is what a system-aware program gets before that.
UINT windowDpi(HWND hwnd);

// The font of message boxes (Segoe UI, Tahoma ...) at `dpi`; the caller deletes it.
HFONT messageFont(UINT dpi);

// The outer frame of a window of `style` and `exStyle` with a menu whose client area is
// `clientWidth` x `clientHeight` pixels at `dpi`.
RECT frameFor(int clientWidth, int clientHeight, UINT dpi, DWORD style, DWORD exStyle);

// The height of a line of text in `font`, its leading included.
int lineHeight(HWND window, HFONT font);

}  // namespace vardentil
