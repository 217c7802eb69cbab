// Files, temporary copies, times and texts of the POSIX backend.

#include <gtest/gtest.h>

#include <langinfo.h>
#include <sys/resource.h>

#include <array>
#include <clocale>
#include <ctime>
#include <set>

#include "platform/dos_time.h"
#include "platform/error.h"
#include "platform/posix/posix_platform.h"
#include "posix_test_util.h"
#include "support/calendar_time.h"
#include "support/file_holder.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

using posix_test::ScopedEnv;
using posix_test::TempDir;

// The names come in no fixed order and without "." and "..", so an empty result means an empty
// directory.
std::vector<std::string> listNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// The bytes run 3, 10, 17 and so on modulo 256. As 7 and 256 share no factor, the sequence repeats
// only after 256 bytes, so a read that starts a few bytes off gives different content.
std::string pattern(std::size_t size) {
    std::string s;
    for (std::size_t i = 0; i < size; ++i) s.push_back(static_cast<char>((i * 7 + 3) % 256));
    return s;
}

// --- tempDirectory --------------------------------------------------------------------------

TEST(PosixTempDirectory, FromTmpdirOrTmp) {
    TempDir t;
    // One platform serves all the blocks below, so TMPDIR has to be read at each call and not kept
    // from construction. Each block ends the life of its ScopedEnv before the next one sets the
    // variable again.
    PosixPlatform platform;
    {
        ScopedEnv env("TMPDIR", t.path().c_str());
        EXPECT_EQ(platform.tempDirectory(), t.path() + "/");
    }
    {
        // The slash is added only when it is lacking, so the result never ends in two.
        ScopedEnv env("TMPDIR", (t.path() + "/").c_str());
        EXPECT_EQ(platform.tempDirectory(), t.path() + "/");
    }
    {
        ScopedEnv env("TMPDIR", nullptr);
        EXPECT_EQ(platform.tempDirectory(), "/tmp/");
    }
    {
        ScopedEnv env("TMPDIR", "");
        EXPECT_EQ(platform.tempDirectory(), "/tmp/");
    }
    {
        ScopedEnv env("TMPDIR", (t.path() + "/missing").c_str());
        EXPECT_EQ(platform.tempDirectory(), "/tmp/");
    }
    {
        // The path exists but is no directory, so existence alone is not enough for TMPDIR to be
        // used.
        ScopedEnv env("TMPDIR", t.file("plainfile").c_str());
        EXPECT_EQ(platform.tempDirectory(), "/tmp/");
    }
    {
        ScopedEnv env("TMPDIR", "relative/dir");
        EXPECT_EQ(platform.tempDirectory(), "/tmp/");
    }
}

// --- copies of a directory's entries ------------------------------------------------------

// The files this process holds open in `dir` that have no name there (any more).
std::vector<struct stat> unnamedFilesIn(const std::string& dir) {
    // Linux shows an open file without a name as a link in /proc/self/fd whose text ends in "
    // (deleted)", ten characters. That holds for a file that was removed and for one made without
    // a name, so both ways of making a copy are found here.
    std::vector<struct stat> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        // The length is tested before the substr, as a shorter text would make size() - 10 wrap
        // around and substr throw. The slash after dir keeps out directories whose names merely
        // begin the same way.
        if (ec || target.rfind(dir + "/", 0) != 0 || target.size() < 10 ||
            target.substr(target.size() - 10) != " (deleted)") {
            continue;
        }
        struct stat st {};
        // stat on the descriptor's link reaches the open file itself, which works although no path
        // leads to it any more.
        if (::stat(e.path().c_str(), &st) == 0) found.push_back(st);
    }
    return found;
}

// Runs every test twice, once for each value of the platform's third option: true makes the copy
// without a name, false makes a named file and removes it at once. The behaviour has to be the
// same for both.
class PosixCopyTest : public ::testing::TestWithParam<bool> {
protected:
    PosixCopyTest() : platform_(PosixPlatform::Options{"/proc/self/mountinfo", "/sys/class/block", GetParam()}) {}

