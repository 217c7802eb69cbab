#include "win32ui/form1.h"

#include <shellapi.h>
#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <optional>
#include <stdexcept>

#include "controller/app_text.h"
#include "platform/platform.h"
#include "text/win32/win32_text.h"
#include "win32ui/bevel_panel.h"
#include "win32ui/check_window.h"
#include "win32ui/drive_box.h"
#include "win32ui/folder_chooser.h"
#include "win32ui/form1_ids.h"
#include "win32ui/settings.h"
#include "win32ui/wide_text.h"

namespace vardentil {

namespace {

constexpr const wchar_t* kFormClass = L"VardentilForm1";
// Posted by the session's notifier from a worker thread: work has ended, collect it.
constexpr UINT kWorkDone = WM_APP + 1;
constexpr UINT_PTR kProgressDelayTimer = 1;
constexpr UINT_PTR kProgressPollTimer = 2;
constexpr UINT kProgressPollMs = 100;
// Posted when the selection changed, once however many rows changed with it.
constexpr UINT kSelectionChanged = WM_APP + 2;
// Posted when the window was asked to become smaller than its minimum: the minimum is set again.
constexpr UINT kKeepMinimum = WM_APP + 3;
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = 0;

// Margin of a cell's text inside its column, both sides together.
constexpr int kCellTextMargin = 14;

// The one mapping from a row to its state image (1-based; 0 shows none): its picture
// (statePicture), whose order the image list keeps.
UINT stateImageOf(const LockRow& row) {
    const StatePicture picture = statePicture(row);
    if (picture == StatePicture::None) return 0;
    return static_cast<UINT>(static_cast<int>(picture) + 1);
}

// MF_ENABLED, MF_GRAYED, MF_CHECKED and MF_UNCHECKED are long constants.
UINT menuState(bool enabled) { return static_cast<UINT>(enabled ? MF_ENABLED : MF_GRAYED); }
UINT menuCheck(bool checked) { return static_cast<UINT>(checked ? MF_CHECKED : MF_UNCHECKED); }

HMENU controlId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + systemMessage(GetLastError()));
}

// A function of a system DLL that older Windows versions lack; null there.
template <typename Function>
Function systemFunction(const wchar_t* module, const char* name) {
    const HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr) return nullptr;
    const FARPROC found = GetProcAddress(handle, name);
    // GetProcAddress returns every function as the same generic type.
    return found == nullptr ? nullptr : reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// The DPI the window is drawn at: its monitor's (Windows 10 1607 and later), else the
// system's, which is what a system-aware program gets before that.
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
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The font of message boxes (Segoe UI, Tahoma ...) at `dpi`.
HFONT messageFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    using ForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto forDpi = systemFunction<ForDpiFn>(L"user32.dll", "SystemParametersInfoForDpi");
    if (forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        return CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    const HDC screen = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

RECT frameFor(int clientWidth, int clientHeight, UINT dpi) {
    RECT rect{0, 0, clientWidth, clientHeight};
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = systemFunction<AdjustFn>(L"user32.dll", "AdjustWindowRectExForDpi");
    if (adjustForDpi == nullptr || !adjustForDpi(&rect, kFormStyle, TRUE, kFormExStyle, dpi)) {
        AdjustWindowRectEx(&rect, kFormStyle, TRUE, kFormExStyle);
    }
    return rect;
}

void showErrorBox(HWND owner, const std::string& caption, const std::string& text) {
    MessageBoxW(owner, widen(text).c_str(), widen(caption).c_str(), MB_ICONERROR | MB_OK);
}

bool openInExplorer(HWND owner, const std::string& folder) {
    // ShellExecute's result is no handle: above 32 it succeeded.
    return reinterpret_cast<INT_PTR>(
               ShellExecuteW(owner, L"open", widen(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

// The letter after '&' in a caption, in lower case.
wchar_t mnemonicOf(const char* caption) {
    const char* at = std::strchr(caption, '&');
    return at == nullptr || at[1] == '\0' ? 0 : static_cast<wchar_t>(std::tolower(static_cast<unsigned char>(at[1])));
}

// Input that quits, which the window takes while work runs: the keys Esc and Ctrl+Q, Alt+F4
// and the keyboard's way into the menu (Alt, F10, Alt+F) and to Exit (Alt+X). Clicks on Exit and
// on the menu bar are let through too (isRefusedInput); the menu's other items are disabled
// meanwhile.
bool isQuitKey(const MSG& msg) {
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        return msg.wParam == VK_ESCAPE || (msg.wParam == 'Q' && GetKeyState(VK_CONTROL) < 0) ||
               msg.wParam == VK_CONTROL;
    case WM_CHAR: return msg.wParam == 27 || msg.wParam == 17;  // the characters of Esc and Ctrl+Q
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR: {
        if (msg.message != WM_SYSCHAR && (msg.wParam == VK_F4 || msg.wParam == VK_MENU || msg.wParam == VK_F10)) {
            return true;
        }
        // Alt with the letter of Exit or of the File menu: the key itself, so that it becomes
        // the character that presses the button, and that character.
        const auto c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(msg.wParam)));
        return c == mnemonicOf(form::kExitCaption) || c == mnemonicOf(form::kFileMenuCaption);
    }
    default: return false;
    }
}

// Input to the window that is dropped while work runs: every key and click but those that
// quit (a click on `exitButton`). The title bar, the close box and the menu bar stay usable.
bool isRefusedInput(const MSG& msg, HWND exitButton) {
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) return !isQuitKey(msg);
    // Moving the mouse commands nothing; pressing, releasing and turning the wheel do.
    if (msg.message > WM_MOUSEMOVE && msg.message <= WM_MOUSELAST) return msg.hwnd != exitButton;
    return false;
}

// Registers the window classes of the form and its panels, once per process.
void registerClasses(HINSTANCE instance, WNDPROC formProc) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
    if (!registerBevelPanelClass(instance)) fail("Cannot register the panel window class");
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, kFormClass, &existing)) return;
    const auto icon = [instance](int width, int height) {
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

}  // namespace

