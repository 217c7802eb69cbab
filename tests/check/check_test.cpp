// The check's findings below a directory, on the in-memory platform: network paths, net files,
// directory locks, stale lock files and the shares that hold the directory.

#include "check/check.h"
#include "check/check_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/dos_time.h"
#include "support/calendar_time.h"
#include "support/lock_bytes.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

// Each test first puts files, holders, failures or server configurations into the fixture's
// platform, then calls check(), which runs the whole check and returns a report by value, and
// picks the findings of one kind out of it. The platform and the options are the shared state, so
// a test can change either and check again. The clock is fixed, which makes file ages exact. What
// the check could not find out is expected in the report's errors, apart from the findings, and
// complete() is then false. The share tests extend the fixture and feed it configuration text
// instead of files.
DosDateTime at(int year, int month, int day, int hour, int minute) {
    // The result is dereferenced without a test, so the date must be one that a DOS time can hold,
    // from 1980 on.
    return *packDosDateTime(test::calendarTime(year, month, day, hour, minute));
}

// The same time in seconds since 1970, as the in-memory platform reads a file's DOS time (UTC).
std::int64_t secondsAt(int year, int month, int day, int hour, int minute) {
    // sys_days counts whole days since 1970-01-01, so no time zone enters the sum. 2025-03-16 is
    // day 20163; times 86400, plus 12 hours, that gives 1742126400. The LL suffixes keep the
    // arithmetic in 64 bits, which dates after January 2038 need.
    const std::chrono::sys_days date{std::chrono::year{year} / month / day};
    return date.time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL;
}

// Builds a holder in which just the process id and the command vary; the tests look at nothing
// else in it.
Holder process(std::int64_t pid, const char* command) {
    return Holder{pid, command, "alice", std::nullopt, std::nullopt, std::nullopt, {}};
}

// The pointers lead into report.findings, so the report must outlive them. Tests that read through
// them therefore keep the report in a local variable; passing check() directly is good only for
// asking size() or empty() within the same expression. The order is the report's own.
std::vector<const Finding*> ofKind(const CheckReport& report, FindingKind kind) {
    std::vector<const Finding*> found;
    for (const Finding& f : report.findings) {
        if (f.kind == kind) found.push_back(&f);
    }
    return found;
}

// Keeps the order of the finding, so comparing the result with a vector also checks how the files
// are sorted.
std::vector<std::string> filesOf(const Finding& finding) {
    std::vector<std::string> files;
    for (const SeenLockFile& f : finding.files) files.push_back(f.file);
    return files;
}

// googletest builds a new fixture for each test, so files and options set in one test do not reach
// the next.
class CheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs.addDirectory("c:\\DATA");
        fs.addDirectory("c:\\DATA\\SALES");
        fs.addDirectory("c:\\DATA\\STOCK");
        fs.addDirectory("c:\\NET");
        options.now = secondsAt(2025, 3, 16, 12, 0);  // two days after the memory platform's default time
        // Keeps share results out of the tests about files; CheckSharesTest turns them on again.
        options.shares = false;
    }

    // Reads fs and options as they are at the time of the call, so a second call sees what was
    // changed since the first.
    CheckReport check(const std::vector<std::string>& roots = {"c:\\DATA"}) { return runCheck(fs, roots, options); }

    MemoryPlatform fs;
    CheckOptions options;
};

// The first two paths both compare as \\SERVER\DATA\NET and form one group; the drive path forms
// the second. All three files still belong to a single finding, because the finding is the
// disagreement, not the single path.
TEST_F(CheckTest, NetworkPathsGroupedIgnoringCaseAndTrailingBackslash) {
    fs.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\DATA\\NET\\"));
    fs.addFile("c:\\DATA\\SALES\\PDOXUSRS.LCK", testing::netPathBytes("\\\\server\\data\\net"));
    fs.addFile("c:\\DATA\\STOCK\\PDOXUSRS.LCK", testing::netPathBytes("F:\\NET\\"));
    const CheckReport report = check();
    const auto found = ofKind(report, FindingKind::NetworkPaths);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0]->networkPaths.size(), 2u);
    const NetworkPathGroup& unc = found[0]->networkPaths[0];
    // The group shows the spelling of its first file, while each file in it keeps its own, as the
    // lower-case netPath of the second one shows.
    EXPECT_EQ(unc.path, "\\\\SERVER\\DATA\\NET\\");
    ASSERT_EQ(unc.files.size(), 2u);
    EXPECT_EQ(unc.files[0].file, "c:\\DATA\\PDOXUSRS.LCK");
    EXPECT_EQ(unc.files[1].file, "c:\\DATA\\SALES\\PDOXUSRS.LCK");
    EXPECT_EQ(unc.files[1].netPath, "\\\\server\\data\\net");
    EXPECT_EQ(found[0]->networkPaths[1].path, "F:\\NET\\");
    // The root was passed without a trailing backslash and is reported with one.
    EXPECT_EQ(found[0]->root, "c:\\DATA\\");
    EXPECT_TRUE(report.complete());
}

