/*
 * Runs one check inside a modal dialog, with the state on runCheckWindow()'s stack and a pointer
 * to it in the dialog's user data. WM_INITDIALOG starts the session; from then on a timer
 * refreshes the status line until the notifier posts kCheckDone, whose handler collects the result
 * and fills in the report. The controls are touched only on the dialog's thread. Both ways of
 * ending, by button or close box, go through close().
 */
#include "win32ui/check_window.h"

#include "win32ui/form1_ids.h"
#include "win32ui/wide_text.h"

namespace vardentil {

namespace {

constexpr UINT kCheckDone = WM_APP + 1;
constexpr UINT_PTR kProgressTimer = 1;

// Must outlive the dialog, which only borrows it. The font is released by runCheckWindow(), not by
// a destructor.
struct CheckDialogState {
    CheckDialogState(Platform& platform, CheckSessionOptions options, std::string checkedRoot)
        : session(platform, std::move(options)), root(std::move(checkedRoot)) {}
    CheckSession session;
    std::string root;
    HFONT font = nullptr;  // the report's, fixed-pitch
};

// The edit control wants CR LF between lines.
std::wstring editText(const std::string& text) {
    // "a\nb" becomes "a\r\nb". A CR already in the text is kept, so the input is expected to have
    // bare LF.
    std::wstring wide;
    for (const wchar_t c : widen(text)) {
        if (c == L'\n') wide += L'\r';
        wide += c;
    }
    return wide;
}

// May be called repeatedly: refresh() does so whenever the check is not running, and the early
// return makes that cheap.
void disableStop(HWND dialog) {
    const HWND stop = GetDlgItem(dialog, ID_CheckStop);
    if (!IsWindowEnabled(stop)) return;
    // Keyboard focus must not stay on a disabled button.
    if (GetFocus() == stop) {
        // WM_NEXTDLGCTL rather than SetFocus, so that the dialog manager also moves the default
        // button's frame.
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDCANCEL)), TRUE);
    }
    EnableWindow(stop, FALSE);
}

void refresh(HWND dialog, const CheckDialogState& state) {
    // Read once, so that Stop and Copy are set from the same answer even if the check ends in
    // between.
    const bool running = state.session.running();
    SetDlgItemTextW(dialog, ID_CheckStatus, widen(state.session.statusText(userGroupSeparator())).c_str());
    if (!running) disableStop(dialog);
    const bool report = !running && !state.session.outcome().text.empty();
    EnableWindow(GetDlgItem(dialog, ID_CheckCopy), report ? TRUE : FALSE);
}

// The report fills the dialog; the buttons keep to the bottom right, the status line to the top.
void layout(HWND dialog) {
    RECT client{};
    GetClientRect(dialog, &client);
    // MapDialogRect scales x and y by different factors, so one rectangle converts a horizontal
    // measure in right and a vertical one in bottom.
    RECT units{0, 0, 7, 14};  // the margin and a button's height, in dialog units
    MapDialogRect(dialog, &units);
    const int margin = units.right;
    const int buttonHeight = units.bottom;
    RECT width{0, 0, 50, 18};
    MapDialogRect(dialog, &width);
    const int buttonWidth = width.right;
    const int statusHeight = width.bottom;
    const int bottom = client.bottom - margin - buttonHeight;
    SetWindowPos(GetDlgItem(dialog, ID_CheckStatus), nullptr, margin, margin, client.right - 2 * margin, statusHeight,
                 SWP_NOZORDER);
    const int textTop = margin + statusHeight + margin / 2;
    SetWindowPos(GetDlgItem(dialog, ID_CheckText), nullptr, margin, textTop, client.right - 2 * margin,
                 bottom - margin - textTop, SWP_NOZORDER);
    const int ids[] = {ID_CheckStop, ID_CheckCopy, IDCANCEL};
    // Three buttons and two gaps end at the right margin. With client.right 400, margin 10 and
    // buttonWidth 75, x starts at 155; the buttons stand at 155, 235 and 315, and the last ends at
    // 390. Writing 2 * (margin / 2) keeps the rounding of the gaps for an odd margin.
    int x = client.right - margin - 3 * buttonWidth - 2 * (margin / 2);
    for (const int id : ids) {
        SetWindowPos(GetDlgItem(dialog, id), nullptr, x, bottom, buttonWidth, buttonHeight, SWP_NOZORDER);
        x += buttonWidth + margin / 2;
    }
}

