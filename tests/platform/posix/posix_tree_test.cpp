// Directory reads of the POSIX backend on real directories.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/xattr.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "discovery/scan.h"
#include "platform/error.h"
#include "platform/posix/posix_paths.h"
#include "platform/posix/posix_platform.h"
#include "posix_test_util.h"
#include "support/dosattrib_samples.h"
#include "support/seccomp_filter.h"

namespace vardentil {
namespace {

using posix_test::CollectSink;
using posix_test::TempDir;

std::string slash(const std::string& path) { return path + "/"; }

TEST(PosixTree, ReportsEveryKindOnce) {
    TempDir t;
    t.file("file.txt", "x");
    t.dir("dir");
    std::filesystem::create_directory_symlink(t / "dir", t / "linkToDir");
    std::filesystem::create_symlink(t / "file.txt", t / "linkToFile");
    std::filesystem::create_symlink(t / "nowhere", t / "dangling");
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    // A space, a newline and two bytes that are not UTF-8: names have to come through byte for
    // byte.
    const std::string odd = std::string("sp ace\nnew\xff\xfeline");
    t.file(odd, "y");

    PosixPlatform platform;
    auto tree = platform.openTree(slash(t.path()));
    CollectSink sink;
    ASSERT_EQ(tree->read(slash(t.path()), sink), ReadResult::Read);

    std::map<std::string, EntryKind> kinds;
    for (const auto& e : sink.entries) {
        // emplace refuses a name it already holds; comparing the maps alone would hide an entry
        // reported twice.
        EXPECT_TRUE(kinds.emplace(e.name, e.kind).second) << "reported twice: " << e.name;
    }
    const std::map<std::string, EntryKind> expected = {
        {"file.txt", EntryKind::File},
        {"dir", EntryKind::Directory},
        {"linkToDir", EntryKind::Symlink},
        {"linkToFile", EntryKind::Symlink},
        {"dangling", EntryKind::Symlink},
        {"fifo", EntryKind::Other},
        {odd, EntryKind::File},
    };
    EXPECT_EQ(kinds, expected);
    for (const auto& e : sink.entries) {
        EXPECT_FALSE(e.otherDrive) << e.name;
        if (e.kind == EntryKind::Directory) {
            EXPECT_EQ(e.attributes, kAttrDirectory) << e.name;
        } else {
            EXPECT_EQ(e.attributes, 0u) << e.name;  // a file's bits are not computed
        }
    }
}

TEST(PosixTree, SocketIsOther) {
    TempDir t;
    const std::string path = t / "sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) GTEST_SKIP() << "temporary path too long for a socket";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    // bind creates the entry on disk, and it stays there after the socket is closed.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);

    PosixPlatform platform;
    CollectSink sink;
    ASSERT_EQ(platform.openTree(slash(t.path()))->read(slash(t.path()), sink), ReadResult::Read);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].kind, EntryKind::Other);
}

TEST(PosixTree, ReadsDirectoriesLargerThanOneBuffer) {
    TempDir t;
    std::set<std::string> names;
    // 3000 names of at least 47 bytes are more than 140,000 bytes, so an entry lost or repeated
    // between two buffers would show in the comparison below.
    for (int i = 0; i < 3000; ++i) {
        std::string name = "entry-with-a-rather-long-name-to-fill-buffers-" + std::to_string(i);
        if (i % 10 == 0) {
            t.dir(name);
        } else {
            t.file(name);
        }
        names.insert(name);
    }
    PosixPlatform platform;
    CollectSink sink;
    ASSERT_EQ(platform.openTree(slash(t.path()))->read(slash(t.path()), sink), ReadResult::Read);
    std::set<std::string> seen;
    for (const auto& e : sink.entries) EXPECT_TRUE(seen.insert(e.name).second) << e.name;
    EXPECT_EQ(seen, names);
}

TEST(PosixTree, EmptyDirectoryReportsNothing) {
    TempDir t;
    PosixPlatform platform;
    CollectSink sink;
    EXPECT_EQ(platform.openTree(slash(t.path()))->read(slash(t.path()), sink), ReadResult::Read);
    EXPECT_TRUE(sink.entries.empty());
}

