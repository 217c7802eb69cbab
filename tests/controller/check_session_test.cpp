// The window's Check dialog behind the scenes: the check of the current drive or folder runs
// off the UI thread, can be cancelled, and gives each finding's texts and every reason a
// finding could not be made.

#include "controller/check_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "support/lock_bytes.h"
#include "support/sample_tree.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

// Hours after the memory platform's files were written (2025-03-14 09:26:52 UTC): none is stale.
constexpr std::int64_t kNow = 1741953600;  // 2025-03-14 12:00 UTC

// Given to the session as its time formatter, so the expected texts hold plain seconds and depend
// on no time zone or locale: 1741944412 becomes T1741944412.
std::string fixedTime(std::int64_t seconds) {
    // Piece by piece: mingw's GCC 12 takes "T" + string&& for an overlapping copy.
    std::string text = "T";
    text += std::to_string(seconds);
    return text;
}

// Holds an in-memory disk and a session made at first use. The session's notifier may run on
// another thread, so it reaches the test through notified_, which mutex_ guards and changed_
// signals; finish() waits for that and then collects the outcome.
class CheckSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs.addDirectory("c:\\DATA");
        fs.addDirectory("c:\\DATA\\SALES");
        fs.addDirectory("c:\\DATA\\STOCK");
    }
    // Members are destroyed in reverse order, so mutex_ and changed_ would go before session_.
    // Ending the session here keeps its notifier from using them after that.
    void TearDown() override { close(); }

    CheckSession& session() {
        if (!session_) {
            // With the clock fixed at kNow, files written at 09:26:52 are 9188 seconds old, well
            // within the 24 hours given here.
            session_.emplace(fs, CheckSessionOptions{[] { return kNow; }, std::chrono::hours(24), fixedTime});
            session_->setNotifier([this] {
                std::lock_guard lock(mutex_);
                ++notified_;
                changed_.notify_all();
            });
        }
        return *session_;
    }
    void close() {
        if (!session_) return;
        // The notifier captures this, so it is taken away before the session is torn down.
        session_->setNotifier({});
        session_.reset();
    }
    // Waits, as a window's event loop would, for the check to end; collects it.
    bool finish() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::unique_lock lock(mutex_);
                // The wait is cut into steps of 50 ms so that the deadline is looked at even if no
                // notification comes. notified_ is never reset: in a second check the predicate
                // holds at once, and collect() alone tells whether that check has ended.
                changed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return notified_ > 0; });
            }
            // Called after the inner block has released mutex_, so a notifier running meanwhile
            // can still take it.
            if (session().collect()) return true;
        }
        return false;
    }
    // Runs one whole check and returns the session's own outcome. The reference must not be used
    // after close(), which destroys the session. The expectations do not stop the test when the
    // start or the wait fails.
    const CheckOutcome& check(const std::string& root = "c:\\DATA\\") {
        EXPECT_TRUE(session().start(root));
        EXPECT_TRUE(finish()) << "the check did not end within ten seconds";
        return session().outcome();
    }

    MemoryPlatform fs;  // before the session, which uses it until its work has ended

private:
    std::optional<CheckSession> session_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int notified_ = 0;
};

// Three files make two findings: the two PDOXUSRS.NET files are grouped under the checked folder,
// while the directory lock is reported for the folder it lies in.
TEST_F(CheckSessionTest, ListsEachFindingWithItsDetailsMeaningAndAdvice) {
    fs.addFile("c:\\DATA\\PDOXUSRS.NET");
    fs.addFile("c:\\DATA\\SALES\\PDOXUSRS.NET");
    fs.addFile("c:\\DATA\\STOCK\\PDOXUSRS.LCK", testing::dirLockBytes());
    const CheckOutcome& outcome = check();
    EXPECT_EQ(outcome.root, "c:\\DATA\\");
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_TRUE(outcome.failure.empty());
    ASSERT_EQ(outcome.findings.size(), 2u);

    const CheckFindingText& netFiles = outcome.findings[0];
    EXPECT_EQ(netFiles.title, "2 PDOXUSRS.NET files below c:\\DATA\\");
    // One line for each file of the finding, with two spaces before the time and no line break
    // after the last one.
    EXPECT_EQ(netFiles.details, "c:\\DATA\\PDOXUSRS.NET  T1741944412\nc:\\DATA\\SALES\\PDOXUSRS.NET  T1741944412");
    EXPECT_NE(netFiles.meaning.find("network control file"), std::string::npos) << netFiles.meaning;
    EXPECT_NE(netFiles.advice.find("Make every client use one NET DIR."), std::string::npos) << netFiles.advice;

    const CheckFindingText& dirLock = outcome.findings[1];
    EXPECT_EQ(dirLock.title, "Directory lock in c:\\DATA\\STOCK\\ (nobody holds it: possibly stale)");
    EXPECT_EQ(dirLock.details, "c:\\DATA\\STOCK\\PDOXUSRS.LCK  T1741944412");
    EXPECT_NE(dirLock.advice.find("Vardentil never removes a directory lock."), std::string::npos) << dirLock.advice;

    EXPECT_TRUE(outcome.notChecked.empty());
    EXPECT_EQ(outcome.summary, "2 findings.");
    // The text box shows what the command line prints, titles and advice included.
    EXPECT_EQ(outcome.text.rfind("Checked c:\\DATA\\\n", 0), 0u) << outcome.text;
    // Numbering in the text starts at 1, so findings[0] appears as "1."; the bracketed word is the
    // kind of finding.
    EXPECT_NE(outcome.text.find("1. 2 PDOXUSRS.NET files below c:\\DATA\\  [net-files]"), std::string::npos);
    EXPECT_NE(outcome.text.find("What to do:"), std::string::npos);
    EXPECT_NE(outcome.text.find("2 findings.\n"), std::string::npos);
    // Checking removes nothing.
    EXPECT_TRUE(fs.deleteCalls().empty());
}