TEST_F(CheckTest, OneNetworkPathIsNoFinding) {
    fs.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("F:\\NET"));
    fs.addFile("c:\\DATA\\SALES\\PDOXUSRS.LCK", testing::netPathBytes("f:\\net\\\\"));
    // Neither a directory lock nor a file without a path is a network path of its own.
    fs.addFile("c:\\DATA\\STOCK\\PDOXUSRS.LCK", testing::dirLockBytes());
    fs.addFile("c:\\NET\\PDOXUSRS.LCK", testing::netPathBytes(""));
    EXPECT_TRUE(ofKind(check({"c:\\"}), FindingKind::NetworkPaths).empty());
}

// The comparison key for grouping, tested without a platform. Two trailing backslashes go as
// readily as one.
TEST(ComparableNetworkPath, FoldsAsciiCaseAndDropsTrailingBackslashes) {
    EXPECT_EQ(comparableNetworkPath("\\\\Server\\Data\\Net\\"), "\\\\SERVER\\DATA\\NET");
    EXPECT_EQ(comparableNetworkPath("f:\\net\\\\"), "F:\\NET");
    EXPECT_EQ(comparableNetworkPath("F:\\NET/"), "F:\\NET/");  // only the backslash, Paradox's separator
    // Nothing is kept back when the path is all backslashes: the key becomes empty.
    EXPECT_EQ(comparableNetworkPath("\\"), "");
}

TEST_F(CheckTest, MoreThanOneNetFileListsEachWithItsDirectoryAndTime) {
    // An explicit time, so that the DOS time can be followed through the platform into seconds
    // since 1970 in the report.
    fs.addFile("c:\\DATA\\PDOXUSRS.NET", {}, at(2025, 3, 1, 8, 0));
    fs.addFile("c:\\DATA\\SALES\\PDOXUSRS.NET");
    fs.addFile("c:\\DATA\\STOCK\\PARADOX.NET");  // the older name is not counted
    const CheckReport report = check();
    const auto found = ofKind(report, FindingKind::NetFiles);
    ASSERT_EQ(found.size(), 1u);
    // Three files were added; a count of 3 would mean that PARADOX.NET had been taken for a net
    // file.
    ASSERT_EQ(found[0]->files.size(), 2u);
    EXPECT_EQ(found[0]->files[0].directory, "c:\\DATA\\");
    EXPECT_EQ(found[0]->files[0].modified, secondsAt(2025, 3, 1, 8, 0));
    EXPECT_EQ(found[0]->files[1].file, "c:\\DATA\\SALES\\PDOXUSRS.NET");
    EXPECT_EQ(found[0]->files[1].directory, "c:\\DATA\\SALES\\");
}

TEST_F(CheckTest, OneNetFileIsNoFinding) {
    fs.addFile("c:\\DATA\\PDOXUSRS.NET");
    fs.addFile("c:\\NET\\PDOXUSRS.NET");  // outside the checked directory
    EXPECT_TRUE(ofKind(check(), FindingKind::NetFiles).empty());
}

// Each directory lock is a finding of its own whether or not it is held; the holders decide only
// the value of held.
TEST_F(CheckTest, DirectoryLocksSayWhetherTheyAreHeld) {
    fs.addFile("c:\\DATA\\SALES\\PDOXUSRS.LCK", testing::dirLockBytes());
    fs.addFile("c:\\DATA\\STOCK\\PDOXUSRS.LCK", testing::dirLockBytes());
    fs.setHolders("c:\\DATA\\SALES\\PDOXUSRS.LCK", {process(42, "pdoxwin")});
    const CheckReport report = check();
    const auto found = ofKind(report, FindingKind::DirectoryLock);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->held, std::optional<bool>(true));
    ASSERT_EQ(found[0]->holders.size(), 1u);
    EXPECT_EQ(found[0]->holders[0].pid, 42);
    EXPECT_EQ(found[0]->directory, "c:\\DATA\\SALES\\");
    // Compared with an optional that holds false, because a plain EXPECT_FALSE on the optional
    // would test for a missing value. Not held and not known are different answers, and the next
    // test expects the second.
    EXPECT_EQ(found[1]->held, std::optional<bool>(false));
    EXPECT_TRUE(found[1]->holders.empty());
    EXPECT_TRUE(report.complete());
    // Checking removes nothing, least of all a directory lock.
    EXPECT_TRUE(fs.deleteCalls().empty());
}

