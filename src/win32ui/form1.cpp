#include "win32ui/form1.h"

#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "controller/app_text.h"
#include "platform/platform.h"
#include "text/win32/win32_text.h"
#include "win32ui/application.h"
#include "win32ui/bevel_panel.h"
#include "win32ui/busy_input.h"
#include "win32ui/check_window.h"
#include "win32ui/dpi.h"
#include "win32ui/drive_box.h"
#include "win32ui/folder_chooser.h"
#include "win32ui/form1_ids.h"
#include "win32ui/settings.h"
#include "win32ui/wide_text.h"

namespace vardentil {

namespace {

// Posted by the session's notifier from a worker thread: work has ended, collect it.
constexpr UINT kWorkDone = WM_APP + 1;
constexpr UINT_PTR kProgressDelayTimer = 1;
constexpr UINT_PTR kProgressPollTimer = 2;
constexpr UINT kProgressPollMs = 100;
// Posted when the selection changed, once however many rows changed with it.
constexpr UINT kSelectionChanged = WM_APP + 2;

// MF_ENABLED, MF_GRAYED, MF_CHECKED and MF_UNCHECKED are long constants.
UINT menuState(bool enabled) { return static_cast<UINT>(enabled ? MF_ENABLED : MF_GRAYED); }
UINT menuCheck(bool checked) { return static_cast<UINT>(checked ? MF_CHECKED : MF_UNCHECKED); }

// Gives the tool `id` of the window's tooltip ToolTip1 its text, which the tooltip copies.
void setTipText(HWND toolTip, HWND owner, UINT_PTR id, const std::wstring& text) {
    if (toolTip == nullptr) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = owner;
    tool.uId = id;
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(toolTip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

HMENU controlId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + systemMessage(GetLastError()));
}

}  // namespace

TForm1::TForm1(HINSTANCE instance, Platform& platform, SessionOptions options, std::wstring settingsKey)
    : instance_(instance),
      platform_(platform),
      session_(std::make_unique<LockSession>(platform, std::move(options))),
      settingsKey_(std::move(settingsKey)),
      presenter_(showErrorBox),
      folderChooser_(&vardentil::chooseFolder),
      folderOpener_(openInExplorer) {
    MainMenu1 = LoadMenuW(instance_, MAKEINTRESOURCEW(IDR_MainMenu1));
    if (MainMenu1 == nullptr) fail("Cannot load the menu");
    if (FormFrame::create(instance_, widen(form::kTitle), MainMenu1, windowProc, this) == nullptr) {
        DestroyMenu(MainMenu1);
        fail("Cannot create the window");
    }
    try {
        accelerators_ = LoadAcceleratorsW(instance_, MAKEINTRESOURCEW(IDR_Accelerators));
        createControls();
        createToolTips();
        restoreSettings();
        applyDpi(windowDpi(Form1));
        fillDriveList();
        // The notifier runs on a worker thread: it only posts a message to this window.
        session_->setNotifier([hwnd = Form1] { PostMessageW(hwnd, kWorkDone, 0, 0); });
        refreshControls();
        frame_.place(Form1, nullptr);
        focusOnActivate_ = driveBox();
    } catch (...) {
        SetWindowLongPtrW(Form1, GWLP_USERDATA, 0);
        DestroyWindow(Form1);
        throw;
    }
}

TForm1::~TForm1() {
    session_->setNotifier({});
    progress_.close();
    if (Form1 != nullptr) {
        // Detached first: a window destroyed with its form is no reason to end the program.
        SetWindowLongPtrW(Form1, GWLP_USERDATA, 0);
        DestroyWindow(Form1);
        Form1 = nullptr;
    }
    if (font_ != nullptr) DeleteObject(font_);
    // Cancels work in flight and waits for its worker.
    session_.reset();
}

void TForm1::setErrorPresenter(ErrorPresenter presenter) { presenter_ = std::move(presenter); }
void TForm1::setFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }
void TForm1::setFolderOpener(FolderOpener opener) { folderOpener_ = std::move(opener); }

