#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "text/win32/win32_text.h"  // widen, narrow: the window hands UTF-8 to the W functions

namespace vardentil {

// The width of `text` in pixels in `control`'s font, or in `fallback` while the control has none.
int textWidth(HWND control, std::wstring_view text, HFONT fallback);

// The user's digit group separator (LOCALE_STHOUSAND), as UTF-8; empty where there is none.
std::string userGroupSeparator();

}  // namespace vardentil
