/*
 * Runs listLockFiles over an in-memory file system and checks the rows it leaves: their order,
 * marks, texts, reasons and whether they may be removed. A test adds files, then arms failures or
 * hooks on the platform, then lists, since these act during the listing. The plain fixture lists
 * with one job by default; the parameterised ones built on OddFiles run with one job and with
 * four, and also fill a ScanReport, which tells a listing with gaps from a complete one.
 */
#include <gtest/gtest.h>

#include <utility>

#include "discovery/scan.h"
#include "platform/error.h"
#include "removal/removal.h"
#include "support/lock_bytes.h"
#include "support/row_texts.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

using testing::dirLockBytes;
using testing::netPathBytes;
using Texts = std::vector<std::string>;

const std::string kTime = "14/03/2025 09:26:52";

// Starts each test with a remote drive that holds one empty directory, so a row can come only from
// what the test adds.
class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs.addDrive("f:\\", DriveType::Remote, "\\\\SERVER\\DATA");
        fs.addDirectory("f:\\DATA");
    }

    // True when at least one row was listed, false when none was. The names are left at their
    // default, which covers all five lock files.
    bool list(const std::string& root = "f:\\") { return listLockFiles(fs, rows, root, ScanOptions{nullptr, 1}); }

    MemoryPlatform fs;
    LockList rows;
};

TEST_F(ScanTest, FindsAllFiveNamesInTableOrderWithTheirTexts) {
    // Added in the reverse of the expected order, so rows that merely followed the order of
    // creation would fail.
    fs.addFile("f:\\DATA\\$PALMEM$");
    fs.addFile("f:\\DATA\\PDOXUSRS.NET");
    fs.addFile("f:\\DATA\\PARADOX.NET");
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", netPathBytes("\\\\SERVER\\DATA\\"));
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    EXPECT_TRUE(list());
    // Must stop on a mismatch: the loop below indexes expected by rows.size(), and a sixth row
    // would read past its end.
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<Texts> expected = {
        {"f:\\DATA\\PARADOX.LCK", "N/A", kTime}, {"f:\\DATA\\PDOXUSRS.LCK", "\\\\SERVER\\DATA\\", kTime},
        {"f:\\DATA\\PARADOX.NET", "N/A", kTime}, {"f:\\DATA\\PDOXUSRS.NET", "N/A", kTime},
        {"f:\\DATA\\$PALMEM$", "N/A", kTime},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].mark, Mark::Found);
        EXPECT_EQ(test::rowTexts(rows[i]), expected[i]);
        EXPECT_FALSE(rows[i].selected);
    }
}

TEST_F(ScanTest, NothingFoundGivesNoRow) {
    fs.addFile("f:\\DATA\\CUSTOMER.DB");
    EXPECT_FALSE(list());
    EXPECT_TRUE(rows.empty());
}

TEST_F(ScanTest, SearchesTheRootFirstThenDirectoriesBreadthFirst) {
    fs.addFile("f:\\PDOXUSRS.NET");
    // DEEP is added before OTHER but lies one level lower, so a depth-first search would list its
    // file second instead of third.
    fs.addDirectory("f:\\DATA\\DEEP");
    fs.addFile("f:\\DATA\\DEEP\\PARADOX.LCK");
    fs.addDirectory("f:\\OTHER");
    fs.addFile("f:\\OTHER\\PARADOX.LCK");
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].file, "f:\\PDOXUSRS.NET");
    EXPECT_EQ(rows[1].file, "f:\\OTHER\\PARADOX.LCK");
    EXPECT_EQ(rows[2].file, "f:\\DATA\\DEEP\\PARADOX.LCK");
}

TEST_F(ScanTest, KeepsStoredCaseAndFindsHiddenLockFiles) {
    // Hidden files are still listed, unlike anything below a hidden directory. The name matches in
    // any case, while the row keeps the stored spelling.
    fs.addFile("f:\\DATA\\paradox.lck", {}, MemoryPlatform::kDefaultTime, kAttrHidden | kAttrSystem);
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file, "f:\\DATA\\paradox.lck");
}

