/*
 * Exercises a conditional file delete, a /proc search for open descriptors and a directory open
 * that refuses links, using real entries in a temporary directory. Most tests run from tables: a
 * row describes what to build, the call under test runs once or twice, and the result is compared
 * with what is left on disk. Use by others comes from a Holder, whose holding() has to be asserted
 * before the call that expects a refusal, and whose release() has to succeed before the call that
 * expects a deletion. The tests for an unprivileged caller fork a child that drops to nobody and
 * reports through its exit code. The working directory is shared by the whole process, so the two
 * tests that change it put it back before checking anything.
 */
#include "platform/posix_delete.h"
#include "platform/posix_paths.h"

#include "support/file_holder.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vardentil {
namespace {

namespace fs = std::filesystem;
using testing::becomeNobody;
using testing::TempDir;
using testing::Holder;
using testing::HoldMode;
using testing::kNobody;
using testing::kNogroup;


// Uses lstat so that a link is judged as an entry of its own: a dangling link counts as present,
// and a deleted link is gone even though its target remains. A failure of lstat for whatever
// reason reads as absent.
bool present(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0;
}

// The stream is a temporary that closes at the end of the statement. This matters because a
// descriptor left open in this process would itself make deleteUnlessInUse refuse the file.
void writeFile(const fs::path& p, const std::string& content = "lock") {
    std::ofstream(p, std::ios::binary) << content;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}




// A failed ASSERT in a helper like this marks the test as failed but returns only from the helper,
// so the calling test carries on.
void makeFifo(const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0) << std::strerror(errno); }

// bind() is what creates the entry on disk, and closing the socket does not remove it. The test
// therefore meets a socket file that no process has open.
void makeSocket(const fs::path& p) {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The strict comparison leaves one byte for the terminating NUL that strcpy writes into the
    // fixed-size sun_path.
    ASSERT_LT(p.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, p.c_str());
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    close(s);
}

// ---------------------------------------------------------------------------------------
// What is deleted and what is refused, with nobody holding anything open.

struct EntryCase {
    const char* name;
    std::function<void(const fs::path& root)> setup;  // root holds share/ and outside/
    const char* path;                                 // relative to root
    // The expected return value. A row with empty gone and kept lists, such as Missing, checks
    // nothing else.
    bool deleted;
    std::vector<const char*> gone;
    // Entries that must survive, including the targets of links that were deleted.
    std::vector<const char*> kept;
};