void TForm1::show(int how) {
    ShowWindow(Form1, frame_.showCommand(how));
    UpdateWindow(Form1);
}

HWND TForm1::control(int id) const {
    for (const HWND parent : {Form1, Panel1, Panel2}) {
        if (parent == nullptr) continue;
        if (const HWND found = GetDlgItem(parent, id)) return found;
    }
    return nullptr;
}

HWND TForm1::driveBox() const { return DriveComboBox1->combo(); }

int TForm1::scaled(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }

// ---- Creation and layout.

void TForm1::createControls() {
    const auto create = [this](DWORD exStyle, const wchar_t* windowClass, const wchar_t* text, DWORD style, HWND parent,
                               int id) {
        const HWND hwnd = CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                          controlId(id), instance_, nullptr);
        if (hwnd == nullptr) fail("Cannot create the window's controls");
        return hwnd;
    };
    // Created in the order Tab moves through them: left to right, top to bottom.
    Panel1 = createBevelPanel(instance_, Form1, ID_Panel1);
    if (Panel1 == nullptr) fail("Cannot create the window's controls");
    DriveComboBox1 = std::make_unique<DriveBox>(instance_, Panel1, ID_DriveComboBox1);
    CheckBox1 = create(0, WC_BUTTONW, widen(form::kListAutomaticallyCaption).c_str(), WS_TABSTOP | BS_AUTOCHECKBOX,
                       Panel1, ID_CheckBox1);
    ListView1 = std::make_unique<LockListView>(instance_, Form1, ID_ListView1, *session_);
    Panel2 = createBevelPanel(instance_, Form1, ID_Panel2);
    if (Panel2 == nullptr) fail("Cannot create the window's controls");
    const auto button = [&](const char* caption, int id) {
        return create(0, WC_BUTTONW, widen(caption).c_str(), WS_TABSTOP | BS_PUSHBUTTON, Panel2, id);
    };
    pbList = button(form::kListCaption, ID_pbList);
    pbRemove = button(form::kRemoveCaption, ID_pbRemove);
    pbRemoveAll = button(form::kRemoveAllCaption, ID_pbRemoveAll);
    pbExit = button(form::kExitCaption, ID_pbExit);
    NoticeLabel =
        create(0, WC_STATICW, widen(session_->noticeText()).c_str(), SS_LEFT | SS_NOPREFIX, Form1, ID_NoticeLabel);
    // One line, shortened at its end; its tooltip has it whole (SS_NOTIFY lets the tip see the mouse).
    StatusLabel = create(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS | SS_NOTIFY, Form1, ID_StatusLabel);
}

