#include <gtest/gtest.h>

#include <algorithm>

#include "discovery/scan.h"
#include "platform/win32/win32_platform.h"
#include "removal/removal.h"
#include "support/lock_bytes.h"
#include "support/marks.h"
#include "support/win32_temp_dir.h"
#include "text/win32/win32_text.h"

namespace vardentil {
namespace {

using testing::marks;
using testing::Win32TempDir;

// A lock file that a program holds open without sharing deletion is in use: Remove All
// leaves it with the failed mark, and removes it once it is released. The directory lock
// is never touched.
TEST(Win32Removal, FileHeldWithoutDeleteSharingFailsUntilReleased) {
    Win32TempDir t;
    t.dir("Data");
    const std::string held = t.file("Data\\PARADOX.LCK");
    const std::string dirLock = t.file("Data\\PDOXUSRS.LCK", testing::dirLockBytes());
    const std::string free = t.file("Data\\PARADOX.NET");
    Win32Platform platform;
    LockList rows;
    ASSERT_TRUE(listLockFiles(platform, rows, t.root(), ScanOptions{nullptr, 1}));
    ASSERT_EQ(marks(rows), (std::vector<Mark>{Mark::Found, Mark::DirLock, Mark::Found}));

    testing::HeldFile holder(held);
    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<Mark>{Mark::Failed, Mark::DirLock, Mark::Removed}));
    EXPECT_EQ(rows[0].reason, kReasonInUse);
    EXPECT_TRUE(testing::exists(held));
    EXPECT_TRUE(testing::exists(dirLock));
    EXPECT_FALSE(testing::exists(free));

    holder.release();
    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Removed}));
    EXPECT_FALSE(testing::exists(held));
    EXPECT_TRUE(testing::exists(dirLock));
}

// A deletion that Windows accepts but the file system refuses when the handle closes (under
// Wine: an immutable file on the Linux side) is no removal: the row fails and says so, and the
// next removal tries it again.
TEST(Win32Removal, AFileWhoseDeletionFailsAtCloseIsNotRemoved) {
    Win32TempDir t;
    const std::string lock = t.file("PARADOX.LCK");
    const std::string other = t.file("PARADOX.NET");
    testing::ImmutableUnderWine immutable(lock);
    if (!immutable.set()) GTEST_SKIP() << immutable.why();
    Win32Platform platform;
    LockList rows;
    ASSERT_TRUE(listLockFiles(platform, rows, t.root(), ScanOptions{nullptr, 1}));
    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<Mark>{Mark::Failed, Mark::Removed}));
    EXPECT_EQ(rows[0].reason, kReasonStillThere);
    EXPECT_TRUE(testing::exists(lock));
    EXPECT_FALSE(testing::exists(other));

    immutable.lift();
    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<Mark>{Mark::Removed, Mark::Removed}));
    EXPECT_FALSE(testing::exists(lock));
}

// Every name is read and deleted through the UTF-16 functions: a folder named in scripts that
// no ANSI code page holds together (Cyrillic, Greek and Chinese), and a lock file at the end of
// a path of more than 300 characters, are listed and removed, with nothing left unread.
TEST(Win32Removal, NamesOutsideTheCodePageAndPathsPast260CharactersAreListedAndRemoved) {
    Win32TempDir t;
    const std::string scripts = t.root() +
                                "\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5 "
                                "\xce\x94\xce\xb5\xce\xb4\xce\xbf\xce\xbc\xce\xad\xce\xbd\xce\xb1 "
                                "\xe8\xb3\x87\xe6\x96\x99";  // Данные Δεδομένα 資料
    testing::makeWideDir(scripts);
    testing::makeWideFile(scripts + "\\PARADOX.LCK");
    std::string deep = t.root() + "Long";
    std::vector<std::string> folders{deep};
    testing::makeWideDir(deep);
    while (deep.size() < 300) {
        deep += "\\Branch office of the northern region, archive " + std::to_string(folders.size());
        testing::makeWideDir(deep);
        folders.push_back(deep);
    }
    const std::string longLock = deep + "\\PDOXUSRS.NET";
    testing::makeWideFile(longLock);
    ASSERT_GT(longLock.size(), 300u);

    Win32Platform platform;
    LockList rows;
    ScanReport report;
    ScanOptions options{nullptr, 1};
    options.report = &report;
    ASSERT_TRUE(listLockFiles(platform, rows, t.root(), options));
    std::vector<std::string> files;
    for (const LockRow& row : rows) files.push_back(row.file);
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected{scripts + "\\PARADOX.LCK", longLock};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    EXPECT_TRUE(report.unreadDirectories.empty());
    EXPECT_TRUE(report.deniedDirectories.empty());
    for (const LockRow& row : rows) EXPECT_TRUE(row.id.has_value()) << row.file;

    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<Mark>{Mark::Removed, Mark::Removed}));
    EXPECT_FALSE(testing::existsWide(scripts + "\\PARADOX.LCK"));
    EXPECT_FALSE(testing::existsWide(longLock));
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(widePath(*it).c_str());
    RemoveDirectoryW(widePath(scripts).c_str());
}