TEST_F(ScanTest, SkipsLockFilesInsideHiddenDirectories) {
    fs.addDirectory("f:\\.snapshot", kAttrHidden);
    fs.addFile("f:\\.snapshot\\PARADOX.LCK");
    EXPECT_FALSE(list());
}

// One stored user lock and the row it must give. The name becomes part of the test's name, where
// GoogleTest accepts only letters, digits and underscores. content holds raw bytes, netFilePath
// the expected UTF-8 text.
struct UserLockCase {
    const char* name;
    std::string storedName;
    std::string content;
    Mark mark;
    std::string netFilePath;
};

// GoogleTest finds this by argument-dependent lookup and prints the name on a failure; without it
// the struct would be dumped as bytes.
void PrintTo(const UserLockCase& c, std::ostream* os) { *os << c.name; }

class UserLockRows : public ScanTest, public ::testing::WithParamInterface<UserLockCase> {};

TEST_P(UserLockRows, MarkAndNetFilePath) {
    const auto& c = GetParam();
    fs.addFile("f:\\DATA\\" + c.storedName, c.content);
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mark, c.mark);
    EXPECT_EQ(test::rowTexts(rows[0]), (Texts{"f:\\DATA\\" + c.storedName, c.netFilePath, kTime}));
}

// An empty file is an ordinary find with an empty path, neither N/A nor unread. In the last case
// byte C4 becomes C3 84 and byte 80 becomes E2 82 AC, the same Windows-1252 characters in UTF-8;
// the R between them also ends the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Scan, UserLockRows,
    ::testing::Values(UserLockCase{"DirectoryLock", "PDOXUSRS.LCK", dirLockBytes(), Mark::DirLock, "DIRLOCK"},
                      // The name matched the user-lock entry, so the case of its stored name does not matter.
                      UserLockCase{"LowerCaseDirectoryLock", "pdoxusrs.lck", dirLockBytes(), Mark::DirLock, "DIRLOCK"},
                      UserLockCase{"LowerCaseUserLock", "pdoxusrs.lck", netPathBytes("F:\\NETDIR\\"), Mark::Found,
                                   "F:\\NETDIR\\"},
                      UserLockCase{"EmptyUserLock", "PDOXUSRS.LCK", "", Mark::Found, ""},
                      UserLockCase{"Windows1252Path", "PDOXUSRS.LCK", netPathBytes("\\\\S\\B\xC4R\x80"), Mark::Found,
                                   "\\\\S\\B\xC3\x84R\xE2\x82\xAC"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScanTest, DirectoryNamedLikeALockFileIsWalkedNotListed) {
    fs.addDirectory("f:\\DATA\\PARADOX.NET");
    fs.addFile("f:\\DATA\\PARADOX.NET\\PARADOX.LCK");
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file, "f:\\DATA\\PARADOX.NET\\PARADOX.LCK");
}

TEST_F(ScanTest, LinkNamedLikeAUserLockIsListedButNotRead) {
    fs.addSymlink("f:\\DATA\\PDOXUSRS.LCK");
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mark, Mark::Found);
    // Never followed, so nothing was read: no network path (its target's name is none), and
    // the reason says so.
    EXPECT_EQ(test::rowTexts(rows[0]), (Texts{"f:\\DATA\\PDOXUSRS.LCK", kTime}));
    // The mark stays Found because no read was attempted; Mark::Unread is for an attempt that
    // failed.
    EXPECT_EQ(rows[0].kind, LockKind::NotRead);
    EXPECT_EQ(rows[0].reason, kLinkNotReadReason);
    EXPECT_TRUE(fs.liveTempCopies().empty());
}