void TForm1::createToolTips() {
    ToolTip1 = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Form1, nullptr, instance_,
                               nullptr);
    if (ToolTip1 == nullptr) return;  // the window works without tips
    // The drive box's tip shows the whole entry, which the box itself shortens.
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Form1;
    tool.uId = reinterpret_cast<UINT_PTR>(driveBox());
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(ToolTip1, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // The status line's tip: the whole line and the folders that could not be read.
    tool.uId = reinterpret_cast<UINT_PTR>(StatusLabel);
    SendMessageW(ToolTip1, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // The mark column's header explains the pictures.
    ListView1->addHeaderTip(ToolTip1);
}

void TForm1::applyDpi(UINT dpi) {
    dpi_ = dpi;
    const HFONT old = font_;
    font_ = messageFont(dpi_);
    for (const HWND hwnd : {DriveComboBox1->handle(), CheckBox1, pbList, pbRemove, pbRemoveAll, pbExit, NoticeLabel,
                            StatusLabel, ToolTip1}) {
        if (hwnd != nullptr) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    if (old != nullptr) DeleteObject(old);
    lineHeight_ = lineHeight(Form1, font_);
    // A maximum width lets the tips break lines, at their line breaks too.
    if (ToolTip1 != nullptr) SendMessageW(ToolTip1, TTM_SETMAXTIPWIDTH, 0, scaled(400));
    ListView1->setLook(dpi_, font_);
    DriveComboBox1->setLook(scaled(16), scaled(2), font_);
    ListView1->showColumns();
    // The form's first size is also its smallest; a smaller window grows to it.
    const int statusHeight = statusLinesHeight();
    frame_.setMinimum(Form1, scaled(form::kWidth), scaled(form::kHeight) + statusHeight, dpi_);
    layoutControls();
}

int TForm1::statusLinesHeight() const {
    // The notice (when there is one) takes two lines, the status line one, with a margin above
    // and below.
    const int noticeHeight = session_->noticeText().empty() ? 0 : 2 * lineHeight_;
    return scaled(3) + noticeHeight + lineHeight_ + scaled(3);
}

void TForm1::layoutControls() {
    if (pbExit == nullptr) return;  // sized while the controls are being made
    RECT client{};
    GetClientRect(Form1, &client);
    const int statusHeight = statusLinesHeight();
    const int width = std::max<int>(client.right, scaled(form::kWidth));
    const int formHeight = std::max<int>(client.bottom - statusHeight, scaled(form::kHeight));
    const form::FormPlaces at =
        form::placeControls(width, formHeight, driveListNeeds_, [this](int length) { return scaled(length); });
    const auto place = [](HWND hwnd, const form::Place& p) { MoveWindow(hwnd, p.x, p.y, p.width, p.height, TRUE); };
    place(Panel1, at.driveBar);
    // The height given is that of the open list; the closed box takes the height its font needs.
    MoveWindow(DriveComboBox1->handle(), at.driveList.x, at.driveList.y, at.driveList.width,
               at.driveList.height + 16 * lineHeight_, TRUE);
    // The UI font may be wider than the one the form was drawn with: the check box grows to the
    // right, where the panel is empty, so its caption is never cut.
    std::wstring caption = widen(form::kListAutomaticallyCaption);
    std::erase(caption, L'&');
    const int checkWidth = std::max(at.listAutomatically.width,
                                    GetSystemMetrics(SM_CXMENUCHECK) + scaled(8) + textWidth(CheckBox1, caption));
    MoveWindow(CheckBox1, at.listAutomatically.x, at.listAutomatically.y, checkWidth, at.listAutomatically.height,
               TRUE);
    place(ListView1->handle(), at.lockList);
    place(Panel2, at.buttonBar);
    place(pbList, at.listButton);
    place(pbRemove, at.removeButton);
    place(pbRemoveAll, at.removeAllButton);
    place(pbExit, at.exitButton);

    // Below the form: the notice (when there is one) and the status line.
    const int margin = scaled(4);
    const int noticeHeight = session_->noticeText().empty() ? 0 : 2 * lineHeight_;
    int y = formHeight + scaled(3);
    MoveWindow(NoticeLabel, margin, y, width - 2 * margin, noticeHeight, TRUE);
    ShowWindow(NoticeLabel, noticeHeight > 0 ? SW_SHOWNA : SW_HIDE);
    y += noticeHeight;
    MoveWindow(StatusLabel, margin, y, width - 2 * margin, lineHeight_, TRUE);
    ListView1->fitColumns();
}

int TForm1::textWidth(HWND control, std::wstring_view text) const { return vardentil::textWidth(control, text, font_); }

// ---- Messages.

LRESULT CALLBACK TForm1::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TForm1* form = nullptr;
    if (message == WM_NCCREATE) {
        form = static_cast<TForm1*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->Form1 = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    } else {
        form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (form == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        form->Form1 = nullptr;
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return form->handleMessage(message, wParam, lParam);
}

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (LRESULT result = 0; frame_.handleMessage(Form1, message, lParam, result)) return result;
    switch (message) {
    case WM_COMMAND: onCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)); return 0;
    case WM_NOTIFY: return onNotify(*reinterpret_cast<NMHDR*>(lParam));
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) == ListView1->handle()) {
            const int chosen = ListView1->showRowMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            if (chosen != 0) onCommand(chosen, 0, nullptr);
            return 0;
        }
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            // The control that had the focus gets it back when the window is active again.
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(Form1, focus)) focusOnActivate_ = focus;
        } else {
            FormActivate();
            if (focusOnActivate_ != nullptr && IsWindow(focusOnActivate_) && IsWindowEnabled(focusOnActivate_)) {
                SetFocus(focusOnActivate_);
            }
        }
        return 0;
    case WM_SHOWWINDOW:
        // Being shown first counts as an activation: without a window manager the window may
        // never be told that it became active.
        if (wParam != 0 && !firstShown_) {
            firstShown_ = true;
            FormActivate();
        }
        break;
    case WM_SETCURSOR:
        if (working_ && LOWORD(lParam) == HTCLIENT) {
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_TIMER:
        if (wParam == kProgressDelayTimer) {
            KillTimer(Form1, kProgressDelayTimer);
            showProgress();
        } else if (wParam == kProgressPollTimer) {
            updateProgress();
        }
        return 0;
    case WM_SIZE:
        if (wParam != SIZE_MINIMIZED) {
            layoutControls();
            // Drawn anew whole: the cells' texts are shortened for their new widths, and the
            // status line moved.
            RedrawWindow(Form1, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        }
        placeProgress();
        return 0;
    case WM_MOVE: placeProgress(); return 0;
    case kWorkDone: collectWork(); return 0;
    case kSelectionChanged:
        selectionChangePosted_ = false;
        refreshControls();
        return 0;
    case WM_CLOSE: onClose(); return 0;
    case WM_DESTROY:
        KillTimer(Form1, kProgressDelayTimer);
        KillTimer(Form1, kProgressPollTimer);
        PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI: everything is laid out again at the new scale,
        // keeping the column widths the user set (kept at 96 dpi).
        applyDpi(LOWORD(wParam));
        frame_.place(Form1, reinterpret_cast<const RECT*>(lParam));  // where the system suggests
        fillDriveList();
        InvalidateRect(Form1, nullptr, TRUE);
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(Form1, message, wParam, lParam);
}

void TForm1::onCommand(int id, int code, HWND from) {
    switch (id) {
    case ID_pbList:
    case ID_List1: pbListClick(); break;
    case ID_pbRemove:
    case ID_Remove1:
    case ID_RowRemove: pbRemoveClick(); break;
    case ID_pbRemoveAll:
    case ID_RemoveAll1: pbRemoveAllClick(); break;
    case ID_pbExit:
    case ID_Exit1:
    case IDCANCEL:  // Esc, through IsDialogMessage
        pbExitClick();
        break;
    case ID_About1: About1Click(); break;
    case ID_Check1: Check1Click(); break;
    case ID_AskBeforeRemoving1: {
        const bool ask = !session_->asksBeforeRemoving();
        session_->setAskBeforeRemoving(ask);
        CheckMenuItem(MainMenu1, ID_AskBeforeRemoving1, MF_BYCOMMAND | menuCheck(ask));
        break;
    }
    case ID_CopyPath1:
    case ID_RowCopyPath: copySelectedPaths(); break;
    case ID_RowOpenFolder: openContainingFolder(); break;
    case ID_CheckBox1:
        if (code == BN_CLICKED) CheckBox1Click();
        break;
    case ID_DriveComboBox1:
        // A choice in the open list counts when the list closes (the order of the two
        // notifications varies); arrow keys on the closed box choose at once.
        if (code == CBN_CLOSEUP || (code == CBN_SELCHANGE && SendMessageW(from, CB_GETDROPPEDSTATE, 0, 0) == FALSE)) {
            DriveComboBox1Change();
        }
        break;
    default: break;
    }
}

LRESULT TForm1::onNotify(NMHDR& header) {
    if (header.hwndFrom == ListView1->handle()) {
        switch (header.code) {
        case LVN_GETDISPINFOW: ListView1->giveCellText(reinterpret_cast<NMLVDISPINFOW&>(header)); return 0;
        case LVN_ITEMCHANGED:
            // Remove follows the selection; one refresh however many rows changed with it.
            if ((reinterpret_cast<NMLISTVIEW&>(header).uChanged & LVIF_STATE) != 0 && !selectionChangePosted_) {
                selectionChangePosted_ = PostMessageW(Form1, kSelectionChanged, 0, 0) != FALSE;
            }
            return 0;
        case LVN_COLUMNCLICK: ListView1ColumnClick(reinterpret_cast<NMLISTVIEW&>(header).iSubItem); return 0;
        case LVN_KEYDOWN: {
            const WORD key = reinterpret_cast<NMLVKEYDOWN&>(header).wVKey;
            const bool control = GetKeyState(VK_CONTROL) < 0;
            if (key == VK_DELETE && !control && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_MENU) >= 0) {
                pbRemoveClick();
            } else if (key == 'C' && control) {
                copySelectedPaths();
            }
            return 0;
        }
        default: return 0;
        }
    }
    return 0;
}

