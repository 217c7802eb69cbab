/*
 * Answers questions of size that depend on the DPI: a window's DPI, the message font, the outer
 * frame and the height of a line. The first three look up a per-DPI function of user32.dll at run
 * time and fall back to the older system-wide call when it is absent or fails. Each lookup is kept
 * in a function-local static, so it is made once, on the first call.
 */
#include "win32ui/dpi.h"

namespace vardentil {

namespace {

// A function of a system DLL that older Windows versions lack; null there.
template <typename Function>
Function systemFunction(const wchar_t* module, const char* name) {
    // Finds a module that is already loaded and adds no reference, so there is nothing to free.
    const HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr) return nullptr;
    const FARPROC found = GetProcAddress(handle, name);
    // GetProcAddress returns every function as the same generic type.
    return found == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

UINT windowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = systemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(hwnd);
        if (dpi != 0) return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // 96 DPI is Windows' 100 % scale.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

HFONT messageFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    using ForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto forDpi = systemFunction<ForDpiFn>(L"user32.dll", "SystemParametersInfoForDpi");
    if (forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        return CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // The stock font has a fixed size and ignores `dpi`.
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    const HDC screen = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // The plain call gives metrics for the system's DPI. A height of -12 at 96 becomes -18 for a
    // `dpi` of 144; the sign, which marks a character height, is kept.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

RECT frameFor(int clientWidth, int clientHeight, UINT dpi, DWORD style, DWORD exStyle) {
    // The client area starts at 0,0, so the frame's left and top usually come out negative: the
    // window's size is right - left by bottom - top.
    RECT rect{0, 0, clientWidth, clientHeight};
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = systemFunction<AdjustFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    if (adjustForDpi == nullptr || !adjustForDpi(&rect, style, TRUE, exStyle, dpi)) {
        AdjustWindowRectEx(&rect, style, TRUE, exStyle);
    }
    return rect;
}

int lineHeight(HWND window, HFONT font) {
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The caller's font must not stay selected in a DC that is given back.
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return metrics.tmHeight + metrics.tmExternalLeading;
}

}  // namespace vardentil