// Only the selected rows are removed; a read-only lock file is refused by Windows.
TEST(Win32Removal, RemoveTakesSelectedRowsAndReadOnlyFilesFail) {
    Win32TempDir t;
    const std::string readOnly = t.file("PARADOX.LCK");
    const std::string other = t.file("PARADOX.NET");
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    Win32Platform platform;
    LockList rows;
    ASSERT_TRUE(listLockFiles(platform, rows, t.root(), ScanOptions{nullptr, 1}));
    ASSERT_EQ(rows.size(), 2u);
    rows[0].selected = true;
    removeSelected(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<Mark>{Mark::Failed, Mark::Found}));
    EXPECT_EQ(rows[0].reason, kReasonPermissionDenied);
    EXPECT_TRUE(testing::exists(readOnly));
    EXPECT_TRUE(testing::exists(other));
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A lock file that an interrupted removal left under a private name (a Linux Vardentil on the
// server, say) is listed as a row of its own and removed like any other; one whose name
// another program holds is refused, and Windows does not rename it either.
TEST(Win32Removal, LeftoversOfInterruptedRemovalsAreListedAndRemoved) {
    Win32TempDir t;
    t.dir("Data");
    const std::string free = t.file("Data\\.vardentil-PARADOX.LCK-4711-0-93421");
    const std::string held = t.file("Data\\.vardentil-PARADOX.NET-4711-1-5");
    Win32Platform platform;
    LockList rows;
    ASSERT_TRUE(listLockFiles(platform, rows, t.root(), ScanOptions{nullptr, 1}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].leftoverOf, "PARADOX.LCK");
    EXPECT_EQ(rows[0].reason, "left by an interrupted removal of PARADOX.LCK");
    EXPECT_EQ(rows[1].leftoverOf, "PARADOX.NET");

    testing::HeldFile holder(held);
    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<Mark>{Mark::Removed, Mark::Failed}));
    EXPECT_FALSE(testing::exists(free));
    EXPECT_TRUE(testing::exists(held));
    EXPECT_EQ(rows[1].reason, "in use; its name could not be given back: in use");
    EXPECT_EQ(rows[1].file, held);

    holder.release();
    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<Mark>{Mark::Removed, Mark::Removed}));
    EXPECT_FALSE(testing::exists(held));
}

// A lock file replaced since the listing is not the file the user chose: a user lock that a
// client has meanwhile written again as a directory lock (a new file under the same name) is
// left alone, and so is a plain lock file written anew; the files that are still the listed
// ones go.
TEST(Win32Removal, AFileReplacedSinceTheListingIsLeftAlone) {
    Win32TempDir t;
    const std::string userLock = t.file("PDOXUSRS.LCK");
    const std::string plain = t.file("PARADOX.LCK");
    const std::string kept = t.file("PARADOX.NET");
    Win32Platform platform;
    LockList rows;
    ASSERT_TRUE(listLockFiles(platform, rows, t.root(), ScanOptions{nullptr, 1}));
    ASSERT_EQ(marks(rows), (std::vector<Mark>{Mark::Found, Mark::Found, Mark::Found}));

    // Written beside the old files and moved over them, so that the new files are others
    // (a file system may give a deleted file's number to the next new one).
    const std::string newUserLock = t.file("new-user-lock", testing::dirLockBytes());
    const std::string newPlain = t.file("new-plain");
    ASSERT_TRUE(MoveFileExA(newUserLock.c_str(), userLock.c_str(), MOVEFILE_REPLACE_EXISTING));
    ASSERT_TRUE(MoveFileExA(newPlain.c_str(), plain.c_str(), MOVEFILE_REPLACE_EXISTING));
    removeAll(platform, rows, t.root());
    for (const LockRow& row : rows) {
        EXPECT_EQ(row.mark, row.file == kept ? Mark::Removed : Mark::Failed) << row.file;
        EXPECT_EQ(row.reason, row.file == kept ? "" : kReasonChanged) << row.file;
    }
    EXPECT_TRUE(testing::exists(userLock));
    EXPECT_TRUE(testing::exists(plain));
    EXPECT_FALSE(testing::exists(kept));
}

// A user lock written in place as a directory lock after the listing (the same file, so its
// identity is the listed one) is read again through the handle that would delete it, and kept
// as the directory lock it is now. One that another program has open for writing, though it
// shares deletion, is in use: its bytes could change before it goes.
TEST(Win32Removal, AUserLockThatBecameADirectoryLockIsKept) {
    Win32TempDir t;
    const std::string userLock = t.file("PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\DATA\\"));
    const std::string plain = t.file("PARADOX.LCK");
    Win32Platform platform;
    LockList rows;
    ASSERT_TRUE(listLockFiles(platform, rows, t.root(), ScanOptions{nullptr, 1}));
    ASSERT_EQ(marks(rows), (std::vector<Mark>{Mark::Found, Mark::Found}));

    const HANDLE writer = CreateFileA(userLock.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const std::string bytes = testing::dirLockBytes();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    rows[1].selected = true;
    removeSelected(platform, rows, t.root());
    EXPECT_EQ(rows[1].mark, Mark::Failed);
    EXPECT_EQ(rows[1].reason, kReasonInUse);
    CloseHandle(writer);

    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<Mark>{Mark::Removed, Mark::DirLock}));
    EXPECT_EQ(rows[1].reason, kReasonBecameDirLock);
    EXPECT_EQ(rows[1].kind, LockKind::DirLock);
    EXPECT_TRUE(testing::exists(userLock));
    EXPECT_FALSE(testing::exists(plain));
}

}  // namespace
}  // namespace vardentil