TEST(PosixTree, DotDirectoriesAreHidden) {
    TempDir t;
    t.dir(".hidden");
    t.dir("shown");
    t.file(".dotfile");
    PosixPlatform platform;
    CollectSink sink;
    ASSERT_EQ(platform.openTree(slash(t.path()))->read(slash(t.path()), sink), ReadResult::Read);
    ASSERT_NE(sink.find(".hidden"), nullptr);
    EXPECT_EQ(sink.find(".hidden")->attributes, kAttrDirectory | kAttrHidden);
    EXPECT_EQ(sink.find("shown")->attributes, kAttrDirectory);
    EXPECT_EQ(sink.find(".dotfile")->attributes, 0u);
    EXPECT_EQ(sink.find(".dotfile")->kind, EntryKind::File);
}

// The value is passed with its length, so nulls within it are stored as part of it. Returns false,
// with the reason in errno, where the file system takes no user attributes.
bool setDosAttrib(const std::string& path, const std::string& value) {
    return ::lsetxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

TEST(PosixTree, DosAttribXattrGivesHiddenAndSystem) {
    using namespace std::string_literals;
    TempDir t;
    const std::string probe = t.dir("probe");
    // Tried first on a directory of its own, so a file system without user attributes skips the
    // test, while a later refusal counts as a failure. The directory keeps 0x2 and is expected to
    // be Hidden below.
    if (!setDosAttrib(probe, "0x2"s)) {
        GTEST_SKIP() << "the filesystem of " << t.path() << " refuses user xattrs: " << std::strerror(errno);
    }
    ASSERT_TRUE(setDosAttrib(t.dir("H"), testing::fromHex(testing::kSamba417HiddenDir)));       // Samba 4
    ASSERT_TRUE(setDosAttrib(t.dir("HS3"), testing::fromHex(testing::kSambaV3SystemDir)));      // Samba 4.0 to 4.8
    ASSERT_TRUE(setDosAttrib(t.dir("K"), testing::fromHex(testing::kKsmbdV4HiddenSystemDir)));  // ksmbd
    // The text forms are hexadecimal, and bit 0x2 (hidden) or 0x4 (system) is enough: 0x12 has the
    // first, 0x4 only the second, 0x7 both, while 0x20 has neither and is read. The s suffix keeps
    // the null at the end, which may be there or not.
    ASSERT_TRUE(setDosAttrib(t.dir("T"), "0x12\0"s));                                           // Samba 3
    ASSERT_TRUE(setDosAttrib(t.dir("S"), "0x4"s));                                              // Wine style
    ASSERT_TRUE(setDosAttrib(t.dir("HS"), "0x7\0"s));  // read-only bit is not passed on
    ASSERT_TRUE(setDosAttrib(t.dir("A"), "0x20\0"s));
    // A value that is no number counts as no attributes, so the directory is read rather than
    // passed over.
    ASSERT_TRUE(setDosAttrib(t.dir("M"), "bogus"s));
    ASSERT_TRUE(setDosAttrib(t.dir("Short"), "0x"s));
    ASSERT_TRUE(setDosAttrib(t.dir(".dotAndSystem"), "0x4\0"s));  // already hidden by its name
    t.dir("plain");
    ASSERT_TRUE(setDosAttrib(t.file("F"), "0x6\0"s));  // only directories get their bits

    PosixPlatform platform;
    auto tree = platform.openTree(slash(t.path()));
    CollectSink sink;
    ASSERT_EQ(tree->read(slash(t.path()), sink), ReadResult::Read);
    // The listing gives only what the names say; DOS bits come when a directory is read.
    std::map<std::string, std::uint32_t> listed;
    for (const auto& e : sink.entries) listed[e.name] = e.attributes;
    EXPECT_EQ(listed[".dotAndSystem"], kAttrDirectory | kAttrHidden);
    EXPECT_EQ(listed["HS"], kAttrDirectory);
    EXPECT_EQ(listed["F"], 0u);

    const std::map<std::string, ReadResult> expected = {
        {"probe", ReadResult::Hidden}, {"H", ReadResult::Hidden},   {"S", ReadResult::Hidden},
        {"HS3", ReadResult::Hidden},   {"K", ReadResult::Hidden},   {"T", ReadResult::Hidden},
        {"HS", ReadResult::Hidden},    {"A", ReadResult::Read},     {"M", ReadResult::Read},
        {"Short", ReadResult::Read},   {"plain", ReadResult::Read},
    };
    for (const auto& [name, result] : expected) {
        CollectSink inner;
        EXPECT_EQ(tree->read(t / (name + "/"), inner), result) << name;
        if (result == ReadResult::Hidden) {
            EXPECT_TRUE(inner.entries.empty()) << name;
        }
    }
    // The start directory is searched whatever its own attributes.
    auto hiddenRoot = platform.openTree(t / "H/");
    CollectSink rootSink;
    EXPECT_EQ(hiddenRoot->read(t / "H/", rootSink), ReadResult::Read);
}

TEST(PosixTree, LongDosAttribValuesAreRead) {
    using namespace std::string_literals;
    TempDir t;
    if (!setDosAttrib(t.dir("probe"), "0x2"s)) {
        GTEST_SKIP() << "the filesystem of " << t.path() << " refuses user xattrs: " << std::strerror(errno);
    }
    // Version 2 ends with a name of any length; Samba ignores bytes after the structure.
    std::string longName = testing::fromHex(testing::kSambaV2HiddenSystemDir);
    // Put in before the last byte, so the value still ends as the sample does, only 400 bytes
    // longer.
    longName.insert(longName.size() - 1, std::string(400, 'N'));
    // The value is far longer than the structure it begins with. A buffer too small for it makes
    // the kernel refuse the read, which must not pass for a directory without attributes.
    const std::string padded = testing::fromHex(testing::kSamba417HiddenDir) + std::string(3000, '\xee');
    ASSERT_TRUE(setDosAttrib(t.dir("LongName"), longName));
    ASSERT_TRUE(setDosAttrib(t.dir("Padded"), padded));
    PosixPlatform platform;
    auto tree = platform.openTree(slash(t.path()));
    for (const char* name : {"LongName", "Padded"}) {
        CollectSink sink;
        EXPECT_EQ(tree->read(t / (std::string(name) + "/"), sink), ReadResult::Hidden) << name;
    }
}

TEST(PosixTree, ReadsSubdirectoriesByFullPath) {
    TempDir t;
    t.dir("a/b");
    t.file("a/b/f");
    PosixPlatform platform;
    auto tree = platform.openTree(t.path());  // no trailing slash: added
    CollectSink sink;
    // No parent has been read first: a path below the root can be asked for directly.
    ASSERT_EQ(tree->read(t / "a/b/", sink), ReadResult::Read);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].name, "f");
}