TForm1::TForm1(HINSTANCE instance, Platform& platform, SessionOptions options, std::wstring settingsKey)
    : instance_(instance),
      platform_(platform),
      session_(std::make_unique<LockSession>(platform, std::move(options))),
      settingsKey_(std::move(settingsKey)),
      presenter_(showErrorBox),
      folderChooser_(&vardentil::chooseFolder),
      folderOpener_(openInExplorer) {
    registerClasses(instance_, windowProc);
    MainMenu1 = LoadMenuW(instance_, MAKEINTRESOURCEW(IDR_MainMenu1));
    if (MainMenu1 == nullptr) fail("Cannot load the menu");
    if (CreateWindowExW(kFormExStyle, kFormClass, widen(form::kTitle).c_str(), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        200, 200, nullptr, MainMenu1, instance_, this) == nullptr) {
        DestroyMenu(MainMenu1);
        fail("Cannot create the window");
    }
    try {
        accelerators_ = LoadAcceleratorsW(instance_, MAKEINTRESOURCEW(IDR_Accelerators));
        createControls();
        createColumns();
        createToolTips();
        restoreSettings();
        applyDpi(windowDpi(Form1));
        fillDriveList();
        // The notifier runs on a worker thread: it only posts a message to this window.
        session_->setNotifier([hwnd = Form1] { PostMessageW(hwnd, kWorkDone, 0, 0); });
        refreshControls();
        placeWindow(nullptr);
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
    if (ImageList1 != nullptr) ImageList_Destroy(ImageList1);
    if (font_ != nullptr) DeleteObject(font_);
    // Cancels work in flight and waits for its worker.
    session_.reset();
}

void TForm1::setErrorPresenter(ErrorPresenter presenter) { presenter_ = std::move(presenter); }
void TForm1::setFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }
void TForm1::setFolderOpener(FolderOpener opener) { folderOpener_ = std::move(opener); }