    // Runs `look` with the source directory open.
    void withSource(const std::function<void(OpenDirectory&)>& look) {
        // A failed ASSERT returns from this helper only, so the calling test goes on and has to
        // cope with a `look` that never ran.
        ASSERT_EQ(posix_test::inspectDirectory(platform_, source_.root(), look), ReadResult::Read);
    }
    // The result leaves the callback, so the copy has to stay usable after the source directory is
    // closed. If the directory cannot be read, an empty result comes back.
    EntryCopy copy(const std::string& name, std::size_t maxBytes = 365) {
        EntryCopy result;
        withSource([&](OpenDirectory& open) { result = open.copyToTemp(name, maxBytes); });
        return result;
    }
    // To be called when no copy is held any more: one that is still open would be found by
    // unnamedFilesIn.
    void expectTempEmpty() {
        EXPECT_TRUE(listNames(temp_.path()).empty());
        EXPECT_TRUE(unnamedFilesIn(temp_.path()).empty());
    }

    TempDir source_;
    TempDir temp_;
    // Declared after temp_, whose path it needs. Members are destroyed in reverse order, so TMPDIR
    // is restored before the directory it names goes away.
    ScopedEnv env_{"TMPDIR", temp_.path().c_str()};
    PosixPlatform platform_;
};

// Whether made without a name or named and removed at once, the copy is never seen in the
// temporary directory: nothing can stay behind there, whatever ends the program.
TEST_P(PosixCopyTest, CopiesOnlyMaxBytesIntoAPrivateCopyWithoutAName) {
    const std::string content = pattern(1000);
    source_.file("PDOXUSRS.LCK", content);
    withSource([&](OpenDirectory& open) {
        const EntryCopy result = open.copyToTemp("PDOXUSRS.LCK", 365);
        ASSERT_TRUE(result.copy) << result.error;
        TempCopy& copy = *result.copy;
        // The name serves messages only; the empty listing just below shows that no such file can
        // be found in the directory.
        EXPECT_EQ(copy.name().rfind(temp_.path() + "/~temp", 0), 0u) << copy.name();
        EXPECT_EQ(copy.name().substr(copy.name().size() - 4), ".lck");
        EXPECT_TRUE(listNames(temp_.path()).empty());
        const auto held = unnamedFilesIn(temp_.path());
        ASSERT_EQ(held.size(), 1u);
        EXPECT_TRUE(S_ISREG(held[0].st_mode));
        // Only the owner may read or write the copy, whatever the mode of the source.
        EXPECT_EQ(held[0].st_mode & 07777, 0600u);
        EXPECT_EQ(held[0].st_size, 365);

        char buffer[400];
        EXPECT_EQ(copy.read(0, buffer, 4), 4u);
        EXPECT_EQ(std::string(buffer, 4), content.substr(0, 4));
        // 110 + 255 is 365, so this read ends exactly at the end of the copy and is still
        // complete. The next one starts at 360 and gets the 5 bytes that are left. At or beyond
        // the end the count is 0 and not an error.
        EXPECT_EQ(copy.read(110, buffer, 255), 255u);
        EXPECT_EQ(std::string(buffer, 255), content.substr(110, 255));
        EXPECT_EQ(copy.read(360, buffer, 10), 5u);  // fewer at the end of the copy
        EXPECT_EQ(copy.read(365, buffer, 10), 0u);
        EXPECT_EQ(copy.read(1u << 30, buffer, 10), 0u);
        EXPECT_EQ(copy.read(0, buffer, 0), 0u);
    });
    // The copy was destroyed when the callback returned, which closed its descriptor and so freed
    // the nameless file.
    expectTempEmpty();
}

