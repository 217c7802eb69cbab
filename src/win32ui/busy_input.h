#pragma once

#include <windows.h>

namespace vardentil {

// Input to the window that is dropped while work runs: every key and click but those that
// quit (a click on `exitButton`). The title bar, the close box and the menu bar stay usable.
bool isRefusedInput(const MSG& msg, HWND exitButton);

}  // namespace vardentil
