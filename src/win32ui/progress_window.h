#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>

namespace vardentil {

// The progress window of a listing or removal (IDD_ProgressDialog in the resources): its text,
// a bar and Cancel. Not modal: its owner stays enabled, so that the user can still quit there
// (the owner refuses other input while work runs); Cancel here only cancels.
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
    // The bar: `value` of `maximum` filled; a busy (marquee) bar for a maximum of 0.
    void setBar(std::size_t value, std::size_t maximum);
    // Puts it over `area`, within `owner` (form::placeOver); nothing while it is not shown.
    void placeOver(HWND area, HWND owner);
    // Closes it, giving its owner back the input first; returns what it said last.
    std::wstring close();
    // The window while it is shown, else null.
    HWND handle() const { return window_; }

private:
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    bool marquee_ = true;
    std::function<void()> cancel_;
};

}  // namespace vardentil