TEST_F(CheckTest, ADirectoryLockWhoseUseCannotBeToldIsUnknownAndSaysWhy) {
    fs.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::dirLockBytes());
    // Makes the platform answer that it cannot tell whether the file is in use. The lock must
    // still be reported, with held left empty, and the reason goes into the errors.
    fs.setDeleteRefused("c:\\DATA\\PDOXUSRS.LCK", kReasonCannotCheck);
    const CheckReport report = check();
    const auto found = ofKind(report, FindingKind::DirectoryLock);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0]->held.has_value());
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].finding, "directory-lock");
    // Looks for the sentence within the reason, so that other text may stand around it.
    EXPECT_NE(report.errors[0].reason.find("Cannot check whether it is in use (run as root or as the file's owner)."),
              std::string::npos)
        << report.errors[0].reason;
    EXPECT_FALSE(report.complete());
}

// A search for the names of holders that could not see every process leaves the answer itself
// alone: the file said whether it is open.
TEST_F(CheckTest, AnIncompleteSearchForNamesLeavesWhatTheFileSaid) {
    fs.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::dirLockBytes());
    fs.setHolders("c:\\DATA\\PDOXUSRS.LCK", {process(42, "pdoxwin")});
    fs.setHolderSearch(false, "Other users' processes could not be searched.");
    const CheckReport report = check();
    const auto found = ofKind(report, FindingKind::DirectoryLock);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->held, std::optional<bool>(true));
    EXPECT_TRUE(report.complete());
}

// Six files cover the ways in and out of the finding: old and unheld, recent, held, and a
// directory lock. The threshold is left at its default, which must lie between one hour and 51
// hours for this test to hold.
TEST_F(CheckTest, StaleLockFilesAreOldUnheldAndCountedPerDirectory) {
    const DosDateTime old = at(2025, 3, 14, 9, 0);      // 51 hours before now
    const DosDateTime recent = at(2025, 3, 16, 11, 0);  // an hour before
    fs.addFile("c:\\DATA\\PARADOX.LCK", {}, old);
    fs.addFile("c:\\DATA\\PDOXUSRS.NET", {}, old);
    fs.addFile("c:\\DATA\\SALES\\PARADOX.LCK", {}, recent);
    fs.addFile("c:\\DATA\\SALES\\PDOXUSRS.LCK", testing::netPathBytes("F:\\NET"), old);
    fs.addFile("c:\\DATA\\STOCK\\PARADOX.LCK", {}, old);
    fs.addFile("c:\\DATA\\STOCK\\PDOXUSRS.LCK", testing::dirLockBytes(), old);  // a directory lock: finding 4
    fs.setHolders("c:\\DATA\\STOCK\\PARADOX.LCK", {process(7, "pdoxwin")});
    const CheckReport report = check();
    const auto found = ofKind(report, FindingKind::StaleLockFiles);
    // STOCK holds two old files and yet gets no finding: PARADOX.LCK has a holder, and
    // PDOXUSRS.LCK is a directory lock, which is reported under its own kind. SALES counts one
    // file, since its PARADOX.LCK is an hour old.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->directory, "c:\\DATA\\");
    EXPECT_EQ(filesOf(*found[0]), (std::vector<std::string>{"c:\\DATA\\PARADOX.LCK", "c:\\DATA\\PDOXUSRS.NET"}));
    EXPECT_EQ(found[1]->directory, "c:\\DATA\\SALES\\");
    EXPECT_EQ(filesOf(*found[1]), (std::vector<std::string>{"c:\\DATA\\SALES\\PDOXUSRS.LCK"}));
    // The title counts the files of the finding and switches between plural and singular.
    EXPECT_EQ(findingTitle(*found[0]), "2 stale lock files in c:\\DATA\\");
    EXPECT_EQ(findingTitle(*found[1]), "1 stale lock file in c:\\DATA\\SALES\\");
    EXPECT_TRUE(report.complete());
}

