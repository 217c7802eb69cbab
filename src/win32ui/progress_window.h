#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace vardentil {

// The progress window of a listing or removal (IDD_ProgressDialog in the resources): its text,
// a marquee bar and Cancel. Modal: its owner takes no input while it is shown.
//
// Every member is called on the thread that created the owner.
class ProgressWindow {
public:
    ProgressWindow() = default;
    ~ProgressWindow() { close(); }
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Shows it over `owner` with `text`; Cancel and the close box call `cancel`, which asks the
    // work to stop (the window stays until close). False when it cannot be made: the work goes
    // on without it.
    bool show(HINSTANCE instance, HWND owner, const std::wstring& text, std::function<void()> cancel);
    void setText(const std::wstring& text);
    // Closes it, giving its owner back the input first; returns what it said last.
    std::wstring close();
    // The window while it is shown, else null.
    HWND handle() const { return window_; }

private:
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HWND owner_ = nullptr;
    std::function<void()> cancel_;
};

}  // namespace vardentil
