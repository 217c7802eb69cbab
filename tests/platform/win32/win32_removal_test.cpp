#include <gtest/gtest.h>

#include "discovery/scan.h"
#include "platform/win32/win32_platform.h"
#include "removal/removal.h"
#include "support/lock_bytes.h"
#include "support/win32_temp_dir.h"

namespace vardentil {
namespace {

using testing::Win32TempDir;

std::vector<int> marks(const LockList& rows) {
    std::vector<int> m;
    for (const LockRow& r : rows) m.push_back(markNumber(r.mark));
    return m;
}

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
    ASSERT_EQ(marks(rows), (std::vector<int>{0, 3, 0}));

    testing::HeldFile holder(held);
    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(rows[0].reason, kReasonInUse);
    EXPECT_TRUE(testing::exists(held));
    EXPECT_TRUE(testing::exists(dirLock));
    EXPECT_FALSE(testing::exists(free));

    holder.release();
    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<int>{1, 3, 1}));
    EXPECT_FALSE(testing::exists(held));
    EXPECT_TRUE(testing::exists(dirLock));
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
    EXPECT_EQ(marks(rows), (std::vector<int>{2, 0}));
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
    EXPECT_EQ(marks(rows), (std::vector<int>{1, 2}));
    EXPECT_FALSE(testing::exists(free));
    EXPECT_TRUE(testing::exists(held));
    EXPECT_EQ(rows[1].reason, "in use; its name could not be given back: in use");
    EXPECT_EQ(rows[1].file, held);

    holder.release();
    removeAll(platform, rows, t.root());
    EXPECT_EQ(marks(rows), (std::vector<int>{1, 1}));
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
    ASSERT_EQ(marks(rows), (std::vector<int>{0, 0, 0}));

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
    ASSERT_EQ(marks(rows), (std::vector<int>{0, 0}));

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
    EXPECT_EQ(marks(rows), (std::vector<int>{1, 3}));
    EXPECT_EQ(rows[1].reason, kReasonBecameDirLock);
    EXPECT_EQ(rows[1].netFilePath, "DIRLOCK");
    EXPECT_TRUE(testing::exists(userLock));
    EXPECT_FALSE(testing::exists(plain));
}

}  // namespace
}  // namespace vardentil