TEST(PosixTree, UnopenableDirectoriesGiveFalse) {
    TempDir t;
    t.dir("real/sub");
    t.file("file", "x");
    std::filesystem::create_directory_symlink(t / "real", t / "link");
    PosixPlatform platform;
    auto tree = platform.openTree(slash(t.path()));
    CollectSink sink;
    EXPECT_EQ(tree->read(t / "missing/", sink), ReadResult::Unreadable);
    EXPECT_EQ(tree->read(t / "file/", sink), ReadResult::Unreadable);
    EXPECT_EQ(tree->read(t / "link/", sink), ReadResult::Unreadable);  // never through a link below the root
    // Neither this nor the 5000 letters is a path below the root, and both are Unreadable. An
    // overlong name below the root is Failed instead, as OtherOpenFailuresAreFailedWithTheReason
    // shows.
    EXPECT_EQ(tree->read("", sink), ReadResult::Unreadable);
    EXPECT_EQ(tree->read(std::string(5000, 'a') + "/", sink), ReadResult::Unreadable);
    EXPECT_TRUE(sink.entries.empty());
}

// A start directory swapped for a link that another user could have planted, between its
// resolution and the walk, is not followed: the walk says so, and finds nothing there.
TEST(PosixTree, RootSwappedForALinkAnotherUserMayChangeIsNotRead) {
    TempDir t;
    t.dir("private/sub");
    t.dir("open");
    // Set with chmod because the umask would take bits off a mode given at creation. Any user may
    // now replace entries of this directory, which is what keeps the link in it from being
    // followed.
    ASSERT_EQ(::chmod(t.path("open").c_str(), 0777), 0);
    std::filesystem::create_directory_symlink(t / "private", t / "open/DATA");
    PosixPlatform platform;
    auto tree = platform.openTree(t / "open/DATA/");
    CollectSink sink;
    EXPECT_EQ(tree->read(t / "open/DATA/", sink), ReadResult::Failed);
    EXPECT_TRUE(sink.entries.empty());
}

