/*
 * Builds one tree on the real disk and in MemoryPlatform, lists both and requires the same rows
 * and the same directories. This ties the in-memory file system to the behaviour of Windows, on
 * which the tests that use it rely. Siblings may come in a different order on the two, so results
 * are sorted before they are compared and the breadth-first order is checked separately.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "discovery/scan.h"
#include "platform/paths.h"
#include "platform/win32/win32_platform.h"
#include "support/lock_bytes.h"
#include "support/row_texts.h"
#include "support/walked_directories.h"
#include "support/win32_temp_dir.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

// One small tree, built on the disk and in the in-memory file system the other tests use.
struct Node {
    const char* path;  // relative; a trailing backslash makes a directory
    DWORD attributes;
    std::string content;
};

// A directory must stand before its contents, since the test creates the nodes in this order.
const std::vector<Node>& tree() {
    static const std::vector<Node> nodes = {
        {"Data\\", 0, {}},
        {"Data\\PARADOX.LCK", 0, {}},
        {"Data\\PDOXUSRS.LCK", 0, testing::netPathBytes("\\\\SRV\\DATA\\")},
        {"Data\\pdoxusrs.net", 0, {}},
        {"Data\\Old\\", 0, {}},
        {"Data\\Old\\PDOXUSRS.LCK", 0, testing::dirLockBytes()},
        {"Data\\Old\\$PALMEM$", 0, {}},
        {"Hidden\\", FILE_ATTRIBUTE_HIDDEN, {}},
        {"Hidden\\PARADOX.LCK", 0, {}},
        {"System\\", FILE_ATTRIBUTE_SYSTEM, {}},
        {"System\\PARADOX.LCK", 0, {}},
        {"PARADOX.NET\\", 0, {}},
        {"PARADOX.NET\\Paradox.Lck", 0, {}},
        {"Short\\", 0, {}},
        {"Short\\PDOXUSRS.LCK", 0, "#\x01"},
        {"PARADOX.LCK", FILE_ATTRIBUTE_HIDDEN, {}},
    };
    return nodes;
}

// The part of a row that both sides can share. The modified time is left out: only the in-memory
// files are given a fixed one.
struct Row {
    Mark mark;
    std::string file;  // relative to the root
    std::string netPath;
    // The path alone is enough for sorting, as no two rows of this tree share one; equality
    // compares all three members.
    bool operator<(const Row& o) const { return file < o.file; }
    bool operator==(const Row& o) const = default;
};

std::vector<Row> rowsOf(const LockList& list, const std::string& root) {
    std::vector<Row> rows;
    for (const LockRow& r : list) {
        // root must end in a backslash for the rest to be relative. value() needs a net file path
        // word for each row, so the tree must hold no link.
        rows.push_back({r.mark, r.file.substr(root.size()), test::netFilePathWord(r).value()});
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Counts backslashes: Data\PARADOX.LCK has 1 and Data\Old\$PALMEM$ has 2. A common root adds the
// same to both.
std::size_t depth(const std::string& path) {
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\'));
}

TEST(Win32Agreement, MemoryFileSystemListsWhatTheRealOneLists) {
    testing::Win32TempDir disk;
    MemoryPlatform memory;
    const std::string memoryRoot = "d:\\";  // c: holds the in-memory temporary directory
    memory.addDrive(memoryRoot, DriveType::Fixed);
    for (const Node& n : tree()) {
        std::string p = n.path;
        if (p.back() == '\\') {
            p.pop_back();
            disk.dir(p, n.attributes);
            memory.addDirectory(memoryRoot + p, n.attributes | kAttrDirectory);
        } else {
            disk.file(p, n.content);
            // Attributes are set after the file is written, as disk.file takes none.
            if (n.attributes != 0) SetFileAttributesA(disk.path(p).c_str(), n.attributes);
            memory.addFile(memoryRoot + p, n.content, MemoryPlatform::kDefaultTime, n.attributes);
        }
    }
    Win32Platform real;
    LockList realList;
    LockList memoryList;
    ASSERT_TRUE(listLockFiles(real, realList, disk.root(), ScanOptions{nullptr, 1}));
    ASSERT_TRUE(listLockFiles(memory, memoryList, memoryRoot, ScanOptions{nullptr, 1}));
    EXPECT_EQ(rowsOf(realList, disk.root()), rowsOf(memoryList, memoryRoot));

    // The real listing is breadth-first too: a row never comes from a shallower directory
    // than the row before it.
    for (std::size_t i = 1; i < realList.size(); ++i) {
        // Uses the unsorted list; after sorting, the order of the walk would be lost.
        EXPECT_LE(depth(realList[i - 1].file), depth(realList[i].file)) << realList[i].file;
    }

    // Compares directories as well, since one without lock files leaves no trace in the rows.
    std::vector<std::string> realDirs;
    for (const std::string& d : test::walkedDirectories(real, disk.root()))
        realDirs.push_back(d.substr(disk.root().size()));
    std::vector<std::string> memoryDirs;
    for (const std::string& d : test::walkedDirectories(memory, memoryRoot))
        memoryDirs.push_back(d.substr(memoryRoot.size()));
    std::sort(realDirs.begin(), realDirs.end());
    std::sort(memoryDirs.begin(), memoryDirs.end());
    EXPECT_EQ(realDirs, memoryDirs);
}

}  // namespace
}  // namespace vardentil