TEST_F(CheckSessionTest, ShareAdviceEndsWithTheLinesForItsSection) {
    // The share's path is the checked folder without its final backslash and must still match it.
    // The oplocks setting stands in [global], yet the finding and its advice name [data], the
    // share it takes effect on. No lock files are added, so this is the one finding.
    fs.setServerConfigurations({true,
                                {{"/etc/samba/smb.conf",
                                  "[global]\n\toplocks = Yes\n\tlocking = Yes\n"
                                  "[data]\n\tpath = c:\\DATA\n"}},
                                {},
                                {}});
    const CheckOutcome& outcome = check();
    ASSERT_EQ(outcome.findings.size(), 1u) << outcome.text;
    EXPECT_EQ(outcome.findings[0].title.rfind("Share [data] puts Paradox tables at risk: oplocks = Yes", 0), 0u)
        << outcome.findings[0].title;
    EXPECT_NE(outcome.findings[0].advice.find("\n[data]\n    oplocks = no"), std::string::npos)
        << outcome.findings[0].advice;
}

struct NotCheckedCase {
    // Used as the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    // Prepares the disk of the fixture; it runs before check() creates the session.
    std::function<void(MemoryPlatform&)> arrange;
    const char* reason;  // one of the outcome's notChecked
};

class CheckSessionNotChecked : public CheckSessionTest, public ::testing::WithParamInterface<NotCheckedCase> {};

// A finding that could not be made is listed with its reason, and the summary never reads as
// an all-clear.
TEST_P(CheckSessionNotChecked, IsListedWithItsReason) {
    GetParam().arrange(fs);
    const CheckOutcome& outcome = check();
    EXPECT_NE(std::find(outcome.notChecked.begin(), outcome.notChecked.end(), GetParam().reason),
              outcome.notChecked.end())
        << outcome.text;
    // An incomplete check must say so in its summary, whether or not it has findings.
    EXPECT_NE(outcome.summary.find("the check is incomplete"), std::string::npos) << outcome.summary;
    // The heading is part of the searched text, so the reason must be the first one listed below
    // it.
    EXPECT_NE(outcome.text.find(std::string("Not checked:\n  ") + GetParam().reason), std::string::npos)
        << outcome.text;
}

