#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <atomic>
#include <chrono>
#include <thread>

#include "application.h"
#include "discovery/scan.h"
#include "form1.h"
#include "lock_list_model.h"
#include "ui_fixture.h"

using namespace vardentil;
using namespace vardentil::test;

namespace {

struct ShownError {
    QString caption;
    QString text;
    bool busyCursorWhileShown = false;
};

// The window over a platform, with errors recorded instead of shown in a modal box.
class Harness {
public:
    explicit Harness(MemoryPlatform& platform) : form(platform) {
        form.setErrorPresenter([this](QWidget*, const QString& caption, const QString& text) {
            errors.push_back({caption, text, QApplication::overrideCursor() != nullptr});
        });
    }

    bool show() {
        form.show();
        return QTest::qWaitForWindowActive(&form);
    }

    template <typename T>
    T* child(const char* name) {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    QAction* action(const char* name) { return child<QAction>(name); }
    QComboBox* driveList() { return child<QComboBox>("DriveComboBox1"); }
    QCheckBox* checkBox() { return child<QCheckBox>("CheckBox1"); }
    QTreeView* listView() { return child<QTreeView>("ListView1"); }

    QStringList driveTexts() {
        QStringList texts;
        for (int i = 0; i < driveList()->count(); ++i) texts << driveList()->itemText(i);
        return texts;
    }
    void chooseDrive(const char* root) {
        const int index = driveList()->findData(QByteArray(root));
        QVERIFY2(index >= 0, root);
        driveList()->setCurrentIndex(index);
    }

    // The texts of a column as shown, top to bottom.
    QStringList column(int c) {
        QStringList texts;
        const QAbstractItemModel* model = listView()->model();
        for (int r = 0; r < model->rowCount(); ++r) texts << model->index(r, c).data().toString();
        return texts;
    }
    QList<int> marks() {
        QList<int> result;
        for (const LockRow& row : form.lockList()) result << row.mark;
        return result;
    }

    void clickList() { QTest::mouseClick(button("pbList"), Qt::LeftButton); }
    void clickCheckBox() {
        QCheckBox* box = checkBox();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    }
    void clickHeader(int section) {
        QHeaderView* header = listView()->header();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTreeView* view = listView();
        const QPoint at = view->visualRect(view->model()->index(row, LockListModel::ColumnFile)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
    }

    TForm1 form;
    std::vector<ShownError> errors;
};

// c:\DATA holds a plain lock file and a user lock; c:\DATA\SALES a directory lock and a
// net file. Rows in scan order: the four files as listed here.
void addLockFiles(MemoryPlatform& platform) {
    platform.addDirectory("c:\\DATA");
    platform.addDirectory("c:\\DATA\\SALES");
    platform.addFile("c:\\DATA\\PARADOX.LCK");
    platform.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\PDOXDATA\\"));
    platform.addFile("c:\\DATA\\SALES\\PARADOX.NET", {}, dosTime(2024, 1, 2, 0, 0, 0));
    platform.addFile("c:\\DATA\\SALES\\PDOXUSRS.LCK", testing::dirLockBytes());
}

const QStringList kScanFiles{"c:\\DATA\\PARADOX.LCK", "c:\\DATA\\PDOXUSRS.LCK", "c:\\DATA\\SALES\\PDOXUSRS.LCK",
                             "c:\\DATA\\SALES\\PARADOX.NET"};

// Blocks directory reads of one path until released, so a test can look at the window
// while a listing is running. Gives up after ten seconds so that a fault cannot hang the run.
class ReadGate {
public:
    ReadGate(MemoryPlatform& platform, std::string blockedDir) {
        platform.onRead([this, dir = std::move(blockedDir)](const std::string& path) {
            if (path != dir) return;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!released_.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void release() { released_.store(true); }

private:
    std::atomic<bool> released_{false};
};

// Keeps WindowActivate events from the window.
class ActivationBlocker : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::WindowActivate; }
};

// Runs the application's event loop until it quits; 0 when it ended because the last window
// closed, 1 when it was still running after five seconds.
int runUntilQuit(const std::function<void()>& action) {
    QTimer::singleShot(0, qApp, action);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    return QApplication::exec();
}

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

private slots:
    void startUpState() {
        MemoryPlatform platform;
        addFourDrives(platform);
        Harness h(platform);
        QVERIFY(h.show());

        QCOMPARE(h.form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(h.form.windowTitle(), QStringLiteral("Vardentil"));
        QCOMPARE(h.driveTexts(), (QStringList{"c:\\ SYSTEM", "f:\\ //server/data"}));
        QCOMPARE(h.driveList()->currentText(), QStringLiteral("c:\\ SYSTEM"));
        for (int i = 0; i < h.driveList()->count(); ++i) QVERIFY(!h.driveList()->itemIcon(i).isNull());
        QCOMPARE(h.form.lockFileNames().size(), 5u);  // the activation set them

        QVERIFY(!h.button("pbRemove")->isEnabled());
        QVERIFY(!h.button("pbRemoveAll")->isEnabled());
        QVERIFY(h.button("pbList")->isEnabled());
        QVERIFY(h.button("pbExit")->isEnabled());
        for (const char* name : {"List1", "Remove1", "RemoveAll1", "Exit1", "About1"}) {
            QVERIFY2(h.action(name)->isEnabled(), name);
        }
        QVERIFY(!h.checkBox()->isChecked());
        QCOMPARE(h.listView()->model()->rowCount(), 0);
        QCOMPARE(QApplication::focusWidget(), h.driveList());

        // On an empty list the Remove menu items can be chosen and do nothing.
        h.action("Remove1")->trigger();
        h.action("RemoveAll1")->trigger();
        QVERIFY(platform.deleteCalls().empty());
        QVERIFY(h.errors.empty());
    }

    void firstShowCountsAsActivation() {
        MemoryPlatform platform;
        addFourDrives(platform);
        Harness h(platform);
        ActivationBlocker blocker;  // as under a bare X server, where no activation arrives
        h.form.installEventFilter(&blocker);
        h.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.form));
        QCOMPARE(h.form.lockFileNames().size(), 5u);
        QCOMPARE(h.driveTexts(), (QStringList{"c:\\ SYSTEM", "f:\\ //server/data"}));
    }

    void captions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("pbList") << "pbList" << "&List";
        QTest::newRow("pbRemove") << "pbRemove" << "&Remove";
        QTest::newRow("pbRemoveAll") << "pbRemoveAll" << "Remove &All";
        QTest::newRow("pbExit") << "pbExit" << "E&xit";
        QTest::newRow("CheckBox1") << "CheckBox1" << "L&ist Automatically";
        QTest::newRow("File1") << "File1" << "&File";
        QTest::newRow("List1") << "List1" << "&List";
        QTest::newRow("Remove1") << "Remove1" << "&Remove";
        QTest::newRow("RemoveAll1") << "RemoveAll1" << "Remove &All";
        QTest::newRow("Exit1") << "Exit1" << "E&xit";
        QTest::newRow("Help1") << "Help1" << "&Help";
        QTest::newRow("About1") << "About1" << "&About";
    }
    void captions() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        MemoryPlatform platform;
        Harness h(platform);
        QObject* object = h.form.findChild<QObject*>(name);
        QVERIFY(object != nullptr);
        if (auto* button = qobject_cast<QAbstractButton*>(object)) {
            QCOMPARE(button->text(), caption);
        } else if (auto* menu = qobject_cast<QMenu*>(object)) {
            QCOMPARE(menu->title(), caption);
        } else {
            QCOMPARE(qobject_cast<QAction*>(object)->text(), caption);
        }
    }