// One odd file never ends a listing; each case also holds a lock file in a later directory,
// which must be listed after it.
class OddFiles : public ScanTest, public ::testing::WithParamInterface<unsigned> {
protected:
    // The override replaces the base SetUp, so the base is called first: the drive has to exist
    // before LATER is added. LATER follows DATA on the same level, which puts its row last.
    void SetUp() override {
        ScanTest::SetUp();
        fs.addDirectory("f:\\LATER");
        fs.addFile("f:\\LATER\\PARADOX.LCK");
    }
    // Hides ScanTest::list, so the tests below take their job count from the parameter and fill
    // the report.
    bool list() { return listLockFiles(fs, rows, "f:\\", ScanOptions{nullptr, GetParam(), kLockFileNames, &report}); }
    // A fatal assertion here leaves only this helper, not the calling test. The report must be
    // complete too, so trouble with one file must not count as an unread directory.
    void expectLaterRowListed() {
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(test::rowTexts(rows.back()), (Texts{"f:\\LATER\\PARADOX.LCK", "N/A", kTime}));
        EXPECT_TRUE(report.complete());
    }
    ScanReport report;
};

TEST_P(OddFiles, TimeOutsideTheDosRangeHasAnEmptyTextAndStaysRemovable) {
    fs.addFile("f:\\DATA\\PARADOX.NET", {}, std::nullopt);  // before 1980 or after 2107
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", netPathBytes("\\\\S\\D\\"), std::nullopt);
    ASSERT_TRUE(list());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(test::rowTexts(rows[0]), (Texts{"f:\\DATA\\PDOXUSRS.LCK", "\\\\S\\D\\", ""}));
    EXPECT_EQ(test::rowTexts(rows[1]), (Texts{"f:\\DATA\\PARADOX.NET", "N/A", ""}));
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i].mark, Mark::Found);
        EXPECT_EQ(rows[i].modified, std::nullopt);
        // A time that cannot be shown does not cost the file its id.
        EXPECT_TRUE(rows[i].id.has_value());
        EXPECT_EQ(rows[i].reason, kNoTimeReason);  // why Modified is empty
        EXPECT_TRUE(isRemovable(rows[i]));
    }
    expectLaterRowListed();
}

// The directory-lock test reads the bytes whatever the file's time.
TEST_P(OddFiles, DirectoryLockWithATimeOutsideTheDosRangeIsADirectoryLock) {
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", dirLockBytes(), std::nullopt);
    ASSERT_TRUE(list());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mark, Mark::DirLock);
    EXPECT_EQ(test::rowTexts(rows[0]), (Texts{"f:\\DATA\\PDOXUSRS.LCK", "DIRLOCK", ""}));
    EXPECT_EQ(rows[0].reason, kNoTimeReason);
    // Refused because of the mark, not the missing time: the test above shows that a file without
    // a time can be removed.
    EXPECT_FALSE(isRemovable(rows[0]));
    expectLaterRowListed();
}

TEST_P(OddFiles, LockFilesThatVanishBeforeTheyAreLookedAtAreLeftOut) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", netPathBytes("X"));
    fs.addFile("f:\\DATA\\PARADOX.NET");
    // The hook runs when the listing turns to an entry it already has by name, so both files are
    // gone by the time they are looked at. They must give no row at all, not an unread one.
    fs.onLookAt([&](const std::string& path) {
        if (path == "f:\\DATA\\PARADOX.LCK" || path == "f:\\DATA\\PDOXUSRS.LCK") fs.removeEntry(path);
    });
    ASSERT_TRUE(list());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(test::rowTexts(rows[0]), (Texts{"f:\\DATA\\PARADOX.NET", "N/A", kTime}));
    expectLaterRowListed();
}

