/*
 * Drives the main window through clicks, keys and menu actions over in-memory platforms, and
 * checks what it shows, remembers and deletes. Most tests fill a MemoryPlatform, build a Harness
 * on it, show the window and act through the Harness, whose helpers wait for the worker's result
 * before the test looks at it. Tests of running work hold a directory read with a ReadGate or slow
 * the reads, and act from a timer or a posted call meanwhile. The platform is declared before the
 * window that uses it, so that it is destroyed after it. Settings are shared by the whole process
 * and cleared before each test.
 */
#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "application.h"
#include "controller/form_layout.h"
#include "discovery/scan.h"
#include "form1.h"
#include "lock_list_model.h"
#include "support/lock_bytes.h"
#include "support/marks.h"
#include "support/sample_tree.h"
#include "testing/delayed_platform.h"

using namespace vardentil;
using namespace vardentil::test;

namespace {

struct ShownError {
    QString caption;
    QString text;
    // Taken at the moment the error is presented: true would mean that the user has to answer a
    // box under a wait cursor.
    bool busyCursorWhileShown = false;
};

// The window over a platform, with errors recorded instead of shown in a modal box.
class Harness {
public:
    explicit Harness(Platform& platform, SessionOptions options = {}) : form(platform, std::move(options)) {
        // A real box would run its own event loop and hold the test until somebody pressed its
        // button. Recording returns at once, so the test can read the errors after the action that
        // caused them.
        form.setErrorPresenter([this](QWidget*, const QString& caption, const QString& text) {
            errors.push_back({caption, text, QApplication::overrideCursor() != nullptr});
        });
        // The call count tells a cancelled choice from a chooser that never came, since both leave
        // the drive box as it was.
        form.setFolderChooser([this](QWidget*) {
            ++folderChooserCalls;
            return folderAnswer;
        });
        // Checks what every change of the list's model promises the view.
        tester = std::make_unique<QAbstractItemModelTester>(listView()->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Removal without its question, but where a test asks for it (askBeforeRemoving).
        action("AskBeforeRemoving1")->setChecked(false);
    }

    // Waits for the activation and not only for the window to appear: the window fills its lock
    // file names and drives when it is activated. False when the window system does not activate
    // it in time.
    bool show() {
        form.show();
        return QTest::qWaitForWindowActive(&form);
    }

    // Finds a widget or action by its object name, so these names are part of what the tests rely
    // on. The result is null when no object of that type has the name, and the accessors below use
    // it without a check.
    template <typename T>
    T* child(const char* name) {
        return form.findChild<T*>(QString::fromLatin1(name));
    }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    QAction* action(const char* name) { return child<QAction>(name); }
    QComboBox* driveList() { return child<QComboBox>("DriveComboBox1"); }
    QCheckBox* checkBox() { return child<QCheckBox>("CheckBox1"); }
    QTreeView* listView() { return child<QTreeView>("ListView1"); }
    QString status() { return child<QLabel>("StatusLabel")->text(); }

    // The last text is the entry for another folder, after the drives and any folder added.
    QStringList driveTexts() {
        QStringList texts;
        for (int i = 0; i < driveList()->count(); ++i) texts << driveList()->itemText(i);
        return texts;
    }
    // Picks an entry the way a user does, so that the window hears of it.
    void chooseEntry(int index) {
        // Setting the index from code does not emit activated, which Qt keeps for a choice made by
        // the user, so the signal is emitted by hand. It is also sent when the entry was already
        // the current one.
        driveList()->setCurrentIndex(index);
        emit driveList()->activated(index);
    }
    void chooseDrive(const char* root) {
        // The entries carry their root as a byte array in the item data, so the search goes by the
        // root and not by the shown text with its volume label. It gives -1 when the drive is not
        // in the box.
        const int index = driveList()->findData(QByteArray(root));
        QVERIFY2(index >= 0, root);
        chooseEntry(index);
    }

    // The texts of a column as shown, top to bottom.
    QStringList column(int c) {
        // Reads the model and not the view, so a hidden column can be read as well, and rows that
        // are scrolled out of sight are included.
        QStringList texts;
        const QAbstractItemModel* model = listView()->model();
        for (int r = 0; r < model->rowCount(); ++r) texts << model->index(r, c).data().toString();
        return texts;
    }
    QList<Mark> marks() {
        // The qualified name is needed: inside this class plain marks means the member function.
        // The marks come from the window's own list, and the QList has the type of the expected
        // values, so that QCOMPARE takes both.
        const std::vector<Mark> result = vardentil::testing::marks(form.lockList());
        return {result.begin(), result.end()};
    }

    // Waits until the work in flight has ended and the window took its result.
    bool waitIdle() {
        // Both conditions count: the work has ended, and the wait cursor is gone. qWaitFor keeps
        // the event loop running, which a result from the worker thread needs to reach the window.
        // False after ten seconds.
        return QTest::qWaitFor([this] { return !form.isBusy() && QApplication::overrideCursor() == nullptr; }, 10000);
    }
    void clickList() {
        QTest::mouseClick(button("pbList"), Qt::LeftButton);
        // A failing QVERIFY leaves only the function it stands in. After a timeout the test is
        // marked as failed, but the calling test goes on with its next line.
        QVERIFY(waitIdle());
    }
    void click(const char* buttonName) {
        QTest::mouseClick(button(buttonName), Qt::LeftButton);
        QVERIFY(waitIdle());
    }
    void trigger(const char* actionName) {
        // A disabled action ignores trigger(), so this then returns without an effect, just as a
        // click on a greyed menu item would.
        action(actionName)->trigger();
        QVERIFY(waitIdle());
    }
    void clickCheckBox() {
        QCheckBox* box = checkBox();
        // Clicks half the box's height in from the left edge, on the square and not on empty space
        // beside the caption. For a box 17 pixels high that is the point (8, 8).
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
        // Ticking the box can start a listing at once, so this waits as a click on List does.
        QVERIFY(waitIdle());
    }
    // Clicks the middle of a column's caption. It does not wait for the window to be idle, so
    // tests can also use it while work runs, to see that the click is refused.
    void clickHeader(int section) {
        QHeaderView* header = listView()->header();
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        // Mouse events of a header or an item view belong to its viewport, whose coordinates
        // sectionViewportPosition gives; sent to the header itself they would not select a
        // section.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // Without a modifier the click selects this row alone; with Ctrl it adds the row to the
    // selection or takes it out. The row has to be scrolled into view, because the point is taken
    // from where the view draws it.
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTreeView* view = listView();
        const QPoint at = view->visualRect(view->model()->index(row, columnIndex(Column::File))).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
    }
    QMenu* rowMenu(int row) {
        QTreeView* view = listView();
        const QPoint at = view->visualRect(view->model()->index(row, columnIndex(Column::File))).center();
        // Sends the signal that a right click leads to, with the position inside the viewport. The
        // window builds its menu during this call, so it can be looked up on the next line.
        emit view->customContextMenuRequested(at);
        return form.findChild<QMenu*>(QStringLiteral("RowMenu"));
    }

    TForm1 form;
    std::vector<ShownError> errors;
    // Empty means that the user cancelled the choice.
    QString folderAnswer;
    int folderChooserCalls = 0;
    // Members are destroyed in reverse order, so this has to stay declared after the form.
    std::unique_ptr<QAbstractItemModelTester> tester;  // before the form goes: it watches its model
};

// The sample tree's files, in scan order.
const QStringList kScanPaths = [] {
    QStringList paths;
    for (const std::string& file : kScanFiles) paths << QString::fromStdString(file);
    return paths;
}();
// ... as the File column shows them, listed from c:\ (the drive box names the drive).
const QStringList kShownPaths = [] {
    QStringList shown;
    // Drops the three characters of the drive root: "c:\DATA\PARADOX.LCK" becomes
    // "DATA\PARADOX.LCK". The list above has to be defined first, as globals of one source file
    // are initialised in the order they are written.
    for (const QString& path : kScanPaths) shown << path.mid(3);
    return shown;
}();

// Keeps WindowActivate events from the window.
class ActivationBlocker : public QObject {
protected:
    // True ends the handling of an event, so the window never sees its activation; other events
    // pass on unchanged.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::WindowActivate; }
};

// Runs the application's event loop until it quits; 0 when it ended because the last window
// closed, 1 when it was still running after five seconds.
int runUntilQuit(const std::function<void()>& action) {
    // The action is posted and not called, because a request to quit made before exec() has
    // started would be lost. It runs once the loop turns.
    QTimer::singleShot(0, qApp, action);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // Without this a window that refuses to close would keep the test in exec() for ever. The
    // timer is local, so it goes with this call and cannot end a later loop.
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    return QApplication::exec();
}

// Null means that the dialog is not up yet or is already gone; the tests poll on both. It is
// searched among the top-level windows because the form does not hand it out.
QProgressDialog* visibleProgressDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QProgressDialog*>(w);
        if (dialog != nullptr && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Records the progress dialog's text at the moment it is hidden.
class HideRecorder : public QObject {
public:
    QString lastLabel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide) {
            // A filter sees the event before the dialog does, so the label is still the text the
            // user saw last.
            if (auto* dialog = qobject_cast<QProgressDialog*>(watched)) lastLabel = dialog->labelText();
        }
        return false;
    }
};

// Receives the URLs QDesktopServices would open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls its handler by the method's name through the meta-object system, so
    // this has to stay a slot of a class with Q_OBJECT.
    void open(const QUrl& url) { urls << url; }
};

// Takes buttons and menu actions together, as QWidget and QAction have no common isEnabled. Each
// name must belong to one of the two in the form, since the result of the cast is used unchecked.
// An empty list gives true.
bool allEnabled(Harness& h, const QStringList& names) {
    for (const QString& name : names) {
        QObject* o = h.form.findChild<QObject*>(name);
        const bool enabled = qobject_cast<QWidget*>(o) ? qobject_cast<QWidget*>(o)->isEnabled()
                                                       : qobject_cast<QAction*>(o)->isEnabled();
        if (!enabled) return false;
    }
    return true;
}
// Not the opposite of allEnabled: with one of two controls enabled both functions give false.
// Tests that want everything greyed out have to ask this one.
bool noneEnabled(Harness& h, const QStringList& names) {
    for (const QString& name : names) {
        QObject* o = h.form.findChild<QObject*>(name);
        const bool enabled = qobject_cast<QWidget*>(o) ? qobject_cast<QWidget*>(o)->isEnabled()
                                                       : qobject_cast<QAction*>(o)->isEnabled();
        if (enabled) return false;
    }
    return true;
}
// Both buttons and their two menu items: a state that reaches the buttons alone makes a check over
// this list fail.
const QStringList kRemoveControls{"pbRemove", "pbRemoveAll", "Remove1", "RemoveAll1"};

}  // namespace

