#include "form1.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "application.h"
#include "bevel_panel.h"
#include "check_dialog.h"
#include "controller/app_text.h"
#include "controller/form_layout.h"
#include "form_widgets.h"
#include "lock_list_model.h"
#include "platform/platform.h"

namespace vardentil {

namespace {

// The form's client area, which places its controls anew whenever it is resized.
class ClientWidget : public QWidget {
public:
    ClientWidget(QWidget* parent, std::function<void()> resized) : QWidget(parent), resized_(std::move(resized)) {}

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        resized_();
    }

private:
    std::function<void()> resized_;
};

void showErrorBox(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool openWithDesktop(const QUrl& folder) { return QDesktopServices::openUrl(folder); }

QString chooseFolderDialog(QWidget* parent) {
    return QFileDialog::getExistingDirectory(parent, QString::fromUtf8(form::kChooseFolderTitle), QString(),
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

// The desktop theme's picture of a drive list entry, else the style's own.
QIcon locationIcon(const QStyle* style, LocationIcon icon) {
    switch (icon) {
    case LocationIcon::Network:
        return QIcon::fromTheme(QStringLiteral("folder-remote"), style->standardIcon(QStyle::SP_DriveNetIcon));
    case LocationIcon::Folder:
        return QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon));
    case LocationIcon::OpenFolder:
        return QIcon::fromTheme(QStringLiteral("folder-open"), style->standardIcon(QStyle::SP_DirOpenIcon));
    case LocationIcon::Removable:
        return QIcon::fromTheme(QStringLiteral("drive-removable-media"), style->standardIcon(QStyle::SP_DriveFDIcon));
    case LocationIcon::CdRom:
        return QIcon::fromTheme(QStringLiteral("media-optical"), style->standardIcon(QStyle::SP_DriveCDIcon));
    case LocationIcon::Ram:
        return QIcon::fromTheme(QStringLiteral("media-flash"), style->standardIcon(QStyle::SP_DriveHDIcon));
    case LocationIcon::HardDisk: break;
    }
    return QIcon::fromTheme(QStringLiteral("drive-harddisk"), style->standardIcon(QStyle::SP_DriveHDIcon));
}

// Whether a value read back from the settings file is `value`: the file gives back texts where
// numbers and truth values were written, so the stored value is compared as `value`'s type.
bool sameSetting(QVariant stored, const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList) {
        const QVariantList was = stored.toList();
        const QVariantList is = value.toList();
        if (was.size() != is.size()) return false;
        for (qsizetype i = 0; i < was.size(); ++i) {
            if (!sameSetting(was[i], is[i])) return false;
        }
        return true;
    }
    return stored.isValid() && stored.convert(value.metaType()) && stored == value;
}

// Writes `value` under `key` unless it is stored already. QSettings writes its file, and syncs
// it and its lock file to disk, whenever a value was set: closing a window whose settings did
// not change then waits for the disk for nothing, which on a busy server takes a noticeable
// part of a second.
void keepSetting(QSettings& settings, const QString& key, const QVariant& value) {
    if (!sameSetting(settings.value(key), value)) settings.setValue(key, value);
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
    case QEvent::ContextMenu: return true;
    default: return false;
    }
}

QRect asRect(const form::Place& p) { return QRect(p.x, p.y, p.width, p.height); }
form::Place asPlace(const QRect& r) { return form::Place{r.x(), r.y(), r.width(), r.height()}; }

const QString kSettingListAutomatically = QStringLiteral("window/listAutomatically");
const QString kSettingLastRoot = QStringLiteral("window/lastRoot");
// The widths the user gave the columns, at 96 dpi, in Column order; 0 for a column fitted to
// its texts.
const QString kSettingUserColumnWidths = QStringLiteral("window/userColumnWidths");
const QString kSettingAskBeforeRemoving = QStringLiteral("window/askBeforeRemoving");
// The window's normal place on the screen, its frame included, and whether it was maximised.
const QString kSettingFrame = QStringLiteral("window/frame");
const QString kSettingMaximized = QStringLiteral("window/maximized");

}  // namespace