TEST_P(PosixCopyTest, ShortEmptyAndLargeFiles) {
    source_.file("small", "abc");
    source_.file("empty", "");
    const std::string content = pattern(300 * 1024);
    source_.file("big", content);
    withSource([&](OpenDirectory& open) {
        char buffer[8];
        const EntryCopy small = open.copyToTemp("small", 365);
        ASSERT_TRUE(small.copy);
        EXPECT_EQ(small.copy->read(0, buffer, 8), 3u);
        EXPECT_EQ(std::string(buffer, 3), "abc");
        EXPECT_EQ(small.copy->read(2, buffer, 8), 1u);
        const EntryCopy none = open.copyToTemp("empty", 365);
        ASSERT_TRUE(none.copy);
        EXPECT_EQ(none.copy->read(0, buffer, 8), 0u);
        // A limit of 0 gives a copy without content, as an empty file does, and not a missing
        // copy.
        const EntryCopy zero = open.copyToTemp("small", 0);
        ASSERT_TRUE(zero.copy);
        EXPECT_EQ(zero.copy->read(0, buffer, 8), 0u);
        // The limit is 204817 bytes of a source of 307200. The odd 17 bytes make the last chunk a
        // partial one.
        const EntryCopy big = open.copyToTemp("big", 200 * 1024 + 17);  // several chunks
        ASSERT_TRUE(big.copy);
        std::string back(200 * 1024 + 17, '\0');
        EXPECT_EQ(big.copy->read(0, back.data(), back.size() + 100), back.size());
        EXPECT_EQ(back, content.substr(0, back.size()));
    });
    expectTempEmpty();
}

TEST_P(PosixCopyTest, EntriesThatAreNoRegularFileAreNotCopiedAndNeverHang) {
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. An open
    // that blocks would hang the test.
    ASSERT_EQ(::mkfifo((source_ / "fifo").c_str(), 0600), 0);
    // The target is an ordinary readable file, yet the link is refused: the entry itself is judged
    // and not what it leads to. For the same reason the dangling link is "not a regular file" and
    // not gone.
    std::filesystem::create_symlink(source_.file("target", "content"), source_ / "link");
    std::filesystem::create_symlink(source_ / "nowhere", source_ / "dangling");
    source_.dir("dir");
    for (const char* name : {"fifo", "link", "dangling", "dir"}) {
        const EntryCopy result = copy(name);
        EXPECT_FALSE(result.copy) << name;
        EXPECT_FALSE(result.gone) << name;
        EXPECT_FALSE(result.tryLater) << name;
        EXPECT_EQ(result.error, "not a regular file") << name;
    }
    // An entry that has vanished is a normal outcome while others use the directory, so it sets
    // gone and leaves the error empty.
    const EntryCopy missing = copy("missing");
    EXPECT_TRUE(missing.gone);
    EXPECT_FALSE(missing.copy);
    EXPECT_TRUE(missing.error.empty());
    expectTempEmpty();
}

// As an ordinary user, a root-owned file of mode 0600: its reason, and no copy.
TEST_P(PosixCopyTest, FileThatMayNotBeReadGivesItsReason) {
    source_.file("PDOXUSRS.LCK", "secret");
    ASSERT_EQ(::chmod((source_ / "PDOXUSRS.LCK").c_str(), 0600), 0);
    // Nobody must be able to enter the source and to write to the temporary directory, so that the
    // file's own mode is the only thing left that can fail.
    ASSERT_EQ(::chmod(source_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(temp_.path().c_str(), 01777), 0);
    const auto result = posix_test::runInChild([&](int out) {
        if (::geteuid() != 0) return 77;
        // A process that gives up root this way does not get it back, hence the child. Exit code
        // 77 means not root, which skips the test; 78 means that the change of user failed, which
        // fails it.
        if (!testing::becomeNobody()) return 78;
        const EntryCopy c = copy("PDOXUSRS.LCK");
        posix_test::writeText(out, c.error);
        return c.copy || c.gone || c.tryLater ? 1 : 0;
    });
    if (result.exitCode == 77) GTEST_SKIP() << "needs root to make a file another user may not read";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, std::strerror(EACCES));
    expectTempEmpty();
}

