#include "platform/posix/posix_delete.h"
#include "discovery/scan.h"
#include "platform/posix/posix_paths.h"
#include "platform/posix/posix_platform.h"
#include "removal/removal.h"

#include "lockfile/user_lock.h"
#include "support/child_process.h"
#include "support/file_holder.h"
#include "support/lock_bytes.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vardentil {
namespace {

namespace fs = std::filesystem;
using testing::becomeNobody;
using testing::ChildSetup;
using testing::Holder;
using testing::HoldMode;
using testing::inChild;
using testing::kNobody;
using testing::kNogroup;
using testing::TempDir;

bool present(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0;
}

void writeFile(const fs::path& p, const std::string& content = "lock") {
    std::ofstream(p, std::ios::binary) << content;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<FileId> idOf(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool exchange(const fs::path& a, const fs::path& b) {
    return syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

void makeFifo(const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0) << std::strerror(errno); }

void makeSocket(const fs::path& p) {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(p.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, p.c_str());
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    close(s);
}

// A lock file as a listing of `start` saw it: the request removal makes for it.
struct Listed {
    std::string root;  // with a trailing "/"
    std::string path;
    std::optional<FileId> id;

    Listed(const fs::path& start, const fs::path& file)
        : root(withTrailingSlash(start.string())), path(file.string()), id(idOf(file)) {}
    DeleteRequest request() const { return DeleteRequest{root, path, id}; }
};

DeleteResult removeListed(const Listed& listed) { return PosixPlatform().deleteFile(listed.request()); }

// DeleteResults as one report line each, and back.
std::string encode(const std::vector<DeleteResult>& results) {
    std::string text;
    for (const auto& r : results) {
        text += (r.deleted ? "1" : "0") + std::to_string(static_cast<int>(r.content)) + r.reason + "\n";
    }
    return text;
}

std::vector<DeleteResult> decode(const std::string& text) {
    std::vector<DeleteResult> results;
    std::size_t pos = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; pos = end + 1, end = text.find('\n', pos)) {
        results.push_back(DeleteResult{text[pos] == '1', text.substr(pos + 2, end - pos - 2),
                                       static_cast<ContentKept>(text[pos + 1] - '0')});
    }
    return results;
}

// Runs `body` in this process for Plain, else in a child set up as asked.
std::optional<std::vector<DeleteResult>> removals(ChildSetup setup,
                                                  const std::function<std::vector<DeleteResult>()>& body,
                                                  std::string& skipped) {
    if (setup == ChildSetup::Plain) return body();
    const auto report = inChild(
        setup, [&] { return encode(body()); }, skipped);
    if (!report) return std::nullopt;
    return decode(*report);
}

// ---------------------------------------------------------------------------------------
// What is deleted and what is refused, with nobody holding anything open: the entry as it
// was listed, and changes made after the listing.

struct EntryCase {
    const char* name;
    std::function<void(const fs::path& dir)> setup;  // dir holds share/ and outside/
    const char* path;                                // the listed file, relative to dir
    const char* reason;                              // nullptr: deleted
    std::vector<const char*> gone;
    std::vector<const char*> kept;
    // Between the listing and the removal.
    std::function<void(const fs::path& dir)> change = {};
    // The listing's start directory, relative to dir.
    const char* start = "";
    bool listedWithIdentity = true;
    // Where the removal runs: changes that mount something need a mount namespace of
    // their own, and the /proc search wants to see every process.
    ChildSetup where = ChildSetup::Plain;
};

void bindMount(const fs::path& from, const fs::path& onto) {
    ASSERT_EQ(mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
}

// clang-format off
const EntryCase kEntryCases[] = {
    {"PlainFile",
     [](const fs::path& d) { writeFile(d / "share/PDOXUSRS.NET"); },
     "share/PDOXUSRS.NET", nullptr, {"share/PDOXUSRS.NET"}, {}},
    {"LinkToFileOutside",
     [](const fs::path& d) {
         writeFile(d / "outside/target");
         fs::create_symlink(d / "outside/target", d / "share/PARADOX.LCK");
     },
     "share/PARADOX.LCK", nullptr, {"share/PARADOX.LCK"}, {"outside/target"}},
    {"DanglingLink",
     [](const fs::path& d) { fs::create_symlink(d / "nowhere", d / "share/PDOXUSRS.LCK"); },
     "share/PDOXUSRS.LCK", nullptr, {"share/PDOXUSRS.LCK"}, {}},
    {"LinkToDirectory",
     [](const fs::path& d) {
         writeFile(d / "outside/PDOXUSRS.NET");
         fs::create_directory_symlink(d / "outside", d / "share/PDOXUSRS.NET");
     },
     "share/PDOXUSRS.NET", nullptr, {"share/PDOXUSRS.NET"}, {"outside", "outside/PDOXUSRS.NET"}},
    {"FifoNobodyHolds",
     [](const fs::path& d) { makeFifo(d / "share/PARADOX.LCK"); },
     "share/PARADOX.LCK", nullptr, {"share/PARADOX.LCK"}, {}, {}, "", true, ChildSetup::OwnProcesses},
    // Its users talk through the socket, not through the node: no check can tell.
    {"Socket",
     [](const fs::path& d) { makeSocket(d / "share/PARADOX.LCK"); },
     "share/PARADOX.LCK", kReasonInUse, {}, {"share/PARADOX.LCK"}},
    {"StartGivenThroughALink",
     [](const fs::path& d) {
         writeFile(d / "share/PARADOX.NET");
         fs::create_directory_symlink(d / "share", d / "shareLink");
     },
     "shareLink/PARADOX.NET", nullptr, {"share/PARADOX.NET"}, {}, {}, "shareLink"},
    {"Missing", [](const fs::path&) {}, "share/PDOXUSRS.NET", kReasonGone, {}, {}},
    {"RemovedAfterListing",
     [](const fs::path& d) { writeFile(d / "share/PDOXUSRS.NET"); },
     "share/PDOXUSRS.NET", kReasonGone, {}, {},
     [](const fs::path& d) { fs::remove(d / "share/PDOXUSRS.NET"); }},
    {"ListedWithoutIdentity",
     [](const fs::path& d) { writeFile(d / "share/PARADOX.LCK"); },
     "share/PARADOX.LCK", kReasonChanged, {}, {"share/PARADOX.LCK"}, {}, "", false},
    {"NotBelowTheStart",
     [](const fs::path& d) { writeFile(d / "outside/PARADOX.LCK"); },
     "outside/PARADOX.LCK", kReasonChanged, {}, {"outside/PARADOX.LCK"}, {}, "share"},
    {"ReplacedByAnotherFile",
     [](const fs::path& d) { writeFile(d / "share/PARADOX.LCK", "listed"); },
     "share/PARADOX.LCK", kReasonChanged, {}, {"share/PARADOX.LCK"},
     [](const fs::path& d) {
         writeFile(d / "share/new", "new");
         fs::rename(d / "share/new", d / "share/PARADOX.LCK");
     }},
    {"ReplacedByADirectory",
     [](const fs::path& d) { writeFile(d / "share/PARADOX.NET"); },
     "share/PARADOX.NET", kReasonChanged, {}, {"share/PARADOX.NET"},
     [](const fs::path& d) {
         fs::remove(d / "share/PARADOX.NET");
         fs::create_directory(d / "share/PARADOX.NET");
     }},
    {"DirectoryWithTrailingSlash",
     [](const fs::path& d) { fs::create_directory(d / "share/PARADOX.NET"); },
     "share/PARADOX.NET/", kReasonChanged, {}, {"share/PARADOX.NET"}},
    {"DirectoryPartIsLink",
     [](const fs::path& d) {
         writeFile(d / "outside/PDOXUSRS.NET");
         fs::create_directory_symlink(d / "outside", d / "share/DATA");
     },
     "share/DATA/PDOXUSRS.NET", kReasonChanged, {}, {"outside/PDOXUSRS.NET", "share/DATA"}},
    {"DirectoryTurnedIntoALinkAfterListing",
     [](const fs::path& d) {
         fs::create_directory(d / "share/DATA");
         writeFile(d / "share/DATA/PDOXUSRS.NET");
     },
     "share/DATA/PDOXUSRS.NET", kReasonChanged, {}, {"outside/DATA/PDOXUSRS.NET", "share/DATA"},
     [](const fs::path& d) {
         fs::rename(d / "share/DATA", d / "outside/DATA");
         fs::create_directory_symlink(d / "outside/DATA", d / "share/DATA");
     }},
    {"LinkHigherUp",
     [](const fs::path& d) {
         fs::create_directories(d / "outside/DATA");
         writeFile(d / "outside/DATA/PDOXUSRS.NET");
         fs::remove(d / "share");
         fs::create_directory_symlink(d / "outside", d / "share");
     },
     "share/DATA/PDOXUSRS.NET", kReasonChanged, {}, {"outside/DATA/PDOXUSRS.NET"}},
    {"FileUsedAsDirectory",
     [](const fs::path& d) { writeFile(d / "share/DATA"); },
     "share/DATA/PDOXUSRS.NET", kReasonChanged, {}, {"share/DATA"}},
    // A directory of the listing swapped with one outside it: the name leads to the outside
    // file, which must stay, and so does the listed one.
    {"DirectoryExchangedWithOneOutside",
     [](const fs::path& d) {
         fs::create_directories(d / "share/d2");
         fs::create_directories(d / "outside/keep2");
         writeFile(d / "share/d2/PARADOX.LCK", "listed");
         writeFile(d / "outside/keep2/PARADOX.LCK", "outside");
     },
     "share/d2/PARADOX.LCK", kReasonChanged, {}, {"share/d2/PARADOX.LCK", "outside/keep2/PARADOX.LCK"},
     [](const fs::path& d) { ASSERT_TRUE(exchange(d / "share/d2", d / "outside/keep2")) << std::strerror(errno); },
     "share"},
    // Another mount over a directory of the listing: the walk never crosses into it, nor
    // does removal.
    {"OtherMountOverItsDirectory",
     [](const fs::path& d) {
         fs::create_directories(d / "share/d1");
         fs::create_directories(d / "outside/keep1");
         writeFile(d / "share/d1/PARADOX.LCK", "listed");
         writeFile(d / "outside/keep1/PARADOX.LCK", "outside");
     },
     "share/d1/PARADOX.LCK", kReasonChanged, {}, {"share/d1/PARADOX.LCK", "outside/keep1/PARADOX.LCK"},
     [](const fs::path& d) { bindMount(d / "outside/keep1", d / "share/d1"); }, "share", true, ChildSetup::PrivateMounts},
    // The start directory is opened as the walk opens it, mounts and all; the identity
    // still tells the files apart.
    {"OtherMountOverTheStart",
     [](const fs::path& d) {
         writeFile(d / "share/PARADOX.LCK", "listed");
         writeFile(d / "outside/PARADOX.LCK", "outside");
     },
     "share/PARADOX.LCK", kReasonChanged, {}, {"share/PARADOX.LCK", "outside/PARADOX.LCK"},
     [](const fs::path& d) { bindMount(d / "outside", d / "share"); }, "share", true, ChildSetup::PrivateMounts},
    {"ReadOnlyMount",
     [](const fs::path& d) { writeFile(d / "share/PARADOX.LCK"); },
     "share/PARADOX.LCK", kReasonReadOnly, {}, {"share/PARADOX.LCK"},
     [](const fs::path& d) {
         bindMount(d / "share", d / "share");
         ASSERT_EQ(mount(nullptr, (d / "share").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0)
             << std::strerror(errno);
     },
     "share", true, ChildSetup::PrivateMounts},
};
// clang-format on

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class DeleteEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DeleteEntryTest, DeletesOnlyTheListedFile) {
    const EntryCase& c = GetParam();
    TempDir tmp;
    const fs::path dir(tmp.path());
    fs::create_directories(dir / "share");
    fs::create_directories(dir / "outside");
    c.setup(dir);
    Listed listed(dir / c.start, dir / c.path);
    if (!c.listedWithIdentity) listed.id.reset();

    std::string skipped;
    const auto results = removals(
        c.where,
        [&] {
            if (c.change) c.change(dir);
            return std::vector<DeleteResult>{removeListed(listed)};
        },
        skipped);
    if (!results) GTEST_SKIP() << skipped;
    ASSERT_EQ(results->size(), 1u);
    const DeleteResult& result = results->front();

    EXPECT_EQ(result.deleted, c.reason == nullptr) << result.reason;
    EXPECT_EQ(result.reason, c.reason != nullptr ? c.reason : "");
    for (const char* p : c.gone) EXPECT_FALSE(present(dir / p)) << p;
    for (const char* p : c.kept) EXPECT_TRUE(present(dir / p)) << p;
}

INSTANTIATE_TEST_SUITE_P(Entries, DeleteEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PosixDeleteFile, ResolvesARelativeStartFromTheWorkingDirectory) {
    TempDir tmp;
    fs::create_directories(fs::path(tmp.path()) / "DATA");
    writeFile(fs::path(tmp.path()) / "DATA/PDOXUSRS.NET");
    const Listed listed(fs::path(tmp.path()) / "DATA", fs::path(tmp.path()) / "DATA/PDOXUSRS.NET");
    const fs::path before = fs::current_path();
    fs::current_path(fs::path(tmp.path()));
    const DeleteResult result = PosixPlatform().deleteFile(DeleteRequest{"DATA/", "DATA/PDOXUSRS.NET", listed.id});
    fs::current_path(before);

    EXPECT_TRUE(result.deleted) << result.reason;
    EXPECT_FALSE(present(fs::path(tmp.path()) / "DATA/PDOXUSRS.NET"));
}

// ---------------------------------------------------------------------------------------
// A file another process has open stays; once it is closed, it goes.

enum class Kind { File, Fifo };

struct HeldCase {
    const char* name;
    Kind kind;
    HoldMode mode;
};

const HeldCase kHeldCases[] = {
    {"OpenForReading", Kind::File, HoldMode::Read},
    {"OpenForWriting", Kind::File, HoldMode::Write},
    {"OpenForReadingAndWriting", Kind::File, HoldMode::ReadWrite},
    // The mapping keeps the open file description alive after close(); the lease sees
    // it, the /proc search would not.
    {"MappedWithDescriptorClosed", Kind::File, HoldMode::MappedThenClosed},
    {"FifoOpenForReading", Kind::Fifo, HoldMode::Read},
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldByChildTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldByChildTest, KeptWhileOpenDeletedAfterClose) {
    const HeldCase& c = GetParam();
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PDOXUSRS.NET";
    if (c.kind == Kind::Fifo) {
        makeFifo(lock);
    } else {
        writeFile(lock, "held lock");
    }
    const Listed listed(tmp.path(), lock);

    std::string skipped;
    // A FIFO has no lease: the /proc search decides, and it must see every process.
    const auto results = removals(
        c.kind == Kind::Fifo ? ChildSetup::OwnProcesses : ChildSetup::Plain,
        [&] {
            Holder holder(lock, c.mode);
            if (!holder.holding()) return std::vector<DeleteResult>{};
            const DeleteResult held = removeListed(listed);
            const bool contentKept = c.kind == Kind::Fifo || readFile(lock) == "held lock";
            if (!holder.release()) return std::vector<DeleteResult>{};
            return std::vector<DeleteResult>{held, DeleteResult{contentKept, {}}, removeListed(listed)};
        },
        skipped);
    if (!results) GTEST_SKIP() << skipped;
    ASSERT_EQ(results->size(), 3u) << "the holder did not hold";
    EXPECT_FALSE((*results)[0].deleted);
    EXPECT_EQ((*results)[0].reason, kReasonInUse);
    EXPECT_TRUE((*results)[1].deleted) << "the held file changed";
    EXPECT_TRUE((*results)[2].deleted) << (*results)[2].reason;
    EXPECT_FALSE(present(lock));
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldByChildTest, ::testing::ValuesIn(kHeldCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PosixDeleteFile, ADescriptorOfThisProcessAlsoCountsAsInUse) {
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PARADOX.LCK";
    writeFile(lock);
    const Listed listed(tmp.path(), lock);
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    EXPECT_EQ(removeListed(listed).reason, kReasonInUse);
    EXPECT_TRUE(present(lock));

    close(fd);
    EXPECT_TRUE(removeListed(listed).deleted);
    EXPECT_FALSE(present(lock));
}

TEST(PosixDeleteFile, RemovesALinkWhoseTargetIsInUse) {
    TempDir tmp;
    const fs::path target = fs::path(tmp.path()) / "target";
    const fs::path link = fs::path(tmp.path()) / "PDOXUSRS.NET";
    writeFile(target);
    fs::create_symlink(target, link);
    Holder holder(target, HoldMode::Read);
    ASSERT_TRUE(holder.holding());

    EXPECT_TRUE(removeListed(Listed(tmp.path(), link)).deleted);
    EXPECT_FALSE(present(link));
    EXPECT_TRUE(present(target));
}

// An O_PATH descriptor can neither read nor write the file (smbd keeps such descriptors
// for its own bookkeeping): neither the lease (regular files) nor the /proc search (FIFOs)
// counts it as a use.
class PathOnlyHolderTest : public ::testing::TestWithParam<Kind> {};

TEST_P(PathOnlyHolderTest, DoesNotKeepTheFile) {
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PARADOX.LCK";
    if (GetParam() == Kind::Fifo) {
        makeFifo(lock);
    } else {
        writeFile(lock);
    }
    const Listed listed(tmp.path(), lock);
    std::string skipped;
    const auto results = removals(
        GetParam() == Kind::Fifo ? ChildSetup::OwnProcesses : ChildSetup::Plain,
        [&] {
            Holder pathOnly(lock, HoldMode::PathOnly);
            std::optional<Holder> reader;
            reader.emplace(lock, HoldMode::Read);
            if (!pathOnly.holding() || !reader->holding()) return std::vector<DeleteResult>{};
            const DeleteResult whileRead = removeListed(listed);
            reader.reset();
            return std::vector<DeleteResult>{whileRead, removeListed(listed)};
        },
        skipped);
    if (!results) GTEST_SKIP() << skipped;
    ASSERT_EQ(results->size(), 2u) << "the holders did not hold";
    EXPECT_EQ((*results)[0].reason, kReasonInUse);
    EXPECT_TRUE((*results)[1].deleted) << (*results)[1].reason;
    EXPECT_FALSE(present(lock));
}

INSTANTIATE_TEST_SUITE_P(Checks, PathOnlyHolderTest, ::testing::Values(Kind::File, Kind::Fifo), [](const auto& p) {
    return p.param == Kind::File ? std::string("Lease") : std::string("ProcSearch");
});

// Two names trade places over and over while removal runs: the listed file is not held,
// the other one is. Whatever the timing, the held file keeps its name, also where the
// filesystem has no RENAME_NOREPLACE. (Checking the name just before unlinking it by name
// is not enough: the exchange still comes in between, often.)
class NameExchangeTest : public ::testing::TestWithParam<Renaming> {};

TEST_P(NameExchangeTest, NeverCostsTheHeldFile) {
    constexpr int kRounds = 200;
    TempDir tmp;
    int listedDeleted = 0;
    int heldDeleted = 0;
    int otherReasons = 0;
    for (int round = 0; round < kRounds; ++round) {
        const fs::path dir = fs::path(tmp.path()) / std::to_string(round);
        fs::create_directory(dir);
        const fs::path lock = dir / "PARADOX.LCK";
        const fs::path other = dir / "other";
        writeFile(lock, "listed");
        writeFile(other, "held");
        const Listed listed(tmp.path(), lock);
        const std::optional<FileId> heldId = idOf(other);
        Holder holder(other, HoldMode::ReadWrite);  // before the thread: the fork copies no running thread
        ASSERT_TRUE(holder.holding());

        std::atomic<bool> stop{false};
        std::atomic<int> exchanges{0};
        std::thread exchanger([&] {
            while (!stop.load()) {
                if (exchange(lock, other)) exchanges.fetch_add(1);
            }
        });
        while (exchanges.load() < 2) std::this_thread::yield();
        const DeleteResult result = deleteListedFile(listed.request(), GetParam());
        stop.store(true);
        exchanger.join();

        const bool heldStays = idOf(lock) == heldId || idOf(other) == heldId;
        if (!heldStays) ++heldDeleted;
        if (result.deleted) {
            ++listedDeleted;
        } else if (result.reason != kReasonChanged) {
            ++otherReasons;  // only the exchange can stop this removal
        }
    }
    std::cout << "rounds " << kRounds << ", listed file deleted " << listedDeleted << ", held file deleted "
              << heldDeleted << ", refused for another reason than a change " << otherReasons << '\n';
    EXPECT_EQ(heldDeleted, 0);
    EXPECT_EQ(otherReasons, 0);
}

INSTANTIATE_TEST_SUITE_P(Renames, NameExchangeTest, ::testing::Values(Renaming::Auto, Renaming::WithoutNoReplace),
                         [](const auto& p) {
                             return p.param == Renaming::Auto ? std::string("NoReplace")
                                                              : std::string("WithoutNoReplace");
                         });

// ---------------------------------------------------------------------------------------
// A user lock's bytes are read again right before its unlink: through the descriptor that
// holds the lease, or, where the /proc search decides, through one opened on the file at its
// private name. One that is a directory lock now, or that can no longer be read, goes back
// under its name.

const ContentCheck kDirLockCheck{kUserLockBytesRead, isDirLock, "a directory lock now"};

// Takes capabilities out of this process's effective set (in a child: the test keeps its own).
bool dropCapabilities(std::initializer_list<int> capabilities) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    if (syscall(SYS_capget, &header, data.data()) != 0) return false;
    for (const int c : capabilities) data[static_cast<std::size_t>(c / 32)].effective &= ~(1u << (c % 32));
    return syscall(SYS_capset, &header, data.data()) == 0;
}

enum class Check {
    Lease,                 // the lease decides, and the check reads through its descriptor
    ProcSearch,            // without CAP_LEASE for another user's file: the /proc search decides
    ProcSearchCannotRead,  // ... and without the rights to read the file
};

struct ContentCase {
    const char* name;
    Check check;
    bool dirLock;        // the file's bytes now
    const char* reason;  // nullptr: deleted
    ContentKept content;
};

const ContentCase kContentCases[] = {
    {"UserLockUnderLease", Check::Lease, false, nullptr, ContentKept::No},
    {"DirectoryLockUnderLease", Check::Lease, true, "a directory lock now", ContentKept::Failed},
    {"UserLockFoundFreeInProc", Check::ProcSearch, false, nullptr, ContentKept::No},
    {"DirectoryLockFoundFreeInProc", Check::ProcSearch, true, "a directory lock now", ContentKept::Failed},
    {"UnreadableFoundFreeInProc", Check::ProcSearchCannotRead, false, "could not be read: Permission denied",
     ContentKept::Unreadable},
};

void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class ContentCheckTest : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ContentCheckTest, TheBytesDecideRightBeforeTheUnlink) {
    const ContentCase& c = GetParam();
    if (c.check != Check::Lease && geteuid() != 0) GTEST_SKIP() << "needs root to give up capabilities";
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PDOXUSRS.LCK";
    const std::string bytes = c.dirLock ? testing::dirLockBytes() : testing::netPathBytes("\\\\SERVER\\DATA\\");
    writeFile(lock, bytes);
    if (c.check != Check::Lease) {
        ASSERT_EQ(chown(lock.c_str(), kNobody, kNogroup), 0);
    }
    if (c.check == Check::ProcSearchCannotRead) {
        ASSERT_EQ(chmod(lock.c_str(), 0200), 0);
    }
    const Listed listed(tmp.path(), lock);
    DeleteRequest request = listed.request();
    request.content = &kDirLockCheck;

    std::string skipped;
    const auto results = removals(
        c.check == Check::Lease ? ChildSetup::Plain : ChildSetup::OwnProcesses,
        [&] {
            if (c.check == Check::ProcSearch && !dropCapabilities({CAP_LEASE})) return std::vector<DeleteResult>{};
            if (c.check == Check::ProcSearchCannotRead &&
                !dropCapabilities({CAP_LEASE, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})) {
                return std::vector<DeleteResult>{};
            }
            return std::vector<DeleteResult>{PosixPlatform().deleteFile(request)};
        },
        skipped);
    if (!results) GTEST_SKIP() << skipped;
    ASSERT_EQ(results->size(), 1u) << "capabilities could not be given up";
    const DeleteResult& result = results->front();
    EXPECT_EQ(result.deleted, c.reason == nullptr) << result.reason;
    EXPECT_EQ(result.reason, c.reason != nullptr ? c.reason : "");
    EXPECT_EQ(result.content, c.content);
    EXPECT_EQ(present(lock), c.reason != nullptr);
    if (c.reason != nullptr && c.check != Check::ProcSearchCannotRead) {
        EXPECT_EQ(readFile(lock), bytes);
    }
    // Whatever stays is under its own name again.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, c.reason != nullptr ? std::vector<std::string>{"PDOXUSRS.LCK"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Checks, ContentCheckTest, ::testing::ValuesIn(kContentCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------
// A client that opens the lock file while it is being removed. Its open waits for the
// removal's lease; the removal must notice and never leave the file it gets under the private
// name unsaid, even when another client creates a new lock file while the name is free.

// A process that opens a file by its name, the way a database client opens its lock file: a
// blocking open, which waits while a lease on the file is broken.
class BlockingOpener {
public:
    // `keep`: holds the file until told (letGo), else closes it as soon as it has it (after
    // writing `bytes` at its start, when there are any).
    BlockingOpener(const fs::path& path, bool keep, const std::string& bytes = {}) {
        int cmd[2];
        int reply[2];
        if (pipe2(cmd, O_CLOEXEC) != 0 || pipe2(reply, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Nothing of the removal that forked it: not the descriptor that holds the lease.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != cmd[0] && fd != reply[1]) close(fd);
            }
            char c = 'o';
            if (write(reply[1], &c, 1) != 1) _exit(1);
            const int fd = open(path.c_str(), (bytes.empty() ? O_RDONLY : O_RDWR) | O_CLOEXEC);
            struct stat st {};
            const std::string got = fd >= 0 && fstat(fd, &st) == 0 ? std::to_string(st.st_ino) : "-";
            if (fd >= 0 && !bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) < 0) _exit(1);
            if (!keep && fd >= 0) close(fd);
            if (write(reply[1], got.data(), got.size()) < 0 || write(reply[1], "\n", 1) != 1) _exit(1);
            if (read(cmd[0], &c, 1) < 0) _exit(1);  // until told, or until the test ends
            _exit(0);
        }
        close(cmd[0]);
        close(reply[1]);
        cmd_ = cmd[1];
        reply_ = reply[0];
        char c = 0;
        started_ = pid_ > 0 && read(reply_, &c, 1) == 1 && c == 'o';
    }
    ~BlockingOpener() {
        letGo();
        if (reply_ >= 0) close(reply_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    BlockingOpener(const BlockingOpener&) = delete;
    BlockingOpener& operator=(const BlockingOpener&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    // The inode it opened ("-" for none), once its open has returned.
    std::string opened() {
        std::string line;
        char c = 0;
        while (read(reply_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    void letGo() {
        if (cmd_ >= 0) close(cmd_);
        cmd_ = -1;
    }

private:
    pid_t pid_ = -1;
    int cmd_ = -1;
    int reply_ = -1;
    bool started_ = false;
};

// Waits until the lease on `fd` shows a break, that is until an open waits for it.
bool leaseBroken(int fd) {
    for (int i = 0; i < 2000; ++i) {
        if (fcntl(fd, F_GETLEASE) != F_WRLCK) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::vector<std::string> privateNames(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".vardentil-", 0) == 0) names.push_back(name);
    }
    return names;
}

enum class OpenerTiming {
    BeforeTheMove,         // after the lease was granted, before the file is moved
    DuringTheMove,         // after the lease was found intact, before the file is moved
    DuringTheMoveNewFile,  // ... and a client creates a new lock file while the name is free
};

struct BusyCase {
    const char* name;
    OpenerTiming timing;
    bool openerKeepsIt;  // longer than the removal tries
    Renaming how;
};

const BusyCase kBusyCases[] = {
    {"OpenBeforeTheMove", OpenerTiming::BeforeTheMove, true, Renaming::Auto},
    {"OpenDuringTheMove", OpenerTiming::DuringTheMove, true, Renaming::Auto},
    {"OpenDuringTheMoveAndANewFileBrieflyOpen", OpenerTiming::DuringTheMoveNewFile, false, Renaming::Auto},
    {"OpenDuringTheMoveAndANewFileKept", OpenerTiming::DuringTheMoveNewFile, true, Renaming::Auto},
    {"OpenDuringTheMoveAndANewFileKeptWithoutNoReplace", OpenerTiming::DuringTheMoveNewFile, true,
     Renaming::WithoutNoReplace},
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class OpenedDuringRemovalTest : public ::testing::TestWithParam<std::tuple<BusyCase, bool>> {};

TEST_P(OpenedDuringRemovalTest, TheFileIsNeverHiddenUnsaid) {
    // Named, not bound: clang 14 (clang-tidy) cannot capture a structured binding in a lambda.
    const BusyCase& c = std::get<0>(GetParam());
    const bool asNobody = std::get<1>(GetParam());
    if (asNobody && geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to switch to nobody";
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path dir = fs::path(tmp.path()) / "DATA";
    fs::create_directory(dir);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const fs::path lock = dir / "PARADOX.LCK";
    writeFile(lock, "listed");
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    if (asNobody) {
        ASSERT_EQ(chown(lock.c_str(), kNobody, kNogroup), 0);
    }
    const Listed listed(tmp.path(), lock);
    const std::string listedInode = std::to_string(listed.id->inode);

    std::string skipped;
    // The child reports: deleted, the reason, what the opener got, the private names left, and
    // whether PARADOX.LCK is the listed file, a new one, or none.
    const auto report = inChild(
        asNobody ? ChildSetup::AsNobody : ChildSetup::Plain,
        [&] {
            std::optional<BlockingOpener> opener;
            bool movedAtAll = false;
            const RemovalStage openAt = c.timing == OpenerTiming::BeforeTheMove ? RemovalStage::LeaseTaken
                                                                                : RemovalStage::AboutToMove;
            const DeleteResult result = deleteListedFile(listed.request(), c.how, [&](RemovalStage stage, int fd) {
                if (stage == RemovalStage::Moved) movedAtAll = true;
                if (stage == openAt && !opener) {
                    opener.emplace(lock, c.openerKeepsIt);
                    if (!opener->started() || !leaseBroken(fd)) opener.reset();
                }
                if (stage == RemovalStage::Moved && c.timing == OpenerTiming::DuringTheMoveNewFile) {
                    // Another client finds no lock file and creates one.
                    const int created = open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
                    if (created >= 0) {
                        (void)!write(created, "new", 3);
                        close(created);
                    }
                }
            });
            if (!opener) return std::string("the opener did not wait for the lease");
            const std::string got = opener->opened();
            std::string names;
            for (const auto& n : privateNames(dir)) names += n + " ";
            const std::string now = present(lock) ? readFile(lock) : "none";
            return std::string(result.deleted ? "deleted" : "kept") + "\n" + result.reason + "\n" + got + "\n" + names +
                   "\n" + now + "\n" + (movedAtAll ? "moved" : "never moved");
        },
        skipped);
    ASSERT_TRUE(report) << skipped;
    std::vector<std::string> lines;
    std::istringstream in(*report);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << *report;
    const std::string& outcome = lines[0];
    const std::string& reason = lines[1];
    const std::string& opened = lines[2];
    const std::string& leftover = lines[3];
    const std::string& underTheName = lines[4];
    EXPECT_EQ(opened, listedInode) << "the opener got another file";

    switch (c.timing) {
    case OpenerTiming::BeforeTheMove:
        // The break shows before anything moves: the file keeps its name throughout.
        EXPECT_EQ(lines[5], "never moved");
        EXPECT_EQ(outcome, "kept");
        EXPECT_EQ(reason, kReasonInUse);
        EXPECT_EQ(leftover, "");
        EXPECT_EQ(underTheName, "listed");
        break;
    case OpenerTiming::DuringTheMove:
        // Moved, then put back for the opener, which holds it.
        EXPECT_EQ(outcome, "kept");
        EXPECT_EQ(reason, kReasonInUse);
        EXPECT_EQ(leftover, "");
        EXPECT_EQ(underTheName, "listed");
        break;
    case OpenerTiming::DuringTheMoveNewFile:
        EXPECT_EQ(underTheName, "new");
        if (!c.openerKeepsIt) {
            // The opener let go at once: the listed file is deleted, the new one stays.
            EXPECT_EQ(outcome, "deleted") << reason;
            EXPECT_EQ(leftover, "");
        } else {
            // Held under its private name: the row says so, naming both files.
            EXPECT_EQ(outcome, "kept");
            ASSERT_EQ(leftover.rfind(".vardentil-PARADOX.LCK-", 0), 0u) << leftover;
            const std::string privateName = leftover.substr(0, leftover.find(' '));
            EXPECT_EQ(reason, "a client opened it while it was being removed and still holds it, now under the name " +
                                  privateName + "; a new PARADOX.LCK was created in its place meanwhile");
        }
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenedDuringRemovalTest,
                         ::testing::Combine(::testing::ValuesIn(kBusyCases), ::testing::Bool()), [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_AsNobody" : "_AsRoot");
                         });

// A client opens the user lock while it is being moved, and another creates a new one under
// its name meanwhile; the first writes a directory lock into the moved file and lets go. The
// removal, which deletes such a moved file once it is let go, reads it again first: a
// directory lock now, it stays under its private name, and the reason says where.
TEST(PosixDeleteFile, AMovedFileThatItsOpenerMadeADirectoryLockIsNotDeleted) {
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PDOXUSRS.LCK";
    writeFile(lock, testing::netPathBytes("\\\\SERVER\\DATA\\"));
    const Listed listed(tmp.path(), lock);
    DeleteRequest request = listed.request();
    request.content = &kDirLockCheck;
    std::optional<BlockingOpener> opener;
    const DeleteResult result = deleteListedFile(request, Renaming::Auto, [&](RemovalStage stage, int fd) {
        if (stage == RemovalStage::AboutToMove && !opener) {
            opener.emplace(lock, false, testing::dirLockBytes());
            if (!opener->started() || !leaseBroken(fd)) opener.reset();
        }
        if (stage == RemovalStage::Moved) writeFile(lock, "new");
    });
    ASSERT_TRUE(opener) << "the opener did not wait for the lease";
    EXPECT_EQ(opener->opened(), std::to_string(listed.id->inode));
    EXPECT_FALSE(result.deleted);
    EXPECT_EQ(result.content, ContentKept::Failed);
    const std::vector<std::string> privateName = privateNames(tmp.path());
    ASSERT_EQ(privateName.size(), 1u);
    EXPECT_EQ(result.reason, "a directory lock now; it is now named " + privateName[0] +
                                 ", and a new PDOXUSRS.LCK was created in its place meanwhile");
    const std::string moved = readFile(fs::path(tmp.path()) / privateName[0]);
    EXPECT_TRUE(isDirLock(std::span(reinterpret_cast<const unsigned char*>(moved.data()), moved.size())));
    EXPECT_EQ(readFile(lock), "new");
}

// Two removals of one file: while one has it under its private name, the other does not call
// it gone. It waits within its tries; when the first one deletes it meanwhile, it is gone
// (the core counts that as removed by someone else), and when the first one still holds it
// under the private name after them, the second says so.
TEST(PosixDeleteFile, AFileAnotherRemovalHoldsUnderItsPrivateNameIsNotGoneYet) {
    for (const bool firstFinishes : {true, false}) {
        SCOPED_TRACE(firstFinishes ? "the first removal finishes meanwhile" : "the first removal waits");
        TempDir tmp;
        const fs::path lock = fs::path(tmp.path()) / "PARADOX.LCK";
        writeFile(lock);
        const Listed listed(tmp.path(), lock);
        std::optional<DeleteResult> second;
        std::thread secondRemoval;
        const DeleteResult first = deleteListedFile(listed.request(), Renaming::Auto, [&](RemovalStage stage, int) {
            if (stage != RemovalStage::Moved) return;
            if (firstFinishes) {
                secondRemoval = std::thread([&] { second = deleteListedFile(listed.request()); });
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // it finds the file under its private name
            } else {
                second = deleteListedFile(listed.request());
            }
        });
        if (secondRemoval.joinable()) secondRemoval.join();
        EXPECT_TRUE(first.deleted) << first.reason;
        ASSERT_TRUE(second.has_value());
        EXPECT_FALSE(second->deleted);
        if (firstFinishes) {
            EXPECT_EQ(second->reason, kReasonGone);
        } else {
            EXPECT_EQ(second->reason.rfind("being removed by another program, which has it under the name "
                                           ".vardentil-PARADOX.LCK-",
                                           0),
                      0u)
                << second->reason;
        }
        EXPECT_FALSE(present(lock));
        EXPECT_EQ(privateNames(tmp.path()), std::vector<std::string>{});
    }
}

// ---------------------------------------------------------------------------------------
// The /proc search on its own. It runs where it can see every process: in a PID namespace
// of its own as root, and as nobody where it cannot.

const char* searchText(ProcSearch s) {
    switch (s) {
    case ProcSearch::NotHeld: return "NotHeld";
    case ProcSearch::Held: return "Held";
    case ProcSearch::Incomplete: return "Incomplete";
    }
    return "?";
}

ProcSearch searchFor(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return ProcSearch::Incomplete;
    return heldOpenByAnotherProcess(st.st_dev, st.st_ino);
}

struct SearchCase {
    const char* name;
    std::optional<HoldMode> mode;  // how another process holds the file, if at all
    ProcSearch expected;
};

const SearchCase kSearchCases[] = {
    {"NotHeld", std::nullopt, ProcSearch::NotHeld},
    {"HeldByTheMainThread", HoldMode::Read, ProcSearch::Held},
    {"HeldForWriting", HoldMode::Write, ProcSearch::Held},
    // The process's own fd/ lists nothing once its main thread has exited.
    {"HeldByAThreadOfAnExitedMain", HoldMode::ReadInThreadOfExitedMain, ProcSearch::Held},
    // An O_PATH descriptor can neither read nor write the file: no use, as for the lease.
    {"OnlyAnOPathDescriptor", HoldMode::PathOnly, ProcSearch::NotHeld},
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class ProcSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(ProcSearchTest, SeesEveryProcessItMayLookInto) {
    const SearchCase& c = GetParam();
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PDOXUSRS.NET";
    const fs::path other = fs::path(tmp.path()) / "PARADOX.NET";
    writeFile(lock);
    writeFile(other);
    std::string skipped;
    const auto report = inChild(
        ChildSetup::OwnProcesses,
        [&] {
            // This process's own descriptor and another file held elsewhere count for nothing.
            Holder holdsOther(other, HoldMode::Read);
            std::optional<Holder> holder;
            if (c.mode) holder.emplace(lock, *c.mode);
            const Fd own(open(lock.c_str(), O_RDONLY | O_CLOEXEC));
            if (!holdsOther.holding() || (holder && !holder->holding()) || !own.valid())
                return std::string("no holder");
            const std::string whileHeld = searchText(searchFor(lock));
            if (holder && !holder->release()) return std::string("no release");
            return whileHeld + " " + searchText(searchFor(lock));
        },
        skipped);
    if (!report) GTEST_SKIP() << skipped;
    EXPECT_EQ(*report, std::string(searchText(c.expected)) + " NotHeld");
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcSearchTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Without root, other users' descriptors stay closed: finding none then proves nothing.
// A holder of its own user is still found.
TEST(ProcSearch, AsAnOrdinaryUserFindsOnlyItsOwnUsersHolders) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to nobody";
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lock = fs::path(tmp.path()) / "PDOXUSRS.NET";
    writeFile(lock);
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    std::string skipped;

    auto report = inChild(
        ChildSetup::AsNobody, [&] { return std::string(searchText(searchFor(lock))); }, skipped);
    ASSERT_TRUE(report) << skipped;
    EXPECT_EQ(*report, "Incomplete");

    Holder byNobody(lock, HoldMode::Read, true);
    ASSERT_TRUE(byNobody.holding());
    report = inChild(
        ChildSetup::AsNobody, [&] { return std::string(searchText(searchFor(lock))); }, skipped);
    ASSERT_TRUE(report) << skipped;
    EXPECT_EQ(*report, "Held");
}

// With hidepid=invisible, /proc lists only the user's own processes, so an EACCES never
// shows that others exist; the missing process 1 does.
TEST(ProcSearch, AProcThatHidesOtherUsersProcessesMakesTheSearchIncomplete) {
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lock = fs::path(tmp.path()) / "PDOXUSRS.NET";
    writeFile(lock);
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    std::string skipped;
    const auto report = inChild(
        ChildSetup::OwnProcesses,
        [&] {
            if (mount(nullptr, "/proc", nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=invisible") !=
                0) {
                return std::string("no hidepid: ") + std::strerror(errno);
            }
            const pid_t pid = fork();
            if (pid == 0) {
                if (!becomeNobody()) _exit(99);
                _exit(static_cast<int>(searchFor(lock)));
            }
            int status = 0;
            if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::string("no child");
            return WEXITSTATUS(status) == 99 ? std::string("no nobody")
                                             : std::string(searchText(static_cast<ProcSearch>(WEXITSTATUS(status))));
        },
        skipped);
    if (!report) GTEST_SKIP() << skipped;
    EXPECT_EQ(*report, "Incomplete");
}

// ---------------------------------------------------------------------------------------
// Who may remove what. The lease needs the file's owner (or root); without it the /proc
// search decides, and it sees other users' descriptors only as root. A removal that cannot
// see whether the file is in use leaves it alone.

enum class Who { NoOne, Root, Nobody };

struct UserCase {
    const char* name;
    uid_t owner;
    mode_t mode;
    mode_t dirMode;  // of the directory that holds the file
    Who holder;
    const char* asRoot;    // the reason when root removes; nullptr: deleted
    const char* asNobody;  // the same for nobody
    HoldMode holdMode = HoldMode::Read;
};

const UserCase kUserCases[] = {
    {"OwnedByNobodyNotHeld", kNobody, 0644, 0777, Who::NoOne, nullptr, nullptr},
    {"OwnedByNobodyHeldByRoot", kNobody, 0644, 0777, Who::Root, kReasonInUse, kReasonInUse},
    {"OwnedByNobodyHeldByNobody", kNobody, 0644, 0777, Who::Nobody, kReasonInUse, kReasonInUse},
    {"OwnedByRootNotHeld", 0, 0644, 0777, Who::NoOne, nullptr, kReasonCannotCheck},
    {"OwnedByRootHeldByRoot", 0, 0644, 0777, Who::Root, kReasonInUse, kReasonCannotCheck},
    {"OwnedByRootHeldByNobody", 0, 0644, 0777, Who::Nobody, kReasonInUse, kReasonInUse},
    {"OwnedByRootHeldByNobodysThreadOfExitedMain", 0, 0644, 0777, Who::Nobody, kReasonInUse, kReasonInUse,
     HoldMode::ReadInThreadOfExitedMain},
    // Nobody cannot even open it, so there is no descriptor to take a lease on.
    {"OwnedByRootUnreadableNotHeld", 0, 0600, 0777, Who::NoOne, nullptr, kReasonCannotCheck},
    {"OwnedByNobodyInADirectoryNobodyCannotWrite", kNobody, 0644, 0755, Who::NoOne, nullptr, kReasonPermissionDenied},
};

void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

// A case run as root or as nobody (the bool): a lock file owned and moded as the case says,
// in a folder "share" of its mode.
class UserCaseTest : public ::testing::TestWithParam<std::tuple<UserCase, bool>> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to switch to nobody";
        const UserCase& c = userCase();
        ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
        share = fs::path(tmp.path()) / "share";
        fs::create_directory(share);
        ASSERT_EQ(chmod(share.c_str(), c.dirMode), 0);
        lock = share / "PDOXUSRS.NET";
        writeFile(lock, "lock");
        ASSERT_EQ(chown(lock.c_str(), c.owner, c.owner == 0 ? 0 : kNogroup), 0);
        ASSERT_EQ(chmod(lock.c_str(), c.mode), 0);
    }

    const UserCase& userCase() const { return std::get<0>(GetParam()); }
    bool asNobody() const { return std::get<1>(GetParam()); }
    // The reason the file is kept for, as the case says for this user; nullptr: deleted.
    const char* expected() const { return asNobody() ? userCase().asNobody : userCase().asRoot; }

    TempDir tmp;
    fs::path share;
    fs::path lock;
};

std::string userCaseName(const ::testing::TestParamInfo<std::tuple<UserCase, bool>>& p) {
    return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) ? "_AsNobody" : "_AsRoot");
}

class RemoverTest : public UserCaseTest {};

// An ordinary user is told before removing what it cannot check: that a lock file is removed
// only when its use can be checked, and that another user's program is not seen.
TEST(RemovalNotice, AnOrdinaryUserIsToldWhatCannotBeSeen) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a child as another user";
    std::string skipped;
    const auto notice = testing::inChild(
        ChildSetup::AsNobody, [] { return PosixPlatform().removalNotice(); }, skipped);
    ASSERT_TRUE(notice) << skipped;
    EXPECT_EQ(notice->rfind("Not running as root: ", 0), 0u) << *notice;
    EXPECT_NE(notice->find("Other lock files are shown as such before removal and kept, each saying why; other "
                           "users' programs cannot be seen"),
              std::string::npos)
        << *notice;
}

TEST_P(RemoverTest, DeletesOnlyWhatItCanCheck) {
    const UserCase& c = userCase();
    const Listed listed(share, lock);

    std::optional<Holder> holder;
    if (c.holder != Who::NoOne) {
        holder.emplace(lock, c.holdMode, c.holder == Who::Nobody);
        ASSERT_TRUE(holder->holding());
    }

    std::string skipped;
    const auto results = removals(
        asNobody() ? ChildSetup::AsNobody : ChildSetup::Plain,
        [&] { return std::vector<DeleteResult>{removeListed(listed)}; }, skipped);
    ASSERT_TRUE(results) << skipped;
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ(results->front().deleted, expected() == nullptr) << results->front().reason;
    EXPECT_EQ(results->front().reason, expected() != nullptr ? expected() : "");
    EXPECT_EQ(present(lock), expected() != nullptr);
}

// What the use check tells before removal agrees with the removal: a file it would remove is
// never said to be uncheckable, and one it would refuse as uncheckable always is.
class UseCheckTest : public UserCaseTest {};

TEST_P(UseCheckTest, SaysBeforehandWhatItCannotCheck) {
    const FileId id = *idOf(lock);
    // What the platform's use check answers: the reason when it cannot tell, else nothing.
    const auto ask = [&] {
        const UseCheck check = PosixPlatform().checkUse(std::vector<HolderQuery>{HolderQuery{id, lock.string()}});
        if (!check.checked || check.answers.size() != 1) return std::string("no answer");
        return check.answers[0].use == FileUse::Unknown ? check.answers[0].why : std::string();
    };
    std::string skipped;
    const std::optional<std::string> told = asNobody() ? inChild(ChildSetup::AsNobody, ask, skipped) : ask();
    ASSERT_TRUE(told) << skipped;
    if (expected() == nullptr) {
        EXPECT_EQ(*told, "");
    } else if (std::string(expected()) == kReasonCannotCheck) {
        EXPECT_EQ(*told, kReasonCannotCheck);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoverTest, ::testing::Combine(::testing::ValuesIn(kUserCases), ::testing::Bool()),
                         userCaseName);

// What is said before removal is said of files nobody holds: the cases above without a holder.
const std::vector<UserCase> kUnheldCases = [] {
    std::vector<UserCase> cases;
    std::copy_if(std::begin(kUserCases), std::end(kUserCases), std::back_inserter(cases),
                 [](const UserCase& c) { return c.holder == Who::NoOne; });
    return cases;
}();

INSTANTIATE_TEST_SUITE_P(Cases, UseCheckTest, ::testing::Combine(::testing::ValuesIn(kUnheldCases), ::testing::Bool()),
                         userCaseName);

// ---------------------------------------------------------------------------------------
// An attribute that stops every change of a name, root's too (chattr +i, +a): the removal
// says which, instead of "permission denied", and removed means gone through the core as well.

struct AttributeCase {
    const char* name;
    bool onFolder;  // the attribute is the folder's, not the file's
    int flag;
    const char* reason;
};

const AttributeCase kAttributeCases[] = {
    {"ImmutableFile", false, FS_IMMUTABLE_FL, "the file is immutable (lsattr shows it; chattr -i lifts it)"},
    {"AppendOnlyFile", false, FS_APPEND_FL, "the file is append-only (lsattr shows it; chattr -a lifts it)"},
    {"ImmutableFolder", true, FS_IMMUTABLE_FL, "its folder is immutable (lsattr -d shows it; chattr -i lifts it)"},
    {"AppendOnlyFolder", true, FS_APPEND_FL, "its folder is append-only (lsattr -d shows it; chattr -a lifts it)"},
};

void PrintTo(const AttributeCase& c, std::ostream* os) { *os << c.name; }

// Sets an inode flag (FS_IOC_SETFLAGS) for its life, and clears it again so that the temporary
// directory can go.
class InodeFlag {
public:
    InodeFlag(const fs::path& path, int flag) : path_(path), flag_(flag) {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            error_ = std::strerror(errno);
        } else {
            flags |= flag;
            if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
                set_ = true;
            } else {
                error_ = std::strerror(errno);
            }
        }
        if (fd >= 0) close(fd);
    }
    ~InodeFlag() {
        if (!set_) return;
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~flag_;
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) close(fd);
    }
    InodeFlag(const InodeFlag&) = delete;
    InodeFlag& operator=(const InodeFlag&) = delete;
    bool set() const { return set_; }
    const std::string& error() const { return error_; }

private:
    fs::path path_;
    int flag_;
    bool set_ = false;
    std::string error_;
};

class AttributeTest : public ::testing::TestWithParam<std::tuple<AttributeCase, bool>> {};

TEST_P(AttributeTest, TheFileStaysAndTheRowSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set the attribute (CAP_LINUX_IMMUTABLE)";
    const auto& [c, asNobody] = GetParam();
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path share = fs::path(tmp.path()) / "share";
    fs::create_directory(share);
    ASSERT_EQ(chmod(share.c_str(), 0777), 0);
    const fs::path lock = share / "PARADOX.LCK";
    writeFile(lock, "");
    // As nobody: nobody's own file, which its lease may check; only the attribute stands in the way.
    ASSERT_EQ(chown(lock.c_str(), kNobody, kNogroup), 0);
    const Listed listed(share, lock);
    const InodeFlag flag(c.onFolder ? share : lock, c.flag);
    if (!flag.set())
        GTEST_SKIP() << "the file system of " << tmp.path() << " takes no such attribute: " << flag.error();

    std::string skipped;
    const auto results = removals(
        asNobody ? ChildSetup::AsNobody : ChildSetup::Plain,
        [&] { return std::vector<DeleteResult>{removeListed(listed)}; }, skipped);
    ASSERT_TRUE(results) << skipped;
    ASSERT_EQ(results->size(), 1u);
    EXPECT_FALSE(results->front().deleted);
    EXPECT_EQ(results->front().reason, c.reason);
    EXPECT_TRUE(present(lock));

    // The same through the removal of a listing's rows: the row failed, with the reason.
    if (asNobody) return;
    PosixPlatform platform;
    LockList rows;
    ASSERT_TRUE(listLockFiles(platform, rows, share.string(), ScanOptions{}));
    ASSERT_EQ(rows.size(), 1u);
    removeAll(platform, rows, withTrailingSlash(share.string()));
    EXPECT_EQ(rows[0].mark, Mark::Failed);
    EXPECT_EQ(rows[0].reason, c.reason);
    EXPECT_TRUE(present(lock));
}

INSTANTIATE_TEST_SUITE_P(Cases, AttributeTest,
                         ::testing::Combine(::testing::ValuesIn(kAttributeCases), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_AsNobody" : "_AsRoot");
                         });

// ---------------------------------------------------------------------------------------
// Opening a directory without following links, by openat2 and by the component walk.

struct ResolveCase {
    const char* name;
    const char* dir;          // relative to the fixture root
    const char* expected;     // the real directory it must open; nullptr: refused
    std::vector<int> errors;  // the errno values a refusal may carry
};

// openat2 reports a link as ELOOP; the walk opens it as the last component with O_PATH |
// O_DIRECTORY | O_NOFOLLOW, which the kernel answers with ENOTDIR.
const ResolveCase kResolveCases[] = {
    {"NestedDirectories", "a/b", "a/b", {}},
    {"RedundantSlashesAndDots", "a//./b/", "a/b", {}},
    {"DotDotThroughRealDirectories", "a/b/..", "a", {}},
    {"LinkAsLastComponent", "link", nullptr, {ELOOP, ENOTDIR}},
    {"LinkInTheMiddle", "link/b", nullptr, {ELOOP, ENOTDIR}},
    {"LinkReachedByDotDot", "a/../link/b", nullptr, {ELOOP, ENOTDIR}},
    {"FileAsComponent", "a/file/b", nullptr, {ENOTDIR}},
    {"FileAsLastComponent", "a/file", nullptr, {ENOTDIR}},
    {"Missing", "a/missing", nullptr, {ENOENT}},
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

void PrintTo(DirectoryResolution how, std::ostream* os) { *os << (how == DirectoryResolution::Auto ? "Auto" : "Walk"); }

namespace {

class OpenDirectoryTest : public ::testing::TestWithParam<std::tuple<ResolveCase, DirectoryResolution, bool>> {};

TEST_P(OpenDirectoryTest, OpensOnlyRealDirectories) {
    const auto& [c, how, relative] = GetParam();
    TempDir tmp;
    const fs::path& root = fs::path(tmp.path());
    fs::create_directories(root / "a/b");
    writeFile(root / "a/file");
    fs::create_directory_symlink(root / "a", root / "link");

    const fs::path before = fs::current_path();
    if (relative) fs::current_path(root);
    const std::string dir = relative ? std::string(c.dir) : (root / c.dir).string();
    const int fd = openDirectoryNoSymlinks(dir, how);
    const int err = errno;
    if (relative) fs::current_path(before);

    if (c.expected == nullptr) {
        EXPECT_EQ(fd, -1);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), err), c.errors.end()) << std::strerror(err);
    } else {
        ASSERT_GE(fd, 0) << std::strerror(err);
        struct stat opened {};
        struct stat wanted {};
        EXPECT_EQ(fstat(fd, &opened), 0);
        EXPECT_EQ(stat((root / c.expected).c_str(), &wanted), 0);
        EXPECT_EQ(opened.st_dev, wanted.st_dev);
        EXPECT_EQ(opened.st_ino, wanted.st_ino);
    }
    if (fd >= 0) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenDirectoryTest,
                         ::testing::Combine(::testing::ValuesIn(kResolveCases),
                                            ::testing::Values(DirectoryResolution::Auto, DirectoryResolution::Walk),
                                            ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    ::testing::PrintToString(std::get<1>(p.param)) +
                                    (std::get<2>(p.param) ? "_Relative" : "_Absolute");
                         });

}  // namespace
}  // namespace vardentil
