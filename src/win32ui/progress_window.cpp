/*
 * Runs a modeless dialog that reports on work done elsewhere: show creates it, setText, setBar and
 * placeOver update it, and close destroys it. They share window_, which is null while no dialog
 * exists; the updating calls then do nothing, so callers need not track whether show succeeded.
 * Cancel and the close box only run cancel_, so the dialog stays up until close is called.
 */
#include "win32ui/progress_window.h"

#include <commctrl.h>

#include "controller/form_layout.h"
#include "win32ui/form1_ids.h"

namespace vardentil {

bool ProgressWindow::show(HINSTANCE instance, HWND owner, const std::wstring& text, std::function<void()> cancel) {
    // A second call while the dialog exists keeps its present text and cancel function.
    if (window_ != nullptr) return true;
    cancel_ = std::move(cancel);
    window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_ProgressDialog), owner, dialogProc,
                                 reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) return false;
    // WM_INITDIALOG, handled inside CreateDialogParamW, has already started the marquee. The flag
    // must say so, even after an earlier dialog left it false, or the first setBar with a maximum
    // would skip the switch.
    marquee_ = true;
    setText(text);
    ShowWindow(window_, SW_SHOW);
    return true;
}

void ProgressWindow::setText(const std::wstring& text) {
    if (window_ != nullptr) SetDlgItemTextW(window_, ID_ProgressLabel, text.c_str());
}

void ProgressWindow::setBar(std::size_t value, std::size_t maximum) {
    if (window_ == nullptr) return;
    const HWND bar = GetDlgItem(window_, ID_ProgressBar);
    const bool marquee = maximum == 0;
    if (marquee != marquee_) {
        marquee_ = marquee;
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(bar, GWL_STYLE));
        SetWindowLongPtrW(bar, GWL_STYLE,
                          static_cast<LONG_PTR>(marquee ? style | PBS_MARQUEE
                                                        : style & ~static_cast<DWORD>(PBS_MARQUEE)));
        SendMessageW(bar, PBM_SETMARQUEE, marquee ? TRUE : FALSE, 30);
    }
    if (marquee) return;
    // The range is an int: counts beyond it are scaled down together.
    const std::size_t shift = maximum > 0x3FFFFFFF ? 16 : 0;
    // A maximum of 0x40000000 with a value of 0x20000000 is sent as 0x4000 and 0x2000, so the bar
    // is still half full.
    SendMessageW(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum >> shift));
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value >> shift), 0);
}

void ProgressWindow::placeOver(HWND area, HWND owner) {
    if (window_ == nullptr) return;
    RECT size{};
    RECT over{};
    RECT within{};
    GetWindowRect(window_, &size);
    GetWindowRect(area, &over);
    GetWindowRect(owner, &within);
    const auto place = [](const RECT& r) { return form::Place{r.left, r.top, r.right - r.left, r.bottom - r.top}; };
    const form::Place at = form::placeOver(place(size), place(over), place(within));
    SetWindowPos(window_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring ProgressWindow::close() {
    if (window_ == nullptr) return {};
    wchar_t text[512] = {};
    // The label goes with the window, so its text is read first; at most 511 characters fit before
    // the terminator.
    GetDlgItemTextW(window_, ID_ProgressLabel, text, 512);
    DestroyWindow(window_);
    window_ = nullptr;
    return text;
}

INT_PTR CALLBACK ProgressWindow::dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        SendDlgItemMessageW(hwnd, ID_ProgressBar, PBM_SETMARQUEE, TRUE, 30);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDCANCEL) return FALSE;
        [[fallthrough]];
    case WM_CLOSE: {
        // Cancel asks the work to stop; the window closes when it has.
        auto* progress = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        // The pointer is null for messages that come before WM_INITDIALOG has stored it.
        if (progress != nullptr && progress->cancel_) progress->cancel_();
        return TRUE;
    }
    default: return FALSE;
    }
}

}  // namespace vardentil
