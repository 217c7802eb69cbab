#pragma once

// The main window. Its controls keep the names of the form they were drawn on:
//   Panel1          the drive bar at the top
//   DriveComboBox1  the drive list (drives, Samba shares, chosen folders, "Other folder...")
//   CheckBox1       "List Automatically"
//   ListView1       the lock list
//   Panel2          the button bar at the bottom
//   pbList, pbRemove, pbRemoveAll, pbExit   the buttons
//   File1, Help1    the menus; List1, Remove1, RemoveAll1, Exit1, About1 their items
//   CopyPath1       the File menu's copy of the row menu's "Copy path" (Ctrl+C)
//   Tools1, Check1  a menu of our own and its item, Check for Causes (check_dialog.h)
//   AskBeforeRemoving1  Tools > Ask Before Removing: whether Remove and Remove All ask first
//   N1              the separator of the File menu
// Below the form a status bar holds the notice line (NoticeLabel) and the status line
// (StatusLabel, one line, shortened with the whole text in its tooltip). The window may grow
// beyond the form's size, never shrink below it; form_layout.h says where the controls go.
//
// Every rule lives in the LockSession controller; this class draws what the session says and
// forwards the user's clicks to it.

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QMainWindow>
#include <QRect>

#include "controller/lock_session.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QProgressDialog;
class QPushButton;
class QTimer;
class QTreeView;
class QUrl;

namespace vardentil {

class BevelPanel;
class LockListModel;
class Platform;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Shows an error to the user. The default opens a modal critical message box with an OK
    // button; tests put in a recorder.
    using ErrorPresenter = std::function<void(QWidget* parent, const QString& caption, const QString& text)>;
    // Asks the user for a folder; an empty string when cancelled. The default is the
    // desktop's folder chooser; tests put in an answer.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    // "Open containing folder": shows the folder in the desktop's file manager; false when no
    // program could be started. Tests put in a recorder.
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    explicit TForm1(Platform& platform, SessionOptions options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    void setErrorPresenter(ErrorPresenter presenter);
    void setFolderChooser(FolderChooser chooser);
    void setFolderOpener(FolderOpener opener);

    const LockSession& session() const { return *session_; }
    const LockList& lockList() const { return session_->rows(); }
    const SortState& sortState() const { return session_->sortState(); }
    bool isBusy() const { return session_->busy(); }
    // The names the window's listings search; empty until the first activation.
    LockFileNameTable lockFileNames() const { return session_->lockFileNames(); }

    // Makes `path` the drive list's current entry, adding it as a folder (vardentil DIR, the
    // folder chooser); an error box when it is no folder. Lists when List Automatically is on.
    bool openFolder(const QString& path);

public slots:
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

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createMenu();
    void createStatusBar();
    int scaled(int length) const;
    void layoutControls();
    // The width of the list's shown columns but these.
    // What a column's texts and caption need.
    int columnNeeds(Column column) const;
    // Gives the columns their widths (form::columnWidths): File takes what the others leave.
    void fitColumns();
    // A divider was moved: by the user, unless fitColumns moved it.
    void columnResized(int section, int oldWidth, int newWidth);
    void showColumns();
    // Asks the removal question; true when the user confirmed.
    bool confirmRemoval(const std::string& question);
    // Puts the progress dialog over the list (form::placeOver).
    void placeProgress();
    void placeInFrame();
    void placeOnScreen();
    void showSortIndicator();
    bool takesWhileBusy(QObject* watched, QEvent* event) const;
    void fillDriveList();
    void syncDriveList();
    void follow(Next next);
    void chooseFolder();
    void beginWork();
    void collectWork();
    void endWork();
    void showProgress();
    void updateProgress();
    void refreshControls();
    std::vector<std::size_t> selectedRows() const;
    void showRowMenu(const QPoint& at);
    void showError(const std::string& message);
    void restoreSettings();
    void saveSettings() const;

    Platform& platform_;  // for the Check dialog's own session
    std::unique_ptr<LockSession> session_;
    LockListModel* model_ = nullptr;
    ErrorPresenter presenter_;
    FolderChooser folderChooser_;
    FolderOpener folderOpener_;
    bool firstShown_ = false;
    int framingChecks_ = 0;                 // times placeInFrame looked for the frame
    bool placedInFrame_ = false;            // placed again once the window manager's frame was known
    std::optional<QRect> rememberedFrame_;  // where the last run left the window (its frame)
    bool rememberedMaximized_ = false;
    double scale_ = 1.0;               // the screen's logical dpi / 96
    QWidget* listViewport_ = nullptr;  // ListView1's viewport, whose resizing the form watches
    int driveListNeeds_ = 0;           // the width the drive box's widest entry needs
    // The widths the user gave the columns, at 96 dpi; nullopt: fitted to their texts.
    std::array<std::optional<int>, kColumnCount> userWidths96_{};
    std::array<int, kColumnCount> columnNeeds_{};  // what the texts of each column need (showColumns)
    bool fittingColumns_ = false;                  // fitColumns is setting widths
    QProgressDialog* progressDialog_ = nullptr;
    QTimer* progressDelay_ = nullptr;
    QTimer* progressPoll_ = nullptr;

    QWidget* ClientArea = nullptr;
    BevelPanel* Panel1 = nullptr;
    QComboBox* DriveComboBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QTreeView* ListView1 = nullptr;
    BevelPanel* Panel2 = nullptr;
    QPushButton* pbRemove = nullptr;
    QPushButton* pbRemoveAll = nullptr;
    QPushButton* pbExit = nullptr;
    QPushButton* pbList = nullptr;
    QLabel* NoticeLabel = nullptr;
    QLabel* StatusLabel = nullptr;

    QMenu* File1 = nullptr;
    QAction* List1 = nullptr;
    QAction* Remove1 = nullptr;
    QAction* RemoveAll1 = nullptr;
    QAction* CopyPath1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;
    QMenu* Tools1 = nullptr;
    QAction* Check1 = nullptr;
    QAction* AskBeforeRemoving1 = nullptr;
};

}  // namespace vardentil