// QTest runs each private slot as a test, in the order written. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row; initTestCase runs once
// at the start, and init before each test and each row. A helper must therefore not be a private
// slot.
class Form1Test : public QObject {
    Q_OBJECT

private:
    // Deleted with the test object, and the settings file in it as well.
    QTemporaryDir settingsDir_;

private slots:
    void initTestCase() {
        // Settings go to a folder of the test's own, empty at the start of each test.
        QVERIFY(settingsDir_.isValid());
        // The path set on the next line holds for this format and user scope only, so a QSettings
        // made without arguments has to use the same format. Otherwise the tests would read and
        // write the settings of the user who runs them.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
        // A QSettings made without arguments takes its file from these two names, so they have to
        // be set before any window is made.
        QCoreApplication::setOrganizationName(QStringLiteral("VardentilTest"));
        QCoreApplication::setApplicationName(QStringLiteral("form1_test"));
    }
    // A drive, column width or tick that one test leaves behind would change how the next window
    // starts.
    void init() { QSettings().clear(); }

    // The state before any listing: the drives are in the box and the keyboard focus is there too,
    // List can be used and the removal controls cannot.
    void startUpState() {
        MemoryPlatform platform;
        addFourDrives(platform);
        Harness h(platform);
        QVERIFY(h.show());

        QCOMPARE(h.form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(h.form.windowTitle(), QStringLiteral("Vardentil"));
        QCOMPARE(h.driveTexts(), (QStringList{"c:\\ [SYSTEM]", "f:\\ [//server/data]", "Other folder..."}));
        QCOMPARE(h.driveList()->currentText(), QStringLiteral("c:\\ [SYSTEM]"));
        // Includes the entry for another folder, which is no drive but has a picture too.
        for (int i = 0; i < h.driveList()->count(); ++i) QVERIFY(!h.driveList()->itemIcon(i).isNull());
        QCOMPARE(h.form.lockFileNames().size(), 5u);  // the activation set them

        // Nothing listed yet: neither the buttons nor the menu items remove anything.
        QVERIFY(noneEnabled(h, kRemoveControls));
        QVERIFY(allEnabled(h, {"pbList", "pbExit", "List1", "Exit1", "About1"}));
        QVERIFY(!h.checkBox()->isChecked());
        QCOMPARE(h.listView()->model()->rowCount(), 0);
        QCOMPARE(QApplication::focusWidget(), h.driveList());
        QVERIFY(h.status().isEmpty());
        QVERIFY(h.child<QLabel>("NoticeLabel")->isHidden());  // no notice: nothing limits removal
    }

    void firstShowCountsAsActivation() {
        MemoryPlatform platform;
        addFourDrives(platform);
        Harness h(platform);
        ActivationBlocker blocker;  // as under a bare X server, where no activation arrives
        // The filter has to be in place before the window is shown, or the first activation could
        // slip past it.
        h.form.installEventFilter(&blocker);
        h.form.show();
        // Waits for the window to be exposed and not for its activation, which this test holds
        // back.
        QVERIFY(QTest::qWaitForWindowExposed(&h.form));
        QCOMPARE(h.form.lockFileNames().size(), 5u);
    }

    // The ampersand marks the access key: "L&ist Automatically" is reached with Alt+I, next to
    // "&List" with Alt+L.
    void captions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        // clang-format off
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
        QTest::newRow("Tools1") << "Tools1" << "&Tools";
        QTest::newRow("Check1") << "Check1" << "&Check for Causes...";
        // clang-format on
    }
    void captions() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        MemoryPlatform platform;
        Harness h(platform);
        QObject* object = h.form.findChild<QObject*>(name);
        QVERIFY(object != nullptr);
        // The caption is read through a different function for each kind of object: buttons and
        // the check box have a text, a menu has a title, and what is neither has to be an action.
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
        QCOMPARE(bar->actions().size(), 3);
        QCOMPARE(bar->actions()[0]->menu(), h.child<QMenu>("File1"));
        QCOMPARE(bar->actions()[1]->menu(), h.child<QMenu>("Tools1"));
        QCOMPARE(bar->actions()[2]->menu(), h.child<QMenu>("Help1"));
        // Compares the actions themselves, so an extra item, or the two in another order, fails as
        // well.
        QCOMPARE(h.child<QMenu>("Tools1")->actions(),
                 (QList<QAction*>{h.action("Check1"), h.action("AskBeforeRemoving1")}));
        QVERIFY(h.action("AskBeforeRemoving1")->isCheckable());
        QStringList items;
        // Separators are written as a dash, so that their place in the menu is compared too.
        for (QAction* a : h.child<QMenu>("File1")->actions()) items << (a->isSeparator() ? "-" : a->objectName());
        QCOMPARE(items, (QStringList{"List1", "Remove1", "RemoveAll1", "CopyPath1", "-", "Exit1"}));
        // Index 4 is the separator between Copy path and Exit.
        QCOMPARE(h.action("N1"), h.child<QMenu>("File1")->actions()[4]);
        // The menu shows the keys that do the same.
        QCOMPARE(h.action("List1")->shortcut(), QKeySequence(Qt::Key_F5));
        QCOMPARE(h.action("Remove1")->shortcut(), QKeySequence(Qt::Key_Delete));
        QCOMPARE(h.action("CopyPath1")->shortcut(), QKeySequence(QKeySequence::Copy));
        QCOMPARE(h.action("Exit1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QCOMPARE(h.action("CopyPath1")->text(), QStringLiteral("&Copy path"));
    }

    // Checks the frame buttons, the first size and the place on the screen of a window that has
    // never been shown before.
    void windowFrame() {
        MemoryPlatform platform;
        Harness h(platform);
        QVERIFY(h.show());
        const Qt::WindowFlags flags = h.form.windowFlags();
        QVERIFY(flags & Qt::WindowMaximizeButtonHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        // It starts at the form's size, which is also the smallest it gets; it may grow.
        const double scale = h.form.screen()->logicalDotsPerInch() / 96.0;
        // Sizes are kept for 96 dpi and scaled to the screen: at 120 dpi the factor is 1.25, and
        // 632 by 348 becomes 790 by 435.
        const QSize first(qRound(632 * scale), qRound(348 * scale));
        QCOMPARE(h.form.centralWidget()->size(), first);
        QCOMPARE(h.form.centralWidget()->minimumSize(), first);
        QVERIFY(h.form.maximumWidth() > first.width() && h.form.maximumHeight() > first.height());
        QCOMPARE(h.form.size().width(), h.form.centralWidget()->width());
        // Centred on the screen's available area, up to a pixel of rounding, once the window
        // manager has framed it.
        const auto offset = [&h] {
            return h.form.frameGeometry().center() - h.form.screen()->availableGeometry().center();
        };
        // The window manager adds the frame some time after the window is shown, so the place is
        // checked again until it fits. The length is the sum of both offsets, so one pixel off in
        // each direction still passes.
        QTRY_VERIFY2(offset().manhattanLength() <= 2,
                     qPrintable(QStringLiteral("off by %1,%2").arg(offset().x()).arg(offset().y())));
    }

    // Positions are relative to the parent named in the row. The three stacked parts fill the
    // client area without a gap: heights of 41, 266 and 41 add up to 348. A changed height
    // therefore moves the parts below it, and their rows change as well.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");  // at 96 dpi
        QTest::addColumn<bool>("mayGrowWider");
        // clang-format off
        QTest::newRow("Panel1") << "Panel1" << "ClientArea" << QRect(0, 0, 632, 41) << false;
        QTest::newRow("DriveComboBox1") << "DriveComboBox1" << "Panel1" << QRect(10, 10, 136, 19) << false;
        QTest::newRow("CheckBox1") << "CheckBox1" << "Panel1" << QRect(154, 11, 102, 17) << true;
        QTest::newRow("ListView1") << "ListView1" << "ClientArea" << QRect(0, 41, 632, 266) << false;
        QTest::newRow("Panel2") << "Panel2" << "ClientArea" << QRect(0, 307, 632, 41) << false;
        QTest::newRow("pbList") << "pbList" << "Panel2" << QRect(13, 9, 75, 25) << false;
        QTest::newRow("pbRemove") << "pbRemove" << "Panel2" << QRect(378, 9, 75, 25) << false;
        QTest::newRow("pbRemoveAll") << "pbRemoveAll" << "Panel2" << QRect(463, 9, 75, 25) << false;
        QTest::newRow("pbExit") << "pbExit" << "Panel2" << QRect(547, 9, 75, 25) << false;
        // clang-format on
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
        // Position and size are rounded one by one. At 120 dpi the drive box at (10, 10), 136 by
        // 19, is expected at (13, 13), 170 by 24.
        const QRect expected(qRound(geometry.x() * scale), qRound(geometry.y() * scale),
                             qRound(geometry.width() * scale), qRound(geometry.height() * scale));
        const QRect actual = widget->geometry();
        QCOMPARE(actual.topLeft(), expected.topLeft());
        QCOMPARE(actual.height(), expected.height());
        // How wide a caption is depends on the font, so this widget may be wider than in the table
        // but never narrower than its text needs. Its corner and height are still compared
        // exactly.
        if (mayGrowWider) {
            QVERIFY(actual.width() >= expected.width());
            QVERIFY(actual.width() >= widget->sizeHint().width());
        } else {
            QCOMPARE(actual.width(), expected.width());
        }
    }

    // At the first size the drive box keeps the form's width, however long its entries are and
    // however long after they came it is looked at.
    void driveListKeepsItsWidthAtTheFirstSize() {
        MemoryPlatform platform;
        const std::string folder = "c:\\A FOLDER WITH A NAME LONGER THAN THE DRIVE LIST IS WIDE";
        platform.addDirectory(folder);
        Harness h(platform);
        QVERIFY(h.show());
        QVERIFY(h.form.openFolder(QString::fromStdString(folder)));
        // Gives a delayed layout pass the time to happen, so that a width that only changes
        // afterwards is noticed.
        QTest::qWait(100);
        const double scale = h.form.screen()->logicalDotsPerInch() / 96.0;
        QCOMPARE(h.driveList()->width(), qRound(136 * scale));
        // Wider, it takes room up to what the entry needs.
        h.form.resize(h.form.size() + QSize(600, 0));
        QTRY_VERIFY(h.driveList()->width() > qRound(136 * scale));
        QTest::qWait(100);
        // The box can win no more than the 600 pixels the window gained: at 96 dpi it ends up
        // above 136 and at 736 at most.
        QVERIFY(h.driveList()->width() <= qRound(136 * scale) + 600);
        // The check box has to move along, or the wider drive box would cover it.
        QVERIFY(h.checkBox()->x() >= h.driveList()->geometry().right());
    }

    void listColumns() {
        MemoryPlatform platform;
        Harness h(platform);
        QVERIFY(h.show());
        QTreeView* view = h.listView();
        const double scale = h.form.screen()->logicalDotsPerInch() / 96.0;
        const QStringList captions{"", "File", "Net File Path", "Modified", "Status"};
        // Five columns although only four show at first: the model keeps the Status column, and
        // the view hides it.
        QCOMPARE(view->model()->columnCount(), 5);
        // The mark column as on the form; Modified and Net File Path as wide as their captions,
        // within their bounds.
        QCOMPARE(view->columnWidth(columnIndex(Column::Mark)), qRound(form::kColumnWidths[0] * scale));
        QVERIFY(view->columnWidth(columnIndex(Column::Modified)) >= view->header()->sectionSizeHint(3));
        const int net = view->columnWidth(columnIndex(Column::NetFilePath));
        QVERIFY(net >= view->header()->sectionSizeHint(columnIndex(Column::NetFilePath)));
        QVERIFY(net <= qRound(form::kMaxNetFilePathWidth * scale));
        for (int c = 0; c < 5; ++c) QCOMPARE(view->model()->headerData(c, Qt::Horizontal).toString(), captions[c]);
        // Status shows only when some row has one; File fills the rest of the view.
        QVERIFY(view->isColumnHidden(columnIndex(Column::Reason)));
        // The columns together are exactly as wide as the view, so there is neither a gap at the
        // right nor anything to scroll sideways.
        QCOMPARE(view->header()->length(), view->viewport()->width());
        QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        // Sorting by the view would reorder rows while work runs; here a header click reaches the
        // window first, which can refuse it.
        QVERIFY(!view->isSortingEnabled());  // the window sorts on header clicks itself
        // The mark column explains its pictures.
        QVERIFY(!view->model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty());
    }

    void noHorizontalScrollBarWithTheVerticalOne() {
        MemoryPlatform platform;
        platform.addDirectory("c:\\DATA");
        // Forty rows are more than the list can show at its first size, so the vertical scroll bar
        // comes. It takes width from the viewport, and the columns have to shrink by as much, or a
        // horizontal bar would follow.
        for (int i = 0; i < 40; ++i) {
            platform.addDirectory("c:\\DATA\\D" + std::to_string(i));
            platform.addFile("c:\\DATA\\D" + std::to_string(i) + "\\PARADOX.LCK");
        }
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        QTest::qWait(50);
        QVERIFY(h.listView()->verticalScrollBar()->isVisible());
        QVERIFY(!h.listView()->horizontalScrollBar()->isVisible());
    }

    void tabOrderFollowsTheForm() {
        MemoryPlatform platform;
        Harness h(platform);
        h.button("pbRemove")->setEnabled(true);  // disabled buttons are skipped, so enable them
        h.button("pbRemoveAll")->setEnabled(true);
        const QStringList named{"DriveComboBox1", "CheckBox1",   "ListView1", "pbList",
                                "pbRemove",       "pbRemoveAll", "pbExit"};
        QStringList order;
        QWidget* w = h.driveList();
        // The focus chain is a ring that also runs through inner parts of the widgets, so the
        // names are filtered, and the walk ends when it is back at the drive box. Widgets that Tab
        // does not reach are left out.
        do {
            if (named.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus)) order << w->objectName();
            w = w->nextInFocusChain();
        } while (w != h.driveList());
        QCOMPARE(order, named);
    }