// The rows separate a link as the last component from a link in the directory part. With
// share/PARADOX.LCK linking to outside/target the link itself is deleted and the target stays,
// while share/DATA/PDOXUSRS.NET with share/DATA linking to outside is refused.
const EntryCase kEntryCases[] = {
    {"PlainFile",
     [](const fs::path& r) { writeFile(r / "share/PDOXUSRS.NET"); },
     "share/PDOXUSRS.NET", true, {"share/PDOXUSRS.NET"}, {}},
    {"LinkToFileOutside",
     [](const fs::path& r) {
         writeFile(r / "outside/target");
         fs::create_symlink(r / "outside/target", r / "share/PARADOX.LCK");
     },
     "share/PARADOX.LCK", true, {"share/PARADOX.LCK"}, {"outside/target"}},
    {"DanglingLink",
     [](const fs::path& r) { fs::create_symlink(r / "nowhere", r / "share/PDOXUSRS.LCK"); },
     "share/PDOXUSRS.LCK", true, {"share/PDOXUSRS.LCK"}, {}},
    {"LinkToDirectory",
     [](const fs::path& r) {
         // This file has the same name as the link, so a deletion that went through the link into
         // the directory would show up in the kept list.
         writeFile(r / "outside/PDOXUSRS.NET");
         fs::create_directory_symlink(r / "outside", r / "share/PDOXUSRS.NET");
     },
     "share/PDOXUSRS.NET", true, {"share/PDOXUSRS.NET"}, {"outside", "outside/PDOXUSRS.NET"}},
    {"Directory",
     [](const fs::path& r) { fs::create_directory(r / "share/PARADOX.NET"); },
     "share/PARADOX.NET", false, {}, {"share/PARADOX.NET"}},
    {"DirectoryWithTrailingSlash",
     [](const fs::path& r) { fs::create_directory(r / "share/PARADOX.NET"); },
     "share/PARADOX.NET/", false, {}, {"share/PARADOX.NET"}},
    {"Missing", [](const fs::path&) {}, "share/PDOXUSRS.NET", false, {}, {}},
    {"DirectoryPartIsLink",
     [](const fs::path& r) {
         // The file really exists behind the link, so a refusal cannot be explained by a missing
         // file.
         writeFile(r / "outside/PDOXUSRS.NET");
         fs::create_directory_symlink(r / "outside", r / "share/DATA");
     },
     "share/DATA/PDOXUSRS.NET", false, {}, {"outside/PDOXUSRS.NET", "share/DATA"}},
    {"LinkHigherUp",
     [](const fs::path& r) {
         fs::create_directories(r / "outside/DATA");
         writeFile(r / "outside/DATA/PDOXUSRS.NET");
         // The test body has already created share as an empty directory. It has to go before a
         // link can take its name, and fs::remove only works on a directory while it is empty.
         fs::remove(r / "share");
         fs::create_directory_symlink(r / "outside", r / "share");
     },
     "share/DATA/PDOXUSRS.NET", false, {}, {"outside/DATA/PDOXUSRS.NET"}},
    {"FileUsedAsDirectory",
     [](const fs::path& r) { writeFile(r / "share/DATA"); },
     "share/DATA/PDOXUSRS.NET", false, {}, {"share/DATA"}},
    {"FifoNobodyHolds",
     [](const fs::path& r) { makeFifo(r / "share/PARADOX.LCK"); },
     "share/PARADOX.LCK", true, {"share/PARADOX.LCK"}, {}},
    {"Socket",
     [](const fs::path& r) { makeSocket(r / "share/PARADOX.LCK"); },
     "share/PARADOX.LCK", false, {}, {"share/PARADOX.LCK"}},
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class DeleteEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DeleteEntryTest, DeletesOnlyWhatItMay) {
    const EntryCase& c = GetParam();
    TempDir tmp;
    const fs::path& root = fs::path(tmp.path());
    fs::create_directories(root / "share");
    fs::create_directories(root / "outside");
    // Runs after share and outside exist, since the setups create entries inside them without
    // creating the parents.
    c.setup(root);

    EXPECT_EQ(deleteUnlessInUse((root / c.path).string()), c.deleted);
    for (const char* p : c.gone) EXPECT_FALSE(present(root / p)) << p;
    for (const char* p : c.kept) EXPECT_TRUE(present(root / p)) << p;
}

// The name becomes part of the test name, so it must be unique in the table and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Entries, DeleteEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DeleteUnlessInUse, ResolvesARelativePathFromTheWorkingDirectory) {
    TempDir tmp;
    fs::create_directories(fs::path(tmp.path()) / "DATA");
    writeFile(fs::path(tmp.path()) / "DATA/PDOXUSRS.NET");
    const fs::path before = fs::current_path();
    fs::current_path(fs::path(tmp.path()));
    // The result is kept in a variable so that the working directory is restored before an
    // expectation is evaluated and before the temporary directory goes away.
    const bool deleted = deleteUnlessInUse("DATA/PDOXUSRS.NET");
    fs::current_path(before);

    EXPECT_TRUE(deleted);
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