TEST(PosixTree, RootGivenThroughALinkIsRead) {
    TempDir t;
    t.dir("real/sub");
    std::filesystem::create_directory_symlink(t / "real", t / "link");
    PosixPlatform platform;
    // Unlike in the test above, the directory that holds the link was not opened to other users,
    // so the link is followed. That goes for the root alone: a link below it is Unreadable.
    auto tree = platform.openTree(t / "link/");
    CollectSink sink;
    ASSERT_EQ(tree->read(t / "link/", sink), ReadResult::Read);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].name, "sub");
    EXPECT_EQ(sink.entries[0].kind, EntryKind::Directory);
}

TEST(PosixTree, DirectoryWithoutPermissionIsDenied) {
    TempDir t;
    const std::string locked = t.dir("locked");
    t.file("locked/f");
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    // The unprivileged user has to get through the temporary directory to reach the locked one;
    // otherwise the refusal could come from the wrong directory.
    ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
    // Root reads any directory whatever its mode: read as an unprivileged user instead.
    const auto result = posix_test::runInChild([&](int out) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group. Privileges given up this way do not come back, which is why this runs in a child.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            posix_test::writeText(out, "cannot drop privileges");
            return 77;
        }
        PosixPlatform platform;
        auto tree = platform.openTree(slash(t.path()));
        CollectSink sink;
        const bool denied = tree->read(locked + "/", sink) == ReadResult::Denied;
        return denied && sink.entries.empty() ? 0 : 1;
    });
    if (result.exitCode == 77) GTEST_SKIP() << result.output;
    EXPECT_EQ(result.exitCode, 0);
}

// What a directory that cannot be opened means: passed over (permission, gone, a link), to
// be read again with fewer in flight (out of open files), or failed with the system's reason.
class FailureSink final : public EntrySink {
public:
    void entry(const DirEntry&) override { ++entries; }
    void inspect(OpenDirectory&) override { ++inspections; }
    void failure(std::string_view message) override { failures.emplace_back(message); }
    int entries = 0;
    int inspections = 0;
    std::vector<std::string> failures;
};

TEST(PosixTree, OutOfOpenFilesIsTryLaterWithTheReason) {
    TempDir t;
    t.dir("sub");
    t.file("sub/f");
    const auto result = posix_test::runInChild([&](int out) {
        PosixPlatform platform;
        auto tree = platform.openTree(slash(t.path()));
        // The same calls once with descriptors to spare: a sanitizer build checks each virtual
        // call once, through a pipe of its own, which it could not open below.
        FailureSink warmUp;
        // A name of 300 letters cannot be opened, so the warm-up also goes through failure(), the
        // call that is needed under the limit.
        tree->read(t / (std::string(300, 'n') + "/"), warmUp);
        // dup returns the lowest free number. The limit is one above the highest number allowed,
        // so setting it to that number leaves none: with 0 to 5 open, dup gives 6, and a limit of
        // 6 permits only 0 to 5.
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit before{};
        if (::getrlimit(RLIMIT_NOFILE, &before) != 0) return 2;
        // Only the soft limit is lowered; with the hard limit kept, the old value can be set again
        // after the read.
        const rlimit nofile{static_cast<rlim_t>(lowestFree), before.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &nofile) != 0) return 2;
        FailureSink sink;
        const ReadResult read = tree->read(t / "sub/", sink);
        ::setrlimit(RLIMIT_NOFILE, &before);
        posix_test::writeText(out, sink.failures.empty() ? "" : sink.failures[0]);
        // One reason, no entry and no inspection: a directory that was never opened must not be
        // taken for an empty one.
        return read == ReadResult::TryLater && sink.entries == 0 && sink.inspections == 0 && sink.failures.size() == 1
                   ? 0
                   : 1;
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, std::strerror(EMFILE));
}

TEST(PosixTree, OtherOpenFailuresAreFailedWithTheReason) {
    TempDir t;
    PosixPlatform platform;
    auto tree = platform.openTree(slash(t.path()));
    FailureSink sink;
    // A name longer than any file system allows: no permission problem, nothing gone.
    EXPECT_EQ(tree->read(t / (std::string(300, 'n') + "/"), sink), ReadResult::Failed);
    EXPECT_EQ(sink.failures, std::vector<std::string>{std::strerror(ENAMETOOLONG)});
    EXPECT_EQ(sink.inspections, 0);
}