// Gone between the look at the entry and its copy.
TEST_P(OddFiles, UserLockThatVanishesBeforeItsCopyIsLeftOut) {
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", dirLockBytes());
    bool looked = false;
    fs.onLookAt([&](const std::string& path) {
        // std::exchange returns the old value: the first look gets false and leaves the file, the
        // second gets true and removes it. The path is compared first, so looks at other files do
        // not set the flag.
        if (path == "f:\\DATA\\PDOXUSRS.LCK" && std::exchange(looked, true)) fs.removeEntry(path);
    });
    ASSERT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    expectLaterRowListed();
    EXPECT_TRUE(fs.liveTempCopies().empty());
}

TEST_P(OddFiles, UserLockThatCannotBeReadIsUnreadWithItsReason) {
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", dirLockBytes());
    // Without a count the failure lasts for each attempt. The look at the entry still succeeds,
    // which is why the row has its time.
    fs.failCopies("f:\\DATA\\PDOXUSRS.LCK", "Permission denied");
    ASSERT_TRUE(list());
    ASSERT_EQ(rows.size(), 2u);
    // Unread bytes may be those of a directory lock, as they are here, so the row must not be
    // removable.
    EXPECT_EQ(rows[0].mark, Mark::Unread);
    // Empty, not N/A: N/A is for lock files that have no net file path to show, while here it is
    // unknown.
    EXPECT_EQ(test::rowTexts(rows[0]), (Texts{"f:\\DATA\\PDOXUSRS.LCK", "", kTime}));
    EXPECT_EQ(rows[0].reason, "could not be read: Permission denied");
    EXPECT_EQ(rows[0].modified, MemoryPlatform::kDefaultTime);
    EXPECT_FALSE(isRemovable(rows[0]));
    expectLaterRowListed();
}

// A directory that may be read but not searched: the names, and why nothing more is known.
TEST_P(OddFiles, LockFilesThatCannotBeLookedAtAreListedWithWhatIsKnown) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", netPathBytes("X"));
    // The directory still gives the names, but time and id come from the look at each file, so
    // both stay empty.
    fs.setStatusError("f:\\DATA\\PARADOX.LCK", "Permission denied");
    fs.setStatusError("f:\\DATA\\PDOXUSRS.LCK", "Permission denied");
    ASSERT_TRUE(list());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(test::rowTexts(rows[0]), (Texts{"f:\\DATA\\PARADOX.LCK", "N/A", ""}));
    EXPECT_EQ(rows[0].mark, Mark::Found);  // its kind does not matter: removal decides
    EXPECT_EQ(test::rowTexts(rows[1]), (Texts{"f:\\DATA\\PDOXUSRS.LCK", "", ""}));
    EXPECT_EQ(rows[1].mark, Mark::Unread);  // a directory lock, for all anyone knows
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i].reason, "could not be read: Permission denied");
        EXPECT_EQ(rows[i].modified, std::nullopt);
        EXPECT_EQ(rows[i].id, std::nullopt);
    }
    expectLaterRowListed();
}

// Out of open files while copying: the directory is read again, alone.
TEST_P(OddFiles, CopyOutOfOpenFilesIsTriedAgain) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", dirLockBytes());
    // true makes the failure one that is tried again, and 1 lets it happen once, so the second
    // copy succeeds.
    fs.failCopies("f:\\DATA\\PDOXUSRS.LCK", "Too many open files", true, 1);
    ASSERT_TRUE(list());
    // DATA is read twice, yet PARADOX.LCK is listed once: rows of the first reading must not stay
    // beside those of the second.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].file, "f:\\DATA\\PARADOX.LCK");
    EXPECT_EQ(rows[1].mark, Mark::DirLock);
    EXPECT_EQ(fs.readCount("f:\\DATA\\"), 2u);
    expectLaterRowListed();
}

TEST_P(OddFiles, CopyOutOfOpenFilesEvenAloneIsUnread) {
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", dirLockBytes());
    // With no count the second try fails as well. The row then becomes unread and the walk goes on
    // instead of trying for ever.
    fs.failCopies("f:\\DATA\\PDOXUSRS.LCK", "Too many open files", true);
    ASSERT_TRUE(list());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mark, Mark::Unread);
    EXPECT_EQ(rows[0].reason, "could not be read: Too many open files");
    expectLaterRowListed();
}

