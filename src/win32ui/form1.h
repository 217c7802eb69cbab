#pragma once

// The main window on the Win32 API, a second view on the LockSession controller beside the
// Qt window. Its controls keep the names of the form they were drawn on:
//   Panel1          the drive bar at the top (a bevelled panel)
//   DriveComboBox1  the drive list, a ComboBoxEx (DriveBox: drives, shared folders, chosen
//                   folders, "Other folder...")
//   CheckBox1       "List Automatically"
//   ListView1       the lock list, a LockListView (lock_list_view.h: a SysListView32 in report
//                   view with the state images, its columns, the row tips and the row menu)
//   Panel2          the button bar at the bottom
//   pbList, pbRemove, pbRemoveAll, pbExit   the buttons
//   MainMenu1       the menu from the resources: File1 (List1, Remove1, RemoveAll1, CopyPath1, N1,
//                   Exit1) and Help1 (About1); Tools1 (Check1, Check for Causes: check_window.h;
//                   AskBeforeRemoving1, whether Remove and Remove All ask first) is a menu of our own
// Below the form the notice line (NoticeLabel) and the status line (StatusLabel). ToolTip1 holds
// the tips of the drive box, the status line and the mark column's header. Listings and
// removals that take a while show a ProgressWindow; what the window remembers between runs is
// in win32ui/settings. Places and captions come from controller/form_layout.h.
//
// Every rule lives in the LockSession controller; this class draws what the session says and
// forwards the user's clicks to it.
//
// Threading: every member is called on the thread that created the window. That thread runs a
// message loop that gives each message to preTranslateMessage before translating and
// dispatching it (runMessageLoop does): it holds the keyboard interface (Tab, Esc, the
// accelerators) and refuses input while work runs.

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/form_layout.h"
#include "controller/lock_session.h"
#include "win32ui/drive_box.h"
#include "win32ui/form_frame.h"
#include "win32ui/lock_list_view.h"
#include "win32ui/progress_window.h"

namespace vardentil {

class Platform;

class TForm1 {
public:
    // Shows an error to the user (UTF-8 texts). The default is a modal MessageBoxW with
    // MB_ICONERROR | MB_OK; tests put in a recorder.
    using ErrorPresenter = std::function<void(HWND owner, const std::string& caption, const std::string& text)>;
    // Asks the user for a folder (UTF-8); an empty string when cancelled. The default is the
    // shell's folder chooser; tests put in an answer.
    using FolderChooser = std::function<std::string(HWND owner)>;
    // "Open containing folder" of the row menu: false when no program could show the folder.
    // The default opens the folder in Explorer.
    using FolderOpener = std::function<bool(HWND owner, const std::string& folder)>;

    // Where settings are remembered: List Automatically, the last drive or folder, the column
    // widths (HKEY_CURRENT_USER). An empty key remembers nothing.
    static constexpr const wchar_t* kSettingsKey = L"Software\\Vardentil";

    // Creates the window, hidden, centred on its monitor. Throws std::runtime_error with the
    // system's reason when a window or control cannot be created.
    TForm1(HINSTANCE instance, Platform& platform, SessionOptions options = {},
           std::wstring settingsKey = kSettingsKey);
    // Destroys the window if it still exists, then cancels and waits for work in flight.
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND handle() const { return Form1; }
    void show(int how = SW_SHOWNORMAL);
    // The message loop's filter: true when `msg` was taken (dropped while busy, a keyboard
    // navigation key, an accelerator) and must not be translated or dispatched.
    bool preTranslateMessage(MSG& msg);

    void setErrorPresenter(ErrorPresenter presenter);
    void setFolderChooser(FolderChooser chooser);
    void setFolderOpener(FolderOpener opener);