TForm1::TForm1(Platform& platform, SessionOptions options, QWidget* parent)
    : QMainWindow(parent),
      platform_(platform),
      session_(std::make_unique<LockSession>(platform, std::move(options))),
      presenter_(showErrorBox),
      folderChooser_(chooseFolderDialog),
      folderOpener_(openWithDesktop) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(form::kTitle));
    scale_ = screen()->logicalDotsPerInch() / 96.0;
    model_ = new LockListModel(*session_, this);
    createMenu();
    createControls();
    createStatusBar();
    restoreSettings();
    fillDriveList();
    connect(DriveComboBox1, &QComboBox::activated, this, &TForm1::DriveComboBox1Change);
    // The worker's notifier runs on the worker thread: it only queues collectWork here.
    session_->setNotifier([this] { QMetaObject::invokeMethod(this, &TForm1::collectWork, Qt::QueuedConnection); });
    refreshControls();
    showColumns();  // as wide as their captions until rows come
    DriveComboBox1->setFocus();
}

TForm1::~TForm1() {
    session_->setNotifier({});
    // The view reads the session's rows until it is gone; the session then cancels and waits
    // for work in flight while the window still exists.
    delete ListView1;
    delete model_;
    session_.reset();
}

void TForm1::setErrorPresenter(ErrorPresenter presenter) { presenter_ = std::move(presenter); }

void TForm1::setFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }

void TForm1::setFolderOpener(FolderOpener opener) { folderOpener_ = std::move(opener); }

int TForm1::scaled(int length) const { return static_cast<int>(std::lround(length * scale_)); }

void TForm1::createMenu() {
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    File1 = menuBar()->addMenu(QString::fromUtf8(form::kFileMenuCaption));
    File1->setObjectName(QStringLiteral("File1"));
    List1 = File1->addAction(QString::fromUtf8(form::kListCaption), this, &TForm1::pbListClick);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setShortcut(QKeySequence(Qt::Key_F5));
    Remove1 = File1->addAction(QString::fromUtf8(form::kRemoveCaption), this, &TForm1::pbRemoveClick);
    Remove1->setObjectName(QStringLiteral("Remove1"));
    // Shown in the menu; the list itself takes Delete (eventFilter), so it is no shortcut of the
    // whole window.
    Remove1->setShortcut(QKeySequence(Qt::Key_Delete));
    Remove1->setShortcutContext(Qt::WidgetShortcut);
    RemoveAll1 = File1->addAction(QString::fromUtf8(form::kRemoveAllCaption), this, &TForm1::pbRemoveAllClick);
    RemoveAll1->setObjectName(QStringLiteral("RemoveAll1"));
    CopyPath1 = File1->addAction(QString::fromUtf8(form::kCopyPathCaption), this, &TForm1::copySelectedPaths);
    CopyPath1->setObjectName(QStringLiteral("CopyPath1"));
    CopyPath1->setShortcut(QKeySequence(QKeySequence::Copy));  // taken by the list, as Delete is
    CopyPath1->setShortcutContext(Qt::WidgetShortcut);
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit1 = File1->addAction(QString::fromUtf8(form::kExitCaption), this, &TForm1::pbExitClick);
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Exit1->setShortcutContext(Qt::ApplicationShortcut);  // also from the progress window
    Tools1 = menuBar()->addMenu(QString::fromUtf8(form::kToolsMenuCaption));
    Tools1->setObjectName(QStringLiteral("Tools1"));
    Check1 = Tools1->addAction(QString::fromUtf8(form::kCheckCaption), this, &TForm1::Check1Click);
    Check1->setObjectName(QStringLiteral("Check1"));
    AskBeforeRemoving1 = Tools1->addAction(QString::fromUtf8(form::kAskBeforeRemovingCaption));
    AskBeforeRemoving1->setObjectName(QStringLiteral("AskBeforeRemoving1"));
    AskBeforeRemoving1->setCheckable(true);
    AskBeforeRemoving1->setChecked(session_->asksBeforeRemoving());
    connect(AskBeforeRemoving1, &QAction::toggled, this, [this](bool on) { session_->setAskBeforeRemoving(on); });
    Help1 = menuBar()->addMenu(QString::fromUtf8(form::kHelpMenuCaption));
    Help1->setObjectName(QStringLiteral("Help1"));
    About1 = Help1->addAction(QString::fromUtf8(form::kAboutCaption), this, &TForm1::About1Click);
    About1->setObjectName(QStringLiteral("About1"));
}

