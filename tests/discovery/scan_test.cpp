#include <gtest/gtest.h>

#include "discovery/scan.h"
#include "platform/error.h"
#include "testing/memory_platform.h"
#include "support/lock_bytes.h"

namespace vardentil {
namespace {

using testing::dirLockBytes;
using testing::netPathBytes;
using Texts = std::vector<std::string>;

const std::string kTime = "14/03/2025 09:26:52";

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs.addDrive("f:\\", DriveType::Remote, "\\\\SERVER\\DATA");
        fs.addDirectory("f:\\DATA");
    }

    bool list(const std::string& root = "f:\\") { return ListLockFiles(fs, rows, root, ScanOptions{nullptr, 1}); }

    MemoryPlatform fs;
    LockList rows;
};

TEST_F(ScanTest, FindsAllFiveNamesInTableOrderWithTheirTexts) {
    fs.addFile("f:\\DATA\\$PALMEM$");
    fs.addFile("f:\\DATA\\PDOXUSRS.NET");
    fs.addFile("f:\\DATA\\PARADOX.NET");
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", netPathBytes("\\\\SERVER\\DATA\\"));
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<Texts> expected = {
        {"f:\\DATA\\PARADOX.LCK", "N/A", kTime},
        {"f:\\DATA\\PDOXUSRS.LCK", "\\\\SERVER\\DATA\\", kTime},
        {"f:\\DATA\\PARADOX.NET", "N/A", kTime},
        {"f:\\DATA\\PDOXUSRS.NET", "N/A", kTime},
        {"f:\\DATA\\$PALMEM$", "N/A", kTime},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].mark, kMarkFound);
        EXPECT_EQ(rows[i].texts, expected[i]);
        EXPECT_FALSE(rows[i].selected);
    }
}

TEST_F(ScanTest, NothingFoundGivesOnlyThePlaceholder) {
    fs.addFile("f:\\DATA\\CUSTOMER.DB");
    EXPECT_FALSE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mark, kMarkPlaceholder);
    EXPECT_EQ(rows[0].texts, Texts{"No lock files found"});
}

TEST_F(ScanTest, SearchesTheRootFirstThenDirectoriesBreadthFirst) {
    fs.addFile("f:\\PDOXUSRS.NET");
    fs.addDirectory("f:\\DATA\\DEEP");
    fs.addFile("f:\\DATA\\DEEP\\PARADOX.LCK");
    fs.addDirectory("f:\\OTHER");
    fs.addFile("f:\\OTHER\\PARADOX.LCK");
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].file(), "f:\\PDOXUSRS.NET");
    EXPECT_EQ(rows[1].file(), "f:\\OTHER\\PARADOX.LCK");
    EXPECT_EQ(rows[2].file(), "f:\\DATA\\DEEP\\PARADOX.LCK");
}

TEST_F(ScanTest, KeepsStoredCaseAndFindsHiddenLockFiles) {
    fs.addFile("f:\\DATA\\paradox.lck", {}, MemoryPlatform::kDefaultTime, kAttrHidden | kAttrSystem);
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file(), "f:\\DATA\\paradox.lck");
}

TEST_F(ScanTest, SkipsLockFilesInsideHiddenDirectories) {
    fs.addDirectory("f:\\.snapshot", kAttrHidden);
    fs.addFile("f:\\.snapshot\\PARADOX.LCK");
    EXPECT_FALSE(list());
}

struct UserLockCase {
    const char* name;
    std::string storedName;
    std::string content;
    int mark;
    std::string netFilePath;
};

void PrintTo(const UserLockCase& c, std::ostream* os) { *os << c.name; }

class UserLockRows : public ScanTest, public ::testing::WithParamInterface<UserLockCase> {};

TEST_P(UserLockRows, MarkAndNetFilePath) {
    const auto& c = GetParam();
    fs.addFile("f:\\DATA\\" + c.storedName, c.content);
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mark, c.mark);
    EXPECT_EQ(rows[0].texts, (Texts{"f:\\DATA\\" + c.storedName, c.netFilePath, kTime}));
}