bool TForm1::preTranslateMessage(MSG& msg) {
    if (Form1 == nullptr) return false;
    const bool ours = msg.hwnd == Form1 || IsChild(Form1, msg.hwnd);
    // While work runs, the user's input to this window is dropped so that no other command
    // can start; painting goes on, and the progress window is a window of its own.
    if (working_ && ours && isRefusedInput(msg, pbExit)) return true;
    if (const HWND progress = progress_.handle();
        progress != nullptr && (msg.hwnd == progress || IsChild(progress, msg.hwnd))) {
        // Ctrl+Q quits from here too; Esc and Cancel only cancel.
        if (accelerators_ != nullptr && TranslateAcceleratorW(Form1, accelerators_, &msg) != 0) return true;
        return IsDialogMessageW(progress, &msg) != 0;
    }
    if (!ours) return false;
    if (accelerators_ != nullptr && TranslateAcceleratorW(Form1, accelerators_, &msg) != 0) return true;
    // Tab, the mnemonics, and Esc: it presses Exit (IDCANCEL) unless the focused control takes
    // the key, as an open drop-down list does.
    return IsDialogMessageW(Form1, &msg) != 0;
}

int runMessageLoop(TForm1& form) {
    MSG msg{};
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(msg.wParam);
        if (got == -1) return 1;
        if (form.preTranslateMessage(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// ---- Handlers.

void TForm1::refreshControls() {
    if (Form1 == nullptr) return;
    const bool canList = session_->canList();
    const std::vector<std::size_t> selected = ListView1->selectedRows();
    const bool canRemove = session_->canRemove(selected);
    const bool canRemoveAll = session_->canRemoveAll();
    const auto enable = [this](HWND button, int menuItem, bool on) {
        EnableWindow(button, on ? TRUE : FALSE);
        EnableMenuItem(MainMenu1, static_cast<UINT>(menuItem), MF_BYCOMMAND | menuState(on));
    };
    enable(pbList, ID_List1, canList);
    enable(pbRemove, ID_Remove1, canRemove);
    enable(pbRemoveAll, ID_RemoveAll1, canRemoveAll);
    EnableMenuItem(MainMenu1, ID_About1, MF_BYCOMMAND | menuState(session_->canShowAbout()));
    EnableMenuItem(MainMenu1, ID_Check1, MF_BYCOMMAND | menuState(session_->canCheck()));
    EnableMenuItem(MainMenu1, ID_CopyPath1,
                   MF_BYCOMMAND | menuState(!session_->busy() && canCopy(session_->rows(), selected)));
    const std::string separator = userGroupSeparator();
    SetWindowTextW(StatusLabel, widen(statusText(session_->status(), session_->rows(), separator)).c_str());
    setTipText(ToolTip1, Form1, reinterpret_cast<UINT_PTR>(StatusLabel),
               widen(statusToolTip(session_->status(), session_->rows(), separator)));
}

void TForm1::FormActivate() {
    if (session_->activate()) fillDriveList();
    refreshControls();
}

void TForm1::fillDriveList() {
    // Beside the widest text, the open list needs room for the picture, margins and a scroll bar.
    const int extra = scaled(16) + scaled(16) + GetSystemMetrics(SM_CXVSCROLL);
    DriveComboBox1->fill(session_->locations(), extra);
    // The closed box widens with the window up to what its widest entry needs.
    int widest = 0;
    for (const Location& location : session_->locations()) {
        widest = std::max(widest, textWidth(DriveComboBox1->handle(), widen(location.text)));
    }
    driveListNeeds_ = widest + extra;
    syncDriveList();
    layoutControls();
}

void TForm1::syncDriveList() {
    const int current = session_->currentLocation();
    DriveComboBox1->select(current);
    const std::vector<Location>& locations = session_->locations();
    setTipText(ToolTip1, Form1, reinterpret_cast<UINT_PTR>(driveBox()),
               current >= 0 ? widen(locations[static_cast<std::size_t>(current)].toolTip) : std::wstring());
}

void TForm1::follow(Next next) {
    if (next == Next::List) pbListClick();
    if (next == Next::ChooseFolder) chooseFolder();
    syncDriveList();
    refreshControls();
}

void TForm1::DriveComboBox1Change() { follow(session_->chooseLocation(DriveComboBox1->selected())); }

void TForm1::CheckBox1Click() {
    follow(session_->setListAutomatically(SendMessageW(CheckBox1, BM_GETCHECK, 0, 0) == BST_CHECKED));
}

void TForm1::chooseFolder() {
    syncDriveList();  // until a folder is chosen, the entry stays as it was
    const std::string folder = folderChooser_(Form1);
    if (!folder.empty()) openFolder(folder);
}

bool TForm1::openFolder(const std::string& path) {
    std::string error;
    if (!session_->openFolder(path, error)) {
        showError(error);
        return false;
    }
    fillDriveList();
    follow(session_->afterSelect());
    return true;
}

void TForm1::pbListClick() {
    if (!session_->startListing()) return;
    ListView1->showRows();  // the old rows go
    beginWork();
}

void TForm1::pbRemoveClick() {
    const std::vector<std::size_t> rows = ListView1->selectedRows();
    if (!session_->canRemove(rows)) return;
    if (session_->asksBeforeRemoving() && !confirmRemoval(session_->removeQuestion(rows, userGroupSeparator()))) return;
    if (session_->startRemove(rows)) beginWork();
}

void TForm1::pbRemoveAllClick() {
    if (!session_->canRemoveAll()) return;
    if (session_->asksBeforeRemoving() && !confirmRemoval(session_->removeAllQuestion(userGroupSeparator()))) return;
    if (session_->startRemoveAll()) beginWork();
}

bool TForm1::confirmRemoval(const std::string& question) {
    // OK (Enter) removes, Cancel (Esc) does not.
    return MessageBoxW(Form1, widen(question).c_str(), widen(kRemovalQuestionTitle).c_str(),
                       MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1) == IDOK;
}

void TForm1::pbExitClick() { SendMessageW(Form1, WM_CLOSE, 0, 0); }

void TForm1::onClose() {
    // Quitting during a listing or removal cancels it; the window closes when it has stopped.
    if (!session_->requestQuit()) return;
    saveSettings();
    DestroyWindow(Form1);
}

// ---- Work in the background.

void TForm1::beginWork() {
    working_ = true;
    const HWND focus = GetFocus();
    focusOnActivate_ = focus != nullptr && IsChild(Form1, focus) ? focus : focusOnActivate_;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    refreshControls();
    SetTimer(Form1, kProgressDelayTimer, static_cast<UINT>(LockSession::kProgressDelayMs), nullptr);
    SetTimer(Form1, kProgressPollTimer, kProgressPollMs, nullptr);
}

void TForm1::showProgress() {
    if (!session_->busy() || progress_.handle() != nullptr) return;
    // Without it the work goes on; the close box still cancels it.
    progress_.show(instance_, Form1, shownProgressText(), [this] { session_->cancel(); });
    placeProgress();
}

void TForm1::placeProgress() {
    // Over the list, so that it covers neither the buttons nor the status line, and within the
    // window; it follows the window when that moves.
    if (Form1 != nullptr) progress_.placeOver(ListView1->handle(), Form1);
}

std::wstring TForm1::shownProgressText() const {
    return widen(progressText(session_->progress(), userGroupSeparator()));
}

void TForm1::updateProgress() {
    if (progress_.handle() == nullptr) return;
    progress_.setText(shownProgressText());
    const ProgressBar bar = progressBar(session_->progress());
    progress_.setBar(bar.value, bar.maximum);
}

void TForm1::collectWork() {
    const Update update = session_->collect();
    if (update.rowsReplaced) ListView1->showRows();
    if (update.marksChanged || update.holdersChanged) ListView1->showMarks();
    if (update.locationsChanged) fillDriveList();
    refreshControls();
    if (update.activityEnded) endWork();
    if (!update.errorBox.empty()) presenter_(Form1, kApplicationTitle, update.errorBox);
    if (update.quit && Form1 != nullptr) SendMessageW(Form1, WM_CLOSE, 0, 0);
}

void TForm1::endWork() {
    KillTimer(Form1, kProgressDelayTimer);
    KillTimer(Form1, kProgressPollTimer);
    if (progress_.handle() != nullptr) {
        updateProgress();  // the final counts, before it closes
        lastProgressText_ = progress_.close();
    }
    working_ = false;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    const HWND focus = GetFocus();
    if (session_->canRemoveAll() && !session_->rows().empty() && focus != ListView1->handle()) {
        SetFocus(ListView1->handle());
    } else if ((focus == nullptr || !IsWindowEnabled(focus)) && focusOnActivate_ != nullptr &&
               IsWindowEnabled(focusOnActivate_) && GetActiveWindow() == Form1) {
        SetFocus(focusOnActivate_);
    }
}

// ---- The lock list.

void TForm1::ListView1ColumnClick(int column) {
    const std::optional<Column> clicked = columnAt(column);
    if (session_->busy() || !clicked) return;
    ListView1->reorder([this, clicked] { return session_->sortByColumn(*clicked); });
}

void TForm1::copySelectedPaths() { ListView1->copySelectedPaths(); }

void TForm1::openContainingFolder() {
    const int row = ListView1->focusedRow();
    if (row < 0) return;
    const std::string folder = containingFolder(session_->rows(), static_cast<std::size_t>(row), session_->separator());
    if (!folder.empty() && !folderOpener_(Form1, folder)) showError(openFolderFailedText(folder));
}

// ---- Boxes.

void TForm1::About1Click() {
    if (!session_->canShowAbout()) return;
    showAboutBox(instance_, Form1);
}

void TForm1::Check1Click() {
    if (!session_->canCheck()) return;
    runCheckWindow(instance_, Form1, platform_, session_->currentRoot());
}

void TForm1::showError(const std::string& message) { presenter_(Form1, kApplicationTitle, errorBoxText(message)); }

// ---- Settings.

void TForm1::restoreSettings() {
    const FormSettings settings = readSettings(settingsKey_);
    if (settings.listAutomatically) {
        SendMessageW(CheckBox1, BM_SETCHECK, *settings.listAutomatically ? BST_CHECKED : BST_UNCHECKED, 0);
        session_->setListAutomatically(*settings.listAutomatically);  // restoring does not list
    }
    if (!settings.lastRoot.empty()) {
        std::string ignored;  // a drive or folder that is gone: start on the current drive
        session_->selectRoot(settings.lastRoot, ignored);
    }
    ListView1->setUserWidths96(settings.userColumnWidths96);
    const bool ask = settings.askBeforeRemoving.value_or(true);
    session_->setAskBeforeRemoving(ask);
    CheckMenuItem(MainMenu1, ID_AskBeforeRemoving1, MF_BYCOMMAND | menuCheck(ask));
    frame_.remember(settings.window, settings.maximized);
}

void TForm1::saveSettings() const {
    FormSettings settings;
    settings.listAutomatically = session_->listAutomatically();
    settings.lastRoot = session_->currentRoot();
    settings.userColumnWidths96 = ListView1->userWidths96();
    settings.askBeforeRemoving = session_->asksBeforeRemoving();
    FormFrame::save(Form1, settings);
    writeSettings(settingsKey_, settings);
}

}  // namespace vardentil