// Makes the same call on the same path twice, with only the holder's state changed in between, so
// the refusal and the later deletion can both be put down to the open file.
TEST_P(HeldByChildTest, KeptWhileOpenDeletedAfterClose) {
    const HeldCase& c = GetParam();
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PDOXUSRS.NET";
    if (c.kind == Kind::Fifo) {
        makeFifo(lock);
    } else {
        // Content that differs from writeFile's default lets the later read show that the refused
        // attempt neither truncated nor replaced the file.
        writeFile(lock, "held lock");
    }

    Holder holder(lock, c.mode);
    ASSERT_TRUE(holder.holding());

    EXPECT_FALSE(deleteUnlessInUse(lock.string()));
    EXPECT_TRUE(present(lock));
    // A FIFO is left out because opening it for reading would block until a writer appears.
    if (c.kind == Kind::File) {
        EXPECT_EQ(readFile(lock), "held lock");
    }

    ASSERT_TRUE(holder.release());
    EXPECT_TRUE(deleteUnlessInUse(lock.string()));
    EXPECT_FALSE(present(lock));
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldByChildTest, ::testing::ValuesIn(kHeldCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Differs from heldOpenByAnotherProcess, which ignores descriptors of the calling process.
TEST(DeleteUnlessInUse, ADescriptorOfThisProcessAlsoCountsAsInUse) {
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PARADOX.LCK";
    writeFile(lock);
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    EXPECT_FALSE(deleteUnlessInUse(lock.string()));
    EXPECT_TRUE(present(lock));

    close(fd);
    EXPECT_TRUE(deleteUnlessInUse(lock.string()));
    EXPECT_FALSE(present(lock));
}

// The answer depends on the entry named by the path, not on what it points to: the target is held
// open throughout and stays, while the link goes.
TEST(DeleteUnlessInUse, RemovesALinkWhoseTargetIsInUse) {
    TempDir tmp;
    const fs::path target = fs::path(tmp.path()) / "target";
    const fs::path link = fs::path(tmp.path()) / "PDOXUSRS.NET";
    writeFile(target);
    fs::create_symlink(target, link);
    Holder holder(target, HoldMode::Read);
    ASSERT_TRUE(holder.holding());

    EXPECT_TRUE(deleteUnlessInUse(link.string()));
    EXPECT_FALSE(present(link));
    EXPECT_TRUE(present(target));
}

// ---------------------------------------------------------------------------------------
// The /proc search, on its own and as the fallback of a caller that may not take a lease.

class HeldOpenByAnotherProcessModes : public ::testing::TestWithParam<HoldMode> {};

// A descriptor of the main thread, and one of a thread whose main thread has exited (the
// process's own fd/ then lists nothing).
TEST_P(HeldOpenByAnotherProcessModes, SeesAChildsDescriptorUntilItCloses) {
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PDOXUSRS.NET";
    writeFile(lock);
    // The search identifies a file by device and inode, not by path, so both are read once here
    // and stay valid while the file exists.
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);

    // A baseline before the holder starts, so that the later true result is known to come from the
    // holder.
    EXPECT_FALSE(heldOpenByAnotherProcess(st.st_dev, st.st_ino));
    Holder holder(lock, GetParam());
    ASSERT_TRUE(holder.holding());
    EXPECT_TRUE(heldOpenByAnotherProcess(st.st_dev, st.st_ino));
    ASSERT_TRUE(holder.release());
    EXPECT_FALSE(heldOpenByAnotherProcess(st.st_dev, st.st_ino));
}

INSTANTIATE_TEST_SUITE_P(HeldOpenByAnotherProcess, HeldOpenByAnotherProcessModes,
                         ::testing::Values(HoldMode::Read, HoldMode::ReadInThreadOfExitedMain),
                         [](const auto& p) {
                             // Every mode other than Read gets the second name, so adding a third
                             // mode to the list needs a new branch here to keep the names unique.
                             return p.param == HoldMode::Read ? std::string("MainThread")
                                                                 : std::string("ThreadOfExitedMain");
                         });

// Covers two reasons to answer false in one call: this process has the right file open, and
// another process has a different file in the same directory open.
TEST(HeldOpenByAnotherProcess, IgnoresThisProcessAndOtherFiles) {
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PDOXUSRS.NET";
    const fs::path other = fs::path(tmp.path()) / "PARADOX.NET";
    writeFile(lock);
    writeFile(other);
    struct stat st {};
    ASSERT_EQ(stat(lock.c_str(), &st), 0);
    // The holder first: a fork would hand it this process's descriptor too.
    Holder holder(other, HoldMode::Read);
    ASSERT_TRUE(holder.holding());
    const int own = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(own, 0);

    EXPECT_FALSE(heldOpenByAnotherProcess(st.st_dev, st.st_ino));
    close(own);
}

// Exit codes of the child in deleteAsNobody. Only the first two are answers from
// deleteUnlessInUse; the others say that the conditions for the test were not met.
enum NobodyExit : int {
    kDeleted = 0,
    kNotDeleted = 1,
    kCannotDropPrivileges = 2,
    kLeaseGranted = 3,  // the case would not exercise the fallback
    kCannotOpen = 4,
};

// Runs deleteUnlessInUse as nobody in a child process, after checking that nobody is
// refused the lease on `path` (or cannot even open it); returns the child's NobodyExit code.
int deleteAsNobody(const fs::path& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit on each path, which skips the destructors of the objects
        // copied by fork, the exit handlers and the flushing of inherited output buffers.
        if (!becomeNobody()) _exit(kCannotDropPrivileges);
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // EACCES is the expected outcome for the row with mode 0600: the child goes on without a
        // descriptor and skips the lease check.
        if (fd < 0 && errno != EACCES) _exit(kCannotOpen);
        if (fd >= 0) {
            // A lease is refused with EACCES when the caller neither owns the file nor has the
            // needed capability. A refusal with another errno ends with the same code as a granted
            // lease, because neither shows the ownership refusal that the fallback is for.
            if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0 || errno != EACCES) _exit(kLeaseGranted);
            // Closed before the call so that the descriptor used for the check cannot influence
            // the answer.
            close(fd);
        }
        _exit(deleteUnlessInUse(path.string()) ? kDeleted : kNotDeleted);
    }
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal gives -1, which matches no
    // NobodyExit value and so fails the comparison in the test.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

