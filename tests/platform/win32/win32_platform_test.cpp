#include "platform/win32/win32_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>

#include "discovery/scan.h"
#include "platform/dos_time.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "support/calendar_time.h"
#include "support/inspect_directory.h"
#include "support/lock_bytes.h"
#include "support/walked_directories.h"
#include "support/win32_temp_dir.h"

namespace vardentil {
namespace {

using test::inspectDirectory;
using testing::Win32TempDir;

std::vector<std::string> relative(const std::vector<std::string>& paths, const std::string& root) {
    std::vector<std::string> out;
    for (const std::string& p : paths) out.push_back(p.rfind(root, 0) == 0 ? p.substr(root.size()) : "!" + p);
    return out;
}

// Hidden and system directories are recognised by the attribute bits the file system keeps
// and are neither listed nor entered; plain directories at every depth are.
TEST(Win32Tree, HiddenAndSystemDirectoriesAreSkippedThroughTheirAttributes) {
    Win32TempDir t;
    t.dir("Data");
    t.dir("Data\\Sub");
    t.dir("Hidden", FILE_ATTRIBUTE_HIDDEN);
    t.dir("Hidden\\Inside");
    t.dir("System", FILE_ATTRIBUTE_SYSTEM);
    t.dir("ReadOnly", FILE_ATTRIBUTE_READONLY);
    t.file("Data\\plain.txt");
    ASSERT_NE(GetFileAttributesA(t.path("Hidden").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

    Win32Platform platform;
    std::vector<std::string> dirs = relative(test::walkedDirectories(platform, t.root()), t.root());
    // Siblings come in the file system's listing order; depth order is fixed.
    ASSERT_EQ(dirs.size(), 3u);
    EXPECT_EQ(dirs.back(), "Data\\Sub\\");
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, (std::vector<std::string>{"Data\\", "Data\\Sub\\", "ReadOnly\\"}));
}

// The start directory is read whatever its own attributes; what cannot be read is passed over.
TEST(Win32Tree, HiddenStartIsReadAndMissingDirectoryIsUnreadable) {
    Win32TempDir t;
    const std::string start = t.dir("Start", FILE_ATTRIBUTE_HIDDEN);
    t.dir("Start\\Data");
    Win32Platform platform;
    EXPECT_EQ(relative(test::walkedDirectories(platform, start), start), (std::vector<std::string>{"Data\\"}));

    struct Sink final : EntrySink {
        void entry(const DirEntry&) override { ++count; }
        int count = 0;
    } sink;
    auto tree = platform.openTree(t.root());
    EXPECT_EQ(tree->read(t.path("Missing\\"), sink), ReadResult::Unreadable);
    EXPECT_EQ(sink.count, 0);
}

// Windows finds a name whatever its case; the listing shows the name as stored.
TEST(Win32Lookup, NamesMatchWhateverTheirCase) {
    Win32TempDir t;
    t.dir("Data");
    t.file("Data\\paradox.lck");
    t.file("Data\\PdoxUsrs.Lck", testing::netPathBytes("\\\\SERVER\\DATA\\"));
    Win32Platform platform;
    EXPECT_EQ(platform.fileInfo(t.path("DATA\\PARADOX.LCK")).kind, EntryKind::File);
    EXPECT_TRUE(platform.fileInfo(t.path("data\\Paradox.Lck")).modified.has_value());

    LockList rows;
    ASSERT_TRUE(listLockFiles(platform, rows, t.root(), ScanOptions{nullptr, 1}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].file, t.path("Data\\paradox.lck"));
    EXPECT_EQ(rows[1].file, t.path("Data\\PdoxUsrs.Lck"));
    EXPECT_EQ(rows[1].netPath, "\\\\SERVER\\DATA\\");
    EXPECT_EQ(rows[0].kind, LockKind::Plain);
}

// Two spellings of one path are the same place whatever the case of their letters, in any
// alphabet, as the file system finds them; other letters are another place.
TEST(Win32Lookup, SpellingsThatDifferOnlyInCaseAreTheSamePlace) {
    const Win32Platform platform;
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"c:\\", "C:\\", true},
        {"c:\\Daten\\", "C:\\DATEN\\", true},
        {"c:\\Übersicht\\", "c:\\übersicht\\", true},  // UTF-8, as paths are inside
        {"c:\\Daten\\", "c:\\Daten2\\", false},
        {"c:\\Daten\\", "d:\\Daten\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform.sameSpelling(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Names outside ASCII pass from the ANSI code page to UTF-8 and back.
TEST(Win32Lookup, NonAsciiNamesArriveAsUtf8AndCanBeUsedAgain) {
    if (GetACP() != 1252) GTEST_SKIP() << "needs the Windows-1252 code page, this system uses " << GetACP();
    Win32TempDir t;
    ASSERT_TRUE(CreateDirectoryA(t.path("Dat\xE9n").c_str(), nullptr));
    t.file("Dat\xE9n\\PARADOX.LCK");
    Win32Platform platform;
    LockList rows;
    ASSERT_TRUE(listLockFiles(platform, rows, t.root(), ScanOptions{nullptr, 1}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].file, t.root() + "Dat\xC3\xA9n\\PARADOX.LCK");
    EXPECT_TRUE(platform.fileInfo(rows[0].file).found);
    EXPECT_TRUE(platform.deleteFile(DeleteRequest{t.root(), rows[0].file, rows[0].id}).deleted);
    EXPECT_FALSE(testing::exists(t.path("Dat\xE9n\\PARADOX.LCK")));
}

// The drives of the test prefix: Wine's own c: and z: are fixed disks, and the test session
// adds f: (removable), n: (network) and r: (RAM disk).
TEST(Win32Drives, TypesOfWinesDrives) {
    Win32Platform platform;
    std::map<std::string, DriveType> types;
    for (const Drive& d : platform.drives()) {
        EXPECT_EQ(d.root.size(), 3u) << d.root;
        EXPECT_EQ(d.root.substr(1), ":\\");
        EXPECT_EQ(platform.driveType(d.root), d.type) << d.root;
        types[d.root] = d.type;
    }
    EXPECT_EQ(types.at("c:\\"), DriveType::Fixed);
    EXPECT_EQ(platform.driveType("c:\\"), DriveType::Fixed);
    EXPECT_EQ(platform.driveType("C:\\"), DriveType::Fixed);
    EXPECT_EQ(platform.driveType("c:\\no such directory\\"), DriveType::NoRootDir);
    if (std::getenv("VARDENTIL_WINE_DRIVES") == nullptr) GTEST_SKIP() << "not in the Wine test session";
    EXPECT_EQ(types.at("f:\\"), DriveType::Removable);
    EXPECT_EQ(types.at("n:\\"), DriveType::Remote);
    EXPECT_EQ(types.at("r:\\"), DriveType::Ram);
}

TEST(Win32Drives, CurrentDriveRootAndTemporaryDirectory) {
    Win32Platform platform;
    char cwd[MAX_PATH + 1] = {};
    ASSERT_NE(GetCurrentDirectoryA(sizeof cwd, cwd), 0u);
    const std::string root = platform.currentDriveRoot();
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0], static_cast<char>(std::tolower(static_cast<unsigned char>(cwd[0]))));
    EXPECT_EQ(root.substr(1), ":\\");
    const std::string temp = platform.tempDirectory();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\');
    EXPECT_NE(GetFileAttributesA(temp.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

DosDateTime packed(int year, int month, int day, int hour, int minute, int second) {
    return packDosDateTime(test::calendarTime(year, month, day, hour, minute, second)).value();
}

// The last-write time, in local time, packed by the system's own conversion: seconds to the
// even second below, nothing before 1980, nothing for a directory or a missing file.
TEST(Win32Time, ModificationTimeIsPackedLocalTime) {
    Win32TempDir t;
    const std::string file = t.file("PARADOX.LCK");
    testing::setLocalWriteTime(file, 2024, 3, 1, 9, 5, 7);
    Win32Platform platform;
    EXPECT_EQ(platform.fileInfo(file).modified, packed(2024, 3, 1, 9, 5, 6));

    // Before 1980 the DOS form has no time, yet the file is there.
    testing::setLocalWriteTime(file, 1979, 12, 31, 23, 59, 58);
    EXPECT_TRUE(platform.fileInfo(file).found);
    EXPECT_FALSE(platform.fileInfo(file).modified.has_value());

    EXPECT_EQ(platform.fileInfo(t.root()).kind, EntryKind::Directory);
    EXPECT_FALSE(platform.fileInfo(t.root()).modified.has_value());
    const FileInfo missing = platform.fileInfo(t.path("missing"));
    EXPECT_FALSE(missing.found);
    EXPECT_TRUE(missing.error.empty());
}

TEST(Win32Time, DateTimeTextLeavesOutMidnightAndRejectsAMissingTime) {
    Win32Platform platform;
    const std::string midnight = platform.dateTimeText(packed(2024, 3, 1, 0, 0, 0));
    const std::string morning = platform.dateTimeText(packed(2024, 3, 1, 9, 5, 6));
    ASSERT_FALSE(midnight.empty());
    EXPECT_EQ(midnight.find(':'), std::string::npos) << midnight;
    EXPECT_EQ(morning.rfind(midnight + " ", 0), 0u) << morning;
    EXPECT_NE(morning.find("05"), std::string::npos) << morning;
    EXPECT_NE(midnight.find("2024"), std::string::npos) << midnight;
    EXPECT_THROW(platform.dateTimeText(std::nullopt), Error);
    EXPECT_THROW(platform.dateTimeText(DosDateTime{0}), Error);
}

// The copy holds at most the bytes asked for, and is deleted after it was read, also when
// the source is read-only.
TEST(Win32Copy, CopyHoldsOnlyMaxBytesAndIsDeletedWhateverTheSourceAttributes) {
    Win32TempDir t;
    std::string content = testing::userLockBytes(1000, 0x23, 0x02, 0x01);
    const std::string file = t.file("PDOXUSRS.LCK", content);
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    Win32Platform platform;
    std::string copyName;
    EXPECT_EQ(inspectDirectory(platform, t.root(),
                               [&](OpenDirectory& open) {
                                   const EntryCopy result = open.copyToTemp("PDOXUSRS.LCK", 365);
                                   ASSERT_TRUE(result.copy) << result.error;
                                   TempCopy& copy = *result.copy;
                                   copyName = copy.name();
                                   EXPECT_EQ(copyName.rfind(platform.tempDirectory(), 0), 0u) << copyName;
                                   WIN32_FILE_ATTRIBUTE_DATA data;
                                   ASSERT_TRUE(GetFileAttributesExA(copyName.c_str(), GetFileExInfoStandard, &data))
                                       << copyName;
                                   EXPECT_EQ(data.nFileSizeLow, 365u);
                                   EXPECT_EQ(data.nFileSizeHigh, 0u);
                                   unsigned char bytes[4] = {};
                                   EXPECT_EQ(copy.read(0, bytes, 4), 4u);
                                   EXPECT_EQ(bytes[0], 0x23);
                                   EXPECT_EQ(bytes[3], 0x02);
                                   EXPECT_EQ(copy.read(268, bytes, 1), 1u);
                                   EXPECT_EQ(bytes[0], 0x01);
                                   EXPECT_EQ(copy.read(363, bytes, 4), 2u);  // the copy ends where the reader stops
                                   EXPECT_EQ(copy.read(5000, bytes, 4), 0u);
                               }),
              ReadResult::Read);
    EXPECT_FALSE(copyName.empty());
    EXPECT_FALSE(testing::exists(copyName)) << copyName;
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A file that is gone is gone, not an error; a lock file held open the way the database
// engine holds it can still be read.
TEST(Win32Copy, AMissingSourceIsGoneAndAHeldOneIsRead) {
    Win32TempDir t;
    const std::string file = t.file("PDOXUSRS.LCK", testing::netPathBytes("\\\\S\\D\\"));
    testing::HeldFile holder(file);
    Win32Platform platform;
    inspectDirectory(platform, t.root(), [&](OpenDirectory& open) {
        const EntryCopy missing = open.copyToTemp("MISSING.LCK", 365);
        EXPECT_TRUE(missing.gone);
        EXPECT_FALSE(missing.copy);
        const EntryCopy held = open.copyToTemp("PDOXUSRS.LCK", 365);
        ASSERT_TRUE(held.copy) << held.error;
        EXPECT_EQ(open.status("PDOXUSRS.LCK").kind, EntryKind::File);
    });
}

TEST(Win32Delete, DeletesFilesButNeverDirectories) {
    Win32TempDir t;
    const std::string file = t.file("PARADOX.LCK");
    const std::string dir = t.dir("PARADOX.NET");
    Win32Platform platform;
    const auto remove = [&](const std::string& path) { return platform.deleteFile(DeleteRequest{t.root(), path, {}}); };
    EXPECT_TRUE(remove(file).deleted);
    EXPECT_FALSE(testing::exists(file));
    EXPECT_EQ(remove(file).reason, kReasonGone);
    EXPECT_FALSE(remove(t.path("PARADOX.NET")).deleted);
    EXPECT_TRUE(testing::exists(dir));
}

// A file's identity is the same by any spelling of its name and differs from another file's;
// a directory has none (nothing asks who holds one).
TEST(Win32Identity, FilesHaveOneIdentityByAnySpelling) {
    Win32TempDir t;
    const std::string a = t.file("PARADOX.LCK");
    const std::string b = t.file("PARADOX.NET");
    t.dir("SUB");
    Win32Platform platform;
    const std::optional<FileId> idA = platform.fileInfo(a).id;
    ASSERT_TRUE(idA.has_value());
    EXPECT_EQ(platform.fileInfo(t.path("paradox.lck")).id, idA);
    ASSERT_TRUE(platform.fileInfo(b).id.has_value());
    EXPECT_NE(platform.fileInfo(b).id, idA);
    EXPECT_FALSE(platform.fileInfo(t.path("SUB")).id.has_value());
    // An open that shares nothing does not hide the identity.
    testing::HeldFile exclusive(a, 0);
    EXPECT_EQ(platform.fileInfo(a).id, idA);
}

// In use is what deleting would meet: a file held without delete sharing has one holder, whom
// Windows does not name; one held sharing deletion, a free one, a read-only one, one gone and
// one replaced by another file since it was listed have none. The search is complete, and asking again after
// the holder has let go finds nobody.
TEST(Win32Holders, AFileIsInUseWhileAProgramKeepsItFromBeingDeleted) {
    Win32TempDir t;
    const std::string held = t.file("PARADOX.LCK");
    const std::string sharing = t.file("PDOXUSRS.NET");
    const std::string free = t.file("PARADOX.NET");
    const std::string gone = t.file("$PALMEM$");
    const std::string replaced = t.file("PDOXUSRS.LCK");
    const std::string readOnly = t.file("DATA.LCK");
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    Win32Platform platform;
    std::vector<HolderQuery> files;
    for (const std::string& path : {held, sharing, free, gone, replaced, readOnly}) {
        const std::optional<FileId> id = platform.fileInfo(path).id;
        ASSERT_TRUE(id.has_value()) << path;
        files.push_back(HolderQuery{*id, path});
    }
    ASSERT_TRUE(DeleteFileA(gone.c_str()));
    ASSERT_TRUE(DeleteFileA(replaced.c_str()));
    t.file("PDOXUSRS.LCK");
    {
        testing::HeldFile holder(held);
        testing::HeldFile sharer(sharing, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        const HolderSearch search = platform.searchHolders(files, HolderSearchOptions{});
        EXPECT_TRUE(search.searched);
        EXPECT_TRUE(search.complete);
        EXPECT_EQ(search.note, "");
        ASSERT_EQ(search.holders.size(), files.size());
        EXPECT_EQ(search.holders[0], std::vector<Holder>{Holder{}});
        for (std::size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(search.holders[i].empty()) << files[i].path;
    }
    const HolderSearch after = platform.searchHolders(files, HolderSearchOptions{});
    ASSERT_EQ(after.holders.size(), files.size());
    EXPECT_TRUE(after.holders[0].empty());
    EXPECT_TRUE(testing::exists(held));  // asking deletes nothing
    EXPECT_TRUE(testing::exists(readOnly));
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);  // for the folder's removal
}

}  // namespace
}  // namespace vardentil