// The file is one hour old at the fixed time. With a threshold of 30 minutes it is stale, with two
// hours it is not; the same file is checked both times and only the option changes.
TEST_F(CheckTest, TheStaleThresholdIsTheCallers) {
    fs.addFile("c:\\DATA\\PARADOX.LCK", {}, at(2025, 3, 16, 11, 0));
    options.staleAfter = std::chrono::minutes(30);
    EXPECT_EQ(ofKind(check(), FindingKind::StaleLockFiles).size(), 1u);
    options.staleAfter = std::chrono::hours(2);
    EXPECT_TRUE(ofKind(check(), FindingKind::StaleLockFiles).empty());
}

// Age alone does not make a file stale: without knowing about holders the check must not call it
// so. The two files share a directory and give one error, whose path is the directory and whose
// reason carries the count.
TEST_F(CheckTest, OldFilesWhoseHoldersCannotBeSearchedAreAnErrorNotStale) {
    fs.addFile("c:\\DATA\\PARADOX.LCK", {}, at(2025, 3, 1, 9, 0));
    fs.addFile("c:\\DATA\\PDOXUSRS.NET", {}, at(2025, 3, 1, 9, 0));
    fs.setDeleteRefused("c:\\DATA\\PARADOX.LCK", kReasonCannotCheck);
    fs.setDeleteRefused("c:\\DATA\\PDOXUSRS.NET", kReasonCannotCheck);
    const CheckReport report = check();
    EXPECT_TRUE(ofKind(report, FindingKind::StaleLockFiles).empty());
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].finding, "stale-lock-files");
    EXPECT_EQ(report.errors[0].path, "c:\\DATA\\");
    EXPECT_NE(report.errors[0].reason.find("2 old lock files may or may not be held"), std::string::npos);
    EXPECT_NE(report.errors[0].reason.find("run as root"), std::string::npos);

    // The refusals set above still stand, so this second check differs only in what the search for
    // holders can do, and the reason must change with it.
    fs.setHolderSearch(true, {}, false);  // a platform that cannot search at all
    const CheckReport unsearched = check();
    ASSERT_EQ(unsearched.errors.size(), 1u);
    EXPECT_NE(unsearched.errors[0].reason.find("cannot tell"), std::string::npos);
}

// The failed directory was made in SetUp and its siblings stay readable, so exactly one error is
// expected, naming that directory.
TEST_F(CheckTest, AnUnreadableDirectoryMakesTheCheckIncomplete) {
    fs.failReads("c:\\DATA\\SALES\\", ReadResult::Failed, "Input/output error");
    const CheckReport report = check();
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].path, "c:\\DATA\\SALES\\");
    EXPECT_NE(report.errors[0].reason.find("Input/output error"), std::string::npos);
    EXPECT_FALSE(report.complete());
}

// Unlike a failed read, this is a refusal to open the directory; the reason must say so, as the
// user can act on it.
TEST_F(CheckTest, ADirectoryThisUserMayNotOpenMakesTheCheckIncomplete) {
    fs.setUnreadable("c:\\DATA\\SALES\\");
    const CheckReport report = check();
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].path, "c:\\DATA\\SALES\\");
    EXPECT_NE(report.errors[0].reason.find("permission denied"), std::string::npos) << report.errors[0].reason;
    EXPECT_FALSE(report.complete());
}

TEST_F(CheckTest, EveryRootIsCheckedOnItsOwn) {
    fs.addFile("c:\\DATA\\PDOXUSRS.NET");
    fs.addFile("c:\\NET\\PDOXUSRS.NET");
    const CheckReport report = check({"c:\\DATA", "c:\\NET\\"});
    // Roots keep the order in which they were passed, and each ends in one backslash whether or
    // not it came with one.
    EXPECT_EQ(report.roots, (std::vector<std::string>{"c:\\DATA\\", "c:\\NET\\"}));
    EXPECT_TRUE(ofKind(report, FindingKind::NetFiles).empty());
    EXPECT_EQ(ofKind(check({"c:\\"}), FindingKind::NetFiles).size(), 1u);
}

// The Samba side: the configuration as `testparm --verbose` prints it, [global] with every
// default.
std::string configuration(const std::string& shares, const std::string& global = {}) {
    // A share that leaves a setting out takes it from here. A bare [data] therefore has oplocks on
    // and is at risk, and a test that wants a share without risk has to turn them off in the
    // share's own text.
    return "# Global parameters\n[global]\n\tkernel oplocks = No\n\tlevel2 oplocks = Yes\n\tlocking = Yes\n"
           "\toplocks = Yes\n\tposix locking = Yes\n\tsmb2 leases = Yes\n\tstrict locking = Auto\n"
           "\tveto oplock files = \n" +
           global + "\n\n" + shares;
}