// A full temporary directory (a real 64 KiB tmpfs): the copy cannot be made, which ends a
// listing with a message that names the copy and the file.
TEST_P(PosixCopyTest, CopyInAFullTemporaryDirectoryRaisesNamingTheCopyAndTheFile) {
    source_.file("PDOXUSRS.LCK", pattern(365));
    const auto result = posix_test::runInChild([&](int out) {
        const std::string why = posix_test::enterPrivateMountNamespace();
        // The mount is tried only after the private namespace was entered; otherwise it would
        // cover the directory for the whole machine.
        if (!why.empty() || ::mount("vardentil-full", temp_.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
            posix_test::writeText(out, why.empty() ? std::strerror(errno) : why);
            return 77;
        }
        {
            // 64 blocks of 4096 bytes are 256 KiB, four times what the tmpfs holds, so a write
            // fails and ends the loop early. The braces close the stream before the copy is tried,
            // so no buffered bytes are still waiting.
            std::ofstream fill(temp_ / "fill", std::ios::binary);
            const std::string block(4096, 'x');
            for (int i = 0; i < 64 && fill; ++i) fill.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        try {
            // A source that cannot be read is reported in the result, but a copy that cannot be
            // written raises an Error, as any further entry would meet the same full directory.
            copy("PDOXUSRS.LCK");
            posix_test::writeText(out, "no error");
            return 1;
        } catch (const Error& e) {
            posix_test::writeText(out, e.what());
            return 0;
        }
    });
    if (result.exitCode == 77) GTEST_SKIP() << "no private tmpfs: " << result.output;
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Only the start of the copy's name is compared, because the part after "~temp" is not known
    // here.
    EXPECT_EQ(result.output.rfind("Cannot open file " + temp_.path() + "/~temp", 0), 0u) << result.output;
    EXPECT_NE(result.output.find(".lck (the temporary copy of " + source_.path("PDOXUSRS.LCK") +
                                 "): " + std::strerror(ENOSPC)),
              std::string::npos)
        << result.output;
}

// A copy needs one descriptor at a time (the source is closed before the copy is made); when
// there is none, it is worth trying again with fewer reads in flight.
TEST_P(PosixCopyTest, OneFreeDescriptorIsEnoughAndNoneIsWorthTryingAgain) {
    source_.file("PDOXUSRS.LCK", "x");
    // The limit is lowered for good, the hard one too, so this happens in a child.
    const auto result = posix_test::runInChild([&](int out) {
        std::string seen;
        withSource([&](OpenDirectory& open) {
            // The same calls once with descriptors to spare: a sanitizer build checks each
            // virtual call once, through a pipe of its own, which it could not open below.
            if (!open.copyToTemp("PDOXUSRS.LCK", 365).copy) return;
            // RLIMIT_NOFILE bounds descriptor numbers: allow the lowest free one, then none.
            const int lowestFree = ::dup(0);
            ::close(lowestFree);
            // If the lowest free number is 7, a limit of 8 leaves just that one, and a limit of 7
            // leaves none, as all lower numbers are taken. The larger limit has to come first,
            // because without privileges a hard limit cannot be raised again.
            for (const int limit : {lowestFree + 1, lowestFree}) {
                const rlimit nofile{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
                if (::setrlimit(RLIMIT_NOFILE, &nofile) != 0) return;
                const EntryCopy c = open.copyToTemp("PDOXUSRS.LCK", 365);
                if (c.copy) {
                    seen += "copied;";
                } else {
                    // "later:" stands for a failure worth repeating, which must not be mixed up
                    // with an entry that is gone.
                    seen += (c.tryLater && !c.gone ? "later:" : "no:") + c.error + ";";
                }
            }
        });
        // The pipe was open before the limit was lowered, so writing to it needs no new
        // descriptor. If a step above returned early, the text is incomplete and the comparison
        // fails.
        posix_test::writeText(out, seen);
        return 0;
    });
    EXPECT_EQ(result.output, std::string("copied;later:") + std::strerror(EMFILE) + ";");
}

TEST_P(PosixCopyTest, UnusableTmpdirFallsBackToTmp) {
    // Covers the fixture's own TMPDIR until the test ends. The directory named does not exist, so
    // the copy has to be made in /tmp.
    ScopedEnv env("TMPDIR", (temp_.path() + "/gone").c_str());
    source_.file("f", "x");
    const EntryCopy result = copy("f", 10);
    ASSERT_TRUE(result.copy);
    EXPECT_EQ(result.copy->name().rfind("/tmp/~temp", 0), 0u) << result.copy->name();
}

TEST_P(PosixCopyTest, NoDescriptorLeaks) {
    source_.file("f", "xyz");
    ASSERT_EQ(::mkfifo((source_ / "fifo").c_str(), 0600), 0);
    // Counted before the loop, so that twenty rounds of a success, a refused FIFO and a missing
    // entry show a leak on any of the three paths. Each returned copy is destroyed at the end of
    // its statement.
    const std::size_t before = posix_test::openDescriptorCount();
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(copy("f").copy);
        EXPECT_FALSE(copy("fifo").copy);
        EXPECT_TRUE(copy("missing").gone);
    }
    EXPECT_EQ(posix_test::openDescriptorCount(), before);
    expectTempEmpty();
}

INSTANTIATE_TEST_SUITE_P(TempCopies, PosixCopyTest, ::testing::Bool(), [](const auto& p) {
    return p.param ? std::string("Unnamed") : std::string("NamedThenRemoved");
});

// --- looking at entries: fileInfo and OpenDirectory::status -------------------------------

class PosixTimeTest : public ::testing::Test {
protected:
    // tz_ has set TZ when the fixture was constructed, but the C library keeps the zone it read
    // earlier until tzset is called.
    void SetUp() override { tzset(); }
    void TearDown() override {
        // Restores the variable first; tzset then reads the original zone back for the tests that
        // follow.
        tz_.reset();
        tzset();
    }

    // With nofollow the time goes to a link itself, else to what it leads to. The nanoseconds are
    // 0, so a comparison in whole seconds is exact.
    static void setTime(const std::string& path, std::time_t when, bool nofollow = false) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, nofollow ? AT_SYMLINK_NOFOLLOW : 0), 0);
    }
    static std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
        std::tm tm = test::calendarTime(year, month, day, hour, minute, second);
        // timegm takes the fields as UTC whatever TZ says, so the times set do not shift with the
        // zone under test.
        return timegm(&tm);
    }
    // The status of `name` in the temporary directory, both ways: by path, and relative to the
    // open directory. They must agree.
    FileInfo status(const std::string& name) {
        const FileInfo byPath = platform_.fileInfo(t_ / name);
        FileInfo inDirectory;
        posix_test::inspectDirectory(platform_, t_.root(),
                                     [&](OpenDirectory& open) { inDirectory = open.status(name); });
        EXPECT_EQ(byPath.found, inDirectory.found) << name;
        EXPECT_EQ(byPath.error, inDirectory.error) << name;
        EXPECT_EQ(byPath.kind, inDirectory.kind) << name;
        EXPECT_EQ(byPath.modified, inDirectory.modified) << name;
        EXPECT_EQ(byPath.id, inDirectory.id) << name;
        return byPath;
    }

    std::unique_ptr<ScopedEnv> tz_ = std::make_unique<ScopedEnv>("TZ", "UTC");
    TempDir t_;
    PosixPlatform platform_;
};

