/*
 * Shows the progress and the report of a check that a CheckSession runs on another thread. The
 * constructor builds the widgets, gives the session its notifier and starts it. While the check
 * runs, a timer refreshes the status four times a second; at the notifier's call, collect runs on
 * the dialog's own thread, stops the timer and fills in the report. Widgets are therefore touched
 * on that thread alone.
 */
#include "check_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "application.h"
#include "controller/form_layout.h"

namespace vardentil {

CheckDialog::CheckDialog(Platform& platform, const std::string& root, QWidget* parent, CheckSessionOptions options)
    : QDialog(parent), session_(std::make_unique<CheckSession>(platform, std::move(options))) {
    setObjectName(QStringLiteral("CheckDialog"));
    setWindowTitle(QString::fromUtf8(form::kCheckTitle));
    setSizeGripEnabled(true);

    CheckStatus = new QLabel(this);
    CheckStatus->setObjectName(QStringLiteral("CheckStatus"));
    CheckStatus->setWordWrap(true);
    CheckStatus->setTextFormat(Qt::PlainText);
    CheckStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The report is laid out in columns of up to 100 characters, as in a terminal.
    CheckText = new QPlainTextEdit(this);
    CheckText->setObjectName(QStringLiteral("CheckText"));
    CheckText->setReadOnly(true);
    CheckText->setLineWrapMode(QPlainTextEdit::NoWrap);
    CheckText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Measured after the fixed font is set, since both sizes below are counted in its characters
    // and lines.
    const QFontMetrics metrics(CheckText->font());
    CheckText->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 60, metrics.lineSpacing() * 12);

    auto* buttons = new QDialogButtonBox(this);
    CheckStop = buttons->addButton(QString::fromUtf8(form::kCheckStopCaption), QDialogButtonBox::ActionRole);
    CheckStop->setObjectName(QStringLiteral("CheckStop"));
    CheckCopy = buttons->addButton(QString::fromUtf8(form::kCheckCopyCaption), QDialogButtonBox::ActionRole);
    CheckCopy->setObjectName(QStringLiteral("CheckCopy"));
    CheckClose = buttons->addButton(QString::fromUtf8(form::kCheckCloseCaption), QDialogButtonBox::RejectRole);
    CheckClose->setObjectName(QStringLiteral("CheckClose"));
    // Cancelling does not wait for the check to end, so the button goes grey at once to show that
    // the request was taken.
    connect(CheckStop, &QPushButton::clicked, this, [this] {
        session_->cancel();
        CheckStop->setEnabled(false);
    });
    connect(CheckCopy, &QPushButton::clicked, this, &CheckDialog::copyText);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CheckStatus);
    layout->addWidget(CheckText, 1);
    layout->addWidget(buttons);
    // Wide enough for the report's 100 columns beside the scroll bar and the margins.
    resize(metrics.horizontalAdvance(QString(100, QLatin1Char('M'))) + 80, metrics.lineSpacing() * 36);

    progressPoll_ = new QTimer(this);
    progressPoll_->setInterval(250);
    connect(progressPoll_, &QTimer::timeout, this, &CheckDialog::refresh);
    // The check's notifier runs on its thread: it only queues collect here.
    session_->setNotifier([this] { QMetaObject::invokeMethod(this, &CheckDialog::collect, Qt::QueuedConnection); });
    // The notifier is already in place here, so even a check that ends at once gets collected.
    // When start returns false no timer runs, and the refresh below still shows the session's
    // status.
    if (session_->start(root)) progressPoll_->start();
    refresh();
}

CheckDialog::~CheckDialog() {
    // Cleared first, so that a check ending during the wait below queues nothing for a dialog that
    // is being destroyed.
    session_->setNotifier({});
    session_.reset();  // stops the check and waits for it
}

void CheckDialog::collect() {
    // With nothing to collect, the timer and the text stay as they are.
    if (!session_->collect()) return;
    progressPoll_->stop();
    CheckText->setPlainText(fromUtf8(session_->outcome().text));
    refresh();
}

void CheckDialog::refresh() {
    const bool running = session_->running();
    CheckStatus->setText(fromUtf8(session_->statusText(localeGroupSeparator())));
    // Stop can only go from enabled to disabled here; otherwise the next tick would enable it
    // again while a cancelled check is still ending.
    CheckStop->setEnabled(running && CheckStop->isEnabled());
    // The outcome is read only once the check no longer runs.
    CheckCopy->setEnabled(!running && !session_->outcome().text.empty());
}

void CheckDialog::copyText() { QApplication::clipboard()->setText(CheckText->toPlainText()); }

}  // namespace vardentil