// The timer and the notifier go first, so that the cancelled check has no reason to post to a
// dialog that is closing.
void close(HWND dialog, CheckDialogState& state) {
    KillTimer(dialog, kProgressTimer);
    state.session.setNotifier({});
    state.session.cancel();  // runCheckWindow waits for it once the dialog is gone
    EndDialog(dialog, IDCANCEL);
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer, hence the null checks in the cases below.
    auto* state = reinterpret_cast<CheckDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        state = reinterpret_cast<CheckDialogState*>(lParam);
        const HWND text = GetDlgItem(dialog, ID_CheckText);
        SendMessageW(text, EM_SETLIMITTEXT, 0, 0);  // as long as the report is
        LOGFONTW shape{};
        const HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
        // Takes over the dialog font's height and weight; only pitch, family and face are
        // replaced. Without a dialog font, the zeroed shape asks for the default height.
        if (dialogFont != nullptr) GetObjectW(dialogFont, sizeof shape, &shape);
        shape.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        lstrcpynW(shape.lfFaceName, L"Courier New", LF_FACESIZE);
        state->font = CreateFontIndirectW(&shape);
        if (state->font != nullptr) SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
        layout(dialog);
        // The check's notifier runs on its thread: it only posts to this dialog.
        state->session.setNotifier([dialog] { PostMessageW(dialog, kCheckDone, 0, 0); });
        // The notifier is set before this, so even a check that ends at once is reported. The
        // timer runs only if the check started, four times a second.
        if (state->session.start(state->root)) SetTimer(dialog, kProgressTimer, 250, nullptr);
        refresh(dialog, *state);
        return TRUE;
    }
    case kCheckDone:
        // The report is shown only once collect() has returned true; otherwise the timer and the
        // text stay as they are.
        if (state != nullptr && state->session.collect()) {
            KillTimer(dialog, kProgressTimer);
            SetDlgItemTextW(dialog, ID_CheckText, editText(state->session.outcome().text).c_str());
            refresh(dialog, *state);
        }
        return TRUE;
    case WM_TIMER:
        if (state != nullptr && wParam == kProgressTimer) refresh(dialog, *state);
        return TRUE;
    case WM_SIZE: layout(dialog); return TRUE;
    case WM_COMMAND:
        if (state == nullptr) return FALSE;
        switch (LOWORD(wParam)) {
        case ID_CheckStop:
            state->session.cancel();
            disableStop(dialog);
            return TRUE;
        case ID_CheckCopy: {
            const HWND text = GetDlgItem(dialog, ID_CheckText);
            // WM_COPY takes just the selection, so the whole report is selected first.
            SendMessageW(text, EM_SETSEL, 0, -1);
            SendMessageW(text, WM_COPY, 0, 0);
            return TRUE;
        }
        // Enter arrives as IDOK when no button is the default; it closes the dialog just as Esc
        // does.
        case IDOK:
        case IDCANCEL: close(dialog, *state); return TRUE;
        default: return FALSE;
        }
    case WM_CLOSE:
        if (state != nullptr) close(dialog, *state);
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

void runCheckWindow(HINSTANCE instance, HWND owner, Platform& platform, const std::string& root,
                    CheckSessionOptions options) {
    CheckDialogState state(platform, std::move(options), root);
    DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_CheckDialog), owner, dialogProc, reinterpret_cast<LPARAM>(&state));
    state.session.setNotifier({});
    // The edit control uses the font until the dialog is destroyed, which has happened by the time
    // DialogBoxParamW returns.
    if (state.font != nullptr) DeleteObject(state.font);
}  // the session stops the check and waits for it

}  // namespace vardentil