// TEST_P bodies run only through an instantiation. The same expectations hold for one job and for
// four, so the rows must not depend on the job count.
INSTANTIATE_TEST_SUITE_P(Jobs, OddFiles, ::testing::Values(1u, 4u), ::testing::PrintToStringParamName());

// What does end a listing: a temporary copy that cannot be made at all. The rows before it
// stay, the row being built is complete and unread, and nothing after it is listed.
class ListingErrors : public OddFiles {};

TEST_P(ListingErrors, CopyThatCannotBeMadeEndsTheListingNamingTheCopyAndTheFile) {
    fs.addFile("f:\\PARADOX.LCK");
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", netPathBytes("X"));
    fs.addFile("f:\\DATA\\PARADOX.NET");
    // Twenty more directories after DATA on its level give other workers something to find at the
    // same time. What they find belongs after the failed row and must not appear.
    for (int i = 0; i < 20; ++i) {
        fs.addDirectory("f:\\W" + std::to_string(i));
        fs.addFile("f:\\W" + std::to_string(i) + "\\PARADOX.LCK");
    }
    // Unlike failCopies, which fails for one source file, this makes the temporary copy itself
    // impossible.
    fs.setCopyFails(true);
    try {
        list();
        FAIL() << "no error";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("Cannot open file c:\\TEMP\\~temp", 0), 0u) << message;
        EXPECT_NE(message.find("(the temporary copy of f:\\DATA\\PDOXUSRS.LCK)"), std::string::npos) << message;
    }
    // The root's file, then DATA up to and including the failed one. PARADOX.NET follows
    // PDOXUSRS.LCK in table order, so it is missing, as are W0 to W19 and LATER.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].file, "f:\\PARADOX.LCK");
    EXPECT_EQ(test::rowTexts(rows[1]), (Texts{"f:\\DATA\\PARADOX.LCK", "N/A", kTime}));
    EXPECT_EQ(rows[2].mark, Mark::Unread);
    EXPECT_EQ(test::rowTexts(rows[2]), (Texts{"f:\\DATA\\PDOXUSRS.LCK", "", kTime}));
    EXPECT_EQ(rows[2].reason.rfind("could not be read: Cannot open file ", 0), 0u) << rows[2].reason;
    EXPECT_FALSE(isRemovable(rows[2]));
    EXPECT_TRUE(fs.liveTempCopies().empty());
}

TEST_P(ListingErrors, DirectoriesThatCannotBeReadAreReportedInOrderAndTheListingGoesOn) {
    fs.addDirectory("f:\\A");
    fs.addDirectory("f:\\A\\DEEP");
    fs.addFile("f:\\A\\DEEP\\PARADOX.LCK");
    fs.addDirectory("f:\\B");
    fs.addDirectory("f:\\LOCKED");
    fs.addDirectory("f:\\LOCKED\\BELOW");
    fs.setUnreadable("f:\\LOCKED\\");  // no permission: passed over, and named
    // Failed and TryLater end in the same list: B fails without a count, so reading it again does
    // not help. LOCKED goes to deniedDirectories instead.
    fs.failReads("f:\\A\\", ReadResult::Failed, "Input/output error");
    fs.failReads("f:\\B\\", ReadResult::TryLater, "Too many open files");
    // True although three directories were missed: the result tells only whether there are rows,
    // so a caller must ask the report about gaps.
    ASSERT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file, "f:\\LATER\\PARADOX.LCK");
    ASSERT_EQ(report.unreadDirectories.size(), 2u);
    EXPECT_EQ(report.unreadDirectories[0].path, "f:\\A\\");
    EXPECT_EQ(report.unreadDirectories[0].message, "Input/output error");
    EXPECT_EQ(report.unreadDirectories[1].path, "f:\\B\\");
    EXPECT_EQ(report.unreadDirectories[1].message, "Too many open files");
    EXPECT_EQ(report.deniedDirectories, std::vector<std::string>{"f:\\LOCKED\\"});
    EXPECT_FALSE(report.complete());
}