INSTANTIATE_TEST_SUITE_P(
    Scan, UserLockRows,
    ::testing::Values(
        UserLockCase{"DirectoryLock", "PDOXUSRS.LCK", dirLockBytes(), kMarkDirLock, "DIRLOCK"},
        // The name matched the user-lock entry, so the case of its stored name does not matter.
        UserLockCase{"LowerCaseDirectoryLock", "pdoxusrs.lck", dirLockBytes(), kMarkDirLock, "DIRLOCK"},
        UserLockCase{"LowerCaseUserLock", "pdoxusrs.lck", netPathBytes("F:\\NETDIR\\"), kMarkFound, "F:\\NETDIR\\"},
        UserLockCase{"EmptyUserLock", "PDOXUSRS.LCK", "", kMarkFound, ""},
        UserLockCase{"Windows1252Path", "PDOXUSRS.LCK", netPathBytes("\\\\S\\B\xC4R\x80"), kMarkFound,
                     "\\\\S\\B\xC3\x84R\xE2\x82\xAC"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ScanTest, DirectoryNamedLikeALockFileIsWalkedNotListed) {
    fs.addDirectory("f:\\DATA\\PARADOX.NET");
    fs.addFile("f:\\DATA\\PARADOX.NET\\PARADOX.LCK");
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file(), "f:\\DATA\\PARADOX.NET\\PARADOX.LCK");
}

TEST_F(ScanTest, LinkNamedLikeAUserLockIsListedButNotRead) {
    fs.addSymlink("f:\\DATA\\PDOXUSRS.LCK");
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mark, kMarkFound);
    // A file the reader cannot read keeps the File text as its network path.
    EXPECT_EQ(rows[0].texts, (Texts{"f:\\DATA\\PDOXUSRS.LCK", "f:\\DATA\\PDOXUSRS.LCK", kTime}));
    EXPECT_TRUE(fs.liveTempCopies().empty());
}

TEST_F(ScanTest, UnreadableTimeEndsTheListingKeepingRowsSoFar) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\DATA\\PARADOX.NET", {}, std::nullopt);  // a time before 1980
    fs.addFile("f:\\DATA\\$PALMEM$");
    try {
        list();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].texts.size(), 3u);
    EXPECT_EQ(rows[1].texts, (Texts{"f:\\DATA\\PARADOX.NET", "N/A"}));
}

TEST_F(ScanTest, CopyFailureEndsTheListingWithCannotOpenFile) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", dirLockBytes());
    fs.setCopyFails(true);
    try {
        list();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file c:\\TEMP\\~temp", 0), 0u) << e.what();
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].texts, Texts{"f:\\DATA\\PDOXUSRS.LCK"});
    EXPECT_EQ(rows[1].mark, kMarkFound);
}

TEST_F(ScanTest, LockFileVanishingBeforeItsRowEndsWithDateError) {
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", netPathBytes("X"));
    // Deleted after its directory was read, before its row is built: reading the next
    // directory of the same level removes it.
    fs.addDirectory("f:\\ZZZ");
    fs.onRead([&](const std::string& dir) {
        if (dir == "f:\\ZZZ\\") fs.removeEntry("f:\\DATA\\PDOXUSRS.LCK");
    });
    EXPECT_THROW(list(), Error);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].texts, (Texts{"f:\\DATA\\PDOXUSRS.LCK", "f:\\DATA\\PDOXUSRS.LCK"}));
}

TEST_F(ScanTest, SecondListingStartsFromAnEmptyList) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    EXPECT_TRUE(list());
    rows[0].selected = true;
    rows[0].mark = kMarkRemoved;
    EXPECT_TRUE(list());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].mark, kMarkFound);
    EXPECT_FALSE(rows[0].selected);
}

TEST_F(ScanTest, AWindowTableFindsNothingUntilItIsSet) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    LockFileNameTable names;
    ScanOptions options{nullptr, 1, names};
    EXPECT_FALSE(ListLockFiles(fs, rows, "f:\\", options));
    SetLockFileNames(names);
    options.names = names;
    EXPECT_TRUE(ListLockFiles(fs, rows, "f:\\", options));
}

TEST_F(ScanTest, ProgressCountsDirectoriesAndLockFiles) {
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\PARADOX.LCK");
    ScanProgress progress;
    ListLockFiles(fs, rows, "f:\\", ScanOptions{&progress, 2});
    EXPECT_EQ(progress.directoriesRead.load(), 2u);
    EXPECT_EQ(progress.lockFilesFound.load(), 2u);
}

}  // namespace
}  // namespace vardentil
