#include "form1.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include "application.h"
#include "bevel_panel.h"
#include "discovery/scan.h"
#include "lock_list_model.h"
#include "platform/error.h"
#include "platform/platform.h"
#include "removal/removal.h"

namespace vardentil {

namespace {

// Column 0 holds nothing but the state image, centred in its narrow cell and drawn the
// same whether the row is selected or not.
class StateImageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QIcon icon = opt.icon;
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        opt.text.clear();
        const QStyle* style = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
        if (!icon.isNull()) {
            const QRect target = QStyle::alignedRect(opt.direction, Qt::AlignCenter, opt.decorationSize, opt.rect);
            icon.paint(painter, target);
        }
    }
};

void showErrorBox(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

QIcon driveIcon(const QStyle* style, DriveType type) {
    switch (type) {
    case DriveType::Remote:
        return QIcon::fromTheme(QStringLiteral("folder-remote"), style->standardIcon(QStyle::SP_DriveNetIcon));
    case DriveType::Removable:
        return QIcon::fromTheme(QStringLiteral("drive-removable-media"), style->standardIcon(QStyle::SP_DriveFDIcon));
    case DriveType::CdRom:
        return QIcon::fromTheme(QStringLiteral("media-optical"), style->standardIcon(QStyle::SP_DriveCDIcon));
    case DriveType::Ram:
        return QIcon::fromTheme(QStringLiteral("media-flash"), style->standardIcon(QStyle::SP_DriveHDIcon));
    default:
        return QIcon::fromTheme(QStringLiteral("drive-harddisk"), style->standardIcon(QStyle::SP_DriveHDIcon));
    }
}

QString progressText(const std::string& root, const ScanProgress& progress) {
    return TForm1::tr("Listing %1\n\nDirectories read: %2\nLock files found: %3")
        .arg(QString::fromUtf8(root.data(), static_cast<qsizetype>(root.size())),
             QString::number(progress.directoriesRead.load(std::memory_order_relaxed)),
             QString::number(progress.lockFilesFound.load(std::memory_order_relaxed)));
}

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

}  // namespace

