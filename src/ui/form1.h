#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QMainWindow>

#include "discovery/lock_list.h"
#include "discovery/scan.h"
#include "discovery/sorting.h"

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QPushButton;
class QTreeView;

namespace vardentil {

class BevelPanel;
class LockListModel;
class Platform;

// The main window. Its commands are the public slots, named after the control and event
// that raise them; one slot serves a button and its menu item.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Shows an error to the user. The default opens a modal critical message box with an OK
    // button; tests put in a recorder.
    using ErrorPresenter = std::function<void(QWidget* parent, const QString& caption, const QString& text)>;

    explicit TForm1(Platform& platform, QWidget* parent = nullptr);
    ~TForm1() override;

    void setErrorPresenter(ErrorPresenter presenter);

    const LockList& lockList() const;
    int SortColumn() const { return sort_.column; }
    bool SortAscending() const { return sort_.ascending; }
    bool isListing() const { return listing_; }
    // The names the window's listings search; empty until the first activation.
    LockFileNameTable lockFileNames() const { return lockFileNames_; }

    // The sort comparison: -1, 0 or 1 by the column last clicked and its direction.
    int ListView1Compare(const LockRow& row1, const LockRow& row2) const;

    // How long a listing runs before the progress dialog appears.
    static constexpr int kProgressDelayMs = 500;

public slots:
    void FormActivate();
    void pbListClick();
    void pbRemoveClick();
    void pbRemoveAllClick();
    void pbExitClick();
    void DriveComboBox1Change();
    void CheckBox1Click();
    void ListView1ColumnClick(int column);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Listing {
        LockList rows;
        bool found = false;
        bool cancelled = false;
        std::optional<std::string> error;
    };

    void createControls();
    void createMenu();
    void fillDriveList();
    std::string currentDriveRoot() const;
    void onDriveIndexChanged();
    Listing runListing(const std::string& root);
    void copySelectionToRows();
    void showError(const std::string& message);
    template <typename Command>
    void runRemoval(Command command);

    Platform& platform_;
    LockListModel* model_ = nullptr;
    SortState sort_;
    ErrorPresenter presenter_;
    std::string currentRoot_;  // the drive the change event last reported
    std::string listedRoot_;   // the start directory of the listing the rows come from
    LockFileNameTable lockFileNames_;
    bool listing_ = false;
    bool activationPending_ = false;
    bool firstShown_ = false;

    BevelPanel* Panel1 = nullptr;
    QComboBox* DriveComboBox1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QTreeView* ListView1 = nullptr;
    BevelPanel* Panel2 = nullptr;
    QPushButton* pbRemove = nullptr;
    QPushButton* pbRemoveAll = nullptr;
    QPushButton* pbExit = nullptr;
    QPushButton* pbList = nullptr;

    QMenu* File1 = nullptr;
    QAction* List1 = nullptr;
    QAction* Remove1 = nullptr;
    QAction* RemoveAll1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;
};

}  // namespace vardentil