TEST(PosixTree, ReadDirectoriesAreInspectedOnceAfterTheirEntries) {
    TempDir t;
    t.file("a");
    t.file("b");
    PosixPlatform platform;
    struct OrderSink final : EntrySink {
        void entry(const DirEntry& e) override { events.push_back(std::string(e.name)); }
        void inspect(OpenDirectory& open) override {
            events.push_back("inspect");
            // Asks about an entry through the open directory while it is being inspected. A wrong
            // kind adds an event, so the count of three below fails.
            if (open.status("a").kind != EntryKind::File) events.push_back("a is no file");
        }
        std::vector<std::string> events;
    } sink;
    ASSERT_EQ(platform.openTree(slash(t.path()))->read(slash(t.path()), sink), ReadResult::Read);
    ASSERT_EQ(sink.events.size(), 3u);
    EXPECT_EQ(sink.events.back(), "inspect");
}

// Exchanges two entries (renameat2 RENAME_EXCHANGE) just before the walk reads a directory
// whose path ends with `trigger`, and back after: the directory it found is a link by the
// time it is opened.
class SwappingPlatform final : public PosixPlatform {
public:
    SwappingPlatform(std::string a, std::string b, std::string trigger)
        : a_(std::move(a)), b_(std::move(b)), trigger_(std::move(trigger)) {}

    // Wraps the tree of the real backend. The wrapper keeps a reference to this platform, so the
    // platform has to outlive each tree it opens.
    std::unique_ptr<DirectoryTree> openTree(const std::string& root) override {
        struct Tree final : DirectoryTree {
            Tree(std::unique_ptr<DirectoryTree> wrapped, SwappingPlatform& swapping)
                : inner(std::move(wrapped)), owner(swapping) {}
            ReadResult read(const std::string& dir, EntrySink& sink) override {
                // True when the path ends with the trigger. The sizes are compared first, as a
                // path shorter than the trigger would make the subtraction wrap.
                const bool swap =
                    dir.size() >= owner.trigger_.size() &&
                    dir.compare(dir.size() - owner.trigger_.size(), owner.trigger_.size(), owner.trigger_) == 0;
                if (swap) owner.exchange();
                const ReadResult result = inner->read(dir, sink);
                // Restores the layout, so that the next walk starts from the same tree.
                if (swap) owner.exchange();
                return result;
            }
            std::unique_ptr<DirectoryTree> inner;
            SwappingPlatform& owner;
        };
        return std::make_unique<Tree>(PosixPlatform::openTree(root), *this);
    }