TForm1::TForm1(Platform& platform, QWidget* parent)
    : QMainWindow(parent), platform_(platform), presenter_(showErrorBox) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(tr("Vardentil"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    model_ = new LockListModel(this);
    createMenu();
    createControls();
    fillDriveList();
    connect(DriveComboBox1, &QComboBox::currentIndexChanged, this, &TForm1::onDriveIndexChanged);
    DriveComboBox1->setFocus();
}

TForm1::~TForm1() = default;

void TForm1::setErrorPresenter(ErrorPresenter presenter) { presenter_ = std::move(presenter); }

const LockList& TForm1::lockList() const { return model_->list(); }

void TForm1::createMenu() {
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    File1 = menuBar()->addMenu(tr("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    List1 = File1->addAction(tr("&List"), this, &TForm1::pbListClick);
    List1->setObjectName(QStringLiteral("List1"));
    Remove1 = File1->addAction(tr("&Remove"), this, &TForm1::pbRemoveClick);
    Remove1->setObjectName(QStringLiteral("Remove1"));
    RemoveAll1 = File1->addAction(tr("Remove &All"), this, &TForm1::pbRemoveAllClick);
    RemoveAll1->setObjectName(QStringLiteral("RemoveAll1"));
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit1 = File1->addAction(tr("E&xit"), this, &TForm1::pbExitClick);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Help1 = menuBar()->addMenu(tr("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = Help1->addAction(tr("&About"));
    About1->setObjectName(QStringLiteral("About1"));
}

void TForm1::createControls() {
    // Positions and sizes are given for 96 dpi and follow the screen's logical dpi.
    const double scale = screen()->logicalDotsPerInch() / 96.0;
    const auto px = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    const auto place = [&](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(px(x), px(y), px(width), px(height));
    };

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(px(632), px(348));
    setCentralWidget(client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    Panel1 = new BevelPanel(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    place(Panel1, 0, 0, 632, 41);

    DriveComboBox1 = new QComboBox(Panel1);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    place(DriveComboBox1, 10, 10, 136, 19);

    CheckBox1 = new QCheckBox(tr("L&ist Automatically"), Panel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    place(CheckBox1, 154, 11, 102, 17);
    // The desktop's UI font is wider than the one the layout was drawn for; the box may grow
    // to the right, where the panel is empty, so its caption is never cut.
    if (CheckBox1->sizeHint().width() > CheckBox1->width()) {
        CheckBox1->resize(CheckBox1->sizeHint().width(), CheckBox1->height());
    }
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm1::CheckBox1Click);

    ListView1 = new QTreeView(client);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    place(ListView1, 0, 41, 632, 266);
    ListView1->setModel(model_);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setIndentation(0);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setMouseTracking(false);
    ListView1->setSortingEnabled(false);
    ListView1->setIconSize(QSize(px(16), px(16)));
    ListView1->setItemDelegateForColumn(LockListModel::ColumnState, new StateImageDelegate(ListView1));
    QHeaderView* header = ListView1->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setMinimumSectionSize(px(16));
    ListView1->setColumnWidth(LockListModel::ColumnState, px(20));
    ListView1->setColumnWidth(LockListModel::ColumnFile, px(300));
    ListView1->setColumnWidth(LockListModel::ColumnNetFilePath, px(150));
    ListView1->setColumnWidth(LockListModel::ColumnModified, px(150));
    connect(header, &QHeaderView::sectionClicked, this, &TForm1::ListView1ColumnClick);

    Panel2 = new BevelPanel(client);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    place(Panel2, 0, 307, 632, 41);

    const auto button = [&](QPushButton*& b, const char* name, const QString& caption, int x,
                            void (TForm1::*handler)()) {
        b = new QPushButton(caption, Panel2);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        place(b, x, 9, 75, 25);
        connect(b, &QPushButton::clicked, this, handler);
    };
    button(pbRemove, "pbRemove", tr("&Remove"), 378, &TForm1::pbRemoveClick);
    button(pbRemoveAll, "pbRemoveAll", tr("Remove &All"), 463, &TForm1::pbRemoveAllClick);
    button(pbExit, "pbExit", tr("E&xit"), 547, &TForm1::pbExitClick);
    button(pbList, "pbList", tr("&List"), 13, &TForm1::pbListClick);
    pbRemove->setEnabled(false);
    pbRemoveAll->setEnabled(false);

    // pbExit is the cancel button: Esc presses it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("EscapeShortcut"));
    connect(escape, &QShortcut::activated, pbExit, &QPushButton::click);

    setTabOrder(DriveComboBox1, CheckBox1);
    setTabOrder(CheckBox1, ListView1);
    setTabOrder(ListView1, pbRemove);
    setTabOrder(pbRemove, pbRemoveAll);
    setTabOrder(pbRemoveAll, pbExit);
    setTabOrder(pbExit, pbList);
}

void TForm1::fillDriveList() {
    int widest = 0;
    const QFontMetrics metrics(DriveComboBox1->font());
    for (const Drive& drive : platform_.drives()) {
        QString text = QString::fromUtf8(drive.root.data(), static_cast<qsizetype>(drive.root.size()));
        if (!drive.label.empty()) {
            text += QLatin1Char(' ') + QString::fromUtf8(drive.label.data(), static_cast<qsizetype>(drive.label.size()));
        }
        DriveComboBox1->addItem(driveIcon(style(), drive.type), text, QByteArray::fromStdString(drive.root));
        if (!drive.fsType.empty()) {
            DriveComboBox1->setItemData(DriveComboBox1->count() - 1,
                                        text + QStringLiteral(" (") + QString::fromStdString(drive.fsType) +
                                            QLatin1Char(')'),
                                        Qt::ToolTipRole);
        }
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // The entries are longer than the box is wide; the open list shows them whole.
    DriveComboBox1->view()->setMinimumWidth(widest + DriveComboBox1->iconSize().width() + 40);

    const int current = DriveComboBox1->findData(QByteArray::fromStdString(platform_.currentDriveRoot()));
    if (current >= 0) DriveComboBox1->setCurrentIndex(current);
    currentRoot_ = currentDriveRoot();
}

std::string TForm1::currentDriveRoot() const {
    if (DriveComboBox1->currentIndex() < 0) return {};
    return DriveComboBox1->currentData().toByteArray().toStdString();
}

void TForm1::onDriveIndexChanged() {
    // Removing entries in front of the current one moves its index without changing the drive.
    const std::string root = currentDriveRoot();
    if (root == currentRoot_) return;
    currentRoot_ = root;
    DriveComboBox1Change();
}

bool TForm1::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QMainWindow::event(event);
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (firstShown_) return;
    firstShown_ = true;
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
    // Being shown first counts as an activation: without a window manager (a bare X server, a
    // kiosk) the window may never be told that it became active.
    FormActivate();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (listing_) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // While a listing runs, the user's input to this window is dropped so that no other
    // command can start; painting goes on, and the progress dialog is a window of its own.
    if (listing_ && isUserInput(event->type())) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && (widget == this || isAncestorOf(widget))) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormActivate() {
    if (listing_) {
        activationPending_ = true;
        return;
    }
    for (int i = DriveComboBox1->count() - 1; i >= 0; --i) {
        const DriveType type = platform_.driveType(DriveComboBox1->itemData(i).toByteArray().toStdString());
        if (static_cast<int>(type) < static_cast<int>(DriveType::Fixed) || type == DriveType::CdRom) {
            DriveComboBox1->removeItem(i);
        }
    }
    SetLockFileNames(lockFileNames_);
}

void TForm1::pbListClick() {
    if (listing_) return;
    const std::string root = currentDriveRoot();
    if (root.empty()) return;  // every drive was filtered out: there is nothing to list

    listing_ = true;
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pbRemove->setEnabled(false);
    pbRemoveAll->setEnabled(false);
    model_->setList({});
    listedRoot_ = root;

    Listing result;
    try {
        result = runListing(root);
    } catch (const std::exception& e) {  // the worker thread could not be started
        result.error = e.what();
    }

    model_->setList(std::move(result.rows));
    if (result.found) {
        pbRemove->setEnabled(true);
        pbRemoveAll->setEnabled(true);
        ListView1->setFocus();
    }
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
    listing_ = false;

    if (result.error) showError(*result.error);
    if (activationPending_) {
        activationPending_ = false;
        FormActivate();
    }
}

TForm1::Listing TForm1::runListing(const std::string& root) {
    Listing result;
    ScanProgress progress;
    std::atomic<bool> done{false};
    QEventLoop loop;

    std::thread worker([&] {
        try {
            ScanOptions options;
            options.progress = &progress;
            options.names = lockFileNames_;
            result.found = ListLockFiles(platform_, result.rows, root, options);
        } catch (const Cancelled&) {
            result.cancelled = true;
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        done.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    std::unique_ptr<QProgressDialog> dialog;
    QTimer poll;
    poll.setInterval(100);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (dialog) dialog->setLabelText(progressText(root, progress));
        if (done.load()) loop.quit();
    });
    QTimer delay;
    delay.setSingleShot(true);
    delay.setInterval(kProgressDelayMs);
    connect(&delay, &QTimer::timeout, &loop, [&] {
        dialog = std::make_unique<QProgressDialog>(this);
        dialog->setObjectName(QStringLiteral("ProgressDialog"));
        dialog->setWindowTitle(tr("Vardentil"));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setRange(0, 0);
        dialog->setCancelButtonText(tr("Cancel"));
        dialog->setLabelText(progressText(root, progress));
        const auto cancel = [&progress] { progress.cancelRequested.store(true); };
        connect(dialog.get(), &QProgressDialog::canceled, &loop, cancel);
        connect(dialog.get(), &QDialog::rejected, &loop, cancel);
        dialog->show();
    });
    poll.start();
    delay.start();
    if (!done.load()) loop.exec();
    worker.join();
    return result;
}

void TForm1::copySelectionToRows() {
    LockList& rows = model_->list();
    for (LockRow& row : rows) row.selected = false;
    const QItemSelection selection = ListView1->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection) {
        for (int r = range.top(); r <= range.bottom(); ++r) rows[static_cast<std::size_t>(r)].selected = true;
    }
}

template <typename Command>
void TForm1::runRemoval(Command command) {
    if (listing_) return;
    copySelectionToRows();
    std::optional<std::string> error;
    try {
        command(platform_, model_->list(), listedRoot_);
    } catch (const std::exception& e) {
        error = e.what();
    }
    model_->marksChanged();
    if (error) showError(*error);
}

void TForm1::pbRemoveClick() { runRemoval(&RemoveSelected); }

void TForm1::pbRemoveAllClick() { runRemoval(&RemoveAll); }

void TForm1::pbExitClick() {
    if (listing_) return;
    close();
}

void TForm1::DriveComboBox1Change() {
    if (CheckBox1->isChecked()) pbListClick();
}

void TForm1::CheckBox1Click() {
    if (CheckBox1->isChecked()) pbListClick();
}

void TForm1::ListView1ColumnClick(int column) {
    if (listing_) return;
    sort_.columnClick(column);
    model_->sortRows([this](const LockRow& a, const LockRow& b) { return ListView1Compare(a, b); });
}

int TForm1::ListView1Compare(const LockRow& row1, const LockRow& row2) const {
    return compareRows(sort_, row1, row2);
}

void TForm1::showError(const std::string& message) {
    presenter_(this, QString::fromLatin1(kApplicationTitle), QString::fromUtf8(errorBoxText(message)));
}

}  // namespace vardentil
