/*
 * Runs a check on a background thread and turns its report into texts ready to show. start clears
 * the old results and hands runCheck to the job; when that ends the notifier fires, and collect
 * joins the job and builds the outcome, through checkOutcome or as a short one for a failed or
 * cancelled check. report_ and cancelled_ are shared without a lock: start resets them before the
 * thread exists, and collect reads them only after joining it. Until collect has run, the session
 * counts as running and refuses another start.
 */
#include "controller/check_session.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "check/check_texts.h"
#include "controller/session_texts.h"
#include "platform/error.h"
#include "text/escape_text.h"

namespace vardentil {

namespace {

std::int64_t systemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// "2026-12-16 13:27:22" in local time, as the command line's table writes a time.
std::string localTimeText(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    // Texts are made on the UI thread only.
    const std::tm* t = std::localtime(&time);
    if (t == nullptr) return {};
    std::array<char, 32> buffer{};
    if (std::strftime(buffer.data(), buffer.size(), "%Y-%m-%d %H:%M:%S", t) == 0) return {};
    return buffer.data();
}

// Each line is escaped before it is joined, so the '\n' separators themselves stay out of
// escapeText's reach.
std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // Piece by piece: mingw's GCC 12 takes "\n" + string&& for an overlapping copy.
        if (!text.empty()) text += '\n';
        text += escapeText(line);
    }
    return text;
}

}  // namespace

// Works on a copy because shares that were not looked at are added to the errors first. The
// summary, the "not checked" list and the full text are all made from that copy, so they agree on
// what is missing.
CheckOutcome checkOutcome(const CheckReport& report, const std::function<std::string(std::int64_t)>& timeText) {
    CheckReport shown = report;
    for (const RootShares& shares : shown.shares) {
        if (shares.looked) continue;
        shown.errors.push_back({shares.root, findingKindName(FindingKind::ShareSettings),
                                "This system cannot read a Samba server's settings. Run vardentil-cli check on "
                                "the server that shares the folder to check them."});
    }
    CheckOutcome outcome;
    outcome.root = shown.roots.empty() ? std::string() : escapeText(shown.roots.front());
    for (const Finding& finding : shown.findings) {
        CheckFindingText item;
        item.title = escapeText(findingTitle(finding));
        item.details = joinedLines(findingDetails(finding, timeText));
        item.meaning = findingMeaning(finding);
        // The advice comes first and the fix lines follow, each on its own line of the joined
        // text.
        std::vector<std::string> advice{findingAdvice(finding)};
        for (std::string& line : findingFixLines(finding)) advice.push_back(std::move(line));
        item.advice = joinedLines(advice);
        outcome.findings.push_back(std::move(item));
    }
    for (const CheckError& error : shown.errors) outcome.notChecked.push_back(escapeText(notCheckedLine(error)));
    outcome.summary = checkSummary(shown);
    outcome.text = checkReportText(shown, timeText);
    return outcome;
}

CheckSession::CheckSession(Platform& platform, CheckSessionOptions options)
    : platform_(platform), options_(std::move(options)), job_([this] { notifier_(); }) {
    // Filled in once here, so start and collect can call both functions without testing them.
    if (!options_.now) options_.now = systemNow;
    if (!options_.timeText) options_.timeText = localTimeText;
}

// Only asks the check to stop; the waiting happens when job_, the last member and so the first
// destroyed, joins its thread.
CheckSession::~CheckSession() { cancel(); }

void CheckSession::setNotifier(std::function<void()> notify) { notifier_.set(std::move(notify)); }

bool CheckSession::start(const std::string& root) {
    if (running() || root.empty()) return false;
    root_ = root;
    outcome_ = CheckOutcome{};
    report_ = CheckReport{};
    cancelled_ = false;
    // A new object for each check, so an earlier cancel request or folder count does not carry
    // over. The job's raw pointer to it stays valid because start refuses to replace it while
    // running.
    progress_ = std::make_unique<ScanProgress>();
    CheckOptions check;
    check.progress = progress_.get();
    check.now = options_.now();
    check.staleAfter = options_.staleAfter;
    job_.start([this, check] {
        try {
            report_ = runCheck(platform_, {root_}, check);
        } catch (const Cancelled&) {
            // Kept as a flag, so collect can tell a cancelled check from one that failed with an
            // error.
            cancelled_ = true;
        }
    });
    return true;
}

void CheckSession::cancel() {
    // A request, not a result: a check that completes before noticing it leaves cancelled_ false,
    // and collect then shows its findings as usual.
    if (running() && progress_) progress_->cancelRequested.store(true);
}

bool CheckSession::collect() {
    if (!job_.finished()) return false;
    const std::optional<std::string> error = job_.collect();
    // An error outranks a cancel: if both are set, the outcome is reported as failed and its
    // cancelled flag stays false.
    if (error || cancelled_) {
        outcome_ = CheckOutcome{};
        outcome_.root = escapeText(root_);
        outcome_.cancelled = cancelled_ && !error;
        outcome_.failure = error.value_or(std::string());
        outcome_.summary = error ? "The check of " + outcome_.root + " failed: " + escapeText(*error)
                                 : "The check of " + outcome_.root + " was cancelled; nothing was checked to the end.";
        // The status line says so; the report stays empty rather than say it twice.
        outcome_.text.clear();
        return true;
    }
    outcome_ = checkOutcome(report_, options_.timeText);
    return true;
}

std::string CheckSession::statusText(std::string_view groupSeparator) const {
    if (!running()) return outcome_.summary;
    // Relaxed order is enough, as the count is only displayed and no other data is read on the
    // strength of it.
    const auto read = progress_ ? progress_->directoriesRead.load(std::memory_order_relaxed) : 0;
    return "Checking " + escapeText(root_) + " (" + groupDigits(read, groupSeparator) +
           (read == 1 ? " folder" : " folders") + " read)...";
}

}  // namespace vardentil
