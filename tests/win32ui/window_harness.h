#pragma once

// Drives the Win32 window in the test's own process the way a user's clicks and keys reach
// it: BM_CLICK on buttons, WM_COMMAND from the menu, CB_SETCURSEL with the change
// notification, LVN_COLUMNCLICK, keys posted to the focused control and passed through the
// window's own message filter, and LVM_GETITEMTEXT / LVM_GETITEMSTATE to read the rows.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/row_texts.h"
#include "text/win32/win32_text.h"
#include "win32ui/form1.h"
#include "win32ui/form1_ids.h"
#include "win32ui/wide_text.h"

namespace vardentil::test {

// Why no window can be made in this process (Wine without an X display), or empty.
inline const std::string& windowProblem() {
    static const std::string problem = [] {
        const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (probe != nullptr) {
            DestroyWindow(probe);
            return std::string();
        }
        const std::string system = systemMessage(GetLastError());
        const char* session = std::getenv("VARDENTIL_NO_DISPLAY");
        return "no window can be created here (" + (session != nullptr ? std::string(session) : system) + ")";
    }();
    return problem;
}

// The base of every test that needs windows: skipped with the reason where none can be made,
// failed instead when VARDENTIL_REQUIRE_DISPLAY is set (CI, which has Xvfb).
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (windowProblem().empty()) return;
        if (std::getenv("VARDENTIL_REQUIRE_DISPLAY") != nullptr) FAIL() << windowProblem();
        GTEST_SKIP() << windowProblem();
    }
};

struct ShownError {
    std::string caption;
    std::string text;
    bool busyCursorWhileShown = false;
};

inline bool isWaitCursor() { return GetCursor() == LoadCursorW(nullptr, IDC_WAIT); }

