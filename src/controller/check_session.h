#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"
#include "controller/background_job.h"
#include "discovery/scan_progress.h"
#include "platform/platform.h"

// The windows' Check dialog: why lock files keep going stale below the drive or folder the
// window shows, with the words of `vardentil-cli check` (check_texts.h).

namespace vardentil {

// One finding as the dialog lists it. Texts are escaped (escapeText) and ready to show.
struct CheckFindingText {
    std::string title;    // "Directory lock in /srv/data/SALES/ (nobody holds it: possibly stale)"
    std::string details;  // what it is about, a line each ('\n' between)
    std::string meaning;  // what it means for Paradox
    std::string advice;   // what to do; for a share, followed by the lines for its section
};

// What the dialog shows once a check has ended.
struct CheckOutcome {
    std::string root;        // the checked directory, escaped
    bool cancelled = false;  // the user stopped it: nothing below holds
    std::string failure;     // not empty: the check ended with this error, nothing below holds
    std::vector<CheckFindingText> findings;
    // Each finding that could not be made, and why ("directory-lock in /srv/data/: ..."). Where
    // the platform cannot read a Samba server's settings, that is one of them.
    std::vector<std::string> notChecked;
    std::string summary;  // "2 findings; the check is incomplete (see \"Not checked\")."
    // The whole report as `vardentil-cli check` prints it, lines ending in '\n', for the
    // dialog's text box and the clipboard. Empty for a cancelled or failed check, whose summary
    // says what happened.
    std::string text;
};

struct CheckSessionOptions {
    // Seconds since 1970 UTC, to age lock files against; empty: the system clock.
    std::function<std::int64_t()> now;
    // A lock file nobody holds is stale once older than this, as for `vardentil-cli check`.
    std::chrono::seconds staleAfter{std::chrono::hours(24)};
    // Writes a file's time; empty: the local time as "2026-12-16 13:27:22".
    std::function<std::string(std::int64_t)> timeText;
};

// Runs one check at a time on a thread of its own, cancellable, and turns its report into
// texts. The window's main session is not made busy: the check only reads.
//
// Threading: every member is called on one thread, the window's UI thread. When a check ends,
// the notifier is called on its thread (or on the caller's, during start, when no thread could
// be started); it must only post an event to the UI thread, whose handler calls collect().
class CheckSession {
public:
    explicit CheckSession(Platform& platform, CheckSessionOptions options = {});
    // Cancels a check in flight and waits for it.
    ~CheckSession();
    CheckSession(const CheckSession&) = delete;
    CheckSession& operator=(const CheckSession&) = delete;

    // As LockSession::setNotifier.
    void setNotifier(std::function<void()> notify);

    // Starts a check of `root` (a directory the platform resolved: LockSession::currentRoot).
    // False while one runs or when `root` is empty.
    bool start(const std::string& root);
    bool running() const { return job_.active(); }
    // Asks the check in flight to stop; collect() reports it cancelled. A directory read or a
    // Samba or holder lookup in flight ends first.
    void cancel();
    // Applies a check that has ended; true when outcome() changed.
    bool collect();
    const CheckOutcome& outcome() const { return outcome_; }
    // While a check runs: "Checking /srv/data/ (12,345 folders read)...", digits grouped with the
    // locale's `groupSeparator` as in the window's status line; then the summary.
    std::string statusText(std::string_view groupSeparator = {}) const;

private:
    Platform& platform_;
    CheckSessionOptions options_;
    SessionNotifier notifier_;
    std::string root_;
    std::unique_ptr<ScanProgress> progress_;
    CheckReport report_;      // written by the job until it has ended
    bool cancelled_ = false;  // written by the job until it has ended
    CheckOutcome outcome_;
    BackgroundJob job_;  // last: its thread is joined before what it uses goes
};

// The outcome of `report` as the dialog shows it. Where the platform could not look at a Samba
// server's settings (RootShares::looked), that is a finding not made, never silence: the
// window may run where the share is served from another machine.
CheckOutcome checkOutcome(const CheckReport& report, const std::function<std::string(std::int64_t)>& timeText);

}  // namespace vardentil