void TForm1::show(int how) {
    if (rememberedMaximized_ && (how == SW_SHOWNORMAL || how == SW_SHOWDEFAULT || how == SW_SHOW)) {
        how = SW_SHOWMAXIMIZED;
    }
    ShowWindow(Form1, how);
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
    ListView1 = create(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                       WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS, Form1, ID_ListView1);
    // No LVS_EX_INFOTIP: Wine's list view never shows info tips, so the window shows the row's
    // tip itself (RowTip1), the same way on Windows.
    SendMessageW(ListView1, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    SetWindowSubclass(ListView1, listViewProc, 1, reinterpret_cast<DWORD_PTR>(this));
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

void TForm1::createColumns() {
    for (int c = 0; c < kColumnCount; ++c) {
        std::wstring caption = widen(form::columnCaption(static_cast<Column>(c)));
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.pszText = caption.data();
        column.iSubItem = c;
        SendMessageW(ListView1, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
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
    // The state column's header explains the pictures.
    const std::wstring headerTip = widen(columnHeaderToolTip(Column::State));
    TOOLINFOW header{};
    header.cbSize = sizeof header;
    header.uFlags = TTF_SUBCLASS;
    header.hwnd = reinterpret_cast<HWND>(SendMessageW(ListView1, LVM_GETHEADER, 0, 0));
    header.uId = 1;
    header.lpszText = const_cast<wchar_t*>(headerTip.c_str());  // copied by the tooltip
    SendMessageW(ToolTip1, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&header));

    // The row's tip is placed and shown by the window when the mouse rests on a row.
    RowTip1 = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Form1, nullptr, instance_,
                              nullptr);
    if (RowTip1 == nullptr) return;
    TOOLINFOW row{};
    row.cbSize = sizeof row;
    row.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    row.hwnd = Form1;
    row.uId = 1;
    row.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(RowTip1, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&row));
}

void TForm1::applyDpi(UINT dpi) {
    dpi_ = dpi;
    const HFONT old = font_;
    font_ = messageFont(dpi_);
    for (const HWND hwnd : {DriveComboBox1->handle(), CheckBox1, ListView1, pbList, pbRemove, pbRemoveAll, pbExit,
                            NoticeLabel, StatusLabel, ToolTip1, RowTip1}) {
        if (hwnd != nullptr) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    if (old != nullptr) DeleteObject(old);
    const HDC dc = GetDC(Form1);
    const HGDIOBJ previous = SelectObject(dc, font_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(Form1, dc);
    lineHeight_ = metrics.tmHeight + metrics.tmExternalLeading;
    // A maximum width lets the tips break lines, at their line breaks too.
    if (ToolTip1 != nullptr) SendMessageW(ToolTip1, TTM_SETMAXTIPWIDTH, 0, scaled(400));
    loadImages();
    showColumns();
    // The form's first size is also its smallest; a smaller window grows to it.
    const int statusHeight = statusLinesHeight();
    const RECT minimum = frameFor(scaled(form::kWidth), scaled(form::kHeight) + statusHeight, dpi_);
    minimumFrame_ = SIZE{minimum.right - minimum.left, minimum.bottom - minimum.top};
    RECT window{};
    GetWindowRect(Form1, &window);
    if (window.right - window.left < minimumFrame_.cx || window.bottom - window.top < minimumFrame_.cy) {
        SetWindowPos(Form1, nullptr, 0, 0, std::max<int>(window.right - window.left, minimumFrame_.cx),
                     std::max<int>(window.bottom - window.top, minimumFrame_.cy),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    layoutControls();
    placeHeaderTip();
    if (RowTip1 != nullptr) SendMessageW(RowTip1, TTM_SETMAXTIPWIDTH, 0, scaled(600));
}

void TForm1::loadImages() {
    const int size = scaled(16);
    const HIMAGELIST states = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 7, 0);
    // In the order of the pictures (stateImageOf).
    for (const int id : {IDI_StateFound, IDI_StateRemoved, IDI_StateFailed, IDI_StateDirLock, IDI_StateUnread,
                         IDI_StateInUse, IDI_StateUnchecked}) {
        // The icon files hold the pictures at 16, 20, 24 and 32 pixels; the nearest is taken.
        const auto icon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
        ImageList_ReplaceIcon(states, -1, icon);
        if (icon != nullptr) DestroyIcon(icon);
    }
    SendMessageW(ListView1, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states));
    if (ImageList1 != nullptr) ImageList_Destroy(ImageList1);
    ImageList1 = states;
    DriveComboBox1->setLook(size, scaled(2), font_);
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
    place(ListView1, at.lockList);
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
    fitColumns();
}

void TForm1::placeWindow(const RECT* suggested) {
    if (suggested != nullptr) {
        // A change of dpi: where the system suggests, at the size it suggests.
        SetWindowPos(Form1, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    // The remembered place on the monitor it lies on, else centred on the window's monitor;
    // moved onto that monitor's work area wherever it lies off it.
    std::optional<form::Place> remembered;
    HMONITOR monitorHandle = MonitorFromWindow(Form1, MONITOR_DEFAULTTOPRIMARY);
    if (rememberedFrame_) {
        const RECT& r = *rememberedFrame_;
        remembered = form::Place{r.left, r.top, r.right - r.left, r.bottom - r.top};
        monitorHandle = MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(monitorHandle, &monitor);
    const RECT& work = monitor.rcWork;
    RECT window{};
    GetWindowRect(Form1, &window);
    const form::Place at =
        form::placeWindow(remembered, form::Place{0, 0, window.right - window.left, window.bottom - window.top},
                          form::Place{work.left, work.top, work.right - work.left, work.bottom - work.top},
                          form::Place{0, 0, minimumFrame_.cx, minimumFrame_.cy});
    SetWindowPos(Form1, nullptr, at.x, at.y, at.width, at.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int TForm1::textWidth(HWND control, std::wstring_view text) const {
    const HDC dc = GetDC(control);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = SelectObject(dc, font != nullptr ? font : font_);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return size.cx;
}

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
    switch (message) {
    case WM_COMMAND: onCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)); return 0;
    case WM_NOTIFY: return onNotify(*reinterpret_cast<NMHDR*>(lParam));
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) == ListView1) {
            showRowMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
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
    case WM_GETMINMAXINFO:
        // No smaller than the form's first size.
        reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{minimumFrame_.cx, minimumFrame_.cy};
        return 0;
    case WM_WINDOWPOSCHANGING: {
        // DefWindowProc keeps the window at its minimum size, but a window manager (Wine's X11
        // driver with one) may have made the frame smaller already without a way to be told:
        // the size is asked again once this change is done, which reaches the frame.
        const auto& pos = *reinterpret_cast<const WINDOWPOS*>(lParam);
        if ((pos.flags & SWP_NOSIZE) == 0 && !IsIconic(Form1) && !IsZoomed(Form1) &&
            (pos.cx < minimumFrame_.cx || pos.cy < minimumFrame_.cy) && !minimumPosted_) {
            minimumPosted_ = PostMessageW(Form1, kKeepMinimum, 0, 0) != FALSE;
        }
        break;
    }
    case kKeepMinimum: {
        minimumPosted_ = false;
        RECT frame{};
        GetWindowRect(Form1, &frame);
        SetWindowPos(Form1, nullptr, 0, 0, std::max<int>(frame.right - frame.left, minimumFrame_.cx),
                     std::max<int>(frame.bottom - frame.top, minimumFrame_.cy),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        return 0;
    }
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
        placeWindow(reinterpret_cast<const RECT*>(lParam));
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
    if (header.hwndFrom == ListView1) {
        switch (header.code) {
        case LVN_GETDISPINFOW: {
            auto& info = reinterpret_cast<NMLVDISPINFOW&>(header);
            if ((info.item.mask & LVIF_TEXT) != 0 && info.item.pszText != nullptr && info.item.cchTextMax > 0) {
                const std::wstring text = shownCellText(static_cast<std::size_t>(info.item.iItem), info.item.iSubItem);
                lstrcpynW(info.item.pszText, text.c_str(), info.item.cchTextMax);
            }
            return 0;
        }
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

LRESULT CALLBACK TForm1::listViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR form) {
    auto& self = *reinterpret_cast<TForm1*>(form);
    switch (message) {
    case WM_MOUSEMOVE: self.followMouseOnRows(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); break;
    case WM_MOUSEHOVER: self.showRowTip(); break;
    case WM_MOUSELEAVE:
        self.hideRowTip();
        self.hoveredRow_ = -1;
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_VSCROLL:
    case WM_HSCROLL: self.hideRowTip(); break;
    case WM_NOTIFY: {
        // The header tells the list, its parent, of a divider moved; Wine's list does not pass
        // that on to the window.
        const auto& header = *reinterpret_cast<const NMHEADERW*>(lParam);
        if (header.hdr.hwndFrom != reinterpret_cast<HWND>(SendMessageW(hwnd, LVM_GETHEADER, 0, 0))) break;
        if (header.hdr.code == HDN_ITEMCHANGEDW || header.hdr.code == HDN_ITEMCHANGEDA) {
            const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
            self.columnResized(header.iItem);  // by the user, unless fitColumns moved it
            return result;
        }
        if (header.hdr.code == HDN_DIVIDERDBLCLICKW || header.hdr.code == HDN_DIVIDERDBLCLICKA) {
            // The column fitted to its texts again, by the window's rule, not the list's own.
            if (header.iItem >= 0 && header.iItem < kColumnCount) {
                self.userWidths96_[static_cast<std::size_t>(header.iItem)].reset();
            }
            self.fitColumns();
            return 0;
        }
        break;
    }
    case WM_NCDESTROY: RemoveWindowSubclass(hwnd, listViewProc, id); break;
    default: break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

void TForm1::followMouseOnRows(POINT at) {
    LVHITTESTINFO hit{};
    hit.pt = at;
    const int row = static_cast<int>(SendMessageW(ListView1, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (row == hoveredRow_) return;
    // Another row: its tip shows once the mouse rests on it.
    hideRowTip();
    hoveredRow_ = row;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE | (row >= 0 ? TME_HOVER : 0);
    track.hwndTrack = ListView1;
    track.dwHoverTime = HOVER_DEFAULT;
    TrackMouseEvent(&track);
}

void TForm1::showRowTip() {
    if (RowTip1 == nullptr || hoveredRow_ < 0 || working_) return;
    const auto row = static_cast<std::size_t>(hoveredRow_);
    if (row >= session_->shownRowCount()) return;
    // The whole path, which the cell shows shortened below the listed folder, what the picture
    // means and why; the row that says nothing was found, its text.
    const std::string text = row < session_->rows().size() ? vardentil::rowToolTip(session_->rows(), row)
                                                           : kNoLockFilesFound;
    if (text.empty()) return;
    const std::wstring tip = widen(text);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = Form1;
    tool.uId = 1;
    tool.lpszText = const_cast<wchar_t*>(tip.c_str());  // copied by the tooltip
    SendMessageW(RowTip1, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    // Below the mouse pointer, where a tip of the system would go.
    POINT at{};
    GetCursorPos(&at);
    SendMessageW(RowTip1, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y + scaled(20)));
    SendMessageW(RowTip1, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::hideRowTip() {
    if (RowTip1 == nullptr) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = Form1;
    tool.uId = 1;
    SendMessageW(RowTip1, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::placeHeaderTip() {
    if (ToolTip1 == nullptr) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = reinterpret_cast<HWND>(SendMessageW(ListView1, LVM_GETHEADER, 0, 0));
    tool.uId = 1;
    SendMessageW(tool.hwnd, HDM_GETITEMRECT, columnIndex(Column::State), reinterpret_cast<LPARAM>(&tool.rect));
    SendMessageW(ToolTip1, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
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
    const bool canRemove = session_->canRemove(selectedRows());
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
                   MF_BYCOMMAND | menuState(!session_->busy() && canCopy(session_->rows(), selectedRows())));
    const std::string separator = userGroupSeparator();
    SetWindowTextW(StatusLabel, widen(statusText(session_->status(), session_->rows(), separator)).c_str());
    if (ToolTip1 != nullptr) {
        const std::wstring tip = widen(statusToolTip(session_->status(), session_->rows(), separator));
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = Form1;
        tool.uId = reinterpret_cast<UINT_PTR>(StatusLabel);
        tool.lpszText = const_cast<wchar_t*>(tip.c_str());  // copied by the tooltip
        SendMessageW(ToolTip1, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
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
    if (ToolTip1 != nullptr) {
        const std::vector<Location>& locations = session_->locations();
        const std::wstring tip = current >= 0 ? widen(locations[static_cast<std::size_t>(current)].toolTip)
                                              : std::wstring();
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = Form1;
        tool.uId = reinterpret_cast<UINT_PTR>(driveBox());
        tool.lpszText = const_cast<wchar_t*>(tip.c_str());  // copied by the tooltip
        SendMessageW(ToolTip1, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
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
    showRows();  // the old rows go
    beginWork();
}

void TForm1::pbRemoveClick() {
    const std::vector<std::size_t> rows = selectedRows();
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
    const HWND progress = progress_.handle();
    if (progress == nullptr || Form1 == nullptr) return;
    // Over the list, so that it covers neither the buttons nor the status line, and within the
    // window; it follows the window when that moves.
    RECT size{};
    RECT list{};
    RECT owner{};
    GetWindowRect(progress, &size);
    GetWindowRect(ListView1, &list);
    GetWindowRect(Form1, &owner);
    const auto place = [](const RECT& r) { return form::Place{r.left, r.top, r.right - r.left, r.bottom - r.top}; };
    const form::Place at = form::placeOver(place(size), place(list), place(owner));
    SetWindowPos(progress, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
    if (update.rowsReplaced) showRows();
    if (update.marksChanged || update.holdersChanged) showMarks();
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
    if (session_->canRemoveAll() && !session_->rows().empty() && focus != ListView1) {
        SetFocus(ListView1);
    } else if ((focus == nullptr || !IsWindowEnabled(focus)) && focusOnActivate_ != nullptr &&
               IsWindowEnabled(focusOnActivate_) && GetActiveWindow() == Form1) {
        SetFocus(focusOnActivate_);
    }
}

// ---- The lock list.

void TForm1::showRows() {
    hideRowTip();
    hoveredRow_ = -1;
    SendMessageW(ListView1, WM_SETREDRAW, FALSE, 0);
    SendMessageW(ListView1, LVM_DELETEALLITEMS, 0, 0);
    const LockList& rows = session_->rows();
    const std::size_t count = session_->shownRowCount();
    SendMessageW(ListView1, LVM_SETITEMCOUNT, count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // The texts come from the session when the list draws them (LVN_GETDISPINFO).
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_STATE;
        item.iItem = static_cast<int>(i);
        item.pszText = LPSTR_TEXTCALLBACKW;
        // The row that says nothing was found has no picture.
        item.state = INDEXTOSTATEIMAGEMASK(i < rows.size() ? stateImageOf(rows[i]) : 0);
        item.stateMask = LVIS_STATEIMAGEMASK;
        SendMessageW(ListView1, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        for (int c = columnIndex(Column::State) + 1; c < kColumnCount; ++c) {
            LVITEMW sub{};
            sub.iSubItem = c;
            sub.pszText = LPSTR_TEXTCALLBACKW;
            SendMessageW(ListView1, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&sub));
        }
    }
    SendMessageW(ListView1, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(ListView1, nullptr, TRUE);
    showColumns();
}

void TForm1::showMarks() {
    const LockList& rows = session_->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        LVITEMW item{};
        item.state = INDEXTOSTATEIMAGEMASK(stateImageOf(rows[i]));
        item.stateMask = LVIS_STATEIMAGEMASK;
        SendMessageW(ListView1, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
    }
    InvalidateRect(ListView1, nullptr, TRUE);
    showColumns();  // a status may have come or gone
}

void TForm1::fitColumns() {
    if (ListView1 == nullptr) return;
    // The room of the rows, beside a vertical scroll bar: no horizontal one while there is room.
    RECT client{};
    GetClientRect(ListView1, &client);
    form::ColumnRoom room;
    room.viewport = client.right;
    for (int c = 0; c < kColumnCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        room.shown[i] = c != columnIndex(Column::Status) || statusShown_;
        if (userWidths96_[i]) room.userWidths[i] = scaled(*userWidths96_[i]);
    }
    room.needs = columnNeeds_;
    const std::array<int, kColumnCount> widths =
        form::columnWidths(room, [this](int length) { return scaled(length); });
    fittingColumns_ = true;
    bool changed = false;
    for (int c = 0; c < kColumnCount; ++c) {
        const int width = widths[static_cast<std::size_t>(c)];
        if (SendMessageW(ListView1, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0) == width) continue;
        SendMessageW(ListView1, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), MAKELPARAM(width, 0));
        changed = true;
    }
    fittingColumns_ = false;
    // The cells' texts are shortened for their column's width: drawn anew whole, not only where
    // the list thinks a column grew.
    if (changed) InvalidateRect(ListView1, nullptr, TRUE);
    placeHeaderTip();
}

void TForm1::showColumns() {
    if (ListView1 == nullptr) return;
    statusShown_ = statusColumnShown(session_->rows());
    // Measured when the texts change, not at each step of a resize (thousands of rows).
    for (const Column c : {Column::NetFilePath, Column::Modified, Column::Status}) {
        columnNeeds_[static_cast<std::size_t>(columnIndex(c))] = textColumnWidth(c);
    }
    fitColumns();
}

void TForm1::columnResized(int column) {
    if (fittingColumns_ || column < 0 || column >= kColumnCount) return;
    if (column == columnIndex(Column::Status) && !statusShown_) return;
    std::array<int, kColumnCount> widths{};
    std::array<bool, kColumnCount> shown{};
    for (int c = 0; c < kColumnCount; ++c) {
        widths[static_cast<std::size_t>(c)] =
            static_cast<int>(SendMessageW(ListView1, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
        shown[static_cast<std::size_t>(c)] = c != columnIndex(Column::Status) || statusShown_;
    }
    const auto unscaled = [this](int width) { return MulDiv(width, 96, static_cast<int>(dpi_)); };
    if (column == columnIndex(Column::File)) {
        // File's divider gives its room to, or takes it from, the column after it. The list's
        // own width for File is the old one plus what the divider moved.
        RECT client{};
        GetClientRect(ListView1, &client);
        int others = 0;
        for (int c = 0; c < kColumnCount; ++c) {
            if (c != column && shown[static_cast<std::size_t>(c)]) others += widths[static_cast<std::size_t>(c)];
        }
        const int fitted = form::fileColumnWidth(client.right, others, scaled(form::kMinFileColumnWidth));
        const std::optional<form::DividerMove> move =
            form::fileDividerMoved(widths, shown, widths[static_cast<std::size_t>(column)] - fitted,
                                   [this](int length) { return scaled(length); });
        if (move) userWidths96_[static_cast<std::size_t>(columnIndex(move->column))] = unscaled(move->width);
    } else {
        userWidths96_[static_cast<std::size_t>(column)] = unscaled(widths[static_cast<std::size_t>(column)]);
    }
    fitColumns();
}

int TForm1::textColumnWidth(Column column) const {
    int widest = textWidth(ListView1, widen(form::columnCaption(column)));
    const LockList& rows = session_->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        widest = std::max(widest, textWidth(ListView1, widen(session_->cellText(i, column))));
    }
    return widest + scaled(kCellTextMargin);
}

std::wstring TForm1::shownCellText(std::size_t row, int column) const {
    const std::optional<Column> shown = columnAt(column);
    if (!shown || shown == Column::State) return {};
    // The row that says nothing was found has its text in File.
    const bool nothingFoundRow = row >= session_->rows().size();
    const std::wstring text = nothingFoundRow ? (shown == Column::File ? widen(kNoLockFilesFound) : std::wstring())
                                              : widen(session_->cellText(row, *shown));
    // Shortened with "..." where the column says: File at its start, so that the name and its
    // folder stay in view.
    const int width = static_cast<int>(SendMessageW(ListView1, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)) -
                      scaled(kCellTextMargin);
    return elide(
        text, width, [this](std::wstring_view s) { return textWidth(ListView1, s); }, form::columnElision(*shown));
}

std::vector<std::size_t> TForm1::selectedRows() const {
    std::vector<std::size_t> rows;
    int i = -1;
    while ((i = static_cast<int>(
                SendMessageW(ListView1, LVM_GETNEXTITEM, static_cast<WPARAM>(i), MAKELPARAM(LVNI_SELECTED, 0)))) >= 0) {
        rows.push_back(static_cast<std::size_t>(i));
    }
    return rows;
}

void TForm1::ListView1ColumnClick(int column) {
    const std::optional<Column> clicked = columnAt(column);
    if (session_->busy() || !clicked) return;
    const std::size_t count = session_->rows().size();
    std::vector<UINT> before(count);
    for (std::size_t i = 0; i < count; ++i) {
        before[i] = static_cast<UINT>(SendMessageW(ListView1, LVM_GETITEMSTATE, i, LVIS_SELECTED | LVIS_FOCUSED));
    }
    const std::vector<std::size_t> order = session_->sortByColumn(*clicked);
    if (order.empty()) return;
    // The selection and the focus move with their rows.
    const LockList& rows = session_->rows();
    for (std::size_t i = 0; i < order.size(); ++i) {
        LVITEMW item{};
        item.state = before[order[i]] | INDEXTOSTATEIMAGEMASK(stateImageOf(rows[i]));
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK;
        SendMessageW(ListView1, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
    }
    InvalidateRect(ListView1, nullptr, TRUE);
    showSortIndicator();
}

void TForm1::showSortIndicator() {
    const auto header = reinterpret_cast<HWND>(SendMessageW(ListView1, LVM_GETHEADER, 0, 0));
    for (int c = 0; c < kColumnCount; ++c) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        const SortState& sort = session_->sortState();
        if (c == columnIndex(sort.column)) item.fmt |= sort.ascending ? HDF_SORTUP : HDF_SORTDOWN;
        SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
    }
}

void TForm1::showRowMenu(POINT screen) {
    if (session_->busy()) return;
    int row = -1;
    if (screen.x == -1 && screen.y == -1) {
        // From the keyboard (Shift+F10, the menu key): the current row.
        row = static_cast<int>(
            SendMessageW(ListView1, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
        RECT rect{};
        rect.left = LVIR_LABEL;
        if (row < 0 ||
            !SendMessageW(ListView1, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect))) {
            return;
        }
        screen = POINT{rect.left, rect.bottom};
        ClientToScreen(ListView1, &screen);
    } else {
        LVHITTESTINFO hit{};
        hit.pt = screen;
        ScreenToClient(ListView1, &hit.pt);
        row = static_cast<int>(SendMessageW(ListView1, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    }
    if (row < 0) return;
    const auto at = static_cast<WPARAM>(row);
    LVITEMW item{};
    if ((SendMessageW(ListView1, LVM_GETITEMSTATE, at, LVIS_SELECTED) & LVIS_SELECTED) == 0) {
        item.stateMask = LVIS_SELECTED;
        SendMessageW(ListView1, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
    } else {
        item.state = LVIS_FOCUSED;
    }
    item.stateMask = item.state;
    SendMessageW(ListView1, LVM_SETITEMSTATE, at, reinterpret_cast<LPARAM>(&item));

    const bool realRow = static_cast<std::size_t>(row) < session_->rows().size();
    const HMENU menu = CreatePopupMenu();
    // With the keys that do the same on the list (LVN_KEYDOWN).
    AppendMenuW(menu, MF_STRING | menuState(session_->canRemove(selectedRows())), ID_RowRemove,
                (widen(form::kRemoveCaption) + L"\tDel").c_str());
    AppendMenuW(menu, MF_STRING | menuState(realRow), ID_RowCopyPath,
                (widen(form::kCopyPathCaption) + L"\tCtrl+C").c_str());
    AppendMenuW(menu, MF_STRING | menuState(realRow), ID_RowOpenFolder, widen(form::kOpenFolderCaption).c_str());
    const int chosen =
        static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, Form1, nullptr));
    DestroyMenu(menu);
    if (chosen != 0) onCommand(chosen, 0, nullptr);
}

void TForm1::copySelectedPaths() {
    const std::string text = copyText(session_->rows(), selectedRows());
    if (text.empty()) return;
    // Text on the Windows clipboard ends its lines with CR LF.
    std::wstring lines;
    for (const wchar_t c : widen(text)) {
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    if (!OpenClipboard(Form1)) return;
    EmptyClipboard();
    const std::size_t bytes = (lines.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = GlobalLock(memory)) {
            std::copy_n(lines.c_str(), lines.size() + 1, static_cast<wchar_t*>(target));
            GlobalUnlock(memory);
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

void TForm1::openContainingFolder() {
    const int row = static_cast<int>(
        SendMessageW(ListView1, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
    if (row < 0) return;
    const std::string folder = containingFolder(session_->rows(), static_cast<std::size_t>(row), session_->separator());
    if (!folder.empty() && !folderOpener_(Form1, folder)) showError(openFolderFailedText(folder));
}

// ---- Boxes.

void TForm1::About1Click() {
    if (!session_->canShowAbout()) return;
    const std::wstring text = widen(aboutText());
    const std::wstring title = widen(form::kAboutTitle);
    MSGBOXPARAMSW box{};
    box.cbSize = sizeof box;
    box.hwndOwner = Form1;
    box.hInstance = instance_;
    box.lpszText = text.c_str();
    box.lpszCaption = title.c_str();
    box.dwStyle = MB_OK | MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEW(IDI_Vardentil);
    MessageBoxIndirectW(&box);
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
    for (std::size_t c = 0; c < userWidths96_.size(); ++c) {
        if (static_cast<int>(c) != columnIndex(Column::File)) userWidths96_[c] = settings.userColumnWidths96[c];
    }
    const bool ask = settings.askBeforeRemoving.value_or(true);
    session_->setAskBeforeRemoving(ask);
    CheckMenuItem(MainMenu1, ID_AskBeforeRemoving1, MF_BYCOMMAND | menuCheck(ask));
    if (settings.window) rememberedFrame_ = settings.window;
    rememberedMaximized_ = settings.maximized;
}

void TForm1::saveSettings() const {
    FormSettings settings;
    settings.listAutomatically = session_->listAutomatically();
    settings.lastRoot = session_->currentRoot();
    settings.userColumnWidths96 = userWidths96_;
    settings.askBeforeRemoving = session_->asksBeforeRemoving();
    // The normal place, also of a maximised window.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (GetWindowPlacement(Form1, &placement)) {
        settings.window = placement.rcNormalPosition;
        settings.maximized = placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(Form1);
    }
    writeSettings(settingsKey_, settings);
}

}  // namespace vardentil
