/*
 * Creates the main window and governs its outer frame: its size limit, opening position and
 * maximised state. The values given to remember and the minimum worked out by setMinimum are
 * stored, and place and showCommand read them later, so both calls belong before those two. While
 * the window lives, handleMessage enforces the same minimum, partly through a message it posts to
 * itself. At the end save reads the frame back into the settings.
 */
#include "win32ui/form_frame.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

#include "controller/form_layout.h"
#include "text/win32/win32_text.h"
#include "win32ui/bevel_panel.h"
#include "win32ui/dpi.h"
#include "win32ui/form1_ids.h"

namespace vardentil {

namespace {

// Posted when the window was asked to become smaller than its minimum: the minimum is set again.
constexpr UINT kKeepMinimum = WM_APP + 3;

constexpr const wchar_t* kFormClass = L"VardentilForm1";
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = 0;

// Call it straight after the failed call: the reason comes from the thread's last error, which a
// further API call may overwrite.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + systemMessage(GetLastError()));
}

void registerClasses(HINSTANCE instance, WNDPROC formProc) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
    if (!registerBevelPanelClass(instance)) fail("Cannot register the panel window class");
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // A second form in the same process finds the class in place and keeps it; registering the
    // name again would fail.
    if (GetClassInfoExW(instance, kFormClass, &existing)) return;
    const auto icon = [instance](int width, int height) {
        // The parameters are GetSystemMetrics indexes, not pixels. LR_SHARED leaves the icons to
        // the system, so nothing here destroys them.
        return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_Vardentil), IMAGE_ICON,
                                             GetSystemMetrics(width), GetSystemMetrics(height), LR_SHARED));
    };
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = formProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kFormClass;
    windowClass.hIcon = icon(SM_CXICON, SM_CYICON);
    windowClass.hIconSm = icon(SM_CXSMICON, SM_CYSMICON);
    if (RegisterClassExW(&windowClass) == 0) fail("Cannot register the window class");
}

// A RECT holds edges, a Place a size: left 10, top 20, right 110, bottom 70 becomes 10, 20, 100,
// 50.
form::Place placeOf(const RECT& r) { return form::Place{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

HWND FormFrame::create(HINSTANCE instance, const std::wstring& title, HMENU menu, WNDPROC procedure, void* param) {
    registerClasses(instance, procedure);
    // The 200 x 200 is provisional; setMinimum and place give the real frame. Without WS_VISIBLE
    // the window stays hidden until it is shown.
    return CreateWindowExW(kFormExStyle, kFormClass, title.c_str(), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, 200, 200,
                           nullptr, menu, instance, param);
}

void FormFrame::remember(const std::optional<RECT>& frame, bool maximized) {
    // Without a frame an earlier one is kept, whereas the maximised flag is replaced on each call.
    if (frame) remembered_ = frame;
    maximized_ = maximized;
}

int FormFrame::showCommand(int how) const {
    // Only the ordinary ways to show are turned into maximised; a request to start minimised or
    // hidden passes unchanged.
    if (maximized_ && (how == SW_SHOWNORMAL || how == SW_SHOWDEFAULT || how == SW_SHOW)) return SW_SHOWMAXIMIZED;
    return how;
}

void FormFrame::setMinimum(HWND window, int clientWidth, int clientHeight, UINT dpi) {
    const RECT frame = frameFor(clientWidth, clientHeight, dpi, kFormStyle, kFormExStyle);
    minimum_ = SIZE{frame.right - frame.left, frame.bottom - frame.top};
    RECT now{};
    GetWindowRect(window, &now);
    // Each dimension grows by itself: 500 x 300 with a minimum of 400 x 350 becomes 500 x 350.
    if (now.right - now.left < minimum_.cx || now.bottom - now.top < minimum_.cy) {
        SetWindowPos(window, nullptr, 0, 0, std::max<int>(now.right - now.left, minimum_.cx),
                     std::max<int>(now.bottom - now.top, minimum_.cy), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void FormFrame::place(HWND window, const RECT* suggested) const {
    if (suggested != nullptr) {
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    std::optional<form::Place> remembered;
    HMONITOR monitorHandle = MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    // The remembered frame picks the monitor, not the new window's own position. The nearest one
    // is taken, so a frame on a monitor since unplugged still gets a work area.
    if (remembered_) {
        remembered = placeOf(*remembered_);
        monitorHandle = MonitorFromRect(&*remembered_, MONITOR_DEFAULTTONEAREST);
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(monitorHandle, &monitor);
    RECT now{};
    GetWindowRect(window, &now);
    const form::Place at = form::placeWindow(remembered, form::Place{0, 0, now.right - now.left, now.bottom - now.top},
                                             placeOf(monitor.rcWork), form::Place{0, 0, minimum_.cx, minimum_.cy});
    SetWindowPos(window, nullptr, at.x, at.y, at.width, at.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool FormFrame::handleMessage(HWND window, UINT message, LPARAM lParam, LRESULT& result) {
    switch (message) {
    case WM_GETMINMAXINFO:
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{minimum_.cx, minimum_.cy};
        result = 0;
        return true;
    case WM_WINDOWPOSCHANGING: {
        // DefWindowProc keeps the window at its minimum size, but a window manager (Wine's X11
        // driver with one) may have made the frame smaller already without a way to be told:
        // the size is asked again once this change is done, which reaches the frame.
        const auto& pos = *reinterpret_cast<const WINDOWPOS*>(lParam);
        // With SWP_NOSIZE cx and cy mean nothing, and a minimised or maximised window has no
        // normal size to correct. The flag keeps a single message queued; if posting fails it
        // stays false and the next change tries again.
        if ((pos.flags & SWP_NOSIZE) == 0 && !IsIconic(window) && !IsZoomed(window) &&
            (pos.cx < minimum_.cx || pos.cy < minimum_.cy) && !minimumPosted_) {
            minimumPosted_ = PostMessageW(window, kKeepMinimum, 0, 0) != FALSE;
        }
        return false;
    }
    case kKeepMinimum: {
        // Cleared before SetWindowPos, which sends WM_WINDOWPOSCHANGING before it returns, so that
        // a new shrink can post again.
        minimumPosted_ = false;
        RECT frame{};
        GetWindowRect(window, &frame);
        SetWindowPos(window, nullptr, 0, 0, std::max<int>(frame.right - frame.left, minimum_.cx),
                     std::max<int>(frame.bottom - frame.top, minimum_.cy),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        result = 0;
        return true;
    }
    default: return false;
    }
}

void FormFrame::save(HWND window, FormSettings& settings) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // When the call fails, the settings keep the values they came with.
    if (GetWindowPlacement(window, &placement)) {
        settings.window = placement.rcNormalPosition;
        settings.maximized = placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(window);
    }
}

}  // namespace vardentil