TEST_F(PosixTimeTest, ModificationTimeInLocalTime) {
    const std::string path = t_.file("PARADOX.LCK");
    // DOS times count seconds in steps of two: 53 is stored as 26, which reads back as 52.
    setTime(path, utc(2025, 3, 14, 9, 26, 53));  // odd seconds round down
    EXPECT_EQ(status("PARADOX.LCK").modified, MemoryPlatform::kDefaultTime);

    // POSIX zones count westwards, so "CET-1" lies one hour east of UTC. This object puts TZ back
    // when the body ends, and TearDown calls tzset after that.
    ScopedEnv berlin("TZ", "CET-1");
    tzset();
    const auto local = status("PARADOX.LCK").modified;
    ASSERT_TRUE(local.has_value());
    // The hour takes the five bits from bit 11 on; >> binds tighter than &, so the shift comes
    // first.
    EXPECT_EQ(local->packed >> 11 & 0x1F, 10u);  // 09:26 UTC is 10:26 at UTC+1
}

// What the file system keeps of times before 1980 and after 2107 is read back first: such a
// time has no DOS form, yet the file is there.
TEST_F(PosixTimeTest, TimesOutsideTheDosRangeHaveNone) {
    struct Case {
        const char* name;
        std::time_t when;
        bool dos;
    };
    // The year is kept in seven bits counted from 1980, so 127 stands for 2107, the last one
    // possible. The four times lie just inside and just outside both ends.
    const Case cases[] = {
        {"old", utc(1979, 12, 31, 23, 59, 59), false},
        {"first", utc(1980, 1, 1, 0, 0, 0), true},
        {"last", utc(2107, 12, 31, 23, 59, 58), true},
        {"future", utc(2108, 1, 1, 0, 0, 0), false},
    };
    for (const Case& c : cases) {
        const std::string path = t_.file(c.name);
        setTime(path, c.when);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // A file system with a narrower range may clamp the time. The result would then say
        // nothing about the conversion, so the case is reported and skipped.
        if (st.st_mtim.tv_sec != c.when) {
            ADD_FAILURE() << "the file system keeps " << st.st_mtim.tv_sec << " for " << c.when;
            continue;
        }
        const FileInfo s = status(c.name);
        EXPECT_TRUE(s.found) << c.name;
        EXPECT_EQ(s.modified.has_value(), c.dos) << c.name;
        EXPECT_TRUE(s.id.has_value()) << c.name;
    }
    // The first DOS time is not zero: year 0, month 1 and day 1 give 2162688, with all the time
    // bits clear.
    EXPECT_EQ(status("first").modified->packed, (0u << 25) | (1u << 21) | (1u << 16));
}

