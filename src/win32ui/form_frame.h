#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "win32ui/settings.h"

namespace vardentil {

// The frame of the main window: never smaller than the form's first size (also where a window
// manager shrank it without asking), opened where the last run left it on the monitor it lies
// on, else centred on the window's monitor, moved onto that monitor's work area wherever it lies
// off it, and maximised again when it was.
//
// Every member is called on the thread that created the window.
class FormFrame {
public:
    // Registers the window classes of the form and its panels (once per process) and creates
    // the form's window, hidden, with `menu`; `procedure` gets `param` with WM_NCCREATE. Null
    // when it cannot be created; throws std::runtime_error with the system's reason when a class
    // cannot be registered.
    static HWND create(HINSTANCE instance, const std::wstring& title, HMENU menu, WNDPROC procedure, void* param);

    // The place and state the last run left the window in (FormSettings::window, maximized).
    void remember(const std::optional<RECT>& frame, bool maximized);
    // How to show `window` for `how` (ShowWindow's SW_ value): maximised when it was.
    int showCommand(int how) const;
    // The smallest size, a client area of `clientWidth` x `clientHeight` at `dpi` with its
    // frame: `window` grows to it when it is smaller.
    void setMinimum(HWND window, int clientWidth, int clientHeight, UINT dpi);
    // Places `window` where the system suggests after a change of dpi (`suggested`), else as
    // the class says.
    void place(HWND window, const RECT* suggested) const;
    // Takes the messages that keep the minimum (WM_GETMINMAXINFO and its own): true when
    // `message` was answered with `result`; false when the window's procedure goes on with it.
    bool handleMessage(HWND window, UINT message, LPARAM lParam, LRESULT& result);
    // Puts the window's normal place, also of a maximised window, and whether it is maximised
    // into `settings`.
    static void save(HWND window, FormSettings& settings);

private:
    SIZE minimum_{};
    std::optional<RECT> remembered_;
    bool maximized_ = false;
    bool minimumPosted_ = false;  // a kKeepMinimum is on its way
};

}  // namespace vardentil