// The window over a platform, with errors, the folder chooser and Explorer replaced by
// recorders. Settings go nowhere unless a key is given.
class Harness {
public:
    explicit Harness(Platform& platform, SessionOptions options = {}, std::wstring settingsKey = {})
        : form(std::make_unique<TForm1>(GetModuleHandleW(nullptr), platform, std::move(options),
                                        std::move(settingsKey))) {
        form->setErrorPresenter([this](HWND, const std::string& caption, const std::string& text) {
            errors.push_back({caption, text, isWaitCursor() || form->isBusy()});
        });
        form->setFolderChooser([this](HWND) {
            ++folderChooserCalls;
            return folderAnswer;
        });
        form->setFolderOpener([this](HWND, const std::string& folder) {
            openedFolders.push_back(folder);
            return folderOpens;
        });
        // Removal without its question, but where a test asks for it.
        askBeforeRemoving(false);
    }
    ~Harness() {
        form.reset();
        pump();  // what the window left behind, the quit message of a closed window among it
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // Shows the window and lets it settle (activation, first paint).
    void show() {
        form->show();
        SetForegroundWindow(form->handle());
        pumpFor(std::chrono::milliseconds(50));
    }

    // Makes the window `pixels` wider than it is (at the first size, a status gives way to the
    // paths).
    void makeWider(int pixels) {
        RECT frame;
        GetWindowRect(window(), &frame);
        SetWindowPos(window(), nullptr, 0, 0, frame.right - frame.left + pixels, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        pump();
    }

    // Runs the window's message loop until nothing is queued.
    void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quitPosted = true;
                continue;
            }
            if (form != nullptr && form->preTranslateMessage(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // ... until `done` holds; false when it does not within `limit`.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    void pumpFor(std::chrono::milliseconds time) {
        pumpUntil([] { return false; }, time);
    }
    // Waits until the work in flight has ended and the window took its result.
    bool waitIdle() {
        return pumpUntil([this] { return !form->isBusy() && form->progressWindow() == nullptr; });
    }

    HWND window() const { return form->handle(); }
    HWND control(int id) const { return form->control(id); }
    HWND listView() const { return control(ID_ListView1); }

    // A click on a button; the work it starts is waited for.
    void click(int id) {
        press(id);
        EXPECT_TRUE(waitIdle());
    }
    // A click on a button, without waiting.
    void press(int id) {
        SendMessageW(control(id), BM_CLICK, 0, 0);
        pump();
    }
    // A menu item chosen (the menu sends WM_COMMAND with the item's identifier).
    void command(int id) {
        SendMessageW(window(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        pump();
    }
    void list() { click(ID_pbList); }
    // Tools > Ask Before Removing, set as a user sets it.
    bool asksBeforeRemoving() const {
        return (GetMenuState(GetMenu(window()), ID_AskBeforeRemoving1, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }
    void askBeforeRemoving(bool on) {
        if (asksBeforeRemoving() != on) command(ID_AskBeforeRemoving1);
    }

    // A key pressed on `target`, through the message loop as a real key press goes.
    void key(HWND target, UINT virtualKey) {
        const auto scan = static_cast<LPARAM>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC)) << 16;
        PostMessageW(target, WM_KEYDOWN, virtualKey, scan | 1);
        PostMessageW(target, WM_KEYUP, virtualKey, scan | 1 | (LPARAM{3} << 30));
        pump();
    }
    // A key pressed with Ctrl held.
    void controlKey(HWND target, UINT virtualKey) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
        PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
        pump();
        keys[VK_CONTROL] = 0;
        SetKeyboardState(keys);
        PostMessageW(target, WM_KEYUP, virtualKey, 1 | (LPARAM{3} << 30));
        pump();
    }
    // A left click on a point of a control's client area, posted as the mouse posts it.
    void postClick(HWND target, POINT at) {
        const LPARAM where = MAKELPARAM(at.x, at.y);
        PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, where);
        PostMessageW(target, WM_LBUTTONUP, 0, where);
        pump();
    }

    // ---- The drive list.
    HWND driveList() const { return control(ID_DriveComboBox1); }
    std::vector<std::string> driveTexts() const {
        std::vector<std::string> texts;
        const auto count = static_cast<int>(SendMessageW(driveList(), CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) texts.push_back(driveItem(i).text);
        return texts;
    }
    struct DriveItem {
        std::string text;
        int image = -1;
    };
    DriveItem driveItem(int index) const {
        wchar_t buffer[512] = {};
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE;
        item.iItem = index;
        item.pszText = buffer;
        item.cchTextMax = 512;
        SendMessageW(driveList(), CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return {narrow(buffer), item.iImage};
    }
    int currentDrive() const { return static_cast<int>(SendMessageW(driveList(), CB_GETCURSEL, 0, 0)); }
    std::string currentDriveText() const {
        const int current = currentDrive();
        return current < 0 ? std::string() : driveItem(current).text;
    }
    // Picks an entry as a user does: the selection changes and the box says so to its parent.
    void chooseEntry(int index) {
        SendMessageW(driveList(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(GetParent(driveList()), WM_COMMAND, MAKEWPARAM(ID_DriveComboBox1, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(driveList()));
        pump();
    }
    void chooseDrive(const std::string& root) {
        const std::vector<Location>& locations = form->session().locations();
        for (std::size_t i = 0; i < locations.size(); ++i) {
            if (locations[i].root == root) return chooseEntry(static_cast<int>(i));
        }
        ADD_FAILURE() << root << " is not offered";
    }
    bool checked() const { return SendMessageW(control(ID_CheckBox1), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    // ---- The lock list.
    int rowCount() const { return static_cast<int>(SendMessageW(listView(), LVM_GETITEMCOUNT, 0, 0)); }
    std::string cell(int row, Column column) const {
        wchar_t buffer[1024] = {};
        LVITEMW item{};
        item.iSubItem = columnIndex(column);
        item.pszText = buffer;
        item.cchTextMax = 1024;
        SendMessageW(listView(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return narrow(buffer);
    }
    // The rows' files, whole, in the order shown (the File column shows them below the listed
    // folder, shortened to its width).
    std::vector<std::string> files() const {
        std::vector<std::string> paths;
        for (const LockRow& row : form->session().rows()) paths.push_back(row.file);
        return paths;
    }
    std::string file(int row) const { return form->session().rows().at(static_cast<std::size_t>(row)).file; }
    std::vector<std::string> column(Column c) const {
        std::vector<std::string> texts;
        for (int r = 0; r < rowCount(); ++r) texts.push_back(cell(r, c));
        return texts;
    }
    // The state image a row shows (1-based; 0: none).
    UINT stateImage(int row) const {
        return static_cast<UINT>(
                   SendMessageW(listView(), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK)) >>
               12;
    }
    // The marks the rows show: the state image index less one (-1: no image).
    std::vector<Mark> marks() const {
        std::vector<Mark> result;
        for (int r = 0; r < rowCount(); ++r) {
            const auto state = static_cast<UINT>(
                SendMessageW(listView(), LVM_GETITEMSTATE, static_cast<WPARAM>(r), LVIS_STATEIMAGEMASK));
            result.push_back(static_cast<Mark>(static_cast<int>(state >> 12) - 1));
        }
        return result;
    }
    void select(const std::vector<int>& rows) {
        LVITEMW none{};
        none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(listView(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
        for (const int r : rows) {
            LVITEMW item{};
            item.state = LVIS_SELECTED | LVIS_FOCUSED;
            item.stateMask = item.state;
            SendMessageW(listView(), LVM_SETITEMSTATE, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
        }
        pump();  // the window hears of the new selection (Remove follows it)
    }
    std::vector<int> selectedRows() const {
        std::vector<int> rows;
        for (int r = 0; r < rowCount(); ++r) {
            if (SendMessageW(listView(), LVM_GETITEMSTATE, static_cast<WPARAM>(r), LVIS_SELECTED) != 0)
                rows.push_back(r);
        }
        return rows;
    }
    // A click on a column header: the list view tells its parent.
    void clickHeader(Column column) {
        NMLISTVIEW click{};
        click.hdr.hwndFrom = listView();
        click.hdr.idFrom = ID_ListView1;
        click.hdr.code = LVN_COLUMNCLICK;
        click.iItem = -1;
        click.iSubItem = columnIndex(column);
        SendMessageW(GetParent(listView()), WM_NOTIFY, ID_ListView1, reinterpret_cast<LPARAM>(&click));
        pump();
    }
    // The tip that shows when the mouse rests on a row: the cursor is put on the row's File cell
    // and the tip waited for, as a user hovering there sees it. Empty when none shows.
    std::string rowTip(int row) {
        const POINT at = rowPoint(row);
        POINT screen = at;
        ClientToScreen(listView(), &screen);
        SetCursorPos(screen.x, screen.y);
        PostMessageW(listView(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
        std::string text;
        pumpUntil(
            [&] {
                text = shownTip();
                return !text.empty();
            },
            std::chrono::seconds(3));
        return text;
    }
    // The text of the tooltip showing in this thread, or empty.
    static std::string shownTip() {
        std::string text;
        EnumThreadWindows(GetCurrentThreadId(), readShownTip, reinterpret_cast<LPARAM>(&text));
        return text;
    }
    // (A named function: on 32-bit Windows a lambda is no WNDENUMPROC, which is stdcall.)
    static BOOL CALLBACK readShownTip(HWND hwnd, LPARAM text) {
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (!IsWindowVisible(hwnd) || std::wstring(name) != TOOLTIPS_CLASSW) return TRUE;
        // A tooltip's window text is the text it shows.
        wchar_t buffer[1024] = {};
        SendMessageW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
        *reinterpret_cast<std::string*>(text) = narrow(buffer);
        return FALSE;
    }
    // The point in the list view's client area at the middle of a row's File cell.
    POINT rowPoint(int row) const {
        RECT rect{};
        rect.top = 1;  // the File column
        rect.left = LVIR_LABEL;
        SendMessageW(listView(), LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
        return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }

    // ---- Texts and states.
    std::string text(HWND hwnd) const {
        wchar_t buffer[2048] = {};
        GetWindowTextW(hwnd, buffer, 2048);
        return narrow(buffer);
    }
    std::string status() const { return text(control(ID_StatusLabel)); }
    // A button or a File menu item.
    bool enabled(int id) const {
        if (const HWND hwnd = control(id)) return IsWindowEnabled(hwnd) != FALSE;
        const UINT state = GetMenuState(GetMenu(window()), static_cast<UINT>(id), MF_BYCOMMAND);
        EXPECT_NE(state, static_cast<UINT>(-1)) << "no control or menu item " << id;
        return (state & (MF_GRAYED | MF_DISABLED)) == 0;
    }
    bool allEnabled(const std::vector<int>& ids) const {
        for (const int id : ids) {
            if (!enabled(id)) return false;
        }
        return true;
    }
    bool noneEnabled(const std::vector<int>& ids) const {
        for (const int id : ids) {
            if (enabled(id)) return false;
        }
        return true;
    }

    std::unique_ptr<TForm1> form;
    std::vector<ShownError> errors;
    std::string folderAnswer;
    int folderChooserCalls = 0;
    std::vector<std::string> openedFolders;
    bool folderOpens = true;  // what the folder opener answers
    bool quitPosted = false;
};

inline const std::vector<int> kRemoveControls{ID_pbRemove, ID_pbRemoveAll, ID_Remove1, ID_RemoveAll1};

// Waits, on this thread, for a modal window that the next call opens (a message box, a popup
// menu), hands it to `inspect` once `ready` says it is (at once without `ready`), and closes
// it with IDOK, so that the call returns.
class ModalWatcher {
public:
    ModalWatcher(const wchar_t* windowClass, std::function<void(HWND)> inspect, std::function<bool(HWND)> ready = {})
        : windowClass_(windowClass), inspect_(std::move(inspect)), ready_(std::move(ready)) {
        current() = this;
        timer_ = SetTimer(nullptr, 0, 30, tick);
    }
    ~ModalWatcher() {
        KillTimer(nullptr, timer_);
        current() = nullptr;
    }
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;
    bool seen() const { return seen_; }

private:
    static ModalWatcher*& current() {
        static ModalWatcher* watcher = nullptr;
        return watcher;
    }
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
        ModalWatcher* self = current();
        if (self == nullptr || self->seen_) return;
        Search search{self->windowClass_, nullptr};
        EnumThreadWindows(GetCurrentThreadId(), findWindow, reinterpret_cast<LPARAM>(&search));
        const HWND found = search.found;
        if (found == nullptr || (self->ready_ && !self->ready_(found))) return;
        self->seen_ = true;
        self->inspect_(found);
        if (self->windowClass_ == L"#32768") {
            EndMenu();
        } else {
            PostMessageW(found, WM_COMMAND, IDOK, 0);
        }
    }

    struct Search {
        std::wstring windowClass;
        HWND found;
    };
    static BOOL CALLBACK findWindow(HWND hwnd, LPARAM context) {
        auto& search = *reinterpret_cast<Search*>(context);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (!IsWindowVisible(hwnd) || search.windowClass != name) return TRUE;
        search.found = hwnd;
        return FALSE;
    }

    std::wstring windowClass_;
    std::function<void(HWND)> inspect_;
    std::function<bool(HWND)> ready_;
    UINT_PTR timer_ = 0;
    bool seen_ = false;
};

}  // namespace vardentil::test