    const LockSession& session() const { return *session_; }
    bool isBusy() const { return session_->busy(); }
    // The progress window while it is shown, else null.
    HWND progressWindow() const { return progress_.handle(); }
    // What the progress window said when it last closed, its final counts.
    const std::wstring& lastProgressText() const { return lastProgressText_; }
    // The text the closed drive box showed when it was last drawn (shortened in the middle).
    const std::wstring& shownDriveText() const { return DriveComboBox1->shownText(); }
    // A control of the window by its identifier (form1_ids.h), wherever it sits.
    HWND control(int id) const;
    // The combo box inside DriveComboBox1, which holds the focus and draws the closed field.
    HWND driveBox() const;
    // The tooltip control of the drive box and the mark column's header.
    HWND toolTips() const { return ToolTip1; }
    // The tip of the row the mouse rests on (RowTip1).
    HWND rowToolTip() const { return ListView1->rowTip(); }

    // Makes `path` (UTF-8) the drive list's current entry, adding it as a folder (Vardentil.exe
    // DIR, the folder chooser); an error box when it is no folder. Lists when List
    // Automatically is on.
    bool openFolder(const std::string& path);

    // The form's event handlers, named as on the form.
    void FormActivate();
    void pbListClick();
    void pbRemoveClick();
    void pbRemoveAllClick();
    void pbExitClick();
    void DriveComboBox1Change();
    void CheckBox1Click();
    void ListView1ColumnClick(int column);
    void About1Click();
    void Check1Click();
    void copySelectedPaths();
    void openContainingFolder();

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void onCommand(int id, int code, HWND from);
    LRESULT onNotify(NMHDR& header);
    void onClose();

    void createControls();
    void createToolTips();
    void applyDpi(UINT dpi);
    void layoutControls();
    int statusLinesHeight() const;
    int scaled(int value) const;
    void fillDriveList();
    void syncDriveList();
    void follow(Next next);
    void chooseFolder();
    void beginWork();
    void collectWork();
    void endWork();
    void showProgress();
    // Puts the progress window over the list (form::placeOver).
    void placeProgress();
    // Asks the removal question in a message box; true when the user confirmed.
    bool confirmRemoval(const std::string& question);
    void updateProgress();
    std::wstring shownProgressText() const;
    void refreshControls();
    void showError(const std::string& message);
    void restoreSettings();
    void saveSettings() const;
    int textWidth(HWND control, std::wstring_view text) const;

    HINSTANCE instance_;
    Platform& platform_;  // for the Check dialog's own session
    std::unique_ptr<LockSession> session_;
    std::wstring settingsKey_;
    ErrorPresenter presenter_;
    FolderChooser folderChooser_;
    FolderOpener folderOpener_;

    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    int lineHeight_ = 13;
    int driveListNeeds_ = 0;  // the width the drive box's widest entry needs
    FormFrame frame_;         // its smallest size, where it opens
    HWND focusOnActivate_ = nullptr;
    bool firstShown_ = false;
    bool working_ = false;                // between beginWork and endWork
    bool selectionChangePosted_ = false;  // a kSelectionChanged is on its way
    std::wstring lastProgressText_;

    HWND Form1 = nullptr;
    HMENU MainMenu1 = nullptr;
    HACCEL accelerators_ = nullptr;
    HWND Panel1 = nullptr;
    std::unique_ptr<DriveBox> DriveComboBox1;
    HWND CheckBox1 = nullptr;
    std::unique_ptr<LockListView> ListView1;
    HWND Panel2 = nullptr;
    HWND pbList = nullptr;
    HWND pbRemove = nullptr;
    HWND pbRemoveAll = nullptr;
    HWND pbExit = nullptr;
    HWND NoticeLabel = nullptr;
    HWND StatusLabel = nullptr;
    HWND ToolTip1 = nullptr;
    ProgressWindow progress_;
};

// Runs the message loop of the thread until WM_QUIT, passing each message through
// form.preTranslateMessage; returns WM_QUIT's exit code.
int runMessageLoop(TForm1& form);

}  // namespace vardentil