INSTANTIATE_TEST_SUITE_P(
    Session, CheckSessionNotChecked,
    ::testing::Values(
        NotCheckedCase{"UseCannotBeTold",
                       [](MemoryPlatform& fs) {
                           // The lock file can be listed but its use cannot be told, so the entry
                           // names its folder and counts one lock.
                           fs.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::dirLockBytes());
                           fs.setDeleteRefused("c:\\DATA\\PDOXUSRS.LCK", kReasonCannotCheck);
                       },
                       "directory-lock in c:\\DATA\\: Whether 1 directory lock is held is not known: Cannot "
                       "check whether it is in use (run as root or as the file's owner)."},
        NotCheckedCase{"SambaSettingsUnreadable",
                       [](MemoryPlatform& fs) {
                           // A reading error is passed on word for word and names no folder,
                           // unlike the next case, where the entry is tied to the checked folder.
                           fs.setServerConfigurations(
                               {true, {}, {"Cannot read /etc/samba/smb.conf: testparm failed: exit status 1."}, {}});
                       },
                       "share-settings: Cannot read /etc/samba/smb.conf: testparm failed: exit status 1."},
        // The Windows window, for one: it cannot look at a Samba server's settings.
        NotCheckedCase{"PlatformCannotReadSambaSettings", [](MemoryPlatform& fs) { fs.setServerConfigurations({}); },
                       "share-settings in c:\\DATA\\: This system cannot read a Samba server's settings. Run "
                       "vardentil-cli check on the server that shares the folder to check them."},
        NotCheckedCase{"UnreadableDirectory",
                       [](MemoryPlatform& fs) {
                           // Only this subfolder fails, so the entry names it and not the root of
                           // the check.
                           fs.failReads("c:\\DATA\\SALES\\", ReadResult::Failed, "Input/output error");
                       },
                       "listing in c:\\DATA\\SALES\\: Cannot read the directory: Input/output error"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CheckSessionTest, CancelStopsTheCheckAndSaysSo) {
    fs.addFile("c:\\DATA\\PDOXUSRS.NET");
    fs.addFile("c:\\DATA\\SALES\\PDOXUSRS.NET");
    // Holds the check at its read of SALES. Without the gate the check could end before the test
    // looks at running() or cancels.
    test::ReadGate gate(fs, "c:\\DATA\\SALES\\");
    ASSERT_TRUE(session().start("c:\\DATA\\"));
    ASSERT_TRUE(gate.waitReached());
    EXPECT_TRUE(session().running());
    EXPECT_FALSE(session().start("c:\\DATA\\"));  // one check at a time
    EXPECT_EQ(session().statusText().rfind("Checking c:\\DATA\\ (", 0), 0u) << session().statusText();
    // Cancelled before the gate opens; in the other order the check could run to its end first.
    session().cancel();
    gate.release();
    ASSERT_TRUE(finish());
    const CheckOutcome& outcome = session().outcome();
    EXPECT_FALSE(session().running());
    EXPECT_TRUE(outcome.cancelled);
    // The two PDOXUSRS.NET files would make a finding, as the second check below shows, but a
    // cancelled check gives none, not even a partial one.
    EXPECT_TRUE(outcome.findings.empty());
    EXPECT_EQ(outcome.summary, "The check of c:\\DATA\\ was cancelled; nothing was checked to the end.");
    EXPECT_EQ(session().statusText(), outcome.summary);
    EXPECT_EQ(outcome.text, "");  // said once, in the status line

    // A new check runs to the end.
    EXPECT_EQ(check().findings.size(), 1u);
}

// The folders read so far are counted with the locale's digit grouping, as the window's status
// line counts.
TEST_F(CheckSessionTest, TheCountOfFoldersReadIsGrouped) {
    for (int i = 0; i < 1200; ++i) fs.addDirectory("c:\\DATA\\D" + std::to_string(i));
    // Lies one level deeper than the 1200 folders, so that those have been read by the time the
    // gate stops the check here.
    fs.addDirectory("c:\\DATA\\D1199\\LAST");
    test::ReadGate gate(fs, "c:\\DATA\\D1199\\LAST\\");
    ASSERT_TRUE(session().start("c:\\DATA\\"));
    ASSERT_TRUE(gate.waitReached());
    const std::string status = session().statusText(",");
    // The prefix accepts any count from 1,200 to 1,299. The root, SALES, STOCK and the 1200
    // folders make 1203, and the test need not settle whether the held folder is counted as well.
    EXPECT_EQ(status.rfind("Checking c:\\DATA\\ (1,2", 0), 0u) << status;
    EXPECT_NE(status.find(" folders read)..."), std::string::npos) << status;
    gate.release();
    ASSERT_TRUE(finish());
}

// An empty root is refused before any work begins, so there is nothing to collect either.
TEST_F(CheckSessionTest, NothingStartsWithoutAFolder) {
    EXPECT_FALSE(session().start(""));
    EXPECT_FALSE(session().running());
    EXPECT_FALSE(session().collect());
}

TEST_F(CheckSessionTest, FileNamesAreShownEscaped) {
    // The hex escape ends at '[', which is no hex digit, so the name holds one ESC byte followed
    // by "[2JB". Sent raw to a terminal, ESC[2J would clear the screen.
    fs.addDirectory("c:\\DATA\\A\x1b[2JB");
    fs.addFile("c:\\DATA\\A\x1b[2JB\\PDOXUSRS.LCK", testing::dirLockBytes());
    const CheckOutcome& outcome = check();
    ASSERT_EQ(outcome.findings.size(), 1u);
    EXPECT_EQ(outcome.findings[0].title, "Directory lock in c:\\DATA\\A\\x1b[2JB\\ (nobody holds it: possibly stale)");
    // The whole text is searched, since the name appears in the title as well as in the details.
    EXPECT_EQ(outcome.text.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace vardentil