    void drivesMountedLaterAppearOnActivation() {
        MemoryPlatform platform;
        addFourDrives(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.chooseDrive("f:\\");
        platform.addDrive("m:\\", DriveType::Fixed, "USB");
        // Called directly, as the window is already active and would get no second activation by
        // itself.
        h.form.FormActivate();
        QCOMPARE(h.driveTexts(),
                 (QStringList{"c:\\ [SYSTEM]", "f:\\ [//server/data]", "m:\\ [USB]", "Other folder..."}));
        // The box is filled anew, and the entry chosen before has to be found again by its root
        // although the number of entries has changed.
        QCOMPARE(h.driveList()->currentText(), QStringLiteral("f:\\ [//server/data]"));
    }

    void listFindsLockFiles() {
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();

        QCOMPARE(h.column(columnIndex(Column::File)), kShownPaths);
        // Only a user lock file holds a net file path. The rows of PARADOX.LCK and PARADOX.NET
        // show N/A, and the directory lock shows DIRLOCK in its place.
        QCOMPARE(h.column(columnIndex(Column::NetFilePath)),
                 (QStringList{"N/A", "\\\\SERVER\\PDOXDATA\\", "DIRLOCK", "N/A"}));
        QCOMPARE(h.column(columnIndex(Column::Modified)),
                 (QStringList{"14/03/2025 09:26:52", "14/03/2025 09:26:52", "14/03/2025 09:26:52", "02/01/2024"}));
        QCOMPARE(h.marks(), (QList<Mark>{Mark::Found, Mark::Found, Mark::DirLock, Mark::Found}));
        for (int r = 0; r < 4; ++r) {
            const QVariant image = h.listView()->model()->index(r, columnIndex(Column::Mark)).data(Qt::DecorationRole);
            QVERIFY(!image.value<QIcon>().isNull());
        }
        // Remove All needs only one removable row in the list, while Remove needs one in the
        // selection.
        QVERIFY(allEnabled(h, {"pbRemoveAll", "RemoveAll1"}));
        QVERIFY(noneEnabled(h, {"pbRemove", "Remove1"}));  // until a row is selected
        h.clickRow(0);
        QVERIFY(allEnabled(h, kRemoveControls));
        QCOMPARE(QApplication::focusWidget(), h.listView());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QVERIFY(h.errors.empty());
        // The counts match the marks above: three rows marked as found and one directory lock make
        // four.
        QCOMPARE(h.status(), QStringLiteral("c:\\: 4 lock files (3 may be removed, 1 directory lock kept)"));
    }

    // The File menu's Remove items follow the buttons, whatever ended the listing.
    void menuFollowsTheButtons_data() {
        // Three endings after which rows are shown but nothing may be removed: there is no lock
        // file, or the list is not complete.
        QTest::addColumn<QString>("ending");
        // clang-format off
        QTest::newRow("nothing found") << "placeholder";
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("error") << "error";
        // clang-format on
    }
    void menuFollowsTheButtons() {
        QFETCH(QString, ending);
        MemoryPlatform platform;
        addLockFiles(platform);
        platform.addDrive("e:\\", DriveType::Fixed, "EMPTY");
        if (ending == "error") {
            // The user lock file lies in the root, which is read first, and its copy fails, so the
            // listing ends with an error right there.
            platform.addFile("c:\\PDOXUSRS.LCK", testing::netPathBytes("x"));
            platform.setCopyFails(true);
        }
        std::unique_ptr<ReadGate> gate;
        // Holds the walk at this directory until release() is called, so that the progress window
        // has time to appear and the listing is still running when it is cancelled.
        if (ending == "cancel") gate = std::make_unique<ReadGate>(platform, "c:\\DATA\\SALES\\");
        Harness h(platform);
        QVERIFY(h.show());
        if (ending == "placeholder") h.chooseDrive("e:\\");
        QTimer poll;
        // Runs inside the event loop that clickList waits in. The click on Cancel comes before the
        // release: the other way round the listing could end normally first.
        QObject::connect(&poll, &QTimer::timeout, &h.form, [&] {
            if (QProgressDialog* dialog = visibleProgressDialog()) {
                QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
                gate->release();
            }
        });
        // Started only together with a gate, which the handler uses without a check.
        if (gate) poll.start(50);
        h.clickList();
        poll.stop();
        // Makes sure that the controls are not greyed merely because the list is empty: even the
        // drive without lock files leaves a row there.
        QVERIFY(h.listView()->model()->rowCount() > 0);
        QVERIFY(noneEnabled(h, kRemoveControls));

        // Tries the menu items and the Delete key as well, since each could reach the removal by
        // its own way. The platform's record of deletions shows that none of them did.
        h.action("RemoveAll1")->trigger();
        h.action("Remove1")->trigger();
        QTest::keyClick(h.listView(), Qt::Key_Delete);
        QVERIFY(h.waitIdle());
        QVERIFY(platform.deleteCalls().empty());
    }

    void escapeOnTheOpenDriveListClosesItOnly() {
        MemoryPlatform platform;
        addFourDrives(platform);
        Harness h(platform);
        QVERIFY(h.show());
        QComboBox* box = h.driveList();
        box->setFocus();
        box->showPopup();
        // The open list is a window of its own, so the test watches that one close while the form
        // stays.
        QWidget* popup = box->view()->window();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QTest::keyClick(box->view(), Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        // Leaves time for an Esc that was passed on to the form to close it, before the next line
        // checks that it is still there.
        QTest::qWait(50);
        QVERIFY(h.form.isVisible());
        // With the list closed, Esc presses Exit.
        const int code = runUntilQuit([&] { QTest::keyClick(box, Qt::Key_Escape); });
        QCOMPARE(code, 0);
        QVERIFY(!h.form.isVisible());
    }

    void otherFolderAddsAFolderAndListsIt() {
        MemoryPlatform platform;
        addFourDrives(platform);
        addLockFiles(platform);
        platform.addFile("c:\\PARADOX.LCK");
        Harness h(platform);
        QVERIFY(h.show());
        h.clickCheckBox();  // List Automatically: choosing the folder lists it
        // Ticking the box has already listed the drive: four sample files and the one added above.
        QCOMPARE(h.column(1).size(), 5);

        h.folderAnswer.clear();  // cancelled: the entry stays as it was
        // The last entry opens the folder chooser and is never left as the chosen one.
        h.chooseEntry(h.driveList()->count() - 1);
        QCOMPARE(h.folderChooserCalls, 1);
        QCOMPARE(h.driveList()->currentText(), QStringLiteral("c:\\ [SYSTEM]"));

        h.folderAnswer = QStringLiteral("c:\\DATA\\SALES");
        h.chooseEntry(h.driveList()->count() - 1);
        QVERIFY(h.waitIdle());
        QCOMPARE(h.folderChooserCalls, 2);
        // The folder becomes an entry of its own, with a trailing separator, ahead of the entry
        // for another folder.
        QCOMPARE(h.driveTexts(),
                 (QStringList{"c:\\ [SYSTEM]", "f:\\ [//server/data]", "c:\\DATA\\SALES\\", "Other folder..."}));
        QCOMPARE(h.driveList()->currentText(), QStringLiteral("c:\\DATA\\SALES\\"));
        // Paths are shown below the listed folder, so files directly in it show their names alone.
        QCOMPARE(h.column(1), (QStringList{"PDOXUSRS.LCK", "PARADOX.NET"}));
        QCOMPARE(h.status(),
                 QStringLiteral("c:\\DATA\\SALES\\: 2 lock files (1 may be removed, 1 directory lock kept)"));
    }

    void openFolderNamesWhatIsNoFolder() {
        MemoryPlatform platform;
        Harness h(platform);
        QVERIFY(h.show());
        // The result and the message are both checked: the caller learns of the failure, and the
        // user is told the name as it was given.
        QVERIFY(!h.form.openFolder(QStringLiteral("c:\\NOWHERE")));
        QCOMPARE(h.errors.size(), 1u);
        QCOMPARE(h.errors[0].caption, QStringLiteral("Vardentil"));
        QCOMPARE(h.errors[0].text, QStringLiteral("Cannot list c:\\NOWHERE: it is not a folder."));
    }

    // The first argument is the program's own name. After "--" nothing counts as an option, so a
    // folder whose name begins with a dash can be given too. Without a folder the result is empty.
    void startFolderArgument_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");
        // clang-format off
        QTest::newRow("none") << QStringList{"vardentil"} << QString();
        QTest::newRow("a folder") << QStringList{"vardentil", "/srv/samba/data"} << "/srv/samba/data";
        QTest::newRow("after --") << QStringList{"vardentil", "--", "-odd"} << "-odd";
        // clang-format on
    }
    void startFolderArgument() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QCOMPARE(vardentil::startFolderArgument(arguments), folder);
    }

