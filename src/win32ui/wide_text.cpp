/*
 * Measures text in a control's font with GDI and reads the user's digit group separator from
 * Windows.
 */
#include "win32ui/wide_text.h"

namespace vardentil {

int textWidth(HWND control, std::wstring_view text, HFONT fallback) {
    const HDC dc = GetDC(control);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : fallback);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    // The control's font must not stay selected when the DC is released, so the earlier one goes
    // back first.
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return size.cx;
}

std::string userGroupSeparator() {
    wchar_t separator[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8) <= 0) return {};
    return narrow(separator);
}

}  // namespace vardentil