TEST_F(PosixTimeTest, KindsIdentitiesAndALinksOwnTime) {
    const std::string target = t_.file("target");
    setTime(target, utc(2025, 3, 14, 9, 26, 52));
    std::filesystem::create_symlink(target, t_ / "link");
    // Set after the target's time and different from it, so the checks below can tell whose time
    // was read.
    setTime(t_ / "link", utc(2001, 2, 3, 4, 5, 6), true);
    std::filesystem::create_symlink(t_ / "nowhere", t_ / "dangling");
    ASSERT_EQ(::mkfifo((t_ / "fifo").c_str(), 0600), 0);
    t_.dir("dir");

    const FileInfo link = status("link");
    EXPECT_EQ(link.kind, EntryKind::Symlink);
    ASSERT_TRUE(link.modified.has_value());
    const std::tm tm = unpackDosDateTime(*link.modified);
    // tm counts years from 1900 and months from 0, so 101 and 1 are February 2001.
    EXPECT_EQ(tm.tm_year, 101);
    EXPECT_EQ(tm.tm_mon, 1);
    EXPECT_EQ(tm.tm_mday, 3);
    EXPECT_EQ(tm.tm_hour, 4);
    EXPECT_EQ(status("dangling").kind, EntryKind::Symlink);
    EXPECT_EQ(status("fifo").kind, EntryKind::Other);
    EXPECT_EQ(status("dir").kind, EntryKind::Directory);

    const FileInfo file = status("target");
    EXPECT_EQ(file.kind, EntryKind::File);
    struct stat st {};
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    // The identity is the pair of device and inode number, since an inode number is unique only
    // within its file system.
    EXPECT_EQ(file.id, (FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}));

    const FileInfo missing = status("missing");
    EXPECT_FALSE(missing.found);
    EXPECT_TRUE(missing.error.empty());  // gone, not an error
    EXPECT_FALSE(platform_.fileInfo("").found);
}

// As an ordinary user, a directory that may be read but not searched (drwxr--r--): its names
// are listed, but nothing in it can be looked at or read, and each says why.
TEST_F(PosixTimeTest, EntriesOfADirectoryThatMayNotBeSearchedGiveTheirReason) {
    const std::string dir = t_.dir("readonly");
    t_.file("readonly/PDOXUSRS.LCK", "x");
    // Others get read permission without search permission: enough to list the names, but not to
    // reach an entry through them.
    ASSERT_EQ(::chmod(dir.c_str(), 0744), 0);
    ASSERT_EQ(::chmod(t_.path().c_str(), 0755), 0);
    const auto result = posix_test::runInChild([&](int out) {
        if (::geteuid() != 0) return 77;
        if (!testing::becomeNobody()) return 78;
        posix_test::CollectSink names;
        PosixPlatform platform;
        auto tree = platform.openTree(dir + "/");
        // Exit code 2 marks a failure of the listing, which has to succeed here, and 3 below one
        // of opening the directory again, so a failed run shows which step broke.
        if (tree->read(dir + "/", names) != ReadResult::Read || names.entries.size() != 1) return 2;
        const ReadResult read = posix_test::inspectDirectory(platform, dir + "/", [&](OpenDirectory& open) {
            const FileInfo s = open.status("PDOXUSRS.LCK");
            const EntryCopy c = open.copyToTemp("PDOXUSRS.LCK", 365);
            posix_test::writeText(out, (s.found ? "found" : s.error) + "|" + c.error);
        });
        return read == ReadResult::Read ? 0 : 3;
    });
    if (result.exitCode == 77) GTEST_SKIP() << "needs root to become another user";
    EXPECT_EQ(result.exitCode, 0);
    const std::string denied = std::strerror(EACCES);
    EXPECT_EQ(result.output, denied + "|" + denied);
}

