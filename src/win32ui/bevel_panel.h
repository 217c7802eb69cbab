#pragma once

#include <windows.h>

namespace vardentil {

// The window class of Panel1 and Panel2: a panel with a raised outer and a lowered inner
// bevel, one pixel each, in the system's 3D colours. It holds controls and passes their
// notifications (WM_COMMAND, WM_NOTIFY) on to its parent, so the form hears its controls as
// if they were its own; keyboard navigation enters it (WS_EX_CONTROLPARENT).
constexpr const wchar_t* kBevelPanelClass = L"VardentilBevelPanel";

// Registers the class once per process; false (GetLastError says why) when it cannot.
bool registerBevelPanelClass(HINSTANCE instance);

HWND createBevelPanel(HINSTANCE instance, HWND parent, int id);

}  // namespace vardentil
