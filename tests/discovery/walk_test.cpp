/*
 * Checks the directory walk under listLockFiles, partly through the rows and partly through
 * test::walkedDirectories, which gives the directories in the order they were reached. The first
 * tests fix which directories are visited and in what order. The later ones compare several jobs
 * with a single one and end the walk early by a cancel request or an exception. The onRead hook
 * may run on several workers at once, so what it shares is atomic or guarded by a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>

#include "discovery/scan.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "support/row_texts.h"
#include "support/walked_directories.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

using Paths = std::vector<std::string>;

// The root is read but is not part of the result, so a drive without subdirectories gives an empty
// list.
TEST(WalkedDirectories, RootWithoutSubdirectoriesGivesEmptyResultAndReadsOnlyTheRoot) {
    MemoryPlatform fs;
    fs.addDrive("d:\\", DriveType::Fixed);
    fs.addFile("d:\\README.TXT");
    EXPECT_TRUE(test::walkedDirectories(fs, "d:\\").empty());
    EXPECT_EQ(fs.readCount("d:\\"), 1u);
}

TEST(WalkedDirectories, IsBreadthFirstInListingOrderAndListsTheLastDiscoveredDirectory) {
    MemoryPlatform fs;
    fs.addDirectory("c:\\A");
    fs.addDirectory("c:\\B");
    fs.addDirectory("c:\\A\\A1");
    fs.addDirectory("c:\\A\\A1\\A1x");
    fs.addDirectory("c:\\B\\zeta");
    fs.addDirectory("c:\\B\\Alpha");
    // TEMP comes first because the in-memory platform already has it on c:. zeta stays before
    // Alpha: siblings keep their listing order and are not sorted.
    EXPECT_EQ(test::walkedDirectories(fs, "c:\\"), (Paths{"c:\\TEMP\\", "c:\\A\\", "c:\\B\\", "c:\\A\\A1\\",
                                                          "c:\\B\\zeta\\", "c:\\B\\Alpha\\", "c:\\A\\A1\\A1x\\"}));
    // The deepest directory, found last, must be read too and not only named.
    EXPECT_EQ(fs.readCount("c:\\A\\A1\\A1x\\"), 1u);
}

TEST(WalkedDirectories, AddsMissingTrailingSeparator) {
    MemoryPlatform fs;
    fs.addDirectory("c:\\DATA");
    EXPECT_EQ(test::walkedDirectories(fs, "c:"), (Paths{"c:\\TEMP\\", "c:\\DATA\\"}));
}

TEST(WalkedDirectories, SkipsHiddenAndSystemDirectoriesAndEverythingBelowThem) {
    MemoryPlatform fs;
    fs.addDirectory("c:\\RECYCLER", kAttrHidden | kAttrSystem);
    // Has no attribute of its own; it is left out because the walk does not enter its parent.
    // Read-only and archive, further down, keep nothing out.
    fs.addDirectory("c:\\RECYCLER\\S-1-5", 0);
    fs.addDirectory("c:\\HIDDEN", kAttrHidden);
    fs.addDirectory("c:\\SYS", kAttrSystem);
    fs.addDirectory("c:\\RO", kAttrReadOnly | kAttrArchive);
    fs.addDirectory("c:\\DATA.OLD");
    EXPECT_EQ(test::walkedDirectories(fs, "c:\\"), (Paths{"c:\\TEMP\\", "c:\\RO\\", "c:\\DATA.OLD\\"}));
    EXPECT_EQ(fs.readCount("c:\\RECYCLER\\"), 0u);
}

TEST(WalkedDirectories, LeavesOutDirectoriesFoundHiddenWhenRead) {
    MemoryPlatform fs;
    fs.addDirectory("c:\\SAMBA");
    fs.addDirectory("c:\\SAMBA\\INNER");
    // The entry in the parent's listing looks ordinary and the hidden attribute shows only on
    // reading. The directory must then be dropped after the fact, with its subdirectories and lock
    // files.
    fs.setHiddenWhenRead("c:\\SAMBA\\");
    fs.addDirectory("c:\\OPEN");
    fs.addDirectory("c:\\EMPTY");
    fs.setHiddenWhenRead("c:\\EMPTY\\");
    fs.addFile("c:\\SAMBA\\PARADOX.LCK");
    fs.addDirectory("c:\\LOCKONLY");
    fs.addFile("c:\\LOCKONLY\\PARADOX.NET");
    fs.setHiddenWhenRead("c:\\LOCKONLY\\");
    EXPECT_EQ(test::walkedDirectories(fs, "c:\\"), (Paths{"c:\\TEMP\\", "c:\\OPEN\\"}));
    EXPECT_EQ(fs.readCount("c:\\SAMBA\\INNER\\"), 0u);
    LockList rows;
    EXPECT_FALSE(listLockFiles(fs, rows, "c:\\", ScanOptions{nullptr, 4}));
}

TEST(WalkedDirectories, PassesOverUnreadableDirectoriesAndLinks) {
    MemoryPlatform fs;
    fs.addDirectory("c:\\LOCKED");
    fs.addDirectory("c:\\LOCKED\\INNER");
    fs.setUnreadable("c:\\LOCKED\\");
    fs.addSymlink("c:\\LINK");
    fs.addDirectory("c:\\OPEN");
    // LOCKED is named although it cannot be read, unlike a hidden directory; INNER below it stays
    // unknown. The link is neither named nor followed.
    EXPECT_EQ(test::walkedDirectories(fs, "c:\\"), (Paths{"c:\\TEMP\\", "c:\\LOCKED\\", "c:\\OPEN\\"}));
}

TEST(WalkedDirectories, ReturnsAllOfManySubdirectories) {
    MemoryPlatform fs;
    Paths expected{"c:\\TEMP\\"};
    for (int i = 0; i < 250; ++i) {
        fs.addDirectory("c:\\D" + std::to_string(i));
        expected.push_back("c:\\D" + std::to_string(i) + "\\");
    }
    EXPECT_EQ(test::walkedDirectories(fs, "c:\\"), expected);
}

// A random tree whose shape, names, attributes and lock files follow the seed.
void buildRandomTree(MemoryPlatform& fs, unsigned seed) {
    std::mt19937 rng(seed);
    // Two of the eight names are not lock files, and several differ from the table in case.
    const char* names[] = {"PARADOX.LCK",  "pdoxusrs.lck", "PDOXUSRS.LCK", "Paradox.Net",
                           "PDOXUSRS.NET", "$PALMEM$",     "DATA.DB",      "PARADOX.LCK.BAK"};
    Paths dirs{"c:\\"};
    for (int i = 0; i < 400; ++i) {
        // A reference into dirs, so it must not be used after the push_back below, which may move
        // the elements. Hidden and unreadable directories can be drawn as parents too.
        const std::string& parent = dirs[rng() % dirs.size()];
        const std::string dir = parent + "D" + std::to_string(i) + "\\";
        // Out of 20 values, 0 gives a hidden directory, 1 a system one and 2 an unreadable one;
        // the other 17 are plain.
        const auto r = static_cast<unsigned>(rng() % 20);
        fs.addDirectory(dir, r == 0 ? kAttrHidden : (r == 1 ? kAttrSystem : 0));
        if (r == 2) fs.setUnreadable(dir);
        dirs.push_back(dir);
        const unsigned files = rng() % 4;
        for (unsigned f = 0; f < files; ++f) {
            fs.addFile(dir + names[rng() % std::size(names)], std::string(rng() % 400, 'x'));
        }
    }
}

TEST(ParallelWalk, GivesTheOneThreadRowsForEveryJobCount) {
    for (unsigned seed : {1u, 7u, 42u, 2024u}) {
        MemoryPlatform fs;
        buildRandomTree(fs, seed);
        LockList sequential;
        listLockFiles(fs, sequential, "c:\\", ScanOptions{nullptr, 1});
        // Guards against an empty comparison: with no rows, each job count would agree.
        ASSERT_GT(sequential.size(), 10u) << "seed " << seed;
        for (unsigned jobs : {2u, 3u, 8u, 32u}) {
            LockList parallel;
            listLockFiles(fs, parallel, "c:\\", ScanOptions{nullptr, jobs});
            // Fatal, because the loop below indexes both lists by the size of one.
            ASSERT_EQ(parallel.size(), sequential.size()) << "seed " << seed << " jobs " << jobs;
            for (std::size_t i = 0; i < parallel.size(); ++i) {
                EXPECT_EQ(parallel[i].mark, sequential[i].mark);
                EXPECT_EQ(test::rowTexts(parallel[i]), test::rowTexts(sequential[i]))
                    << "row " << i << " jobs " << jobs;
            }
        }
    }
}

TEST(ParallelWalk, ReadsEveryDirectoryExactlyOnce) {
    MemoryPlatform fs;
    buildRandomTree(fs, 99);
    std::map<std::string, int> reads;
    std::mutex m;
    fs.onRead([&](const std::string& dir) {
        // Up to eight workers call the hook at once, and the map is not made for that.
        std::lock_guard lock(m);
        ++reads[dir];
    });
    LockList list;
    listLockFiles(fs, list, "c:\\", ScanOptions{nullptr, 8});
    // Removed before walkedDirectories reads the same tree, which would raise each count to 2.
    fs.onRead({});
    const Paths subdirs = test::walkedDirectories(fs, "c:\\");
    // The first loop rules out a second read, the next one a directory that was named but not
    // read. The root is in reads only.
    for (const auto& [dir, n] : reads) EXPECT_EQ(n, 1) << dir;
    for (const auto& dir : subdirs) EXPECT_EQ(reads.count(dir), 1u) << dir;
}

// The error and cancel paths, with one job and with several.
class WalkEnds : public ::testing::TestWithParam<unsigned> {};

TEST_P(WalkEnds, CancelRequestEndsTheListingWithCancelled) {
    MemoryPlatform fs;
    buildRandomTree(fs, 3);
    ScanProgress progress;
    std::atomic<int> readsBeforeCancel{0};
    fs.onRead([&](const std::string&) {
        if (++readsBeforeCancel == 5) progress.cancelRequested = true;
    });
    LockList list;
    EXPECT_THROW(listLockFiles(fs, list, "c:\\", ScanOptions{&progress, GetParam()}), Cancelled);
    // The fifth read makes the request, so the four before it count. More is allowed, since other
    // reads may already be under way.
    EXPECT_GE(progress.directoriesRead.load(), 4u);
    for (const auto& row : list) EXPECT_TRUE(row.nameIndex.has_value()) << row.file;  // lock files only
}

// A platform error in one directory of a wide level reaches the caller, whichever thread met it.
TEST_P(WalkEnds, AReadThatThrowsInOneDirectoryEndsTheListingWithItsError) {
    // The first, a middle and the last of the 64 directories.
    for (int throwing : {0, 17, 63}) {
        MemoryPlatform fs;
        for (int i = 0; i < 64; ++i) fs.addDirectory("c:\\D" + std::to_string(i));
        const std::string bad = "c:\\D" + std::to_string(throwing) + "\\";
        fs.onRead([&](const std::string& dir) {
            if (dir == bad) throw std::runtime_error("read failed in " + dir);
        });
        LockList list;
        try {
            listLockFiles(fs, list, "c:\\", ScanOptions{nullptr, GetParam()});
            // Not fatal, so the remaining positions are still tried.
            ADD_FAILURE() << "no error for " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "read failed in " + bad);
        }
    }
}

// The error of several workers at once: one reaches the caller, and the walk can be run again.
TEST_P(WalkEnds, ReadsThatThrowInManyDirectoriesGiveOneError) {
    MemoryPlatform fs;
    for (int i = 0; i < 64; ++i) fs.addDirectory("c:\\D" + std::to_string(i));
    std::atomic<bool> failing{true};
    fs.onRead([&](const std::string& dir) {
        // The root is spared, or the walk would end before the workers reached the wide level.
        if (failing && dir != "c:\\") throw std::runtime_error("read failed");
    });
    LockList list;
    EXPECT_THROW(listLockFiles(fs, list, "c:\\", ScanOptions{nullptr, GetParam()}), std::runtime_error);
    failing = false;
    // The hook is still set but no longer throws. 65 is the 64 directories and c:\TEMP\.
    EXPECT_EQ(test::walkedDirectories(fs, "c:\\").size(), 65u);
}

INSTANTIATE_TEST_SUITE_P(Jobs, WalkEnds, ::testing::Values(1u, 4u), ::testing::PrintToStringParamName());

// Once cancelled, no worker starts another read of the level: far fewer reads happen than the
// level is wide.
TEST(ParallelWalk, CancelOnTheFirstReadOfAWideLevelStopsTheLevel) {
    MemoryPlatform fs;
    for (int i = 0; i < 400; ++i) fs.addDirectory("c:\\D" + std::to_string(i));
    ScanProgress progress;
    std::atomic<int> levelReads{0};
    fs.onRead([&](const std::string& dir) {
        // Cancelling at the root would end the walk before the wide level began.
        if (dir == "c:\\") return;
        ++levelReads;
        progress.cancelRequested = true;
    });
    LockList list;
    EXPECT_THROW(listLockFiles(fs, list, "c:\\", ScanOptions{&progress, 4}), Cancelled);
    // A read that had passed its check before the request may still run on each worker.
    EXPECT_LE(levelReads.load(), 4);
}

}  // namespace
}  // namespace vardentil