    void exchange() {
        // RENAME_EXCHANGE swaps both names in one step, so neither is missing at any moment. Only
        // exchanges that worked are counted, and the test relies on that count.
        if (::syscall(SYS_renameat2, AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) ++exchanges;
    }
    // Atomic because a scan with four jobs may read directories from several threads.
    std::atomic<int> exchanges{0};

private:
    std::string a_, b_, trigger_;
};

// Without openat2 (an old kernel, a seccomp profile that refuses it), directories are opened
// one component at a time; a directory swapped for a link while the walk runs must still
// never be followed. A real seccomp filter refuses openat2 in a child process, and the
// directory "sub" is exchanged with a link to a directory outside the start between the read
// that found it and its own read.
TEST(PosixTree, WithoutOpenat2ADirectorySwappedForALinkIsNeverFollowed) {
    TempDir t;
    t.dir("data/sub/deep");
    t.file("data/PARADOX.LCK");
    t.file("data/sub/PARADOX.LCK");
    TempDir outside;
    outside.dir("deep");
    outside.file("PARADOX.NET");
    outside.file("deep/PARADOX.NET");
    // Lies beside sub under data, ready to take its place. PARADOX.NET exists only outside, so
    // that name in a result proves that the link was followed.
    std::filesystem::create_directory_symlink(outside.path(), t / "data/swap");
    const auto result = posix_test::runInChild([&](int out) {
        // A seccomp filter stays for the life of the process, so it is installed in a child only.
        if (!testing::refuseOpenat2()) {
            posix_test::writeText(out, std::string("no seccomp filter: ") + std::strerror(errno));
            return 77;
        }
        SwappingPlatform platform(t / "data/sub", t / "data/swap", "/data/sub/");
        int followed = 0;
        for (const unsigned jobs : {1u, 4u}) {
            LockList rows;
            listLockFiles(platform, rows, t / "data/", ScanOptions{nullptr, jobs});
            for (const LockRow& row : rows) {
                posix_test::writeText(out, row.file + "\n");
                if (row.file.find("PARADOX.NET") != std::string::npos) ++followed;
            }
            // Only the lock file in the start directory is left to find. The one in sub is out of
            // reach, as sub is a link when it is opened; any other result is counted as a failure
            // too.
            if (rows.size() != 1 || rows[0].file != t / "data/PARADOX.LCK") ++followed;
        }
        // Had openat2 still worked, the walks would say nothing about opening one component at a
        // time, so the run must not count.
        if (!openat2Unavailable()) {
            posix_test::writeText(out, "openat2 was used\n");
            return 2;
        }
        // Two walks with an exchange before and after the read of sub make 4. Any other number
        // means that the swap did not happen as planned, and the result would prove nothing.
        return followed == 0 && platform.exchanges == 4 ? 0 : 1;
    });
    if (result.exitCode == 77) GTEST_SKIP() << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

class ThrowingSink final : public EntrySink {
public:
    // Throws at the first entry, so read() is left by an exception halfway through a directory.
    void entry(const DirEntry&) override { throw Cancelled(); }
};

TEST(PosixTree, NoDescriptorLeaks) {
    TempDir t;
    t.dir("a");
    t.file("b");
    PosixPlatform platform;
    auto tree = platform.openTree(slash(t.path()));
    // Taken after openTree, so a descriptor that the tree itself keeps is in both counts. The one
    // used for listing /proc/self/fd is in both as well.
    const std::size_t before = posix_test::openDescriptorCount();
    // Fifty rounds of each way out: read to the end, missing, not a directory, and left by an
    // exception. A descriptor lost on one of them each time would raise the count by 50.
    for (int i = 0; i < 50; ++i) {
        CollectSink sink;
        EXPECT_EQ(tree->read(slash(t.path()), sink), ReadResult::Read);
        EXPECT_EQ(tree->read(t / "missing/", sink), ReadResult::Unreadable);
        EXPECT_EQ(tree->read(t / "b/", sink), ReadResult::Unreadable);
        ThrowingSink thrower;
        EXPECT_THROW(tree->read(slash(t.path()), thrower), Cancelled);
    }
    EXPECT_EQ(posix_test::openDescriptorCount(), before);
}

// "d" + std::to_string(n) trips a g++ 12 -Wrestrict false positive at -O3; append instead.
std::string numbered(const char* prefix, int n) {
    std::string name(prefix);
    name.append(std::to_string(n));
    return name;
}

TEST(PosixTree, ConcurrentReadsAgree) {
    TempDir t;
    for (int d = 0; d < 8; ++d) {
        for (int i = 0; i < 50; ++i) t.file(numbered("d", d) + "/" + numbered("f", i));
        t.dir(numbered("d", d) + "/.hidden");
        t.dir(numbered("d", d) + "/sub");
    }
    PosixPlatform platform;
    // One tree serves all four threads, so reads on it must not disturb each other.
    auto tree = platform.openTree(slash(t.path()));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n) {
        // n is copied, as the loop changes it while the thread runs. Mismatches go into the atomic
        // counter, which is checked once after all threads have been joined.
        threads.emplace_back([&, n] {
            for (int round = 0; round < 100; ++round) {
                // The threads start at different directories and go round all 8: thread 1 begins
                // at d1 and is at d0 in round 7, where thread 0 began.
                const std::string dir = t / (numbered("d", (n + round) % 8) + "/");
                CollectSink sink;
                // 52 is the 50 files with .hidden and sub.
                if (tree->read(dir, sink) != ReadResult::Read || sink.entries.size() != 52 ||
                    sink.find(".hidden")->attributes != (kAttrDirectory | kAttrHidden) ||
                    sink.find("sub")->attributes != kAttrDirectory) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace vardentil