    void settingsAreRememberedBetweenRuns() {
        MemoryPlatform platform;
        addFourDrives(platform);
        addLockFiles(platform);
        // File takes what the others leave (Modified fits the dates of the rows shown, so its
        // width, and with it File's, differs between a run with rows and one without).
        const auto fileTakesTheRest = [](QTreeView* view) {
            int others = 0;
            for (int c = 0; c < kColumnCount; ++c) {
                if (c != columnIndex(Column::File) && !view->isColumnHidden(c)) others += view->columnWidth(c);
            }
            return view->columnWidth(columnIndex(Column::File)) == view->viewport()->width() - others;
        };
        {
            // The first window lives in a block of its own, so that it has stored its settings and
            // is gone before the second one reads them.
            Harness h(platform);
            QVERIFY(h.show());
            h.form.openFolder(QStringLiteral("c:\\DATA"));
            h.clickCheckBox();
            // The others keep what the user gave them.
            h.listView()->setColumnWidth(columnIndex(Column::NetFilePath), 222);
            QVERIFY(fileTakesTheRest(h.listView()));
            QVERIFY(h.form.close());
        }
        Harness h(platform);
        QVERIFY(h.show());
        QVERIFY(h.checkBox()->isChecked());
        QCOMPARE(h.driveList()->currentText(), QStringLiteral("c:\\DATA\\"));
        QCOMPARE(h.listView()->columnWidth(columnIndex(Column::NetFilePath)), 222);
        QVERIFY(fileTakesTheRest(h.listView()));
        // The restored tick for automatic listing must not start one: a slow drive would otherwise
        // hold the user up at each start.
        QCOMPARE(h.listView()->model()->rowCount(), 0);  // restoring does not list
    }

    // The rows stay when another drive is chosen, so the status line has to name the place they
    // came from and not the entry now shown in the box.
    void staleRowsSayWhereTheyCameFrom() {
        MemoryPlatform platform;
        addFourDrives(platform);
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        h.chooseDrive("f:\\");  // List Automatically is off
        QCOMPARE(h.column(1), kShownPaths);
        QCOMPARE(h.status(), QStringLiteral("c:\\ (listed before; List shows the entry chosen above): 4 lock files "
                                            "(3 may be removed, 1 directory lock kept)"));
    }

