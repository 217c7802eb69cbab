#pragma once

// Tools > Check for Causes: why lock files keep going stale below the window's current drive or
// folder. The check runs off the UI thread (CheckSession); the dialog shows its progress, then
// the report as `vardentil-cli check` prints it, findings with their advice and what could not
// be checked, in a read-only text box that can be selected and copied. Its controls:
//   CheckStatus  the line at the top: progress, then the summary
//   CheckText    the report
//   CheckStop, CheckCopy, CheckClose   the buttons
// Closing it while the check runs stops the check and waits for it.

#include <memory>
#include <string>

#include <QDialog>

#include "controller/check_session.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace vardentil {

class CheckDialog : public QDialog {
    Q_OBJECT

public:
    // Starts the check of `root` at once.
    CheckDialog(Platform& platform, const std::string& root, QWidget* parent = nullptr,
                CheckSessionOptions options = {});
    ~CheckDialog() override;

    const CheckSession& session() const { return *session_; }

private:
    void collect();
    void refresh();
    void copyText();

    std::unique_ptr<CheckSession> session_;
    QLabel* CheckStatus = nullptr;
    QPlainTextEdit* CheckText = nullptr;
    QPushButton* CheckStop = nullptr;
    QPushButton* CheckCopy = nullptr;
    QPushButton* CheckClose = nullptr;
    QTimer* progressPoll_ = nullptr;
};

}  // namespace vardentil