void TForm1::createControls() {
    // Positions and sizes are given for 96 dpi and follow the screen's logical dpi; layoutControls
    // places them for the client area's size.
    ClientArea = new ClientWidget(this, [this] { layoutControls(); });
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setMinimumSize(scaled(form::kWidth), scaled(form::kHeight));
    ClientArea->resize(ClientArea->minimumSize());
    setCentralWidget(ClientArea);

    Panel1 = new BevelPanel(ClientArea);
    Panel1->setObjectName(QStringLiteral("Panel1"));

    DriveComboBox1 = new ElidingComboBox(Panel1);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    connect(DriveComboBox1, &QComboBox::currentIndexChanged, this, [this](int index) {
        DriveComboBox1->setToolTip(index >= 0 ? DriveComboBox1->itemData(index, Qt::ToolTipRole).toString()
                                              : QString());
    });

    CheckBox1 = new QCheckBox(QString::fromUtf8(form::kListAutomaticallyCaption), Panel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm1::CheckBox1Click);

    ListView1 = new QTreeView(ClientArea);
    ListView1->setObjectName(QStringLiteral("ListView1"));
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
    ListView1->setIconSize(QSize(scaled(16), scaled(16)));
    ListView1->setItemDelegate(new ElidingDelegate(ListView1));
    ListView1->setItemDelegateForColumn(columnIndex(Column::Mark), new MarkImageDelegate(ListView1));
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this, &TForm1::showRowMenu);
    ListView1->installEventFilter(this);
    // Its resizing fits the File column. Kept as a pointer: the filter also sees the events
    // of the viewport while the list is being destroyed, when ListView1 is no list any more.
    listViewport_ = ListView1->viewport();
    listViewport_->installEventFilter(this);
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TForm1::refreshControls);

    QHeaderView* header = ListView1->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    header->setMinimumSectionSize(scaled(16));
    for (int c = 0; c < kColumnCount; ++c) {
        ListView1->setColumnWidth(c, scaled(form::kColumnWidths[static_cast<std::size_t>(c)]));
    }
    // Every divider can be moved: File takes what the other columns leave (fitColumns), and
    // moving its own divider moves the one after it. A double click fits a column again.
    header->setSectionResizeMode(QHeaderView::Interactive);
    ListView1->setColumnHidden(columnIndex(Column::Reason), true);
    connect(header, &QHeaderView::sectionResized, this, &TForm1::columnResized);
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int section) {
        if (section >= 0 && section < kColumnCount) userWidths96_[static_cast<std::size_t>(section)].reset();
        fitColumns();
    });
    connect(header, &QHeaderView::sectionClicked, this, &TForm1::ListView1ColumnClick);

    Panel2 = new BevelPanel(ClientArea);
    Panel2->setObjectName(QStringLiteral("Panel2"));

    const auto button = [&](QPushButton*& b, const char* name, const char* caption, void (TForm1::*handler)()) {
        b = new QPushButton(QString::fromUtf8(caption), Panel2);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
    };
    button(pbList, "pbList", form::kListCaption, &TForm1::pbListClick);
    button(pbRemove, "pbRemove", form::kRemoveCaption, &TForm1::pbRemoveClick);
    button(pbRemoveAll, "pbRemoveAll", form::kRemoveAllCaption, &TForm1::pbRemoveAllClick);
    button(pbExit, "pbExit", form::kExitCaption, &TForm1::pbExitClick);

    // Left to right, top to bottom, as the form shows them.
    setTabOrder(DriveComboBox1, CheckBox1);
    setTabOrder(CheckBox1, ListView1);
    setTabOrder(ListView1, pbList);
    setTabOrder(pbList, pbRemove);
    setTabOrder(pbRemove, pbRemoveAll);
    setTabOrder(pbRemoveAll, pbExit);
    layoutControls();
}

void TForm1::layoutControls() {
    if (pbExit == nullptr) return;  // resized while the controls are being made
    const form::FormPlaces at = form::placeControls(ClientArea->width(), ClientArea->height(), driveListNeeds_,
                                                    [this](int length) { return scaled(length); });
    Panel1->setGeometry(asRect(at.driveBar));
    DriveComboBox1->setGeometry(asRect(at.driveList));
    // The desktop's UI font is wider than the one the layout was drawn for; the box may grow
    // to the right, where the panel is empty, so its caption is never cut.
    QRect check = asRect(at.listAutomatically);
    check.setWidth(std::max(check.width(), CheckBox1->sizeHint().width()));
    CheckBox1->setGeometry(check);
    ListView1->setGeometry(asRect(at.lockList));
    Panel2->setGeometry(asRect(at.buttonBar));
    pbList->setGeometry(asRect(at.listButton));
    pbRemove->setGeometry(asRect(at.removeButton));
    pbRemoveAll->setGeometry(asRect(at.removeAllButton));
    pbExit->setGeometry(asRect(at.exitButton));
}