// A directory that may not be opened is passed over, and the listing is incomplete for it
// alone: nothing below it was searched.
TEST_P(ListingErrors, ADirectoryWithoutPermissionMakesTheListingIncomplete) {
    fs.addDirectory("f:\\LOCKED");
    fs.setUnreadable("f:\\LOCKED\\");
    ASSERT_TRUE(list());
    EXPECT_TRUE(report.unreadDirectories.empty());
    EXPECT_EQ(report.deniedDirectories, std::vector<std::string>{"f:\\LOCKED\\"});
    EXPECT_FALSE(report.complete());
}

TEST_P(ListingErrors, DirectoryOutOfOpenFilesOnceIsReadAgainAndTheListingIsComplete) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    // The failure is spent on the first read. The second succeeds, and no trace of the first may
    // stay in the report.
    fs.failReads("f:\\DATA\\", ReadResult::TryLater, "Too many open files", 1);
    ASSERT_TRUE(list());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].file, "f:\\DATA\\PARADOX.LCK");
    expectLaterRowListed();
}

TEST_P(ListingErrors, ANewListingStartsWithAnEmptyReport) {
    // The first listing uses up the failure and is still incomplete, so a Failed read is not tried
    // again as a TryLater one is. The second listing must drop the old entry.
    fs.failReads("f:\\DATA\\", ReadResult::Failed, "Input/output error", 1);
    list();
    EXPECT_FALSE(report.complete());
    list();
    EXPECT_TRUE(report.complete());
}

INSTANTIATE_TEST_SUITE_P(Jobs, ListingErrors, ::testing::Values(1u, 4u), ::testing::PrintToStringParamName());

// A lock file that an interrupted removal left under its private name is a row of its own,
// after the lock files of its directory, read as the lock file whose name it carries.
TEST_F(ScanTest, LeftoversOfInterruptedRemovalsAreRowsOfTheirOwn) {
    // The private name is .vardentil-, the lock file's name, then three numbers joined by hyphens.
    fs.addFile("f:\\DATA\\.vardentil-PDOXUSRS.LCK-4711-1-82", netPathBytes("\\\\SERVER\\DATA\\"));
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\DATA\\.vardentil-PARADOX.LCK-4711-0-93421");
    fs.addFile("f:\\DATA\\.vardentil-4711-2-17");                            // the older form: no name
    fs.addFile("f:\\DATA\\.vardentil-paradox.net-9-0-1", {}, std::nullopt);  // any case, no time
    fs.addFile("f:\\DATA\\.vardentil-PDOXUSRS.LCK-9-1-2", dirLockBytes());
    // Not the private name of a lock file.
    fs.addFile("f:\\DATA\\.vardentil-CUSTOMER.DB-4711-3-5");
    // These three break the form: x in place of a number, two numbers instead of three, and no
    // leading dot.
    fs.addFile("f:\\DATA\\.vardentil-PARADOX.LCK-x-0-1");
    fs.addFile("f:\\DATA\\.vardentil-PARADOX.LCK-4711-0");
    fs.addFile("f:\\DATA\\vardentil-PARADOX.LCK-4711-0-1");
    // Right in form, but a directory, so it gives no row.
    fs.addDirectory("f:\\DATA\\.vardentil-PARADOX.NET-4711-4-6");
    ASSERT_TRUE(list());
    ASSERT_EQ(rows.size(), 6u);
    // The real lock file comes first though it was added second. The leftovers keep the order they
    // were added in, not table order: that of PDOXUSRS.LCK stands before that of PARADOX.LCK.
    const std::vector<Texts> expected = {
        {"f:\\DATA\\PARADOX.LCK", "N/A", kTime},
        {"f:\\DATA\\.vardentil-PDOXUSRS.LCK-4711-1-82", "\\\\SERVER\\DATA\\", kTime},
        {"f:\\DATA\\.vardentil-PARADOX.LCK-4711-0-93421", "N/A", kTime},
        {"f:\\DATA\\.vardentil-4711-2-17", "N/A", kTime},
        {"f:\\DATA\\.vardentil-paradox.net-9-0-1", "N/A", ""},
        {"f:\\DATA\\.vardentil-PDOXUSRS.LCK-9-1-2", "DIRLOCK", kTime},
    };
    // nullopt means no leftover, an empty string a leftover whose name is unknown; otherwise it is
    // the name in its stored case.
    const std::vector<std::optional<std::string>> leftoverOf = {std::nullopt, "PDOXUSRS.LCK", "PARADOX.LCK",
                                                                "",           "paradox.net",  "PDOXUSRS.LCK"};
    const std::vector<std::string> reasons = {
        "",
        "left by an interrupted removal of PDOXUSRS.LCK",
        "left by an interrupted removal of PARADOX.LCK",
        "left by an interrupted removal of a lock file (the name it had is not known)",
        "left by an interrupted removal of paradox.net; " + std::string(kNoTimeReason),
        "left by an interrupted removal of PDOXUSRS.LCK",
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(test::rowTexts(rows[i]), expected[i]) << i;
        EXPECT_EQ(rows[i].leftoverOf, leftoverOf[i]) << i;
        EXPECT_EQ(rows[i].reason, reasons[i]) << i;
        EXPECT_EQ(rows[i].mark, i == 5 ? Mark::DirLock : Mark::Found) << i;
    }
}