    void removal_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QList<Mark>>("marks");
        // Rows 1 (user lock) and 2 (directory lock) are selected.
        const QList<Mark> removeMarks{Mark::Found, Mark::Removed, Mark::DirLock, Mark::Found};
        const QList<Mark> removeAllMarks{Mark::Removed, Mark::Removed, Mark::DirLock, Mark::Removed};
        // clang-format off
        QTest::newRow("Remove button") << "pbRemove" << removeMarks;
        QTest::newRow("File > Remove") << "Remove1" << removeMarks;
        QTest::newRow("Delete key") << "Delete" << removeMarks;
        QTest::newRow("row menu > Remove") << "RowRemove" << removeMarks;
        QTest::newRow("Remove All button") << "pbRemoveAll" << removeAllMarks;
        QTest::newRow("File > Remove All") << "RemoveAll1" << removeAllMarks;
        // clang-format on
    }
    void removal() {
        QFETCH(QString, how);
        QFETCH(QList<Mark>, marks);
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        h.clickRow(1);
        h.clickRow(2, Qt::ControlModifier);
        // Made after the listing and the selection, so that it counts only what the removal
        // reports to the view.
        QSignalSpy repaints(h.listView()->model(), &QAbstractItemModel::dataChanged);

        if (how.startsWith("pb")) {
            h.click(qPrintable(how));
        } else if (how == "Delete") {
            QTest::keyClick(h.listView(), Qt::Key_Delete);
        } else if (how == "RowRemove") {
            // Opened on a row that belongs to the selection, so the menu acts on both selected
            // rows and not on row 2 alone.
            QMenu* menu = h.rowMenu(2);
            QVERIFY(menu != nullptr);
            menu->findChild<QAction*>(QStringLiteral("RowRemove"))->trigger();
            menu->close();
        } else {
            h.trigger(qPrintable(how));
        }
        // The Delete key and the row menu do not go through a helper that waits, so the wait is
        // done here for every way.
        QVERIFY(h.waitIdle());

        QCOMPARE(h.marks(), marks);
        QCOMPARE(h.column(columnIndex(Column::File)), kShownPaths);  // rows keep their order
        for (int r = 0; r < 4; ++r) {
            // Compares the marks with the files themselves: a file is gone exactly when its row
            // says so.
            QCOMPARE(platform.exists(kScanPaths[r].toStdString()), marks[r] != Mark::Removed);
        }
        QVERIFY(!repaints.isEmpty());
        // Rows 1 and 2 stay selected: neither may be removed now (removed, directory lock).
        QVERIFY(noneEnabled(h, {"pbRemove", "Remove1"}));
        // After Remove rows 0 and 3 are still marked as found, so Remove All stays enabled; after
        // Remove All nothing is left for it.
        const bool someLeft = marks.contains(Mark::Found);
        QCOMPARE(h.button("pbRemoveAll")->isEnabled(), someLeft);
        QCOMPARE(h.action("RemoveAll1")->isEnabled(), someLeft);
        QVERIFY(h.errors.empty());
    }

    void removalRunsOffTheUiThreadWithProgressAndRefusesInput() {
        MemoryPlatform platform;
        addLockFiles(platform);
        // Written by the test and read by the thread that deletes. It is declared before the
        // window, so it still exists while that thread may run.
        std::atomic<bool> proceed{false};
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        platform.onDelete([&](const std::string&) {
            // The wait has an end, so that a check that fails before the release cannot leave the
            // thread, and the window that waits for it, hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!proceed.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        QTest::mouseClick(h.button("pbRemoveAll"), Qt::LeftButton);
        // The click has returned although the first deletion is still held, which shows that the
        // work is not done in the click itself.
        QVERIFY(h.form.isBusy());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The window goes on: clicks made meanwhile are refused, not replayed later.
        h.clickHeader(1);
        QTest::mouseClick(h.button("pbList"), Qt::LeftButton);
        // The list starts without a sort column, which shows as Mark. A header click that was
        // taken would have changed it to File.
        QCOMPARE(h.form.sortState().column, Column::Mark);
        QTRY_VERIFY_WITH_TIMEOUT(visibleProgressDialog() != nullptr, 3000);
        // The directory lock is not tried, so three of the four rows count.
        QVERIFY2(visibleProgressDialog()->labelText().contains("Lock files tried: 0 of 3"),
                 qPrintable(visibleProgressDialog()->labelText()));
        proceed.store(true);
        QVERIFY(h.waitIdle());
        QCOMPARE(h.marks(), (QList<Mark>{Mark::Removed, Mark::Removed, Mark::DirLock, Mark::Removed}));
        // Checked after the work has ended, when a click that was only queued would have started a
        // second listing and read the root again.
        QCOMPARE(static_cast<int>(platform.readCount("c:\\")), 1);  // the List click was not replayed
        QCOMPARE(h.form.sortState().column, Column::Mark);
        QTRY_VERIFY(visibleProgressDialog() == nullptr);
    }

    void failedRowsTellWhyAndTheNoticeLineShows() {
        MemoryPlatform platform;
        addLockFiles(platform);
        // Two refusals of different kinds: one file is held open, and for the other the platform
        // cannot tell whether it is.
        platform.setInUse("c:\\DATA\\PARADOX.LCK", true);
        platform.setDeleteRefused("c:\\DATA\\SALES\\PARADOX.NET", kReasonCannotCheck);
        platform.setRemovalNotice("Not running as root: lock files that other users hold open cannot be seen.");
        Harness h(platform);
        QVERIFY(h.show());
        auto* notice = h.child<QLabel>("NoticeLabel");
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(),
                 QStringLiteral("Not running as root: lock files that other users hold open cannot be seen."));
        for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<QMessageBox*>(w));  // no modal box
        h.clickList();
        h.click("pbRemoveAll");
        // A row that fails does not end the run: row 1 comes after the first failure and is still
        // removed.
        QCOMPARE(h.marks(), (QList<Mark>{Mark::Failed, Mark::Removed, Mark::DirLock, Mark::Failed}));
        const QAbstractItemModel* model = h.listView()->model();
        QCOMPARE(model->index(0, 1).data(Qt::ToolTipRole).toString(),
                 kScanPaths[0] + "\nRemoval failed\nNot removed: in use");
        QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(),
                 kScanPaths[0] + "\nRemoval failed\nNot removed: in use");
        QCOMPARE(model->index(3, 1).data(Qt::ToolTipRole).toString(),
                 kScanPaths[3] +
                     "\nRemoval failed\nNot removed: cannot check whether it is in use (run as root or as the file's "
                     "owner)");
        // Removed, not removed and kept add up to the number of rows: 1, 2 and 1 make 4.
        QCOMPARE(h.status(), QStringLiteral("c:\\: 4 lock files (1 removed, 2 not removed, 1 directory lock kept)"));
        // The reasons show without hovering, in the status column.
        QVERIFY(!h.listView()->isColumnHidden(columnIndex(Column::Reason)));
        // Rows without a reason stay empty. One reason is enough to make the column show, which is
        // hidden while all of its cells are empty.
        QCOMPARE(h.column(columnIndex(Column::Reason)),
                 (QStringList{"in use", "", "",
                              "cannot check whether it is in use (run as root or as the file's owner)"}));
    }

    // Holders come after the listing, looked up off the UI thread: the window takes
    // commands meanwhile and shows them in the row's tooltip once they are known.
    void holdersShowInTheTooltipWithoutHoldingTheWindowUp() {
        MemoryPlatform platform;
        addLockFiles(platform);
        platform.setHolders("c:\\DATA\\PARADOX.LCK",
                            {Holder{2896, "smbd", "root", "192.168.1.20", "bob", 1797404460, "08:01"}});
        platform.setInUse("c:\\DATA\\PARADOX.LCK", true);
        std::atomic<bool> answer{false};
        platform.onSearchHolders([&](std::span<const FileId>) {
            // Blocks the search for at most 5000 waits of 2 ms, ten seconds, so that a test that
            // stops early does not hang.
            for (int i = 0; i < 5000 && !answer.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        const QAbstractItemModel* model = h.listView()->model();
        QVERIFY(h.button("pbRemoveAll")->isEnabled());
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // The search is still held here, so the tooltip knows only the state the listing gave.
        QCOMPARE(model->index(0, 1).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("c:\\DATA\\PARADOX.LCK\nLock file found"));
        // Set up before the answer is let go, or the change could be reported before anyone counts
        // it.
        QSignalSpy repaint(model, &QAbstractItemModel::dataChanged);
        answer.store(true);
        QTRY_COMPARE(model->index(0, 1).data(Qt::ToolTipRole).toString(),
                     QStringLiteral("c:\\DATA\\PARADOX.LCK\nIn use, not removed\nIn use by smbd[2896] for "
                                    "192.168.1.20 (bob) since 08:01"));
        QVERIFY(!repaint.isEmpty());  // the view was told, so a tooltip shown anew has the text
        QCOMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(), model->index(0, 1).data(Qt::ToolTipRole));
        // In use at a glance: a picture of its own, the holder in the status column.
        const QIcon inUse = model->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
        const QIcon found = model->index(1, 0).data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!inUse.isNull());
        // Icons cannot be compared directly, so both are drawn at 16 pixels and their images
        // compared.
        QVERIFY(inUse.pixmap(16).toImage() != found.pixmap(16).toImage());
        QVERIFY(!h.listView()->isColumnHidden(columnIndex(Column::Reason)));
        QCOMPARE(h.column(columnIndex(Column::Reason)),
                 (QStringList{"in use by smbd[2896] for 192.168.1.20 (bob)", "", "", ""}));
        QVERIFY(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString().contains("blue figure: in use"));

        // Remove All keeps the row in use without a try, and the other rows go.
        h.click("pbRemoveAll");
        // The tooltips are polled because the holders may be searched again after a removal, and
        // that answer comes later than the end of the work.
        QTRY_COMPARE(model->index(1, 0).data(Qt::ToolTipRole).toString(), kScanPaths[1] + "\nRemoved");
        QTRY_COMPARE(model->index(0, 0).data(Qt::ToolTipRole).toString(),
                     kScanPaths[0] + "\nIn use, not removed\nIn use by smbd[2896] for 192.168.1.20 (bob) since 08:01");
    }

    // An empty user lock file names no path: its Net File Path cell stays empty, and the tooltip
    // gives the reason in a third line.
    void emptyUserLockFileSaysSo() {
        MemoryPlatform platform;
        platform.addFile("c:\\PDOXUSRS.LCK", "");
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        const QAbstractItemModel* model = h.listView()->model();
        QCOMPARE(model->index(0, 2).data().toString(), QString());
        QCOMPARE(model->index(0, 1).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("c:\\PDOXUSRS.LCK\nLock file found\nempty user-lock file"));
    }

    // Such a name shows escaped; Ctrl+C and Copy path give its bytes as stored.
    void namesThatAreNoUtf8ShowEscapedAndCopyAsStored() {
        MemoryPlatform platform;
        // The single byte F6 is an o with two dots in Latin-1 but no valid UTF-8. The letter l
        // ends the escape in the literal, as it is no hex digit.
        platform.addDirectory("c:\\K\xf6ln");
        platform.addFile("c:\\K\xf6ln\\PARADOX.LCK");
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        // Shown as a backslash, an x and two digits, so that two names with different bad bytes
        // cannot look the same.
        QCOMPARE(h.column(1), QStringList{"K\\xf6ln\\PARADOX.LCK"});
        QVERIFY(!h.action("CopyPath1")->isEnabled());  // nothing selected
        h.clickRow(0);
        QVERIFY(h.action("CopyPath1")->isEnabled());
        const QByteArray stored("c:\\K\xf6ln\\PARADOX.LCK");  // whole, without a line break
        // Emptied before each way of copying, so that the second check cannot pass on what the
        // first one left.
        QApplication::clipboard()->clear();
        QTest::keyClick(h.listView(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QApplication::clipboard()->mimeData() != nullptr);
        // Reads the raw bytes. The clipboard's text() would decode them and replace the byte that
        // is no UTF-8.
        QCOMPARE(QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")), stored);
        QApplication::clipboard()->clear();
        h.action("CopyPath1")->trigger();
        QCOMPARE(QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")), stored);
        h.click("pbRemove");
        // The removal has to use the stored name as well: the escaped one would name another file.
        QVERIFY(!platform.exists("c:\\K\xf6ln\\PARADOX.LCK"));
    }

    void longNamesAreElidedInTheMiddle() {
        MemoryPlatform platform;
        std::string dir = "c:\\";
        for (int i = 0; i < 8; ++i) {
            dir += "Branch office number " + std::to_string(i);
            platform.addDirectory(dir);
            dir += "\\";
        }
        platform.addFile(dir + "PARADOX.LCK");
        platform.addFile(dir + "PARADOX.NET");
        Harness h(platform);
        QVERIFY(h.show());
        QVERIFY(h.form.openFolder(QString::fromStdString(dir)));
        QComboBox* box = h.driveList();
        // The shortened text is worked out while the box paints itself, so it can be read from the
        // property only after this.
        box->grab();  // paints the closed box
        const QString shown = box->property("shownText").toString();
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        // Both ends have to stay: the start tells the drive, and the end tells the folder itself,
        // here number 7, from those above it.
        QVERIFY2(shown.startsWith("c:\\Br") && shown.endsWith("7\\"), qPrintable(shown));
        QCOMPARE(box->toolTip(), QStringLiteral("Folder ") + QString::fromStdString(dir));
    }

    void progressCountsAreGroupedAndEndFinal() {
        // German groups thousands with a dot, so 1500 is shown as "1.500", which cannot be
        // confused with the plain form.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        MemoryPlatform platform;
        for (int i = 0; i < 1500; ++i) {
            platform.addDirectory("c:\\D" + std::to_string(i));
            platform.addFile("c:\\D" + std::to_string(i) + "\\PARADOX.LCK");
        }
        // Holds the walk at the last directory, when the count is above a thousand and nearly
        // final.
        ReadGate gate(platform, "c:\\D1499\\");
        Harness h(platform);
        QVERIFY(h.show());
        HideRecorder recorder;
        QTimer poll;
        QString shown;
        QObject::connect(&poll, &QTimer::timeout, &h.form, [&] {
            QProgressDialog* dialog = visibleProgressDialog();
            if (dialog == nullptr || !shown.isEmpty()) return;
            dialog->installEventFilter(&recorder);
            // Lets the dialog catch up with the counts reached at the gate before its text is
            // read.
            QTest::qWait(150);
            shown = dialog->labelText();
            gate.release();
        });
        poll.start(20);
        h.clickList();
        poll.stop();
        // The status line groups them alike.
        const QString status = h.status();
        // The default locale holds for the whole process. It is set back before the first check
        // that could leave the test, so that a failure here does not change the numbers and dates
        // in later tests.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(status, QStringLiteral("c:\\: 1.500 lock files (1.500 may be removed)"));
        // Cut after "1.50", since the text may lag a few directories behind the walk: 1.500 and
        // 1.501 both match.
        QVERIFY2(shown.contains("Directories read: 1.50"), qPrintable(shown));
        // The label is refreshed only now and then while the walk runs, so its last text has to be
        // set to the final counts before the dialog goes.
        QVERIFY2(recorder.lastLabel.contains("Directories read: 1.502\nLock files found: 1.500"),
                 qPrintable(recorder.lastLabel));
    }

    void listingError_data() {
        QTest::addColumn<bool>("copyFails");
        QTest::addColumn<QString>("text");
        // A time outside the DOS range no longer ends a listing; a copy that cannot be made does.
        QTest::newRow("Cannot open file")
            << true
            << "Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of c:\\DATA\\PDOXUSRS.LCK): disk full.";
    }
    void listingError() {
        QFETCH(bool, copyFails);
        QFETCH(QString, text);
        MemoryPlatform platform;
        platform.addFile("c:\\PARADOX.LCK");
        platform.addDirectory("c:\\DATA");
        platform.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\X\\"),
                         copyFails ? std::optional(MemoryPlatform::kDefaultTime) : std::nullopt);
        platform.addFile("c:\\DATA\\PARADOX.NET");
        // Reading a user lock file needs a temporary copy of it, so a full disk shows up while
        // listing and not only while removing.
        platform.setCopyFails(copyFails);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();

        QCOMPARE(h.errors.size(), 1u);
        QCOMPARE(h.errors[0].caption, QStringLiteral("Vardentil"));
        QCOMPARE(h.errors[0].text, text);
        QVERIFY(!h.errors[0].busyCursorWhileShown);
        // The file whose copy failed still has its row, while the one after it in the same
        // directory was never reached.
        QCOMPARE(h.column(columnIndex(Column::File)), (QStringList{"PARADOX.LCK", "DATA\\PDOXUSRS.LCK"}));
        QVERIFY(noneEnabled(h, kRemoveControls));
        QVERIFY(h.status().contains("The listing ended with an error"));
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
        // A modal box keeps control until it is answered, so the test can look at it only from a
        // timer, which goes on running in the box's own event loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &form, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The box is not open yet, or another window is in front; the next tick looks again.
            if (box == nullptr) return;
            caption = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->buttons();
            cursorRestored = QApplication::overrideCursor() == nullptr;
            // Comes last, since the box may be gone as soon as it has been answered.
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(20);
        form.pbListClick();
        // The error arrives from the worker some time after the click, so the wait is for the text
        // recorded above.
        QTRY_VERIFY_WITH_TIMEOUT(!caption.isEmpty(), 10000);
        poll.stop();

        QCOMPARE(caption, QStringLiteral("Vardentil"));  // the window's name, on Linux too
        QCOMPARE(text,
                 QStringLiteral(
                     "Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of c:\\PDOXUSRS.LCK): disk full."));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons.size(), 1);
        QVERIFY(cursorRestored);
        QVERIFY(form.isVisible());  // the program goes on
    }

    void cancelledListingSaysTheRowsArePartial() {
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
            QProgressDialog* dialog = visibleProgressDialog();
            // Acts only once: ticks that come after the button was pressed must not overwrite the
            // recorded text.
            if (dialog == nullptr || !label.isEmpty()) return;
            label = dialog->labelText();
            modal = dialog->windowModality() != Qt::NonModal;
            // Cancel is pressed while the read is still held. Only then is the read let go, so the
            // walk finds the request as soon as it returns.
            QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
            gate.release();
        });
        poll.start(50);
        h.clickList();
        poll.stop();

        QVERIFY(!modal);  // the main window stays reachable for quitting
        QVERIFY2(label.contains("Directories read: 3"), qPrintable(label));
        QVERIFY2(label.contains("Lock files found: 3"), qPrintable(label));
        QVERIFY(h.errors.empty());
        QCOMPARE(h.column(1), (QStringList{"PARADOX.LCK", kShownPaths[0], kShownPaths[1]}));
        QVERIFY(noneEnabled(h, kRemoveControls));
        // The counts cover only the rows shown, so the line has to say that the walk did not
        // finish.
        QCOMPARE(h.status(),
                 QStringLiteral(
                     "c:\\: 3 lock files (3 may be removed). Listing cancelled: the list shows the lock files found "
                     "until then"));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void listingKeepsTheWindowAliveAndShutsOutCommands() {
        MemoryPlatform platform;
        addLockFiles(platform);
        ReadGate gate(platform, "c:\\DATA\\");
        Harness h(platform);
        QVERIFY(h.show());
        QTest::mouseClick(h.button("pbList"), Qt::LeftButton);
        QVERIFY(h.form.isBusy());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QCOMPARE(h.listView()->model()->rowCount(), 0);  // rows appear when the listing ends
        // List is greyed too while it runs, so a second listing cannot be started over the first.
        QVERIFY(noneEnabled(h, QStringList{"pbList", "List1"} + kRemoveControls));
        h.clickHeader(1);
        // The key could reach the listing without the button, so it is tried on its own.
        QTest::keyClick(h.listView(), Qt::Key_F5);
        QCOMPARE(h.form.sortState().column, Column::Mark);
        QCOMPARE(h.status(), QStringLiteral("Listing c:\\ ..."));
        gate.release();
        QVERIFY(h.waitIdle());
        QVERIFY(h.form.isVisible());
        QCOMPARE(h.column(1), kShownPaths);
        // One read of the root means that F5 was dropped and not kept for later.
        QCOMPARE(static_cast<int>(platform.readCount("c:\\")), 1);
    }

    void quittingDuringAListingCancelsIt() {
        MemoryPlatform platform;
        addLockFiles(platform);
        ReadGate gate(platform, "c:\\DATA\\SALES\\");
        Harness h(platform);
        QVERIFY(h.show());
        QTest::mouseClick(h.button("pbList"), Qt::LeftButton);
        const auto start = std::chrono::steady_clock::now();
        const int code = runUntilQuit([&] {
            QCloseEvent close;  // the close box
            // Sent to the native window, the way a close request from the window manager comes in,
            // and not to the widget.
            QApplication::sendEvent(h.form.windowHandle(), &close);
            // The window closes only after its worker has stopped, and the worker cannot stop
            // before its read returns.
            gate.release();  // the blocked directory read returns, as a slow one does
        });
        QCOMPARE(code, 0);
        QVERIFY(!h.form.isVisible());
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(5));
        QVERIFY(static_cast<int>(platform.readCount("c:\\DATA\\SALES\\")) <= 1);
    }

    // Every way of quitting works while a listing of a slow share runs, also with the progress
    // window shown: the listing is cancelled and the window closes once its worker stopped,
    // without waiting for the rest of the walk.
    void quittingDuringASlowListing_data() {
        QTest::addColumn<QString>("how");
        // clang-format off
        QTest::newRow("Exit button") << "pbExit";
        QTest::newRow("File > Exit") << "Exit1";
        QTest::newRow("Ctrl+Q in the main window") << "Ctrl+Q main";
        QTest::newRow("Ctrl+Q in the progress window") << "Ctrl+Q progress";
        QTest::newRow("Alt+F4 through the window manager") << "Alt+F4";
        // clang-format on
    }
    void quittingDuringASlowListing() {
        QFETCH(QString, how);
        // Only this row needs a real window manager, so the others still run on any platform
        // plugin.
        if (how == "Alt+F4" && QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs an X server and a window manager; ui_form1_x11 runs it");
        }
        // A chain of directories, read one after the other at 50 ms each: the walk alone would
        // take five seconds.
        MemoryPlatform memory;
        // Each round goes one level deeper: "c:\L", then "c:\L\L". A directory is known only when
        // its parent has been read, so the reads cannot run side by side and the whole delay adds
        // up.
        std::string deepest = "c:";
        for (int i = 0; i < 100; ++i) {
            deepest += "\\L";
            memory.addDirectory(deepest);
            memory.addFile(deepest + "\\PARADOX.LCK");
        }
        DelayedPlatform slow(memory, std::chrono::milliseconds(50));
        Harness h(slow);
        QVERIFY(h.show());
        QTest::mouseClick(h.button("pbList"), Qt::LeftButton);
        QVERIFY(h.form.isBusy());
        // The progress window comes with a delay, and quitting has to be tried while it is up.
        QTRY_VERIFY_WITH_TIMEOUT(visibleProgressDialog() != nullptr, 3000);
        // Lives outside the action, as it has to run on while the event loop handles the key. A
        // QProcess that is destroyed kills its program.
        QProcess windowManager;
        const int code = runUntilQuit([&] {
            if (how == "pbExit") {
                QTest::mouseClick(h.button("pbExit"), Qt::LeftButton);
            } else if (how == "Exit1") {
                // Through the menu bar, as a user opens it.
                QMenu* file = h.child<QMenu>("File1");
                QTest::mouseClick(h.form.menuBar(), Qt::LeftButton, {},
                                  h.form.menuBar()->actionGeometry(file->menuAction()).center());
                // The menu opens only once events are handled, and the place of its item is known
                // only then.
                QTRY_VERIFY(file->isVisible());
                QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(h.action("Exit1")).center());
            } else if (how == "Ctrl+Q main") {
                QTest::keyClick(&h.form, Qt::Key_Q, Qt::ControlModifier);
            } else if (how == "Ctrl+Q progress") {
                QTest::keyClick(visibleProgressDialog(), Qt::Key_Q, Qt::ControlModifier);
            } else {
                // The window manager activates the main window and closes it on Alt+F4.
                windowManager.start(QStringLiteral("xdotool"),
                                    {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                     QString::number(h.form.windowHandle()->winId()), QStringLiteral("key"),
                                     QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")});
            }
        });
        // Returns at once when the process was never started, as in all rows but the last.
        windowManager.waitForFinished();
        QCOMPARE(code, 0);
        QVERIFY(!h.form.isVisible());
        QVERIFY(visibleProgressDialog() == nullptr);
        // The walk stopped early: the last directories were never read.
        QCOMPARE(static_cast<int>(memory.readCount(deepest + "\\")), 0);
    }

    void endingTheProgram_data() {
        QTest::addColumn<QString>("how");
        // clang-format off
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("Exit button") << "pbExit";
        QTest::newRow("File > Exit") << "Exit1";
        QTest::newRow("close box") << "close box";
        QTest::newRow("Ctrl+Q") << "Ctrl+Q";
        // clang-format on
    }
    void endingTheProgram() {
        QFETCH(QString, how);
        MemoryPlatform platform;
        Harness h(platform);
        QVERIFY(h.show());
        const int code = runUntilQuit([&] {
            if (how == "Esc") {
                // Goes to whatever has the focus, as a pressed key does, so this also shows that
                // the drive box passes Esc on while its list is closed.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else if (how == "pbExit") {
                QTest::mouseClick(h.button("pbExit"), Qt::LeftButton);
            } else if (how == "Exit1") {
                h.action("Exit1")->trigger();
            } else if (how == "Ctrl+Q") {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
            } else {
                QCloseEvent close;  // what the window manager sends for the close box
                QApplication::sendEvent(h.form.windowHandle(), &close);
            }
        });
        // A window that stayed open would give 1 from the watchdog.
        QCOMPARE(code, 0);
        QVERIFY(!h.form.isVisible());
    }

    void aboutShowsNameVersionLicenceAndTheReadme() {
        MemoryPlatform platform;
        Harness h(platform);
        QVERIFY(h.show());
        h.action("About1")->trigger();
        // The call above has returned with the box still open, so the box is looked up directly
        // and needs no timer to answer it.
        QMessageBox* box = h.form.findChild<QMessageBox*>(QStringLiteral("AboutBox"));
        QVERIFY(box != nullptr);
        QTRY_VERIFY(box->isVisible());
        for (const char* part :
             {"Vardentil 1.0.0.1", "Utility for removing BDE lock files", "MIT", "Removal and files in use"}) {
            QVERIFY2(box->text().contains(QString::fromLatin1(part)), part);
        }
        box->button(QMessageBox::Ok)->click();
    }

    // Tools > Check for Causes on a folder with two PDOXUSRS.NET and a directory lock nobody
    // holds, on a system that cannot read Samba's settings: the findings with their advice, and
    // what could not be checked.
    void checkForCausesListsFindingsAdviceAndWhatWasNotChecked() {
        MemoryPlatform platform;
        addFourDrives(platform);
        for (const char* dir : {"c:\\DATA", "c:\\DATA\\SALES", "c:\\DATA\\STOCK"}) platform.addDirectory(dir);
        platform.addFile("c:\\DATA\\PDOXUSRS.NET");
        platform.addFile("c:\\DATA\\SALES\\PDOXUSRS.NET");
        // With this content PDOXUSRS.LCK is a directory lock and not a user lock file.
        platform.addFile("c:\\DATA\\STOCK\\PDOXUSRS.LCK", vardentil::testing::dirLockBytes());
        platform.setServerConfigurations({});  // as the Windows window: no Samba settings to read
        Harness h(platform);
        QVERIFY(h.show());
        QVERIFY(h.action("Check1")->isEnabled());
        h.action("Check1")->trigger();
        auto* dialog = h.form.findChild<QDialog*>(QStringLiteral("CheckDialog"));
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        auto* copy = dialog->findChild<QPushButton*>(QStringLiteral("CheckCopy"));
        // Copy is greyed until the text is complete, which makes it a sign that the worker has
        // finished.
        QTRY_VERIFY_WITH_TIMEOUT(copy->isEnabled(), 10000);  // the check has ended
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("CheckStop"))->isEnabled());

        const QString text = dialog->findChild<QPlainTextEdit*>(QStringLiteral("CheckText"))->toPlainText();
        // Looks for parts and not for the whole text, because sizes, times and the order of other
        // findings may differ.
        for (const char* part :
             {"Checked c:\\\n", "2 PDOXUSRS.NET files below c:\\  [net-files]", "   c:\\DATA\\PDOXUSRS.NET  ",
              "   c:\\DATA\\SALES\\PDOXUSRS.NET  ", "Make every client use one NET DIR.",
              "Directory lock in c:\\DATA\\STOCK\\ (nobody holds it: possibly stale)  [directory-lock]",
              "Not checked:\n  share-settings in c:\\: This system cannot read a Samba server's settings."}) {
            QVERIFY2(text.contains(QString::fromUtf8(part)), part);
        }
        // Advice is wrapped at 100 columns.
        QVERIFY(text.simplified().contains(QStringLiteral("by hand. Vardentil never removes a directory lock.")));
        const QString status = dialog->findChild<QLabel*>(QStringLiteral("CheckStatus"))->text();
        // One check that could not be made is enough for the result to be called incomplete, even
        // though others found something.
        QVERIFY2(status.contains(QStringLiteral("the check is incomplete")), qPrintable(status));
        QVERIFY(text.endsWith(status + QLatin1Char('\n')));

        copy->click();
        // The clipboard gets the text as shown, including the status line at its end.
        QCOMPARE(QApplication::clipboard()->text(), text);
        // The build gives the directory as a string literal, which the compiler joins with the
        // file name.
        const QString file = QStringLiteral(VARDENTIL_SCREENSHOT_DIR "/check_dialog.png");
        QVERIFY(dialog->grab().save(file));
        qInfo("screenshot: %s", qPrintable(file));

        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("CheckClose")), Qt::LeftButton);
        // The dialog is deleted and not just hidden; otherwise the next check would find the old
        // one under the same name.
        QTRY_VERIFY(h.form.findChild<QDialog*>(QStringLiteral("CheckDialog")) == nullptr);
        QVERIFY(platform.deleteCalls().empty());  // checking removes nothing
    }

    // Stop ends a check that runs; closing the dialog while one runs stops it too.
    void checkForCausesCanBeStoppedAndClosedWhileRunning() {
        MemoryPlatform platform;
        addFourDrives(platform);
        platform.addDirectory("c:\\DATA");
        Harness h(platform);
        QVERIFY(h.show());
        // Both rounds use the same window, so the second also shows that a check can be started
        // again after one that was stopped.
        for (const bool stop : {true, false}) {
            ReadGate gate(platform, "c:\\DATA\\");
            h.action("Check1")->trigger();
            auto* dialog = h.form.findChild<QDialog*>(QStringLiteral("CheckDialog"));
            QVERIFY(dialog != nullptr);
            // From here on the worker is known to be inside the held read, so the check is running
            // for certain when Stop or Close is pressed.
            QVERIFY(gate.waitReached());
            auto* status = dialog->findChild<QLabel*>(QStringLiteral("CheckStatus"));
            QVERIFY2(status->text().startsWith(QStringLiteral("Checking c:\\ (")), qPrintable(status->text()));
            auto* stopButton = dialog->findChild<QPushButton*>(QStringLiteral("CheckStop"));
            QVERIFY(stopButton->isEnabled());
            if (stop) {
                QTest::mouseClick(stopButton, Qt::LeftButton);
                gate.release();
                QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral("cancelled")), 10000);
                QVERIFY(!stopButton->isEnabled());
            }
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("CheckClose")), Qt::LeftButton);
            // In the second round this lets the read return after Close, and only then can the
            // worker end and the dialog go. In the first round the gate is open already.
            gate.release();
            QTRY_VERIFY(h.form.findChild<QDialog*>(QStringLiteral("CheckDialog")) == nullptr);
        }
    }

    void sortIndicatorFollowsTheClicks() {
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        QHeaderView* header = h.listView()->header();
        QVERIFY(!header->isSortIndicatorShown());
        h.clickRow(0);
        h.clickRow(3, Qt::ControlModifier);
        h.clickHeader(1);
        // The first click on a column sorts ascending, and the second on the same one turns the
        // order round.
        h.clickHeader(1);
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(h.column(1), (QStringList{kShownPaths[2], kShownPaths[3], kShownPaths[1], kShownPaths[0]}));
        // The selection moved with its rows, and removal follows the shown order.
        QList<int> selectedRows;
        for (const QModelIndex& i : h.listView()->selectionModel()->selectedRows()) selectedRows << i.row();
        // The selection model gives its rows in no promised order.
        std::sort(selectedRows.begin(), selectedRows.end());
        // The selected files were rows 0 and 3 and now stand in rows 3 and 1.
        QCOMPARE(selectedRows, (QList<int>{1, 3}));
        h.click("pbRemove");
        // Row 1 is deleted before row 3, so the file that was found last goes first.
        QCOMPARE(platform.deleteCalls(),
                 (std::vector<std::string>{kScanPaths[3].toStdString(), kScanPaths[0].toStdString()}));
        h.clickHeader(3);
        QCOMPARE(header->sortIndicatorSection(), 3);
        // A column that was not sorted before starts ascending, whatever the order of the last one
        // was.
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // A new listing shows its rows in the order found, and the arrow goes.
        h.clickList();
        QVERIFY(!header->isSortIndicatorShown());
        QCOMPARE(h.column(1), (QStringList{kShownPaths[1], kShownPaths[2]}));  // what the removal left
    }

    void keysAndRowMenu() {
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        // Sent to the form and not to the list, so the key works wherever the focus is.
        QTest::keyClick(&h.form, Qt::Key_F5);  // lists
        QVERIFY(h.waitIdle());
        QCOMPARE(h.column(1), kShownPaths);

        h.clickRow(0);
        h.clickRow(3, Qt::ControlModifier);
        QApplication::clipboard()->clear();
        QTest::keyClick(h.listView(), Qt::Key_C, Qt::ControlModifier);
        // One path on each line, with no line feed after the last.
        QCOMPARE(QApplication::clipboard()->text(), kScanPaths[0] + "\n" + kScanPaths[3]);

        UrlRecorder urls;
        // From here on file URLs go to the recorder, so the test opens no file manager.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
        // Row 3 belongs to the selection of two, so opening the menu on it must not reduce the
        // selection to that row.
        QMenu* menu = h.rowMenu(3);
        QVERIFY(menu != nullptr);
        QStringList items;
        for (QAction* a : menu->actions()) items << a->text();
        QCOMPARE(items, (QStringList{"&Remove", "&Copy path", "&Open containing folder"}));
        QApplication::clipboard()->clear();
        menu->findChild<QAction*>(QStringLiteral("RowCopyPath"))->trigger();
        QCOMPARE(QApplication::clipboard()->text(),
                 kScanPaths[0] + "\n" + kScanPaths[3]);  // the selection stays
        menu->findChild<QAction*>(QStringLiteral("RowOpenFolder"))->trigger();
        menu->close();
        // The handler is set for the whole process and points to a local object, so it has to be
        // taken back before the test ends.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // Copying takes both selected rows, but only the folder of the row under the menu is
        // opened.
        QCOMPARE(urls.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("c:\\DATA\\SALES\\"))});

        // Where no program can show the folder, the user is told.
        h.form.setFolderOpener([](const QUrl&) { return false; });
        menu = h.rowMenu(3);
        QVERIFY(menu != nullptr);
        menu->findChild<QAction*>(QStringLiteral("RowOpenFolder"))->trigger();
        menu->close();
        QCOMPARE(h.errors.size(), std::size_t{1});
        QVERIFY2(h.errors[0].text.startsWith("Cannot open the folder c:\\DATA\\SALES\\: no program"),
                 qPrintable(h.errors[0].text));
    }

    // Larger, the list takes the room and the buttons follow the window's edges; never smaller
    // than the form's first size.
    void resizingGivesTheListTheRoom() {
        MemoryPlatform platform;
        Harness h(platform);
        QVERIFY(h.show());
        QWidget* client = h.form.centralWidget();
        const QSize first = client->size();
        const QRect list = h.listView()->geometry();
        const QRect exit = h.button("pbExit")->geometry();
        const QRect bar = h.child<QWidget>("Panel2")->geometry();
        h.form.resize(h.form.size() + QSize(300, 200));
        QTRY_COMPARE(client->size(), first + QSize(300, 200));
        // Moves only the right and bottom edges: all the new room goes to the list, while the
        // panel below keeps its height and moves down by 200.
        QCOMPARE(h.listView()->geometry(), list.adjusted(0, 0, 300, 200));
        QCOMPARE(h.button("pbExit")->geometry(), exit.translated(300, 0));
        QCOMPARE(h.child<QWidget>("Panel2")->geometry(), bar.adjusted(0, 200, 300, 200));
        QCOMPARE(h.listView()->header()->length(), h.listView()->viewport()->width());  // File widened
        // Far below the minimum, so the window has to stop at its first size.
        h.form.resize(100, 100);
        QTRY_COMPARE(client->size(), first);
    }

    // A folder with a row of every kind, in folders whose names begin alike: at the form's first
    // size the File column shows each path below the listed folder, shortened at its start, so
    // that every row's own folder and name are in view and no two File cells look the same.
    void rowsOfASmallFolderCanBeToldApartAtTheFirstSize() {
        MemoryPlatform platform;
        const std::string root = "c:\\Paradox Data of the Northern Region";
        platform.addDirectory(root);
        // The first three names begin with the same word, so a path cut off at its end could look
        // the same in several rows.
        const std::vector<std::string> folders{"Sales 2024 quarterly", "Sales 2024 quarterly\\Archive",
                                               "Sales 2025 quarterly", "Stock"};
        for (const std::string& folder : folders) platform.addDirectory(root + "\\" + folder);
        platform.addFile(root + "\\Sales 2024 quarterly\\PARADOX.LCK");
        platform.addFile(root + "\\Sales 2024 quarterly\\PDOXUSRS.LCK", testing::dirLockBytes());
        platform.addFile(root + "\\Sales 2024 quarterly\\Archive\\PARADOX.LCK");
        platform.addFile(root + "\\Sales 2025 quarterly\\PARADOX.LCK");
        platform.setInUse(root + "\\Sales 2025 quarterly\\PARADOX.LCK", true);
        platform.addFile(root + "\\Sales 2025 quarterly\\PARADOX.NET");
        platform.addFile(root + "\\Stock\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\DATA\\"));
        platform.failCopies(root + "\\Stock\\PDOXUSRS.LCK", "Permission denied");
        Harness h(platform);
        QVERIFY(h.show());
        QVERIFY(h.form.openFolder(QString::fromStdString(root)));
        h.clickList();
        h.click("pbRemoveAll");  // a failed row, removed rows
        QTreeView* view = h.listView();
        QCOMPARE(view->width(), qRound(form::kLockList.width * h.form.screen()->logicalDotsPerInch() / 96.0));
        QTest::qWait(50);
        const int file = columnIndex(Column::File);
        // Takes the picture once, so that every cell is compared in the same state of the list.
        const QImage shot = view->viewport()->grab().toImage();
        const QFontMetrics metrics(view->font());
        QList<QImage> cells;
        QStringList elided;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            const QModelIndex index = view->model()->index(r, file);
            const QString shown = index.data().toString();
            // The path below the folder; its tooltip has it whole, with the state.
            QVERIFY2(!shown.startsWith("c:"), qPrintable(shown));
            QVERIFY(index.data(Qt::ToolTipRole).toString().startsWith(QString::fromStdString(root) + "\\"));
            // Shortened at its start (with less room than the cell has, beside its margins): the
            // name and the separator before it stay.
            const QString cut = metrics.elidedText(shown, Qt::ElideLeft, view->columnWidth(file) - 8);
            // The last section is the file name: for "Stock\PDOXUSRS.LCK" the shortened text still
            // has to end with "\PDOXUSRS.LCK".
            QVERIFY2(cut.endsWith("\\" + shown.section('\\', -1)), qPrintable(cut));
            elided << cut;
            cells << shot.copy(view->visualRect(index));
        }
        // Six lock files were added above; fewer rows would let the comparison below pass without
        // looking at all of them.
        QCOMPARE(cells.size(), 6);
        for (int a = 0; a < cells.size(); ++a) {
            // Takes each pair once: six cells make fifteen pairs.
            for (int b = a + 1; b < cells.size(); ++b) {
                QVERIFY2(cells[a] != cells[b], qPrintable(elided[a] + " / " + elided[b]));
                QVERIFY2(elided[a] != elided[b], qPrintable(elided[a]));
            }
        }
        QCOMPARE(h.status().left(static_cast<qsizetype>(root.size())), QString::fromStdString(root));  // the folder
    }

    // Every cell's tooltip has the whole path, what the picture means and why.
    void everyCellsTooltipHasThePathTheStateAndTheReason() {
        MemoryPlatform platform;
        addLockFiles(platform);
        // Refused for another reason than being in use, so the text has to come from the
        // platform's answer.
        platform.setDeleteRefused(kScanFiles[0], kReasonReadOnly);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        h.click("pbRemoveAll");
        const QString expected = kScanPaths[0] + "\nRemoval failed\nNot removed: read-only file system";
        for (int c = 0; c < kColumnCount; ++c) {
            QCOMPARE(h.listView()->model()->index(0, c).data(Qt::ToolTipRole).toString(), expected);
        }
    }

    // Maximised, the Status column shows a reason of forty characters and more whole, and Net File
    // Path its path, while File takes the rest.
    void theStatusColumnShowsItsReasonWholeWhenMaximised() {
        MemoryPlatform platform;
        addLockFiles(platform);
        const std::string deep = "c:\\DATA\\SALES\\QUARTERLY REPORTS OF THE NORTHERN REGION AND THE ISLANDS";
        platform.addDirectory(deep);
        platform.addFile(deep + "\\PARADOX.LCK");
        const std::string reason = "the share is read-only for this user now";  // 40 characters
        // Keeps the text at the length this test is about, should somebody reword it.
        QCOMPARE(reason.size(), 40u);
        platform.setDeleteRefused(deep + "\\PARADOX.LCK", reason);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        h.click("pbRemoveAll");
        QTreeView* list = h.listView();
        const int status = columnIndex(Column::Reason);
        QVERIFY(!list->isColumnHidden(status));
        h.form.showMaximized();
        // The window manager maximises the window some time later, and the columns are fitted
        // after that.
        QTRY_VERIFY(h.form.isMaximized());
        QTest::qWait(100);
        // QTreeView makes sizeHintForColumn protected while its base class has it public, so the
        // call goes through a pointer to the base.
        const QAbstractItemView* view = list;
        QVERIFY2(list->columnWidth(status) >= view->sizeHintForColumn(status),
                 qPrintable(
                     QStringLiteral("%1 < %2").arg(list->columnWidth(status)).arg(view->sizeHintForColumn(status))));
        const int net = columnIndex(Column::NetFilePath);
        QVERIFY(list->columnWidth(net) >= view->sizeHintForColumn(net));
        QCOMPARE(list->header()->length(), list->viewport()->width());
        h.form.showNormal();
    }

    // Every divider can be moved both ways: File's moves the one after it, the others keep what
    // the user gave them, and a double click fits a column to its texts again.
    void everyDividerMovesBothWays() {
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        QHeaderView* header = h.listView()->header();
        const int file = columnIndex(Column::File);
        const int net = columnIndex(Column::NetFilePath);
        const int modified = columnIndex(Column::Modified);
        // The second round undoes the first, so each direction starts from a width that is known
        // to be possible.
        for (const int change : {40, -40}) {
            const int fileBefore = header->sectionSize(file);
            const int netBefore = header->sectionSize(net);
            header->resizeSection(file, fileBefore + change);  // as a drag of File's divider does
            QCOMPARE(header->sectionSize(file), fileBefore + change);
            // What File gains its right neighbour loses: 40 pixels more for one are 40 fewer for
            // the other, and the columns still fill the view.
            QCOMPARE(header->sectionSize(net), netBefore - change);
            QCOMPARE(header->length(), h.listView()->viewport()->width());
        }
        for (const int change : {30, -50}) {
            const int fileBefore = header->sectionSize(file);
            const int modifiedBefore = header->sectionSize(modified);
            header->resizeSection(modified, modifiedBefore + change);
            QCOMPARE(header->sectionSize(modified), modifiedBefore + change);
            // With any other column it is File that gives or takes the difference, so Modified 30
            // wider makes File 30 narrower.
            QCOMPARE(header->sectionSize(file), fileBefore - change);
        }
        const int fitted = static_cast<const QAbstractItemView*>(h.listView())->sizeHintForColumn(net);
        // Far from what the texts need, so the double click has something to change.
        header->resizeSection(net, 300);
        emit header->sectionHandleDoubleClicked(net);
        // The column must fit its longest text and its caption, so the wider of the two decides.
        QCOMPARE(header->sectionSize(net), std::max(fitted, header->sectionSizeHint(net)));
    }

    // Remove and Remove All ask first, with the counts: Enter removes, Esc removes nothing; the
    // question can be turned off, and that is remembered.
    void removalAsksFirst_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("removed");
        // The keys travel through the table as plain numbers, for which QTest needs no type of its
        // own, and are turned back where they are pressed.
        QTest::newRow("Remove All, Esc") << "pbRemoveAll" << int(Qt::Key_Escape) << false;
        QTest::newRow("Remove All, Enter") << "pbRemoveAll" << int(Qt::Key_Return) << true;
        QTest::newRow("Remove, Esc") << "pbRemove" << int(Qt::Key_Escape) << false;
        QTest::newRow("Remove, Enter") << "pbRemove" << int(Qt::Key_Return) << true;
    }
    void removalAsksFirst() {
        QFETCH(QString, how);
        QFETCH(int, key);
        QFETCH(bool, removed);
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        // The harness turned the question off, so it is turned on again here.
        h.action("AskBeforeRemoving1")->setChecked(true);
        QVERIFY(h.show());
        h.clickList();
        h.clickRow(0);
        h.clickRow(2, Qt::ControlModifier);  // the directory lock: kept
        QString question;
        QTimer answer;
        // The question is a modal box, so it is answered from a timer while the click that opened
        // it is still waiting.
        QObject::connect(&answer, &QTimer::timeout, &h.form, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The recorded text also serves as a mark that the key was sent, so it is pressed only
            // once.
            if (box == nullptr || !question.isEmpty()) return;
            question = box->text();
            QTest::keyClick(box, static_cast<Qt::Key>(key));
        });
        answer.start(20);
        h.click(qPrintable(how));
        answer.stop();
        const QString hint = "\n\n(Tools > Ask Before Removing turns this question off.)";
        if (how == "pbRemove") {
            // Remove counts only the selection: row 0 goes and the directory lock is kept. Remove
            // All counts the three removable rows and names the same lock as kept.
            QCOMPARE(question, "Remove 1 lock file in c:\\?\n\n1 is kept: 1 directory lock." + hint);
        } else {
            QCOMPARE(question, "Remove 3 lock files in c:\\?\n\n1 is kept: 1 directory lock." + hint);
        }
        // Row 0 is part of both kinds of removal, so its file tells for each row of the table
        // whether the answer was followed.
        QCOMPARE(platform.exists(kScanFiles[0]), !removed);
        QCOMPARE(platform.deleteCalls().empty(), !removed);
    }

    void theQuestionCanBeTurnedOffAndThatIsRemembered() {
        MemoryPlatform platform;
        addLockFiles(platform);
        {
            Harness h(platform);
            h.action("AskBeforeRemoving1")->setChecked(true);
            QVERIFY(h.show());
            // Goes through the action as a click in the menu does, which turns the tick to its
            // opposite.
            h.action("AskBeforeRemoving1")->trigger();  // Tools > Ask Before Removing: off
            QVERIFY(!h.action("AskBeforeRemoving1")->isChecked());
            QVERIFY(h.form.close());
        }
        TForm1 form(platform);  // without the harness, which turns the question off
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QVERIFY(!form.findChild<QAction*>(QStringLiteral("AskBeforeRemoving1"))->isChecked());
        form.pbListClick();
        // The rows are asked for too, so that the removal does not start on an empty list.
        QTRY_VERIFY(!form.isBusy() && !form.lockList().empty());
        form.pbRemoveAllClick();  // no question: removes at once
        QTRY_VERIFY(!form.isBusy());
        QVERIFY(!platform.exists(kScanFiles[0]));
    }

    // Closing a window whose settings did not change writes no settings file: QSettings waits
    // until a written file is on disk, and the user would wait for that at every close.
    void anUnchangedWindowClosesWithoutWritingItsSettings() {
        MemoryPlatform platform;
        addLockFiles(platform);
        const auto run = [&](const std::function<void(Harness&)>& change) {
            Harness h(platform);
            QVERIFY(h.show());
            change(h);
            QVERIFY(h.form.close());
        };
        // The first close has something to store, since the settings were cleared before the test,
        // and so it creates the file.
        run([](Harness&) {});
        const QString file = QSettings().fileName();
        // A date that no write during the test could leave behind, so any write shows.
        const QDateTime longAgo(QDate(2001, 2, 3), QTime(4, 5, 6));
        QFile settings(file);
        QVERIFY(settings.open(QIODevice::ReadWrite));
        // The time can be set only through an open file, and the file is closed again before the
        // next window may write it.
        QVERIFY(settings.setFileTime(longAgo, QFileDevice::FileModificationTime));
        settings.close();

        run([](Harness&) {});
        // The harness turns the question off in each run, so the second window closes with the
        // values the first one stored.
        QCOMPARE(QFileInfo(file).lastModified(), longAgo);
        run([](Harness& h) { h.action("AskBeforeRemoving1")->trigger(); });  // a change is written
        QVERIFY(QFileInfo(file).lastModified() != longAgo);
    }

    // The progress window opens over the list, within its window, never over the buttons, and
    // goes along when the window is moved.
    void theProgressWindowLiesOverItsOwner() {
        MemoryPlatform platform;
        addLockFiles(platform);
        // Keeps the listing running, so that the progress window stays up while it is measured and
        // moved.
        ReadGate gate(platform, "c:\\DATA\\SALES\\");
        Harness h(platform);
        QVERIFY(h.show());
        QTest::mouseClick(h.button("pbList"), Qt::LeftButton);
        QProgressDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = visibleProgressDialog()) != nullptr, 5000);
        QTest::qWait(100);
        // Reads both frames anew on each call, as the window manager may still be placing them.
        // The Exit button is turned into screen coordinates, the ones the frames have.
        const auto within = [&] {
            const QRect owner = h.form.frameGeometry();
            const QRect progress = dialog->frameGeometry();
            const QRect exit(h.button("pbExit")->mapToGlobal(QPoint(0, 0)), h.button("pbExit")->size());
            return owner.contains(progress) && !progress.intersects(exit);
        };
        QTRY_VERIFY2(within(), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5,%6 %7x%8")
                                              .arg(dialog->frameGeometry().x())
                                              .arg(dialog->frameGeometry().y())
                                              .arg(dialog->frameGeometry().width())
                                              .arg(dialog->frameGeometry().height())
                                              .arg(h.form.frameGeometry().x())
                                              .arg(h.form.frameGeometry().y())
                                              .arg(h.form.frameGeometry().width())
                                              .arg(h.form.frameGeometry().height())));
        // The dialog follows only when the move has been reported, so its place is polled again.
        h.form.move(h.form.pos() + QPoint(60, 40));
        QTRY_VERIFY(within());
        // Let go before the window is destroyed, since the worker may still be inside the held
        // read.
        gate.release();
        QVERIFY(h.waitIdle());
    }

    void screenshotAfterListing() {
        MemoryPlatform platform;
        addFourDrives(platform);
        addLockFiles(platform);
        platform.addDirectory("c:\\DATA\\STOCK");
        platform.addFile("c:\\DATA\\STOCK\\PARADOX.LCK");
        // The row in use fails when it is removed, so the picture shows a failed row beside a
        // removed one.
        platform.setInUse("c:\\DATA\\STOCK\\PARADOX.LCK", true);
        Harness h(platform);
        QVERIFY(h.show());
        h.clickList();
        h.clickRow(0);
        h.clickRow(4, Qt::ControlModifier);
        h.click("pbRemove");
        // Selects a single row that can still be removed, so the picture shows both removal
        // buttons enabled.
        h.clickRow(1);
        const QString file = QStringLiteral(VARDENTIL_SCREENSHOT_DIR "/form1.png");
        QVERIFY(h.form.grab().save(file));
        qInfo("screenshot: %s", qPrintable(file));
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the tests. The include below
// it brings in the meta-object code for the Q_OBJECT classes of this source file.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