int TForm1::columnNeeds(Column column) const {
    const int c = columnIndex(column);
    const QAbstractItemView* view = ListView1;  // QTreeView's own is protected
    return std::max(view->sizeHintForColumn(c), ListView1->header()->sectionSizeHint(c));
}

void TForm1::fitColumns() {
    form::ColumnRoom room;
    room.viewport = ListView1->viewport()->width();
    for (int c = 0; c < kColumnCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        room.shown[i] = !ListView1->isColumnHidden(c);
        if (userWidths96_[i]) room.userWidths[i] = scaled(*userWidths96_[i]);
    }
    room.needs = columnNeeds_;
    const std::array<int, kColumnCount> widths =
        form::columnWidths(room, [this](int length) { return scaled(length); });
    fittingColumns_ = true;
    for (int c = 0; c < kColumnCount; ++c) {
        const int width = widths[static_cast<std::size_t>(c)];
        if (room.shown[static_cast<std::size_t>(c)] && ListView1->columnWidth(c) != width) {
            ListView1->setColumnWidth(c, width);
        }
    }
    fittingColumns_ = false;
}

void TForm1::columnResized(int section, int oldWidth, int newWidth) {
    if (fittingColumns_ || section < 0 || section >= kColumnCount || ListView1->isColumnHidden(section)) return;
    // The user moved a divider. File's gives its room to, or takes it from, the column after it.
    const auto unscaled = [this](int width) { return static_cast<int>(std::lround(width / scale_)); };
    if (section == columnIndex(Column::File)) {
        std::array<int, kColumnCount> widths{};
        std::array<bool, kColumnCount> shown{};
        for (int c = 0; c < kColumnCount; ++c) {
            widths[static_cast<std::size_t>(c)] = ListView1->columnWidth(c);
            shown[static_cast<std::size_t>(c)] = !ListView1->isColumnHidden(c);
        }
        const std::optional<form::DividerMove> move =
            form::fileDividerMoved(widths, shown, newWidth - oldWidth, [this](int length) { return scaled(length); });
        if (move) userWidths96_[static_cast<std::size_t>(columnIndex(move->column))] = unscaled(move->width);
    } else {
        userWidths96_[static_cast<std::size_t>(section)] = unscaled(newWidth);
    }
    fitColumns();
}

void TForm1::showColumns() {
    // Showing or hiding a column resizes its section: no user's doing.
    fittingColumns_ = true;
    ListView1->setColumnHidden(columnIndex(Column::Reason), !reasonColumnShown(session_->rows()));
    fittingColumns_ = false;
    // Measured when the texts change, not at each step of a resize.
    for (const Column c : {Column::NetFilePath, Column::Modified, Column::Reason}) {
        columnNeeds_[static_cast<std::size_t>(columnIndex(c))] = columnNeeds(c);
    }
    fitColumns();
}

void TForm1::createStatusBar() {
    // Two lines: the notice stands for the whole run (this process cannot check every lock
    // file), the status line changes with each listing; neither hides the other.
    auto* box = new QWidget(statusBar());
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(2, 0, 2, 0);
    lines->setSpacing(0);
    NoticeLabel = new QLabel(box);
    NoticeLabel->setObjectName(QStringLiteral("NoticeLabel"));
    NoticeLabel->setWordWrap(true);
    NoticeLabel->setText(fromUtf8(session_->noticeText()));
    NoticeLabel->setVisible(!session_->noticeText().empty());
    StatusLabel = new ElidingLabel(box);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    lines->addWidget(NoticeLabel);
    lines->addWidget(StatusLabel);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(box, 1);
}

