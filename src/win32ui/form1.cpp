#include "win32ui/form1.h"

#include <shellapi.h>
#include <shlobj.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

#include "controller/app_text.h"
#include "platform/platform.h"
#include "platform/win32_text.h"
#include "win32ui/bevel_panel.h"
#include "win32ui/form1_ids.h"
#include "win32ui/wide_text.h"

namespace vardentil {

namespace {

constexpr const wchar_t* kFormClass = L"VardentilForm1";
// Posted by the session's notifier from a worker thread: work has ended, collect it.
constexpr UINT kWorkDone = WM_APP + 1;
constexpr UINT_PTR kProgressDelayTimer = 1;
constexpr UINT_PTR kProgressPollTimer = 2;
constexpr UINT kProgressPollMs = 100;
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;  // fixed size
constexpr DWORD kFormExStyle = 0;

// The form at 96 dpi: a 632 x 348 client area, the status lines below it.
constexpr int kFormWidth = 632;
constexpr int kFormHeight = 348;
// Margin of a cell's text inside its column, both sides together.
constexpr int kCellTextMargin = 14;

// The picture of each LocationIcon, in its order, in the shell's icon file (shell32.dll) by
// resource number (negative: a number, not a position): the numbers are the same in Windows
// and Wine, the positions are not.
constexpr std::array<int, 7> kShellIconIndex{
    -9,   // HardDisk
    -10,  // Network
    -13,  // Ram
    -8,   // Removable
    -12,  // CdRom
    -4,   // Folder
    -5,   // OpenFolder
};
static_assert(static_cast<std::size_t>(LocationIcon::OpenFolder) + 1 == kShellIconIndex.size());

std::size_t driveImageOf(const Location& location) { return static_cast<std::size_t>(location.icon); }

// The one mapping from a state mark to its state image (1-based; 0 shows none).
UINT stateImageOf(int mark) {
    if (mark < kMarkFound || mark > kMarkUnread) return 0;
    return static_cast<UINT>(mark + 1);
}

// MF_ENABLED and MF_GRAYED are long constants.
UINT menuState(bool enabled) { return static_cast<UINT>(enabled ? MF_ENABLED : MF_GRAYED); }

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

// The user's digit group separator.
std::string groupSeparator() {
    wchar_t separator[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8) <= 0) return {};
    return narrow(separator);
}

void showErrorBox(HWND owner, const std::string& caption, const std::string& text) {
    MessageBoxW(owner, widen(text).c_str(), widen(caption).c_str(), MB_ICONERROR | MB_OK);
}

std::string chooseFolderDialog(HWND owner) {
    // The chooser's newer look needs COM on this thread; a thread that has it keeps it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = L"List a folder";
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    std::string folder;
    if (PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse)) {
        wchar_t path[MAX_PATH] = {};
        if (SHGetPathFromIDListW(chosen, path)) folder = narrow(path);
        CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return folder;
}

void openInExplorer(HWND owner, const std::string& folder) {
    ShellExecuteW(owner, L"open", widen(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool isRefusedInput(const MSG& msg) {
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) return true;
    // Moving the mouse commands nothing; pressing, releasing and turning the wheel do.
    if (msg.message > WM_MOUSEMOVE && msg.message <= WM_MOUSELAST) return true;
    switch (msg.message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
        // The menu bar; the title bar and the close box stay usable.
        return msg.wParam == HTMENU;
    default: return false;
    }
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
      session_(std::make_unique<LockSession>(platform, std::move(options))),
      settingsKey_(std::move(settingsKey)),
      presenter_(showErrorBox),
      folderChooser_(chooseFolderDialog),
      folderOpener_(openInExplorer) {
    registerClasses(instance_, windowProc);
    MainMenu1 = LoadMenuW(instance_, MAKEINTRESOURCEW(IDR_MainMenu1));
    if (MainMenu1 == nullptr) fail("Cannot load the menu");
    if (CreateWindowExW(kFormExStyle, kFormClass, L"Vardentil", kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT, 200, 200,
                        nullptr, MainMenu1, instance_, this) == nullptr) {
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
    if (Form1 != nullptr) {
        // Detached first: a window destroyed with its form is no reason to end the program.
        SetWindowLongPtrW(Form1, GWLP_USERDATA, 0);
        DestroyWindow(Form1);
        Form1 = nullptr;
    }
    if (ImageList1 != nullptr) ImageList_Destroy(ImageList1);
    if (driveImages_ != nullptr) ImageList_Destroy(driveImages_);
    if (font_ != nullptr) DeleteObject(font_);
    // Cancels work in flight and waits for its worker.
    session_.reset();
}

void TForm1::setErrorPresenter(ErrorPresenter presenter) { presenter_ = std::move(presenter); }
void TForm1::setFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }
void TForm1::setFolderOpener(FolderOpener opener) { folderOpener_ = std::move(opener); }

void TForm1::show(int how) {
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

HWND TForm1::driveBox() const {
    return reinterpret_cast<HWND>(SendMessageW(DriveComboBox1, CBEM_GETCOMBOCONTROL, 0, 0));
}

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
    // Its inner combo box takes the height of the open list from the height it is created with.
    DriveComboBox1 = CreateWindowExW(0, WC_COMBOBOXEXW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0,
                                     0, 200, 400, Panel1, controlId(ID_DriveComboBox1), instance_, nullptr);
    if (DriveComboBox1 == nullptr) fail("Cannot create the window's controls");
    SetWindowSubclass(DriveComboBox1, driveBoxProc, 1, reinterpret_cast<DWORD_PTR>(this));
    // The open list shows a dozen entries before it scrolls.
    SendMessageW(driveBox(), CB_SETMINVISIBLE, 12, 0);
    CheckBox1 = create(0, WC_BUTTONW, L"L&ist Automatically", WS_TABSTOP | BS_AUTOCHECKBOX, Panel1, ID_CheckBox1);
    ListView1 = create(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                       WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS, Form1, ID_ListView1);
    SendMessageW(ListView1, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                 LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_DOUBLEBUFFER);
    Panel2 = createBevelPanel(instance_, Form1, ID_Panel2);
    if (Panel2 == nullptr) fail("Cannot create the window's controls");
    pbList = create(0, WC_BUTTONW, L"&List", WS_TABSTOP | BS_PUSHBUTTON, Panel2, ID_pbList);
    pbRemove = create(0, WC_BUTTONW, L"&Remove", WS_TABSTOP | BS_PUSHBUTTON, Panel2, ID_pbRemove);
    pbRemoveAll = create(0, WC_BUTTONW, L"Remove &All", WS_TABSTOP | BS_PUSHBUTTON, Panel2, ID_pbRemoveAll);
    pbExit = create(0, WC_BUTTONW, L"E&xit", WS_TABSTOP | BS_PUSHBUTTON, Panel2, ID_pbExit);
    NoticeLabel =
        create(0, WC_STATICW, widen(session_->noticeText()).c_str(), SS_LEFT | SS_NOPREFIX, Form1, ID_NoticeLabel);
    StatusLabel = create(0, WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, Form1, ID_StatusLabel);
}

void TForm1::createColumns() {
    const wchar_t* captions[kColumnCount] = {L"", L"File", L"Net File Path", L"Modified"};
    for (int c = 0; c < kColumnCount; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.pszText = const_cast<wchar_t*>(captions[c]);  // only read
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
    // The state column's header explains the pictures.
    const std::wstring headerTip = widen(columnHeaderToolTip(kColumnState));
    TOOLINFOW header{};
    header.cbSize = sizeof header;
    header.uFlags = TTF_SUBCLASS;
    header.hwnd = reinterpret_cast<HWND>(SendMessageW(ListView1, LVM_GETHEADER, 0, 0));
    header.uId = 1;
    header.lpszText = const_cast<wchar_t*>(headerTip.c_str());  // copied by the tooltip
    SendMessageW(ToolTip1, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&header));
}

void TForm1::applyDpi(UINT dpi) {
    dpi_ = dpi;
    const HFONT old = font_;
    font_ = messageFont(dpi_);
    for (const HWND hwnd : {DriveComboBox1, CheckBox1, ListView1, pbList, pbRemove, pbRemoveAll, pbExit, NoticeLabel,
                            StatusLabel, ToolTip1}) {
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
    for (int c = 0; c < kColumnState + 3; ++c) {
        SendMessageW(ListView1, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c),
                     MAKELPARAM(scaled(columnWidths96_[static_cast<std::size_t>(c)]), 0));
    }
    layoutControls();
    fitLastColumn();
    placeHeaderTip();
    const HWND listTips = reinterpret_cast<HWND>(SendMessageW(ListView1, LVM_GETTOOLTIPS, 0, 0));
    if (listTips != nullptr) SendMessageW(listTips, TTM_SETMAXTIPWIDTH, 0, scaled(600));
}

void TForm1::loadImages() {
    const int size = scaled(16);
    const HIMAGELIST states = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 5, 0);
    for (const int id : {IDI_StateFound, IDI_StateRemoved, IDI_StateFailed, IDI_StateDirLock, IDI_StateUnread}) {
        // The icon files hold the pictures at 16, 20, 24 and 32 pixels; the nearest is taken.
        const auto icon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
        ImageList_ReplaceIcon(states, -1, icon);
        if (icon != nullptr) DestroyIcon(icon);
    }
    SendMessageW(ListView1, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states));
    if (ImageList1 != nullptr) ImageList_Destroy(ImageList1);
    ImageList1 = states;

    const HIMAGELIST drives =
        ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, static_cast<int>(kShellIconIndex.size()), 0);
    for (std::size_t i = 0; i < kShellIconIndex.size(); ++i) {
        HICON icon = nullptr;
        driveImage_[i] = -1;
        if (SHDefExtractIconW(L"shell32.dll", kShellIconIndex[i], 0, &icon, nullptr, static_cast<UINT>(size)) == S_OK &&
            icon != nullptr) {
            driveImage_[i] = ImageList_ReplaceIcon(drives, -1, icon);
            DestroyIcon(icon);
        }
    }
    SendMessageW(DriveComboBox1, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(drives));
    if (driveImages_ != nullptr) ImageList_Destroy(driveImages_);
    driveImages_ = drives;
}

void TForm1::layoutControls() {
    const auto place = [this](HWND hwnd, int x, int y, int width, int height) {
        MoveWindow(hwnd, scaled(x), scaled(y), scaled(width), scaled(height), TRUE);
    };
    place(Panel1, 0, 0, kFormWidth, 41);
    // The height given is that of the open list; the closed box takes the height its font needs.
    MoveWindow(DriveComboBox1, scaled(10), scaled(10), scaled(136), scaled(19) + 16 * lineHeight_, TRUE);
    // The UI font may be wider than the one the form was drawn with: the check box grows to the
    // right, where the panel is empty, so its caption is never cut.
    const int checkWidth = std::max(scaled(102), GetSystemMetrics(SM_CXMENUCHECK) + scaled(8) +
                                                     textWidth(CheckBox1, L"List Automatically"));
    MoveWindow(CheckBox1, scaled(154), scaled(11), checkWidth, scaled(17), TRUE);
    place(ListView1, 0, 41, kFormWidth, 266);
    place(Panel2, 0, 307, kFormWidth, 41);
    place(pbList, 13, 9, 75, 25);
    place(pbRemove, 378, 9, 75, 25);
    place(pbRemoveAll, 463, 9, 75, 25);
    place(pbExit, 547, 9, 75, 25);

    // Below the form: the notice (when there is one) and the status line, two lines each.
    const int width = scaled(kFormWidth);
    const int margin = scaled(4);
    const int noticeHeight = session_->noticeText().empty() ? 0 : 2 * lineHeight_;
    int y = scaled(kFormHeight) + scaled(3);
    MoveWindow(NoticeLabel, margin, y, width - 2 * margin, noticeHeight, TRUE);
    ShowWindow(NoticeLabel, noticeHeight > 0 ? SW_SHOWNA : SW_HIDE);
    y += noticeHeight;
    MoveWindow(StatusLabel, margin, y, width - 2 * margin, 2 * lineHeight_, TRUE);
    y += 2 * lineHeight_ + scaled(3);

    const RECT frame = frameFor(width, y, dpi_);
    SetWindowPos(Form1, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::placeWindow(const RECT* suggested) {
    RECT window;
    GetWindowRect(Form1, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int x = 0;
    int y = 0;
    if (suggested != nullptr) {
        x = suggested->left;
        y = suggested->top;
    } else {
        // Centred on the work area of the monitor the window is on.
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(Form1, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT& work = monitor.rcWork;
        x = work.left + (work.right - work.left - width) / 2;
        y = work.top + (work.bottom - work.top - height) / 2;
    }
    SetWindowPos(Form1, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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
    case kWorkDone: collectWork(); return 0;
    case WM_CLOSE: onClose(); return 0;
    case WM_DESTROY:
        KillTimer(Form1, kProgressDelayTimer);
        KillTimer(Form1, kProgressPollTimer);
        PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI: everything is laid out again at the new scale,
        // keeping the column widths the user set.
        for (std::size_t c = 0; c < columnWidths96_.size(); ++c) {
            const auto width = static_cast<int>(SendMessageW(ListView1, LVM_GETCOLUMNWIDTH, c, 0));
            columnWidths96_[c] = MulDiv(width, 96, static_cast<int>(dpi_));
        }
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
        case LVN_GETINFOTIPW: {
            // The whole file name, which the cell may shorten, what the mark means and why.
            auto& tip = reinterpret_cast<NMLVGETINFOTIPW&>(header);
            if (tip.pszText == nullptr || tip.cchTextMax <= 0) return 0;
            const auto row = static_cast<std::size_t>(tip.iItem);
            std::string text = cellText(session_->rows(), row, kColumnFile);
            const std::string state = stateToolTip(session_->rows(), row, session_->separator());
            if (!state.empty()) text += (text.empty() ? "" : "\n") + state;
            lstrcpynW(tip.pszText, widen(text).c_str(), tip.cchTextMax);
            return 0;
        }
        default: return 0;
        }
    }
    if (header.code == HDN_ITEMCHANGEDW || header.code == HDN_ITEMCHANGEDA) {
        // A column was resized: the last one takes what is left, and the state column's tip
        // follows its header.
        const int item = reinterpret_cast<NMHEADERW&>(header).iItem;
        if (item != kColumnCount - 1) fitLastColumn();
        if (item == kColumnState) placeHeaderTip();
    }
    return 0;
}

void TForm1::placeHeaderTip() {
    if (ToolTip1 == nullptr) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = reinterpret_cast<HWND>(SendMessageW(ListView1, LVM_GETHEADER, 0, 0));
    tool.uId = 1;
    SendMessageW(tool.hwnd, HDM_GETITEMRECT, kColumnState, reinterpret_cast<LPARAM>(&tool.rect));
    SendMessageW(ToolTip1, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

LRESULT CALLBACK TForm1::driveBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR form) {
    if (message == WM_DRAWITEM) {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // The closed box's field; the open list draws its entries whole.
        if (item.CtlType == ODT_COMBOBOX && (item.itemState & ODS_COMBOBOXEDIT) != 0) {
            reinterpret_cast<TForm1*>(form)->drawDriveField(item);
            return TRUE;
        }
    } else if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, driveBoxProc, id);
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

void TForm1::drawDriveField(const DRAWITEMSTRUCT& item) {
    const HDC dc = item.hDC;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const auto index = static_cast<int>(item.itemID);
    const std::vector<Location>& locations = session_->locations();
    if (index < 0 || static_cast<std::size_t>(index) >= locations.size()) {
        shownDriveText_.clear();
        return;
    }
    const Location& location = locations[static_cast<std::size_t>(index)];
    const int iconSize = scaled(16);
    int x = item.rcItem.left + scaled(2);
    const int image = driveImage_[driveImageOf(location)];
    if (image >= 0) {
        ImageList_Draw(driveImages_, image, dc, x,
                       item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - iconSize) / 2, ILD_TRANSPARENT);
    }
    x += iconSize + scaled(4);
    RECT text{x, item.rcItem.top, item.rcItem.right - scaled(2), item.rcItem.bottom};
    const HGDIOBJ previous = SelectObject(dc, font_);
    shownDriveText_ = elideMiddle(widen(location.text), text.right - text.left, [dc](std::wstring_view s) {
        SIZE size{};
        GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &size);
        return static_cast<int>(size.cx);
    });
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextW(dc, shownDriveText_.c_str(), static_cast<int>(shownDriveText_.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    SelectObject(dc, previous);
    if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item.rcItem);
}

bool TForm1::preTranslateMessage(MSG& msg) {
    if (Form1 == nullptr) return false;
    const bool ours = msg.hwnd == Form1 || IsChild(Form1, msg.hwnd);
    // While work runs, the user's input to this window is dropped so that no other command
    // can start; painting goes on, and the progress window is a window of its own.
    if (working_ && ours && isRefusedInput(msg)) return true;
    if (ProgressDialog != nullptr && (msg.hwnd == ProgressDialog || IsChild(ProgressDialog, msg.hwnd))) {
        return IsDialogMessageW(ProgressDialog, &msg) != 0;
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
    const bool canRemove = session_->canRemove();
    const auto enable = [this](HWND button, int menuItem, bool on) {
        EnableWindow(button, on ? TRUE : FALSE);
        EnableMenuItem(MainMenu1, static_cast<UINT>(menuItem), MF_BYCOMMAND | menuState(on));
    };
    enable(pbList, ID_List1, canList);
    enable(pbRemove, ID_Remove1, canRemove);
    enable(pbRemoveAll, ID_RemoveAll1, canRemove);
    SetWindowTextW(StatusLabel, widen(statusText(session_->status(), session_->rows())).c_str());
}

void TForm1::FormActivate() {
    if (session_->activate()) fillDriveList();
    refreshControls();
}

void TForm1::fillDriveList() {
    SendMessageW(DriveComboBox1, CB_RESETCONTENT, 0, 0);
    int widest = 0;
    const std::vector<Location>& locations = session_->locations();
    for (std::size_t i = 0; i < locations.size(); ++i) {
        std::wstring text = widen(locations[i].text);
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.iItem = static_cast<INT_PTR>(i);
        item.pszText = text.data();
        item.iImage = driveImage_[driveImageOf(locations[i])];
        item.iSelectedImage = item.iImage;
        SendMessageW(DriveComboBox1, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        widest = std::max(widest, textWidth(DriveComboBox1, text));
    }
    // The entries are longer than the box is wide; the open list shows them whole.
    SendMessageW(driveBox(), CB_SETDROPPEDWIDTH,
                 static_cast<WPARAM>(widest + scaled(16) + scaled(16) + GetSystemMetrics(SM_CXVSCROLL)), 0);
    syncDriveList();
}

void TForm1::syncDriveList() {
    const int current = session_->currentLocation();
    SendMessageW(DriveComboBox1, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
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
    InvalidateRect(DriveComboBox1, nullptr, TRUE);
}

void TForm1::follow(Next next) {
    if (next == Next::List) pbListClick();
    if (next == Next::ChooseFolder) chooseFolder();
    syncDriveList();
    refreshControls();
}

void TForm1::DriveComboBox1Change() {
    follow(session_->chooseLocation(static_cast<int>(SendMessageW(DriveComboBox1, CB_GETCURSEL, 0, 0))));
}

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
    if (session_->startRemove(selectedRows())) beginWork();
}

void TForm1::pbRemoveAllClick() {
    if (session_->startRemoveAll()) beginWork();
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
    if (!session_->busy() || ProgressDialog != nullptr) return;
    ProgressDialog = CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_ProgressDialog), Form1, progressProc,
                                        reinterpret_cast<LPARAM>(this));
    if (ProgressDialog == nullptr) return;  // the work goes on; the close box still cancels it
    updateProgress();
    // Modal: the form takes no input while the progress window is shown.
    EnableWindow(Form1, FALSE);
    ShowWindow(ProgressDialog, SW_SHOW);
}

INT_PTR CALLBACK TForm1::progressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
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
        auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        if (form != nullptr) form->session_->cancel();
        return TRUE;
    }
    default: return FALSE;
    }
}

void TForm1::updateProgress() {
    if (ProgressDialog == nullptr) return;
    SetDlgItemTextW(ProgressDialog, ID_ProgressLabel,
                    widen(progressText(session_->progress(), groupSeparator())).c_str());
}

void TForm1::collectWork() {
    const Update update = session_->collect();
    if (update.rowsReplaced) showRows();
    if (update.marksChanged) showMarks();
    if (update.locationsChanged) fillDriveList();
    refreshControls();
    if (update.activityEnded) endWork();
    if (!update.errorBox.empty()) presenter_(Form1, kApplicationTitle, update.errorBox);
    if (update.quit && Form1 != nullptr) SendMessageW(Form1, WM_CLOSE, 0, 0);
}

void TForm1::endWork() {
    KillTimer(Form1, kProgressDelayTimer);
    KillTimer(Form1, kProgressPollTimer);
    if (ProgressDialog != nullptr) {
        updateProgress();  // the final counts, before it closes
        wchar_t text[512] = {};
        GetDlgItemTextW(ProgressDialog, ID_ProgressLabel, text, 512);
        lastProgressText_ = text;
        // The form first, so that it, not another program, becomes active again.
        EnableWindow(Form1, TRUE);
        DestroyWindow(ProgressDialog);
        ProgressDialog = nullptr;
    }
    working_ = false;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    const HWND focus = GetFocus();
    if (session_->canRemove() && !session_->rows().empty() && focus != ListView1) {
        SetFocus(ListView1);
    } else if ((focus == nullptr || !IsWindowEnabled(focus)) && focusOnActivate_ != nullptr &&
               IsWindowEnabled(focusOnActivate_) && GetActiveWindow() == Form1) {
        SetFocus(focusOnActivate_);
    }
}

// ---- The lock list.

void TForm1::showRows() {
    SendMessageW(ListView1, WM_SETREDRAW, FALSE, 0);
    SendMessageW(ListView1, LVM_DELETEALLITEMS, 0, 0);
    const LockList& rows = session_->rows();
    SendMessageW(ListView1, LVM_SETITEMCOUNT, rows.size(), 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The texts come from the session when the list draws them (LVN_GETDISPINFO).
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_STATE;
        item.iItem = static_cast<int>(i);
        item.pszText = LPSTR_TEXTCALLBACKW;
        item.state = INDEXTOSTATEIMAGEMASK(stateImageOf(rows[i].mark));
        item.stateMask = LVIS_STATEIMAGEMASK;
        SendMessageW(ListView1, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        for (int c = kColumnFile; c < kColumnCount; ++c) {
            LVITEMW sub{};
            sub.iSubItem = c;
            sub.pszText = LPSTR_TEXTCALLBACKW;
            SendMessageW(ListView1, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&sub));
        }
    }
    SendMessageW(ListView1, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(ListView1, nullptr, TRUE);
    fitLastColumn();
}

void TForm1::showMarks() {
    const LockList& rows = session_->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        LVITEMW item{};
        item.state = INDEXTOSTATEIMAGEMASK(stateImageOf(rows[i].mark));
        item.stateMask = LVIS_STATEIMAGEMASK;
        SendMessageW(ListView1, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
    }
    InvalidateRect(ListView1, nullptr, TRUE);
}

void TForm1::fitLastColumn() {
    // The last column takes what the view has left, so no horizontal scroll bar appears when
    // the vertical one does.
    SendMessageW(ListView1, LVM_SETCOLUMNWIDTH, kColumnCount - 1, LVSCW_AUTOSIZE_USEHEADER);
}

std::wstring TForm1::shownCellText(std::size_t row, int column) const {
    if (column <= kColumnState || column >= kColumnCount) return {};
    const std::wstring text = widen(cellText(session_->rows(), row, column));
    // Shortened in the middle, so the end of a deep path stays visible.
    const int width = static_cast<int>(SendMessageW(ListView1, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)) -
                      scaled(kCellTextMargin);
    return elideMiddle(text, width, [this](std::wstring_view s) { return textWidth(ListView1, s); });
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
    if (session_->busy()) return;
    const std::size_t count = session_->rows().size();
    std::vector<UINT> before(count);
    for (std::size_t i = 0; i < count; ++i) {
        before[i] = static_cast<UINT>(SendMessageW(ListView1, LVM_GETITEMSTATE, i, LVIS_SELECTED | LVIS_FOCUSED));
    }
    const std::vector<std::size_t> order = session_->sortByColumn(column);
    if (order.empty()) return;
    // The selection and the focus move with their rows.
    const LockList& rows = session_->rows();
    for (std::size_t i = 0; i < order.size(); ++i) {
        LVITEMW item{};
        item.state = before[order[i]] | INDEXTOSTATEIMAGEMASK(stateImageOf(rows[i].mark));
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
        if (c == sort.column) item.fmt |= sort.ascending ? HDF_SORTUP : HDF_SORTDOWN;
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

    const bool realRow = session_->rows()[static_cast<std::size_t>(row)].mark != kMarkPlaceholder;
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | menuState(session_->canRemove()), ID_RowRemove, L"&Remove");
    AppendMenuW(menu, MF_STRING | menuState(realRow), ID_RowCopyPath, L"&Copy path");
    AppendMenuW(menu, MF_STRING | menuState(realRow), ID_RowOpenFolder, L"&Open containing folder");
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
    if (!folder.empty()) folderOpener_(Form1, folder);
}

// ---- Boxes.

void TForm1::About1Click() {
    const std::wstring text = widen(aboutText());
    MSGBOXPARAMSW box{};
    box.cbSize = sizeof box;
    box.hwndOwner = Form1;
    box.hInstance = instance_;
    box.lpszText = text.c_str();
    box.lpszCaption = L"About Vardentil";
    box.dwStyle = MB_OK | MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEW(IDI_Vardentil);
    MessageBoxIndirectW(&box);
}

void TForm1::showError(const std::string& message) { presenter_(Form1, kApplicationTitle, errorBoxText(message)); }

// ---- Settings.

namespace {

std::wstring readString(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return {};
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS) {
        return {};
    }
    value.resize(std::min<std::size_t>(size / sizeof(wchar_t), value.size()));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

bool readNumber(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD type = 0;
    DWORD size = sizeof value;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

void writeNumber(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

constexpr std::array<const wchar_t*, 3> kColumnWidthValues{L"ColumnWidth0", L"ColumnWidth1", L"ColumnWidth2"};

}  // namespace

void TForm1::restoreSettings() {
    if (settingsKey_.empty()) return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, settingsKey_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    DWORD listAutomatically = 0;
    if (readNumber(key, L"ListAutomatically", listAutomatically)) {
        SendMessageW(CheckBox1, BM_SETCHECK, listAutomatically != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        session_->setListAutomatically(listAutomatically != 0);  // restoring does not list
    }
    const std::wstring lastRoot = readString(key, L"LastRoot");
    if (!lastRoot.empty()) {
        std::string ignored;  // a drive or folder that is gone: start on the current drive
        session_->selectRoot(narrow(lastRoot), ignored);
    }
    for (std::size_t c = 0; c < kColumnWidthValues.size(); ++c) {
        DWORD width = 0;
        if (readNumber(key, kColumnWidthValues[c], width) && width >= 8 && width <= 4000) {
            columnWidths96_[c] = static_cast<int>(width);
        }
    }
    RegCloseKey(key);
}

void TForm1::saveSettings() const {
    if (settingsKey_.empty()) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, settingsKey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return;
    }
    writeNumber(key, L"ListAutomatically", session_->listAutomatically() ? 1 : 0);
    const std::string root = session_->currentRoot();
    if (!root.empty()) {
        const std::wstring wide = widen(root);
        RegSetValueExW(key, L"LastRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                       static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }
    // At 96 dpi, so they mean the same on a monitor of another DPI.
    for (std::size_t c = 0; c < kColumnWidthValues.size(); ++c) {
        const auto width = static_cast<int>(SendMessageW(ListView1, LVM_GETCOLUMNWIDTH, c, 0));
        writeNumber(key, kColumnWidthValues[c], static_cast<DWORD>(MulDiv(width, 96, static_cast<int>(dpi_))));
    }
    RegCloseKey(key);
}

}  // namespace vardentil