    void menuStructure() {
        MemoryPlatform platform;
        Harness h(platform);
        QMenuBar* bar = h.form.menuBar();
        QCOMPARE(bar->objectName(), QStringLiteral("MainMenu1"));
        QCOMPARE(bar->actions().size(), 2);
        QCOMPARE(bar->actions()[0]->menu(), h.child<QMenu>("File1"));
        QCOMPARE(bar->actions()[1]->menu(), h.child<QMenu>("Help1"));
        QStringList items;
        for (QAction* a : h.child<QMenu>("File1")->actions()) items << (a->isSeparator() ? "-" : a->objectName());
        QCOMPARE(items, (QStringList{"List1", "Remove1", "RemoveAll1", "-", "Exit1"}));
        QCOMPARE(h.action("N1"), h.child<QMenu>("File1")->actions()[3]);
    }

    void windowFrame() {
        MemoryPlatform platform;
        Harness h(platform);
        QVERIFY(h.show());
        const Qt::WindowFlags flags = h.form.windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QCOMPARE(h.form.minimumSize(), h.form.maximumSize());
        const double scale = h.form.screen()->logicalDotsPerInch() / 96.0;
        QCOMPARE(h.form.centralWidget()->size(), QSize(qRound(632 * scale), qRound(348 * scale)));
        QCOMPARE(h.form.size().width(), h.form.centralWidget()->width());
        // Centred on the screen's available area, up to a pixel of rounding.
        const QPoint offset = h.form.frameGeometry().center() - h.form.screen()->availableGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(QStringLiteral("off by %1,%2").arg(offset.x()).arg(offset.y())));
    }

    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");  // at 96 dpi
        QTest::addColumn<bool>("mayGrowWider");
        QTest::newRow("Panel1") << "Panel1" << "ClientArea" << QRect(0, 0, 632, 41) << false;
        QTest::newRow("DriveComboBox1") << "DriveComboBox1" << "Panel1" << QRect(10, 10, 136, 19) << false;
        QTest::newRow("CheckBox1") << "CheckBox1" << "Panel1" << QRect(154, 11, 102, 17) << true;
        QTest::newRow("ListView1") << "ListView1" << "ClientArea" << QRect(0, 41, 632, 266) << false;
        QTest::newRow("Panel2") << "Panel2" << "ClientArea" << QRect(0, 307, 632, 41) << false;
        QTest::newRow("pbList") << "pbList" << "Panel2" << QRect(13, 9, 75, 25) << false;
        QTest::newRow("pbRemove") << "pbRemove" << "Panel2" << QRect(378, 9, 75, 25) << false;
        QTest::newRow("pbRemoveAll") << "pbRemoveAll" << "Panel2" << QRect(463, 9, 75, 25) << false;
        QTest::newRow("pbExit") << "pbExit" << "Panel2" << QRect(547, 9, 75, 25) << false;
    }
    void layout() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(bool, mayGrowWider);
        MemoryPlatform platform;
        Harness h(platform);
        auto* widget = h.form.findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->parentWidget()->objectName(), parent);
        const double scale = h.form.screen()->logicalDotsPerInch() / 96.0;
        const QRect expected(qRound(geometry.x() * scale), qRound(geometry.y() * scale),
                             qRound(geometry.width() * scale), qRound(geometry.height() * scale));
        const QRect actual = widget->geometry();
        QCOMPARE(actual.topLeft(), expected.topLeft());
        QCOMPARE(actual.height(), expected.height());
        if (mayGrowWider) {
            QVERIFY(actual.width() >= expected.width());
            QVERIFY(actual.width() >= widget->sizeHint().width());
        } else {
            QCOMPARE(actual.width(), expected.width());
        }
    }

    void listColumns() {
        MemoryPlatform platform;
        Harness h(platform);
        QTreeView* view = h.listView();
        const double scale = h.form.screen()->logicalDotsPerInch() / 96.0;
        const QList<int> widths{20, 300, 150, 150};
        const QStringList captions{"", "File", "Net File Path", "Modified"};
        QCOMPARE(view->model()->columnCount(), 4);
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(view->columnWidth(c), qRound(widths[c] * scale));
            QCOMPARE(view->model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
        }
        QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(!view->isSortingEnabled());  // the window sorts on header clicks itself
    }

    void tabOrder() {
        MemoryPlatform platform;
        Harness h(platform);
        h.button("pbRemove")->setEnabled(true);  // disabled buttons are skipped, so enable them
        h.button("pbRemoveAll")->setEnabled(true);
        const QStringList named{"DriveComboBox1", "CheckBox1", "ListView1", "pbRemove", "pbRemoveAll", "pbExit", "pbList"};
        QStringList order;
        QWidget* w = h.driveList();
        do {
            if (named.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus)) order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != h.driveList());
        QCOMPARE(order, named);
    }

    void driveFilterRunsOnEveryActivation() {
        MemoryPlatform platform;
        addFourDrives(platform);
        Harness h(platform);
        QVERIFY(h.show());
        const QStringList filtered{"c:\\ SYSTEM", "f:\\ //server/data"};
        QCOMPARE(h.driveTexts(), filtered);
        h.form.FormActivate();
        QCOMPARE(h.driveTexts(), filtered);  // filtering a filtered list changes nothing

        // The share went away and came back as a removable medium: the next activation drops it.
        platform.addDrive("f:\\", DriveType::Removable);
        h.form.FormActivate();
        QCOMPARE(h.driveTexts(), QStringList{"c:\\ SYSTEM"});
    }

    void startsOnTheDriveOfTheCurrentDirectory() {
        MemoryPlatform platform;
        addFourDrives(platform);
        platform.setCurrentDrive("f:\\");
        Harness h(platform);
        QVERIFY(h.show());
        QCOMPARE(h.driveList()->currentText(), QStringLiteral("f:\\ //server/data"));
        h.clickList();
        QCOMPARE(static_cast<int>(platform.readCount("f:\\")), 1);
        QCOMPARE(static_cast<int>(platform.readCount("c:\\")), 0);
    }

    void listingWithoutAnyDriveDoesNothing() {
        MemoryPlatform platform;
        platform.addDrive("c:\\", DriveType::CdRom);
        platform.addFile("c:\\PARADOX.LCK");
        Harness h(platform);
        QVERIFY(h.show());
        QCOMPARE(h.driveList()->count(), 0);
        h.clickList();
        QCOMPARE(h.listView()->model()->rowCount(), 0);
        QCOMPARE(static_cast<int>(platform.readCount("c:\\")), 0);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(h.errors.empty());
    }

    void activationDuringAListingWaitsForItsEnd() {
        MemoryPlatform platform;
        addFourDrives(platform);
        addLockFiles(platform);
        ReadGate gate(platform, "c:\\DATA\\");
        Harness h(platform);
        QVERIFY(h.show());
        QTimer::singleShot(100, &h.form, [&] {
            platform.addDrive("f:\\", DriveType::Removable);
            h.form.FormActivate();
            QCOMPARE(h.driveTexts().size(), 2);  // the drive list stays as it is while listing
            gate.release();
        });
        h.clickList();
        QCOMPARE(h.driveTexts(), QStringList{"c:\\ SYSTEM"});  // and is filtered once it ended
        QCOMPARE(h.column(1), kScanFiles);
    }

    void listFindsLockFiles() {
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();

        QCOMPARE(h.column(LockListModel::ColumnFile), kScanFiles);
        QCOMPARE(h.column(LockListModel::ColumnNetFilePath),
                 (QStringList{"N/A", "\\\\SERVER\\PDOXDATA\\", "DIRLOCK", "N/A"}));
        QCOMPARE(h.column(LockListModel::ColumnModified),
                 (QStringList{"14/03/2025 09:26:52", "14/03/2025 09:26:52", "14/03/2025 09:26:52", "02/01/2024"}));
        QCOMPARE(h.marks(), (QList<int>{kMarkFound, kMarkFound, kMarkDirLock, kMarkFound}));
        for (int r = 0; r < 4; ++r) {
            const QVariant image = h.listView()->model()->index(r, LockListModel::ColumnState).data(Qt::DecorationRole);
            QVERIFY(!image.value<QIcon>().isNull());
            QVERIFY(h.listView()->model()->index(r, LockListModel::ColumnState).data().toString().isEmpty());
        }
        QVERIFY(h.button("pbRemove")->isEnabled());
        QVERIFY(h.button("pbRemoveAll")->isEnabled());
        QCOMPARE(QApplication::focusWidget(), h.listView());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(h.errors.empty());
    }

    void listingNothingShowsThePlaceholder() {
        MemoryPlatform platform;
        addFourDrives(platform);
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        QVERIFY(h.button("pbRemoveAll")->isEnabled());

        h.chooseDrive("f:\\");  // empty
        h.action("List1")->trigger();
        QCOMPARE(h.column(LockListModel::ColumnFile), QStringList{"No lock files found"});
        QCOMPARE(h.marks(), QList<int>{kMarkPlaceholder});
        const QModelIndex state = h.listView()->model()->index(0, LockListModel::ColumnState);
        QVERIFY(!state.data(Qt::DecorationRole).isValid());
        QVERIFY(h.listView()->model()->index(0, LockListModel::ColumnNetFilePath).data().toString().isEmpty());
        QVERIFY(!h.button("pbRemove")->isEnabled());
        QVERIFY(!h.button("pbRemoveAll")->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void automaticListing_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("listingsOnC");
        QTest::addColumn<int>("listingsOnF");
        QTest::newRow("ticking lists at once") << QStringList{"tick"} << 1 << 0;
        QTest::newRow("unticking does not list") << QStringList{"tick", "untick"} << 1 << 0;
        QTest::newRow("ticked: another drive lists") << QStringList{"tick", "f"} << 1 << 1;
        QTest::newRow("ticked: the same drive does not") << QStringList{"tick", "c"} << 1 << 0;
        QTest::newRow("ticked: back and forth") << QStringList{"tick", "f", "c"} << 2 << 1;
        QTest::newRow("unticked: another drive does not") << QStringList{"f", "c"} << 0 << 0;
        QTest::newRow("untick, then another drive") << QStringList{"tick", "untick", "f"} << 1 << 0;
    }
    void automaticListing() {
        QFETCH(QStringList, steps);
        QFETCH(int, listingsOnC);
        QFETCH(int, listingsOnF);
        MemoryPlatform platform;
        addFourDrives(platform);
        Harness h(platform);
        QVERIFY(h.show());
        for (const QString& step : steps) {
            if (step == "tick" || step == "untick") {
                h.clickCheckBox();
                QCOMPARE(h.checkBox()->isChecked(), step == "tick");
            } else {
                h.chooseDrive(step == "c" ? "c:\\" : "f:\\");
            }
        }
        QCOMPARE(static_cast<int>(platform.readCount("c:\\")), listingsOnC);
        QCOMPARE(static_cast<int>(platform.readCount("f:\\")), listingsOnF);
    }

    void filteringOutAnotherDriveDoesNotList() {
        MemoryPlatform platform;
        platform.addDrive("a:\\", DriveType::Fixed);
        platform.addDrive("c:\\", DriveType::Fixed, "SYSTEM");
        Harness h(platform);
        QVERIFY(h.show());
        QCOMPARE(h.driveList()->currentIndex(), 1);
        h.clickCheckBox();
        QCOMPARE(static_cast<int>(platform.readCount("c:\\")), 1);

        // Removing the entry in front of c: moves c: up one place; the drive did not change.
        platform.addDrive("a:\\", DriveType::Removable);
        h.form.FormActivate();
        QCOMPARE(h.driveTexts(), QStringList{"c:\\ SYSTEM"});
        QCOMPARE(static_cast<int>(platform.readCount("c:\\")), 1);
    }

    void removal_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("viaMenu");
        QTest::addColumn<QList<int>>("marks");
        // Rows 1 (user lock) and 2 (directory lock) are selected.
        const QList<int> removeMarks{kMarkFound, kMarkRemoved, kMarkDirLock, kMarkFound};
        const QList<int> removeAllMarks{kMarkRemoved, kMarkRemoved, kMarkDirLock, kMarkRemoved};
        QTest::newRow("Remove button") << "Remove" << false << removeMarks;
        QTest::newRow("File > Remove") << "Remove" << true << removeMarks;
        QTest::newRow("Remove All button") << "RemoveAll" << false << removeAllMarks;
        QTest::newRow("File > Remove All") << "RemoveAll" << true << removeAllMarks;
    }
    void removal() {
        QFETCH(QString, command);
        QFETCH(bool, viaMenu);
        QFETCH(QList<int>, marks);
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        h.clickRow(1);
        h.clickRow(2, Qt::ControlModifier);
        QSignalSpy repaints(h.listView()->model(), &QAbstractItemModel::dataChanged);

        if (viaMenu) {
            h.action(command == "Remove" ? "Remove1" : "RemoveAll1")->trigger();
        } else {
            QTest::mouseClick(h.button(command == "Remove" ? "pbRemove" : "pbRemoveAll"), Qt::LeftButton);
        }

        QCOMPARE(h.marks(), marks);
        QCOMPARE(h.column(LockListModel::ColumnFile), kScanFiles);  // rows keep their order
        for (int r = 0; r < 4; ++r) {
            QCOMPARE(platform.exists(kScanFiles[r].toStdString()), marks[r] != kMarkRemoved);
        }
        QVERIFY(!repaints.isEmpty());
        QVERIFY(h.button("pbRemove")->isEnabled());  // removal never disables the buttons
        QVERIFY(h.errors.empty());
    }

    void failedRemovalCanBeTriedAgain() {
        MemoryPlatform platform;
        addLockFiles(platform);
        platform.setInUse("c:\\DATA\\PARADOX.LCK", true);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        h.action("RemoveAll1")->trigger();
        QCOMPARE(h.marks(), (QList<int>{kMarkFailed, kMarkRemoved, kMarkDirLock, kMarkRemoved}));
        QVERIFY(h.listView()->model()->index(0, 0).data(Qt::DecorationRole).isValid());

        platform.setInUse("c:\\DATA\\PARADOX.LCK", false);
        h.clickRow(0);
        QTest::mouseClick(h.button("pbRemove"), Qt::LeftButton);
        QCOMPARE(h.marks(), (QList<int>{kMarkRemoved, kMarkRemoved, kMarkDirLock, kMarkRemoved}));
        QVERIFY(!platform.exists("c:\\DATA\\PARADOX.LCK"));
    }

    void listingError_data() {
        QTest::addColumn<bool>("copyFails");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("filesKept");
        // A time outside the DOS range no longer ends a listing; a copy that cannot be made does.
        QTest::newRow("Cannot open file")
            << true << "Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of c:\\DATA\\PDOXUSRS.LCK): disk full."
            << QStringList{"c:\\PARADOX.LCK", "c:\\DATA\\PDOXUSRS.LCK"};
    }
    void listingError() {
        QFETCH(bool, copyFails);
        QFETCH(QString, text);
        QFETCH(QStringList, filesKept);
        MemoryPlatform platform;
        platform.addFile("c:\\PARADOX.LCK");
        platform.addDirectory("c:\\DATA");
        platform.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\X\\"),
                         copyFails ? std::optional(MemoryPlatform::kDefaultTime) : std::nullopt);
        platform.addFile("c:\\DATA\\PARADOX.NET");
        platform.setCopyFails(copyFails);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();

        QCOMPARE(h.errors.size(), 1u);
        QCOMPARE(h.errors[0].caption, QStringLiteral("Vardentil.exe"));
        QCOMPARE(h.errors[0].text, text);
        QVERIFY(!h.errors[0].busyCursorWhileShown);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(h.column(LockListModel::ColumnFile), filesKept);  // rows so far stay, no placeholder
        QVERIFY(!h.button("pbRemove")->isEnabled());
        QVERIFY(!h.button("pbRemoveAll")->isEnabled());
        QVERIFY(!h.form.isListing());

        // The window goes on normally: the next listing works.
        platform.setCopyFails(false);
        platform.removeEntry("c:\\DATA\\PDOXUSRS.LCK");
        h.clickList();
        QCOMPARE(h.column(LockListModel::ColumnFile), (QStringList{"c:\\PARADOX.LCK", "c:\\DATA\\PARADOX.NET"}));
        QVERIFY(h.button("pbRemove")->isEnabled());
    }

    void theErrorBoxIsACriticalMessageBox() {
        MemoryPlatform platform;
        platform.addFile("c:\\PDOXUSRS.LCK", testing::netPathBytes("x"));
        platform.setCopyFails(true);
        TForm1 form(platform);  // with its own error box, not a recorder
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));

        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QList<QAbstractButton*> buttons;
        bool cursorRestored = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &form, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->buttons();
            cursorRestored = QApplication::overrideCursor() == nullptr;
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(20);
        form.pbListClick();  // returns once the box is closed
        poll.stop();

        QCOMPARE(caption, QStringLiteral("Vardentil.exe"));
        QCOMPARE(text, QStringLiteral("Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of c:\\PDOXUSRS.LCK): disk full."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons.size(), 1);
        QVERIFY(cursorRestored);
        QVERIFY(form.isVisible());  // the program goes on
    }

    void endingTheProgram_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("Exit button") << "pbExit";
        QTest::newRow("File > Exit") << "Exit1";
        QTest::newRow("close box") << "close box";
    }
    void endingTheProgram() {
        QFETCH(QString, how);
        MemoryPlatform platform;
        Harness h(platform);
        QVERIFY(h.show());
        const int code = runUntilQuit([&] {
            if (how == "Esc") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else if (how == "pbExit") {
                QTest::mouseClick(h.button("pbExit"), Qt::LeftButton);
            } else if (how == "Exit1") {
                h.action("Exit1")->trigger();
            } else {
                QCloseEvent close;  // what the window manager sends for the close box
                QApplication::sendEvent(h.form.windowHandle(), &close);
            }
        });
        QCOMPARE(code, 0);
        QVERIFY(!h.form.isVisible());
    }

    void aboutDoesNothing() {
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        const QWidgetList before = QApplication::topLevelWidgets();
        h.action("About1")->trigger();
        QTest::qWait(50);
        QCOMPARE(QApplication::topLevelWidgets(), before);
        QVERIFY(h.form.isVisible());
        QCOMPARE(h.column(LockListModel::ColumnFile), kScanFiles);
        QVERIFY(h.errors.empty());
    }

    void sortStateMachine() {
        MemoryPlatform platform;
        platform.addDirectory("c:\\DATA");
        platform.addDirectory("c:\\DATA\\a");
        platform.addDirectory("c:\\DATA\\B");
        platform.addDirectory("c:\\DATA\\c");
        platform.addFile("c:\\DATA\\PARADOX.NET");  // 14/03/2025 09:26:52
        platform.addFile("c:\\DATA\\a\\PARADOX.LCK", {}, dosTime(2024, 5, 1, 10, 0, 0));
        platform.addFile("c:\\DATA\\B\\PARADOX.LCK", {}, dosTime(2023, 12, 31, 23, 59, 58));
        platform.addFile("c:\\DATA\\c\\PDOXUSRS.LCK", testing::dirLockBytes(), dosTime(2022, 6, 15, 0, 0, 0));
        platform.setInUse("c:\\DATA\\B\\PARADOX.LCK", true);
        const QString net = "c:\\DATA\\PARADOX.NET", a = "c:\\DATA\\a\\PARADOX.LCK", b = "c:\\DATA\\B\\PARADOX.LCK",
                      c = "c:\\DATA\\c\\PDOXUSRS.LCK";
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        QCOMPARE(h.column(1), (QStringList{net, a, b, c}));  // scan order
        QCOMPARE(h.form.SortColumn(), 0);
        QCOMPARE(h.form.SortAscending(), false);

        struct Step {
            const char* what;
            int header;  // -1: Remove All instead of a click
            QStringList order;
            int column;
            bool ascending;
        };
        const Step steps[] = {
            // Bytes: 'B' < 'P' < 'a' < 'c'.
            {"first click on File sorts ascending", 1, {b, net, a, c}, 1, true},
            {"second click on File sorts descending", 1, {c, a, net, b}, 1, false},
            // Text order, not time order: "01/05/2024 ..." < "14/03/2025 ..." < "15/06/2022" < "31/12/2023 ...".
            {"Modified sorts ascending by date text", 3, {a, net, c, b}, 3, true},
            {"Remove All keeps the order", -1, {a, net, c, b}, 3, true},
            // Marks: a 1, net 1, c 3, b 2 (in use).
            {"state column groups by mark, ascending", 0, {a, net, b, c}, 0, true},
            {"state column again, descending", 0, {c, b, a, net}, 0, false},
        };
        for (const Step& step : steps) {
            if (step.header < 0) {
                QTest::mouseClick(h.button("pbRemoveAll"), Qt::LeftButton);
            } else {
                h.clickHeader(step.header);
            }
            QVERIFY2(h.column(1) == step.order, step.what);
            QVERIFY2(h.form.SortColumn() == step.column, step.what);
            QVERIFY2(h.form.SortAscending() == step.ascending, step.what);
        }
        QCOMPARE(h.marks(), (QList<int>{kMarkDirLock, kMarkFailed, kMarkRemoved, kMarkRemoved}));
    }

    void newListingKeepsSortStateAndScanOrder() {
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        h.clickHeader(1);
        h.clickHeader(1);
        QCOMPARE(h.column(1), (QStringList{kScanFiles[2], kScanFiles[3], kScanFiles[1], kScanFiles[0]}));

        h.clickList();
        QCOMPARE(h.column(1), kScanFiles);  // a listing does not sort
        QCOMPARE(h.form.SortColumn(), 1);
        QCOMPARE(h.form.SortAscending(), false);
        h.clickHeader(1);  // the state lived on: this click flips to ascending
        QCOMPARE(h.form.SortAscending(), true);
        QCOMPARE(h.column(1), (QStringList{kScanFiles[0], kScanFiles[1], kScanFiles[3], kScanFiles[2]}));
    }

    void placeholderSortsWithoutEffect() {
        MemoryPlatform platform;
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        for (int column : {0, 1, 2, 3, 3}) {
            h.clickHeader(column);
            QCOMPARE(h.column(1), QStringList{"No lock files found"});
        }
    }

    void removalAfterSortFollowsShownOrderAndSelection() {
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        h.clickRow(0);                         // c:\DATA\PARADOX.LCK
        h.clickRow(3, Qt::ControlModifier);    // c:\DATA\SALES\PARADOX.NET
        h.clickHeader(1);
        h.clickHeader(1);                      // File, descending
        const QStringList shown = h.column(1);
        QCOMPARE(shown, (QStringList{kScanFiles[2], kScanFiles[3], kScanFiles[1], kScanFiles[0]}));

        // The selection moved with its rows.
        QList<int> selectedRows;
        for (const QModelIndex& i : h.listView()->selectionModel()->selectedRows()) selectedRows << i.row();
        std::sort(selectedRows.begin(), selectedRows.end());
        QCOMPARE(selectedRows, (QList<int>{1, 3}));

        QTest::mouseClick(h.button("pbRemove"), Qt::LeftButton);
        QCOMPARE(h.marks(), (QList<int>{kMarkDirLock, kMarkRemoved, kMarkFound, kMarkRemoved}));
        std::vector<std::string> expectedCalls{kScanFiles[3].toStdString(), kScanFiles[0].toStdString()};
        QCOMPARE(platform.deleteCalls(), expectedCalls);

        QTest::mouseClick(h.button("pbRemoveAll"), Qt::LeftButton);
        expectedCalls.push_back(kScanFiles[1].toStdString());
        QCOMPARE(platform.deleteCalls(), expectedCalls);
    }

    void listingKeepsTheWindowAliveAndShutsOutCommands() {
        MemoryPlatform platform;
        addLockFiles(platform);
        ReadGate gate(platform, "c:\\DATA\\");
        Harness h(platform);
        QVERIFY(h.show());

        bool looked = false;
        QTimer::singleShot(100, &h.form, [&] {
            looked = true;
            QVERIFY(h.form.isListing());
            QVERIFY(QApplication::overrideCursor() != nullptr);
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            QCOMPARE(h.listView()->model()->rowCount(), 0);  // rows appear when the listing ends
            // Nothing else can start: not from the menu, the buttons, the check box, the header
            // or the close box.
            h.action("RemoveAll1")->trigger();
            h.action("List1")->trigger();
            QTest::mouseClick(h.button("pbExit"), Qt::LeftButton);
            h.clickCheckBox();
            h.clickHeader(1);
            QVERIFY(!h.form.close());
            QVERIFY(platform.deleteCalls().empty());
            QVERIFY(!h.checkBox()->isChecked());
            QCOMPARE(h.form.SortColumn(), 0);
            gate.release();
        });
        h.clickList();

        QVERIFY(looked);  // the event loop ran while the listing was busy
        QVERIFY(!h.form.isListing());
        QVERIFY(h.form.isVisible());
        QCOMPARE(h.column(1), kScanFiles);
        QCOMPARE(static_cast<int>(platform.readCount("c:\\")), 1);  // the List1 above did not list again
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void progressDialogCancelsTheListing() {
        MemoryPlatform platform;
        platform.addFile("c:\\PARADOX.LCK");
        addLockFiles(platform);
        ReadGate gate(platform, "c:\\DATA\\SALES\\");
        Harness h(platform);
        QVERIFY(h.show());

        QString label;
        bool modal = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &h.form, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QProgressDialog*>(w);
                if (dialog == nullptr || !dialog->isVisible() || !label.isEmpty()) continue;
                label = dialog->labelText();
                modal = dialog->windowModality() == Qt::ApplicationModal;
                QPushButton* cancel = dialog->findChild<QPushButton*>();
                QVERIFY(cancel != nullptr);
                QTest::mouseClick(cancel, Qt::LeftButton);
                gate.release();
            }
        });
        poll.start(50);
        h.clickList();
        poll.stop();
        gate.release();

        QVERIFY(modal);
        QVERIFY2(label.contains("Directories read: 3"), qPrintable(label));
        QVERIFY2(label.contains("Lock files found: 3"), qPrintable(label));
        // Cancel ends the listing like an error, without a box: rows so far, no placeholder.
        QVERIFY(h.errors.empty());
        QCOMPARE(h.column(1), (QStringList{"c:\\PARADOX.LCK", kScanFiles[0], kScanFiles[1]}));
        QVERIFY(!h.button("pbRemove")->isEnabled());
        QVERIFY(!h.button("pbRemoveAll")->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<QProgressDialog*>(w));
    }

    void screenshotAfterListing() {
        MemoryPlatform platform;
        addFourDrives(platform);
        addLockFiles(platform);
        platform.addDirectory("c:\\DATA\\STOCK");
        platform.addFile("c:\\DATA\\STOCK\\PARADOX.LCK");
        platform.setInUse("c:\\DATA\\STOCK\\PARADOX.LCK", true);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        h.clickRow(0);
        h.clickRow(4, Qt::ControlModifier);
        QTest::mouseClick(h.button("pbRemove"), Qt::LeftButton);
        h.clickRow(1);
        const QString file = QStringLiteral(VARDENTIL_SCREENSHOT_DIR "/form1.png");
        QVERIFY(h.form.grab().save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