// --- dateTimeText ---------------------------------------------------------------------------

class PosixDateTimeText : public ::testing::Test {
protected:
    void SetUp() override {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // Copied at once, because the text belongs to the C library and the next setlocale call
        // may overwrite it.
        saved_ = current != nullptr ? current : "C";
        ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }
    std::string saved_;
    PosixPlatform platform_;
};

// The C locale's date with the year in full: "%m/%d/%y" would make 1999 and 2099 alike.
TEST_F(PosixDateTimeText, CLocale) {
    EXPECT_EQ(platform_.dateTimeText(MemoryPlatform::kDefaultTime), "03/14/2025 09:26:52");
    // 45 years after 1980 is 2025; month and day follow at bits 21 and 16. At exactly midnight the
    // time is left out of the text.
    const DosDateTime midnight{(45u << 25) | (3u << 21) | (14u << 16)};
    EXPECT_EQ(platform_.dateTimeText(midnight), "03/14/2025");
    // The lowest bits count steps of two seconds, so 1 means two seconds past midnight, which is
    // enough for the time to appear.
    const DosDateTime oneSecondPast{(45u << 25) | (3u << 21) | (14u << 16) | 1u};
    EXPECT_EQ(platform_.dateTimeText(oneSecondPast), "03/14/2025 00:00:02");
    const DosDateTime lastCentury{(19u << 25) | (12u << 21) | (31u << 16)};
    EXPECT_EQ(platform_.dateTimeText(lastCentury), "12/31/1999");
}

TEST_F(PosixDateTimeText, FailureValueRaises) {
    try {
        // An empty value is what fileInfo gives for a time without a DOS form, so a listing can
        // really pass it on.
        platform_.dateTimeText(std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
}

TEST_F(PosixDateTimeText, FollowsTheLocaleAtCallTime) {
    // The second locale is tried only when the first is not installed, and whichever succeeds
    // stays set for the calls below.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no other locale installed";
    }
    // The locale's own format, its year in full.
    std::string expected = std::string(nl_langinfo(D_FMT));
    // find gives the position of the percent sign, so the letter after it is replaced: "%d.%m.%y"
    // becomes "%d.%m.%Y". A format without "%y" stays as it is.
    if (const std::size_t year = expected.find("%y"); year != std::string::npos) expected[year + 1] = 'Y';
    std::array<char, 64> buffer{};
    std::tm tm = unpackDosDateTime(MemoryPlatform::kDefaultTime);
    const std::size_t n =
        std::strftime(buffer.data(), buffer.size(), (expected + " " + nl_langinfo(T_FMT)).c_str(), &tm);
    // strftime returns the length without the terminating zero, so only the text itself is
    // compared.
    EXPECT_EQ(platform_.dateTimeText(MemoryPlatform::kDefaultTime), std::string(buffer.data(), n));
}

// --- deleteFile -----------------------------------------------------------------------------

// The cases are in tests/removal; this is the platform's side of the identity a listing records.
TEST(PosixDeleteFile, DeletesWhatFileInfoIdentified) {
    TempDir t;
    PosixPlatform platform;
    const std::string file = t.file("PARADOX.LCK", "x");
    // Looks the identity up just before the deletion, so it matches whatever lies at the path at
    // that moment.
    const auto remove = [&](const std::string& path) {
        return platform.deleteFile(DeleteRequest{t.root(), path, platform.fileInfo(path).id});
    };
    EXPECT_TRUE(remove(file).deleted);
    EXPECT_FALSE(std::filesystem::exists(file));
    // The file is gone by now; the request reports that nothing was deleted and does not raise.
    EXPECT_FALSE(remove(file).deleted);
    // A directory has an identity too, so a matching one is not enough: it has to stay in place.
    EXPECT_FALSE(remove(t.dir("dir")).deleted);
    EXPECT_TRUE(std::filesystem::exists(t / "dir"));
}

}  // namespace
}  // namespace vardentil