void TForm1::restoreSettings() {
    const QSettings settings;
    CheckBox1->setChecked(settings.value(kSettingListAutomatically, false).toBool());
    session_->setListAutomatically(CheckBox1->isChecked());  // restoring does not list
    const QByteArray lastRoot = settings.value(kSettingLastRoot).toByteArray();
    if (!lastRoot.isEmpty()) {
        std::string ignored;  // a drive or folder that is gone: start on the current drive
        session_->selectRoot(lastRoot.toStdString(), ignored);
    }
    const QList<QVariant> widths = settings.value(kSettingUserColumnWidths).toList();
    for (int c = 0; c < kColumnCount && c < widths.size(); ++c) {
        const int width = widths[c].toInt();
        if (c != columnIndex(Column::File) && width >= 8 && width <= 4000) {
            userWidths96_[static_cast<std::size_t>(c)] = width;
        }
    }
    AskBeforeRemoving1->setChecked(settings.value(kSettingAskBeforeRemoving, true).toBool());
    session_->setAskBeforeRemoving(AskBeforeRemoving1->isChecked());
    const QRect frame = settings.value(kSettingFrame).toRect();
    if (frame.isValid()) rememberedFrame_ = frame;
    rememberedMaximized_ = settings.value(kSettingMaximized, false).toBool();
}

void TForm1::saveSettings() const {
    QSettings settings;
    keepSetting(settings, kSettingListAutomatically, session_->listAutomatically());
    const std::string root = session_->currentRoot();
    if (!root.empty()) keepSetting(settings, kSettingLastRoot, QByteArray::fromStdString(root));
    QList<QVariant> widths;
    for (const std::optional<int>& width : userWidths96_) widths << width.value_or(0);
    keepSetting(settings, kSettingUserColumnWidths, widths);
    keepSetting(settings, kSettingAskBeforeRemoving, session_->asksBeforeRemoving());
    // The normal place, also of a maximised window: the frame around its normal geometry.
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    keepSetting(settings, kSettingFrame, normalGeometry().marginsAdded(frame));
    keepSetting(settings, kSettingMaximized, isMaximized());
}

void TForm1::fillDriveList() {
    const QSignalBlocker blocker(DriveComboBox1);
    DriveComboBox1->clear();
    int widest = 0;
    const QFontMetrics metrics(DriveComboBox1->font());
    for (const Location& location : session_->locations()) {
        const QString text = fromUtf8(location.text);
        DriveComboBox1->addItem(locationIcon(style(), location.icon), text, QByteArray::fromStdString(location.root));
        DriveComboBox1->setItemData(DriveComboBox1->count() - 1, fromUtf8(location.toolTip), Qt::ToolTipRole);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // The entries are longer than the box is wide; the open list shows them whole.
    DriveComboBox1->view()->setMinimumWidth(widest + DriveComboBox1->iconSize().width() + 40);
    // The closed box widens with the window up to what the widest entry needs. (Not the box's
    // own AdjustToContents: that resizes the box by itself, whatever the window's size.)
    driveListNeeds_ = widest + DriveComboBox1->iconSize().width() + scaled(40);
    syncDriveList();
    layoutControls();  // the box grows up to its widest entry
}

void TForm1::syncDriveList() {
    {
        const QSignalBlocker blocker(DriveComboBox1);
        DriveComboBox1->setCurrentIndex(session_->currentLocation());
    }
    const int index = DriveComboBox1->currentIndex();
    DriveComboBox1->setToolTip(index >= 0 ? DriveComboBox1->itemData(index, Qt::ToolTipRole).toString() : QString());
}

bool TForm1::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) {
        placeInFrame();
        FormActivate();
    }
    return QMainWindow::event(event);
}

void TForm1::placeInFrame() {
    // By its first activation a window manager has framed the window, or is about to: place it
    // again with its frame, which it did not have when it was first shown. The frame may be
    // known a moment after the activation; it is looked for a few times.
    if (placedInFrame_ || windowHandle() == nullptr) return;
    if (!windowHandle()->frameMargins().isNull()) {
        placedInFrame_ = true;
        placeOnScreen();
    } else if (++framingChecks_ < 40) {
        QTimer::singleShot(25, this, &TForm1::placeInFrame);
    }
}

