#include "win32ui/progress_window.h"

#include <commctrl.h>

#include "win32ui/form1_ids.h"

namespace vardentil {

bool ProgressWindow::show(HINSTANCE instance, HWND owner, const std::wstring& text, std::function<void()> cancel) {
    if (window_ != nullptr) return true;
    cancel_ = std::move(cancel);
    window_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_ProgressDialog), owner, dialogProc,
                                 reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) return false;
    owner_ = owner;
    setText(text);
    // Modal: the owner takes no input while the progress window is shown.
    EnableWindow(owner_, FALSE);
    ShowWindow(window_, SW_SHOW);
    return true;
}

void ProgressWindow::setText(const std::wstring& text) {
    if (window_ != nullptr) SetDlgItemTextW(window_, ID_ProgressLabel, text.c_str());
}

std::wstring ProgressWindow::close() {
    if (window_ == nullptr) return {};
    wchar_t text[512] = {};
    GetDlgItemTextW(window_, ID_ProgressLabel, text, 512);
    // The owner first, so that it, not another program, becomes active again.
    EnableWindow(owner_, TRUE);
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
        if (progress != nullptr && progress->cancel_) progress->cancel_();
        return TRUE;
    }
    default: return FALSE;
    }
}

}  // namespace vardentil