struct FallbackCase {
    const char* name;
    mode_t mode;
    // Empty means that no holder is started; otherwise the mode in which the lock is held during
    // the attempt.
    std::optional<HoldMode> heldByNobody;
    NobodyExit expected;
};

// In the last row the file belongs to root with mode 0600, yet the deletion is expected to work:
// unlinking needs write permission on the directory, which is 0777, not on the file.
const FallbackCase kFallbackCases[] = {
    {"NotHeld", 0666, std::nullopt, kDeleted},
    {"HeldForReading", 0666, HoldMode::Read, kNotDeleted},
    {"HeldForWriting", 0666, HoldMode::Write, kNotDeleted},
    {"HeldByThreadOfExitedMain", 0666, HoldMode::ReadInThreadOfExitedMain, kNotDeleted},
    // Nobody cannot open it, so there is no descriptor to take a lease on.
    {"UnreadableNotHeld", 0600, std::nullopt, kDeleted},
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class NonOwnerFallbackTest : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(NonOwnerFallbackTest, SearchesProcWhenTheLeaseIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to nobody";
    const FallbackCase& c = GetParam();
    TempDir tmp;
    // Nobody may delete in share/, but does not own the lock.
    const fs::path share = fs::path(tmp.path()) / "share";
    fs::create_directory(share);
    // Nobody needs search permission on the temporary directory to reach share. Both modes are set
    // with chmod because it is not reduced by the umask.
    ASSERT_EQ(chmod(fs::path(tmp.path()).c_str(), 0755), 0);
    ASSERT_EQ(chmod(share.c_str(), 0777), 0);
    const fs::path lock = share / "PDOXUSRS.NET";
    writeFile(lock);
    ASSERT_EQ(chmod(lock.c_str(), c.mode), 0);

    // A Holder starts with its construction, so the optional delays it until the lock has its
    // final mode and leaves it out for rows that need none. It lives until the test ends, past the
    // deletion attempt.
    std::optional<Holder> holder;
    if (c.heldByNobody) {
        holder.emplace(lock, *c.heldByNobody, true);
        ASSERT_TRUE(holder->holding());
    }

    EXPECT_EQ(deleteAsNobody(lock), c.expected);
    // The file must be gone only when kDeleted is expected, so a row expecting kNotDeleted also
    // checks that the lock is still there.
    EXPECT_EQ(present(lock), c.expected != kDeleted);
}

INSTANTIATE_TEST_SUITE_P(Cases, NonOwnerFallbackTest, ::testing::ValuesIn(kFallbackCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------
// Opening a directory without following links, by openat2 and by the component walk.

struct ResolveCase {
    const char* name;
    const char* dir;       // relative to the fixture root
    const char* expected;  // the real directory it must open; nullptr: refused
    // A refusal passes if its errno is any one of these, which lets one row serve both ways of
    // resolving.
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

// Stands outside the unnamed namespace because lookup by argument type searches the enum's own
// namespace and would not see an overload inside the unnamed one. The text also ends up in the
// test names below.
void PrintTo(DirectoryResolution how, std::ostream* os) {
    *os << (how == DirectoryResolution::Auto ? "Auto" : "Walk");
}

namespace {

class OpenDirectoryTest
    : public ::testing::TestWithParam<std::tuple<ResolveCase, DirectoryResolution, bool>> {};

TEST_P(OpenDirectoryTest, OpensOnlyRealDirectories) {
    const auto& [c, how, relative] = GetParam();
    TempDir tmp;
    const fs::path& root = fs::path(tmp.path());
    fs::create_directories(root / "a/b");
    writeFile(root / "a/file");
    // Since link points to a, following it in link/b would reach the real a/b. The refusal is
    // therefore due to the link and not to a missing directory.
    fs::create_directory_symlink(root / "a", root / "link");

    const fs::path before = fs::current_path();
    if (relative) fs::current_path(root);
    // Joining paths does not normalise them, so a spelling such as a//./b/ reaches the function
    // unchanged in the absolute form too.
    const std::string dir = relative ? std::string(c.dir) : (root / c.dir).string();
    const int fd = openDirectoryNoSymlinks(dir, how);
    // Saved at once, because restoring the working directory may overwrite errno.
    const int err = errno;
    if (relative) fs::current_path(before);

    if (c.expected == nullptr) {
        EXPECT_EQ(fd, -1);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), err), c.errors.end())
            << std::strerror(err);
    } else {
        ASSERT_GE(fd, 0) << std::strerror(err);
        struct stat opened {};
        struct stat wanted {};
        EXPECT_EQ(fstat(fd, &opened), 0);
        EXPECT_EQ(stat((root / c.expected).c_str(), &wanted), 0);
        // Device and inode together identify a directory however it was spelled, so a/b/.. has to
        // give the same pair as a.
        EXPECT_EQ(opened.st_dev, wanted.st_dev);
        EXPECT_EQ(opened.st_ino, wanted.st_ino);
    }
    if (fd >= 0) close(fd);
}

// Nine cases, two ways of resolving and two path forms give 36 tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenDirectoryTest,
    ::testing::Combine(::testing::ValuesIn(kResolveCases),
                       ::testing::Values(DirectoryResolution::Auto, DirectoryResolution::Walk),
                       ::testing::Bool()),
    [](const auto& p) {
        // Builds names such as NestedDirectories_Auto_Relative; all three parts are needed to keep
        // the combinations distinct.
        return std::string(std::get<0>(p.param).name) +
               "_" + ::testing::PrintToString(std::get<1>(p.param)) +
               (std::get<2>(p.param) ? "_Relative" : "_Absolute");
    });

}  // namespace
}  // namespace vardentil