void TForm1::placeOnScreen() {
    if (isMaximized()) return;
    // The layout's pending changes first (a status line that got its text, a minimum that
    // grew): a window that grew after being placed would no longer be centred.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout() != nullptr) layout()->activate();
    // The screen the remembered place lies on, else the one the window is on.
    QScreen* on = rememberedFrame_ ? QGuiApplication::screenAt(rememberedFrame_->center()) : nullptr;
    if (on == nullptr) on = screen();
    const QMargins margins = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    const QSize minimum = minimumSizeHint().expandedTo(minimumSize()).grownBy(margins);
    const QSize size = QSize(std::max(width(), minimum.width() - margins.left() - margins.right()),
                             std::max(height(), minimum.height() - margins.top() - margins.bottom()))
                           .grownBy(margins);
    std::optional<form::Place> remembered;
    if (rememberedFrame_) remembered = asPlace(*rememberedFrame_);
    const QRect frame = asRect(form::placeWindow(remembered, form::Place{0, 0, size.width(), size.height()},
                                                 asPlace(on->availableGeometry()),
                                                 form::Place{0, 0, minimum.width(), minimum.height()}));
    setGeometry(frame.marginsRemoved(margins));
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (firstShown_) return;
    firstShown_ = true;
    placeOnScreen();
    if (rememberedMaximized_) setWindowState(windowState() | Qt::WindowMaximized);
    // Being shown first counts as an activation: without a window manager (a bare X server, a
    // kiosk) the window may never be told that it became active.
    FormActivate();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Quitting during a listing or removal cancels it; the window closes when it has stopped.
    if (!session_->requestQuit()) {
        event->ignore();
        return;
    }
    saveSettings();
    QMainWindow::closeEvent(event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // pbExit is the cancel button: Esc presses it, but only when no control took the key
    // (an open drop-down closes instead).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        pbExit->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool TForm1::takesWhileBusy(QObject* watched, QEvent* event) const {
    // Quitting: Exit, the File menu (whose other items are disabled meanwhile) and the keys
    // that end the program. The close box and Alt+F4 come from the window manager as a close.
    if (watched == pbExit || watched == menuBar()) return true;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) || key->key() == Qt::Key_Alt ||
           QKeySequence(key->keyCombination()) == Exit1->shortcut();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // While work runs, the user's input to this window is dropped so that no other command
    // can start, except what quits; painting goes on, and the progress dialog is a window of
    // its own.
    if (session_->busy() && isUserInput(event->type()) && !takesWhileBusy(watched, event)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && (widget == this || isAncestorOf(widget))) return true;
    }
    if (watched == listViewport_ && event->type() == QEvent::Resize) fitColumns();
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            copySelectedPaths();
            return true;
        }
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            pbRemoveClick();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::refreshControls() {
    const bool canList = session_->canList();
    const bool canRemove = session_->canRemove(selectedRows());
    const bool canRemoveAll = session_->canRemoveAll();
    pbList->setEnabled(canList);
    List1->setEnabled(canList);
    pbRemove->setEnabled(canRemove);
    Remove1->setEnabled(canRemove);
    pbRemoveAll->setEnabled(canRemoveAll);
    RemoveAll1->setEnabled(canRemoveAll);
    CopyPath1->setEnabled(!session_->busy() && canCopy(session_->rows(), selectedRows()));
    About1->setEnabled(session_->canShowAbout());
    Check1->setEnabled(session_->canCheck());
    const std::string separator = localeGroupSeparator();
    StatusLabel->setText(fromUtf8(statusText(session_->status(), session_->rows(), separator)));
    StatusLabel->setToolTip(fromUtf8(statusToolTip(session_->status(), session_->rows(), separator)));
}

void TForm1::FormActivate() {
    if (session_->activate()) fillDriveList();
    refreshControls();
}

void TForm1::follow(Next next) {
    if (next == Next::List) pbListClick();
    if (next == Next::ChooseFolder) chooseFolder();
    syncDriveList();
    refreshControls();
}

void TForm1::DriveComboBox1Change() { follow(session_->chooseLocation(DriveComboBox1->currentIndex())); }

void TForm1::CheckBox1Click() { follow(session_->setListAutomatically(CheckBox1->isChecked())); }

void TForm1::chooseFolder() {
    syncDriveList();  // until a folder is chosen, the entry stays as it was
    const QString folder = folderChooser_(this);
    if (!folder.isEmpty()) openFolder(folder);
}

bool TForm1::openFolder(const QString& path) {
    std::string error;
    if (!session_->openFolder(QFile::encodeName(path).toStdString(), error)) {
        showError(error);
        return false;
    }
    fillDriveList();
    follow(session_->afterSelect());
    return true;
}