// Leftovers of the searched names only (the older form, which names none, with any), and
// nothing at all with the window's table before its first activation.
TEST_F(ScanTest, LeftoversAreFoundOnlyForTheSearchedNames) {
    fs.addFile("f:\\DATA\\.vardentil-PARADOX.LCK-4711-0-93421");
    fs.addFile("f:\\DATA\\.vardentil-4711-2-17");
    const std::string_view onlyNet[] = {"PARADOX.NET"};
    EXPECT_TRUE(listLockFiles(fs, rows, "f:\\", ScanOptions{nullptr, 1, onlyNet}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file, "f:\\DATA\\.vardentil-4711-2-17");
    EXPECT_FALSE(listLockFiles(fs, rows, "f:\\", ScanOptions{nullptr, 1, {}}));
    EXPECT_TRUE(listLockFiles(fs, rows, "f:\\", ScanOptions{nullptr, 1, kLockFileNames}));
    EXPECT_EQ(rows.size(), 2u);
}

TEST_F(ScanTest, SecondListingStartsFromAnEmptyList) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    EXPECT_TRUE(list());
    // Changes made to the old row must not pass to the new one with the same path.
    rows[0].selected = true;
    rows[0].mark = Mark::Removed;
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mark, Mark::Found);
    EXPECT_FALSE(rows[0].selected);
}

TEST_F(ScanTest, AWindowTableFindsNothingUntilItIsSet) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    // A default table holds no names. The file is there throughout, so the table alone changes the
    // result.
    LockFileNameTable names;
    ScanOptions options{nullptr, 1, names};
    EXPECT_FALSE(listLockFiles(fs, rows, "f:\\", options));
    names = kLockFileNames;
    options.names = names;
    EXPECT_TRUE(listLockFiles(fs, rows, "f:\\", options));
}

TEST_F(ScanTest, ProgressCountsDirectoriesAndLockFiles) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\PARADOX.LCK");
    ScanProgress progress;
    listLockFiles(fs, rows, "f:\\", ScanOptions{&progress, 2});
    EXPECT_EQ(progress.directoriesRead.load(), 2u);
    EXPECT_EQ(progress.lockFilesFound.load(), 2u);
}

}  // namespace
}  // namespace vardentil