class CheckSharesTest : public CheckTest {
protected:
    void SetUp() override {
        // Has to come first: the base sets options.shares to false and would undo the next line.
        CheckTest::SetUp();
        options.shares = true;
    }
    void serve(const std::string& text, std::string file = "/etc/samba/smb.conf") {
        // The four parts are whether a search took place, the configurations found, the errors and
        // a note. Each call replaces the previous answer.
        fs.setServerConfigurations({true, {{std::move(file), text}}, {}, {}});
    }
};

// The checked directory lies below the path of [data], which is enough for the share to hold it;
// [other] must not appear.
TEST_F(CheckSharesTest, TheShareHoldingTheDirectoryWithOplocksOnIsAFinding) {
    serve(configuration("[data]\n\tpath = c:\\DATA\n\tread only = No\n[other]\n\tpath = c:\\NET\n"));
    const CheckReport report = check({"c:\\DATA\\SALES"});
    ASSERT_EQ(report.shares.size(), 1u);
    ASSERT_EQ(report.shares[0].shares.size(), 1u);
    EXPECT_EQ(report.shares[0].shares[0].name, "data");
    EXPECT_EQ(report.shares[0].shares[0].configuration, "/etc/samba/smb.conf");
    const auto found = ofKind(report, FindingKind::ShareSettings);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_TRUE(found[0]->share.has_value());
    // Both oplock settings come from [global], and the lines to add are meant for the share.
    EXPECT_EQ(found[0]->share->fixLines, (std::vector<std::string>{"oplocks = no", "level2 oplocks = no"}));
}

TEST_F(CheckSharesTest, EveryShareHoldingTheDirectoryCounts) {
    serve(configuration("[all]\n\tpath = c:\\\n\toplocks = No\n[data]\n\tpath = c:\\data\\\n"));
    const CheckReport report = check({"c:\\DATA"});
    ASSERT_EQ(report.shares[0].shares.size(), 2u);
    const auto found = ofKind(report, FindingKind::ShareSettings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->share->name, "data");
}

// The share's path equals the root, which also counts as holding it. The share stays listed in the
// report although it gives no finding.
TEST_F(CheckSharesTest, ASafeShareIsNoFinding) {
    serve(configuration("[data]\n\tpath = c:\\DATA\n\toplocks = No\n\tlevel2 oplocks = No\n"));
    const CheckReport report = check();
    EXPECT_TRUE(report.findings.empty());
    ASSERT_EQ(report.shares[0].shares.size(), 1u);
    EXPECT_FALSE(report.shares[0].shares[0].atRisk());
    EXPECT_TRUE(report.complete());
}

TEST_F(CheckSharesTest, ADirectoryOnNoShareSaysSo) {
    // Three near misses. c:\DATAX begins with the same letters but is another directory, so paths
    // must match by whole names. [homes] is passed over even with a matching path. The path with
    // %U depends on the connecting user and cannot be compared.
    serve(configuration("[data]\n\tpath = c:\\DATAX\n[homes]\n\tpath = c:\\DATA\n[user]\n\tpath = c:\\%U\n"));
    const CheckReport report = check();
    EXPECT_TRUE(report.findings.empty());
    EXPECT_TRUE(report.shares[0].shares.empty());
    EXPECT_EQ(report.shares[0].note, "The directory is on no share of the running Samba server (/etc/samba/smb.conf).");
    EXPECT_TRUE(report.complete());
}

// Separates three outcomes: no server is a complete answer with a note, a configuration that
// cannot be read leaves the check incomplete, and a platform that cannot look leaves it complete
// with looked false.
TEST_F(CheckSharesTest, NoRunningServerIsANoteAndAnUnreadableConfigurationAnError) {
    fs.setServerConfigurations({true, {}, {}, "No Samba server (smbd) is running on this machine."});
    CheckReport report = check();
    EXPECT_EQ(report.shares[0].note, "No Samba server (smbd) is running on this machine.");
    EXPECT_TRUE(report.complete());

    // The platform's error has to reach the report under the name of the finding it prevents.
    fs.setServerConfigurations({true, {}, {"Cannot read /etc/samba/smb.conf: testparm failed: exit status 1."}, {}});
    report = check();
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].finding, "share-settings");
    EXPECT_FALSE(report.complete());

    fs.setServerConfigurations({});  // a platform that cannot look
    report = check();
    EXPECT_FALSE(report.shares[0].looked);
    EXPECT_TRUE(report.complete());
}

}  // namespace
}  // namespace vardentil