void TForm1::pbListClick() {
    bool started = false;
    model_->reset([&] { started = session_->startListing(); });
    if (!started) return;
    showSortIndicator();  // the new rows come in the order found
    beginWork();
}

void TForm1::pbRemoveClick() {
    const std::vector<std::size_t> rows = selectedRows();
    if (!session_->canRemove(rows)) return;
    if (session_->asksBeforeRemoving() && !confirmRemoval(session_->removeQuestion(rows, localeGroupSeparator()))) {
        return;
    }
    if (session_->startRemove(rows)) beginWork();
}

void TForm1::pbRemoveAllClick() {
    if (!session_->canRemoveAll()) return;
    if (session_->asksBeforeRemoving() && !confirmRemoval(session_->removeAllQuestion(localeGroupSeparator()))) {
        return;
    }
    if (session_->startRemoveAll()) beginWork();
}

bool TForm1::confirmRemoval(const std::string& question) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kRemovalQuestionTitle), fromUtf8(question),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("RemovalQuestion"));
    // Enter removes, Esc cancels.
    QPushButton* remove = box.addButton(QString::fromUtf8(form::kRemoveCaption), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString::fromUtf8(form::kCancelCaption), QMessageBox::RejectRole);
    box.setDefaultButton(remove);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == remove;
}

void TForm1::pbExitClick() { close(); }

void TForm1::beginWork() {
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    refreshControls();
    if (progressDelay_ == nullptr) {
        progressDelay_ = new QTimer(this);
        progressDelay_->setSingleShot(true);
        progressDelay_->setInterval(LockSession::kProgressDelayMs);
        connect(progressDelay_, &QTimer::timeout, this, &TForm1::showProgress);
        progressPoll_ = new QTimer(this);
        progressPoll_->setInterval(100);
        connect(progressPoll_, &QTimer::timeout, this, &TForm1::updateProgress);
    }
    progressDelay_->start();
    progressPoll_->start();
}

void TForm1::showProgress() {
    if (!session_->busy() || progressDialog_ != nullptr) return;
    progressDialog_ = new QProgressDialog(this);
    progressDialog_->setObjectName(QStringLiteral("ProgressDialog"));
    progressDialog_->setWindowTitle(QString::fromUtf8(form::kTitle));
    // Not modal: the main window stays reachable for quitting (its other input is refused
    // while work runs), and Cancel here only cancels.
    progressDialog_->setWindowModality(Qt::NonModal);
    progressDialog_->setAutoClose(false);
    progressDialog_->setAutoReset(false);
    progressDialog_->setMinimumDuration(0);
    progressDialog_->setCancelButtonText(QString::fromUtf8(form::kCancelCaption));
    updateProgress();
    connect(progressDialog_, &QProgressDialog::canceled, this, [this] { session_->cancel(); });
    placeProgress();
    progressDialog_->show();
    placeProgress();  // once more with the frame the window manager gave it
}

void TForm1::placeProgress() {
    if (progressDialog_ == nullptr) return;
    // Over the list, so that it covers neither the buttons nor the status line, and within the
    // window; moved along with it.
    const QRect list(ListView1->mapToGlobal(QPoint(0, 0)), ListView1->size());
    const QSize size = progressDialog_->isVisible() ? progressDialog_->frameGeometry().size()
                                                    : progressDialog_->sizeHint();
    const form::Place at =
        form::placeOver(form::Place{0, 0, size.width(), size.height()}, asPlace(list), asPlace(frameGeometry()));
    progressDialog_->move(at.x, at.y);
}

void TForm1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    placeProgress();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeProgress();
}

void TForm1::updateProgress() {
    if (progressDialog_ == nullptr) return;
    const ProgressCounts counts = session_->progress();
    progressDialog_->setLabelText(fromUtf8(progressText(counts, localeGroupSeparator())));
    const ProgressBar bar = progressBar(counts);
    progressDialog_->setRange(0, static_cast<int>(std::min<std::size_t>(bar.maximum, INT_MAX)));
    progressDialog_->setValue(static_cast<int>(std::min<std::size_t>(bar.value, INT_MAX)));
}

void TForm1::collectWork() {
    const Update update = session_->collect();
    if (update.rowsReplaced) model_->reset([] {});
    if (update.marksChanged || update.holdersChanged) model_->marksChanged();
    if (update.rowsReplaced || update.marksChanged || update.holdersChanged) showColumns();
    if (update.locationsChanged) fillDriveList();
    if (update.activityEnded) endWork();
    refreshControls();
    if (!update.errorBox.empty()) {
        presenter_(this, QString::fromUtf8(form::kTitle), fromUtf8(update.errorBox));
    }
    if (update.quit) close();
}

void TForm1::endWork() {
    progressDelay_->stop();
    progressPoll_->stop();
    if (progressDialog_ != nullptr) {
        updateProgress();  // the final counts, before it closes
        progressDialog_->hide();
        progressDialog_->deleteLater();
        progressDialog_ = nullptr;
    }
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
    if (session_->canRemoveAll() && model_->rowCount() > 0 && !ListView1->hasFocus()) ListView1->setFocus();
}

std::vector<std::size_t> TForm1::selectedRows() const {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : ListView1->selectionModel()->selectedRows()) {
        rows.push_back(static_cast<std::size_t>(index.row()));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TForm1::copySelectedPaths() {
    const std::string text = copyText(session_->rows(), selectedRows());
    if (text.empty()) return;
    // The paths' own bytes, also where a name is no UTF-8, so that what is pasted names the file.
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain"), QByteArray::fromStdString(text));
    QApplication::clipboard()->setMimeData(mime);
}

void TForm1::openContainingFolder() {
    const QModelIndex current = ListView1->currentIndex();
    if (!current.isValid()) return;
    const std::string folder =
        containingFolder(session_->rows(), static_cast<std::size_t>(current.row()), session_->separator());
    if (folder.empty()) return;
    if (!folderOpener_(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder))))) {
        presenter_(this, QString::fromUtf8(form::kTitle), fromUtf8(errorBoxText(openFolderFailedText(folder))));
    }
}

void TForm1::showRowMenu(const QPoint& at) {
    if (session_->busy()) return;
    const QModelIndex index = ListView1->indexAt(at);
    if (!index.isValid()) return;
    if (!ListView1->selectionModel()->isRowSelected(index.row(), {})) {
        ListView1->selectionModel()->setCurrentIndex(index,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        ListView1->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    const bool realRow = static_cast<std::size_t>(index.row()) < lockList().size();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("RowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(QString::fromUtf8(form::kRemoveCaption), this, &TForm1::pbRemoveClick);
    remove->setObjectName(QStringLiteral("RowRemove"));
    remove->setEnabled(session_->canRemove(selectedRows()));
    // The keys the list takes for them, shown in the menu.
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
    remove->setShortcutContext(Qt::WidgetShortcut);
    QAction* copy = menu->addAction(QString::fromUtf8(form::kCopyPathCaption), this, &TForm1::copySelectedPaths);
    copy->setObjectName(QStringLiteral("RowCopyPath"));
    copy->setShortcut(QKeySequence(QKeySequence::Copy));
    copy->setShortcutContext(Qt::WidgetShortcut);
    copy->setEnabled(realRow);
    QAction* open = menu->addAction(QString::fromUtf8(form::kOpenFolderCaption), this, &TForm1::openContainingFolder);
    open->setObjectName(QStringLiteral("RowOpenFolder"));
    open->setEnabled(realRow);
    menu->popup(ListView1->viewport()->mapToGlobal(at));
}

void TForm1::ListView1ColumnClick(int column) {
    if (session_->busy()) return;
    const std::optional<Column> clicked = columnAt(column);
    if (!clicked) return;
    model_->reorder([&] { return session_->sortByColumn(*clicked); });
    showSortIndicator();
}

void TForm1::showSortIndicator() {
    QHeaderView* header = ListView1->header();
    const std::optional<SortState> sort = session_->sortIndicator();
    header->setSortIndicatorShown(sort.has_value());
    if (sort) {
        header->setSortIndicator(columnIndex(sort->column), sort->ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

void TForm1::About1Click() {
    if (!session_->canShowAbout()) return;
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(form::kAboutTitle), fromUtf8(aboutText()),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("AboutBox"));
    box->setIconPixmap(windowIcon().pixmap(64, 64));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TForm1::Check1Click() {
    if (!session_->canCheck()) return;
    auto* dialog = new CheckDialog(platform_, session_->currentRoot(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TForm1::showError(const std::string& message) {
    presenter_(this, QString::fromUtf8(form::kTitle), fromUtf8(errorBoxText(message)));
}

}  // namespace vardentil
