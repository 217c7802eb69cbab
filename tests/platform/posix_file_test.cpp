// Files, temporary copies, times and texts of the POSIX backend.

#include <gtest/gtest.h>

#include <langinfo.h>

#include <array>
#include <clocale>
#include <ctime>
#include <set>

#include "platform/dos_time.h"
#include "platform/error.h"
#include "testing/memory_platform.h"
#include "platform/posix_platform.h"
#include "posix_test_util.h"

namespace vardentil {
namespace {

using posix_test::ScopedEnv;
using posix_test::TempDir;

// Returns the bare names in whatever order the directory gives them, so callers compare the count
// or emptiness. Hidden entries are included, while "." and ".." are not.
std::vector<std::string> listNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// Byte i is (i * 7 + 3) % 256, so the text starts 3, 10, 17. As 7 and 256 share no factor, every
// byte value, NUL included, occurs once in each run of 256, and text handling that stops at or
// changes certain bytes would show.
std::string pattern(std::size_t size) {
    std::string s;
    for (std::size_t i = 0; i < size; ++i) s.push_back(static_cast<char>((i * 7 + 3) % 256));
    return s;
}

// Binary mode and stream buffer iterators keep every byte, white space included. A file that
// cannot be opened reads as an empty string, which then fails the comparison with the expected
// content.
std::string fileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- tempDirectory --------------------------------------------------------------------------

TEST(PosixTempDirectory, FromTmpdirOrTmp) {
    TempDir t;
    PosixPlatform platform;
    {
        // Each setting has its own block so that one override ends before the next begins. The
        // same platform object answers throughout, so the variable has to be read at each call,
        // not once at construction.
        ScopedEnv env("TMPDIR", t.path().c_str());
        EXPECT_EQ(platform.tempDirectory(), t.path() + "/");
    }
    {
        // A slash already at the end is not doubled.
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
        // The path exists but names a regular file, so a check for mere existence would not be
        // enough.
        ScopedEnv env("TMPDIR", t.file("plainfile").c_str());
        EXPECT_EQ(platform.tempDirectory(), "/tmp/");
    }
    {
        ScopedEnv env("TMPDIR", "relative/dir");
        EXPECT_EQ(platform.tempDirectory(), "/tmp/");
    }
}

// --- copyToTemp -----------------------------------------------------------------------------

class PosixCopyTest : public ::testing::Test {
protected:
    TempDir source_;
    TempDir temp_;
    // Must stay below temp_: members are initialised in declaration order and this one reads
    // temp_.path(). On destruction the override ends first, then the directory goes.
    ScopedEnv env_{"TMPDIR", temp_.path().c_str()};
    PosixPlatform platform_;

    void expectTempEmpty() { EXPECT_TRUE(listNames(temp_.path()).empty()); }

    // Checks a refused copy from both sides: the error names the temporary file that was to be
    // made, not the source path passed in, and nothing is left in the temporary directory. An
    // exception of another type is not caught here and fails the test.
    void expectThrowsCannotOpen(const std::string& path) {
        try {
            platform_.copyToTemp(path, 365);
            ADD_FAILURE() << "no error for " << path;
        } catch (const Error& e) {
            const std::string message = e.what();
            const std::string prefix = "Cannot open file " + temp_.path() + "/~temp";
            // rfind with position 0 can match only at the start, so this is a "starts with" test.
            EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
            EXPECT_EQ(message.substr(message.size() - 4), ".lck") << message;
        }
        expectTempEmpty();
    }
};

TEST_F(PosixCopyTest, CopiesOnlyMaxBytes) {
    const std::string content = pattern(1000);
    const std::string path = source_.file("PDOXUSRS.LCK", content);
    {
        auto copy = platform_.copyToTemp(path, 365);
        // The reference belongs to the copy, so it is used only inside this block. The block's end
        // destroys the copy, and the check after it expects the file to be gone.
        const std::string& name = copy->name();
        EXPECT_EQ(name.rfind(temp_.path() + "/~temp", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".lck");
        // The search starts just after the slash that follows the directory, so any further slash
        // would mean the copy sits in a subdirectory.
        EXPECT_EQ(name.find('/', temp_.path().size() + 1), std::string::npos);
        struct stat st {};
        ASSERT_EQ(::lstat(name.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask also keeps the set-user-ID, set-group-ID and sticky bits, so 0600 means owner
        // read and write and nothing else.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_EQ(st.st_size, 365);
        EXPECT_EQ(fileContent(name), content.substr(0, 365));

        char buffer[400];
        EXPECT_EQ(copy->read(0, buffer, 4), 4u);
        EXPECT_EQ(std::string(buffer, 4), content.substr(0, 4));
        // 110 + 255 = 365, so this read ends exactly on the last byte of the copy and must still
        // come back whole.
        EXPECT_EQ(copy->read(110, buffer, 255), 255u);
        EXPECT_EQ(std::string(buffer, 255), content.substr(110, 255));
        EXPECT_EQ(copy->read(360, buffer, 10), 5u);  // fewer at the end of the copy
        EXPECT_EQ(copy->read(365, buffer, 10), 0u);
        // An offset far past the end gives 0 bytes, just as one exactly at the end does, and is no
        // error.
        EXPECT_EQ(copy->read(1u << 30, buffer, 10), 0u);
        EXPECT_EQ(copy->read(0, buffer, 0), 0u);
    }
    expectTempEmpty();
}

TEST_F(PosixCopyTest, ShortAndEmptyFiles) {
    const std::string small = source_.file("small", "abc");
    const std::string empty = source_.file("empty", "");
    {
        auto copy = platform_.copyToTemp(small, 365);
        char buffer[8];
        EXPECT_EQ(copy->read(0, buffer, 8), 3u);
        EXPECT_EQ(std::string(buffer, 3), "abc");
        EXPECT_EQ(copy->read(2, buffer, 8), 1u);
        auto none = platform_.copyToTemp(empty, 365);
        EXPECT_EQ(none->read(0, buffer, 8), 0u);
        // A limit of 0 still yields a valid copy, one with nothing to read, although the source
        // has 3 bytes.
        auto zero = platform_.copyToTemp(small, 0);
        EXPECT_EQ(zero->read(0, buffer, 8), 0u);
    }
    expectTempEmpty();
}

TEST_F(PosixCopyTest, LargeCopySpansSeveralChunks) {
    const std::string content = pattern(300 * 1024);
    const std::string path = source_.file("big", content);
    {
        // The limit is 204817 bytes of a 307200-byte source. Being odd, it is no multiple of an
        // even chunk size, so the last chunk has to be cut short.
        auto copy = platform_.copyToTemp(path, 200 * 1024 + 17);
        std::string back(200 * 1024 + 17, '\0');
        EXPECT_EQ(copy->read(0, back.data(), back.size() + 100), back.size());
        EXPECT_EQ(back, content.substr(0, back.size()));
    }
    expectTempEmpty();
}

// Both copies have the same source and the same process and are alive together, so a name built
// from those alone would collide.
TEST_F(PosixCopyTest, TwoCopiesAtOnceGetDistinctNames) {
    const std::string path = source_.file("PDOXUSRS.LCK", "one");
    {
        auto a = platform_.copyToTemp(path, 365);
        auto b = platform_.copyToTemp(path, 365);
        EXPECT_NE(a->name(), b->name());
        EXPECT_EQ(listNames(temp_.path()).size(), 2u);
    }
    expectTempEmpty();
}

// A plain blocking open of a FIFO for reading waits until a writer appears. None does here, so
// such an open would hang the test instead of failing it.
TEST_F(PosixCopyTest, FifoSourceDoesNotHangAndThrows) {
    const std::string fifo = source_ / "PDOXUSRS.LCK";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectThrowsCannotOpen(fifo);
}

// The first link leads to a readable regular file and is refused all the same, so it is the link
// itself that counts. The dangling one must give the same error.
TEST_F(PosixCopyTest, SymlinkSourceThrows) {
    const std::string target = source_.file("target", "content");
    std::filesystem::create_symlink(target, source_ / "PDOXUSRS.LCK");
    expectThrowsCannotOpen(source_ / "PDOXUSRS.LCK");
    std::filesystem::create_symlink(source_ / "nowhere", source_ / "dangling");
    expectThrowsCannotOpen(source_ / "dangling");
}

TEST_F(PosixCopyTest, MissingSourceAndDirectoryThrow) {
    expectThrowsCannotOpen(source_ / "missing");
    expectThrowsCannotOpen(source_.dir("dir"));
}

TEST_F(PosixCopyTest, UnusableTmpdirFallsBackToTmp) {
    PosixPlatform platform;
    // Overrides the fixture's TMPDIR with a directory that was not created. The copy is declared
    // later and so is destroyed before this override ends.
    ScopedEnv env("TMPDIR", (temp_.path() + "/gone").c_str());
    const std::string path = source_.file("f", "x");
    auto copy = platform.copyToTemp(path, 10);
    EXPECT_EQ(copy->name().rfind("/tmp/~temp", 0), 0u) << copy->name();
}

TEST_F(PosixCopyTest, NoDescriptorLeaks) {
    const std::string path = source_.file("f", "xyz");
    const std::string fifo = source_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Counted after the files are set up, so only the loop can change it. Each round takes one
    // successful copy, one refused FIFO and one missing source; a single descriptor lost per round
    // would raise the count by 20.
    const std::size_t before = posix_test::openDescriptorCount();
    for (int i = 0; i < 20; ++i) {
        { auto copy = platform_.copyToTemp(path, 365); }
        EXPECT_THROW(platform_.copyToTemp(fifo, 365), Error);
        EXPECT_THROW(platform_.copyToTemp(source_ / "missing", 365), Error);
    }
    EXPECT_EQ(posix_test::openDescriptorCount(), before);
    expectTempEmpty();
}

// --- fileExists, modificationTime -----------------------------------------------------------

class PosixTimeTest : public ::testing::Test {
protected:
    // tz_ has already set TZ while the fixture was constructed; tzset makes the C library take it
    // up.
    void SetUp() override { tzset(); }
    void TearDown() override {
        // The override has to end before tzset, or the C library would keep UTC for later tests.
        // This is why tz_ is held by pointer and not as a plain member.
        tz_.reset();
        tzset();
    }

    // Sets access and modification time alike, with no fraction of a second. With nofollow a
    // symbolic link gets the time itself; otherwise its target does.
    static void setTime(const std::string& path, std::time_t when, bool nofollow = false) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, nofollow ? AT_SYMLINK_NOFOLLOW : 0), 0);
    }
    // Takes the calendar year and a month from 1, which tm counts from 1900 and from 0: 2025 and 3
    // become 125 and 2. timegm reads the fields as UTC whatever TZ says.
    static std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        return timegm(&tm);
    }

    std::unique_ptr<ScopedEnv> tz_ = std::make_unique<ScopedEnv>("TZ", "UTC");
    TempDir t_;
    PosixPlatform platform_;
};

TEST_F(PosixTimeTest, ModificationTimeInLocalTime) {
    const std::string path = t_.file("PARADOX.LCK");
    // DOS times count seconds in steps of two: 53 is stored as 26 and reads back as 52.
    setTime(path, utc(2025, 3, 14, 9, 26, 53));  // odd seconds round down
    EXPECT_EQ(platform_.modificationTime(path), MemoryPlatform::kDefaultTime);

    // POSIX zone strings count westward, so "CET-1" is one hour ahead of UTC. It names no summer
    // time, which keeps the offset fixed.
    ScopedEnv berlin("TZ", "CET-1");
    tzset();
    const auto local = platform_.modificationTime(path);
    ASSERT_TRUE(local.has_value());
    // The shift binds tighter than the mask, so this takes bits 11 to 15, the hour.
    EXPECT_EQ(local->packed >> 11 & 0x1F, 10u);  // 09:26 UTC is 10:26 at UTC+1
}

TEST_F(PosixTimeTest, TimesOutsideTheDosRange) {
    const std::string old = t_.file("old");
    setTime(old, utc(1979, 12, 31, 23, 59, 59));
    EXPECT_EQ(platform_.modificationTime(old), std::nullopt);
    // The file is there, yet fileExists denies it: a file whose time does not fit the DOS range
    // counts as absent.
    EXPECT_FALSE(platform_.fileExists(old));

    const std::string first = t_.file("first");
    setTime(first, utc(1980, 1, 1, 0, 0, 0));
    ASSERT_TRUE(platform_.modificationTime(first).has_value());
    // Years count from 1980 in the bits from 25 up, months from bit 21, days from bit 16; the
    // first moment of the range is thus year 0, month 1, day 1, with all time bits zero.
    EXPECT_EQ(platform_.modificationTime(first)->packed, (0u << 25) | (1u << 21) | (1u << 16));
    EXPECT_TRUE(platform_.fileExists(first));

    const std::string future = t_.file("future");
    // 2108 - 1980 = 128, one more than the seven year bits can hold.
    setTime(future, utc(2108, 1, 1, 0, 0, 0));
    EXPECT_EQ(platform_.modificationTime(future), std::nullopt);
}

TEST_F(PosixTimeTest, LinkHasItsOwnTime) {
    const std::string target = t_.file("target");
    setTime(target, utc(2025, 3, 14, 9, 26, 52));
    const std::string link = t_ / "link";
    std::filesystem::create_symlink(target, link);
    // The link's time differs from the target's in every field, so a lookup that followed the link
    // would give 2025 instead of 2001.
    setTime(link, utc(2001, 2, 3, 4, 5, 6), true);
    const auto time = platform_.modificationTime(link);
    ASSERT_TRUE(time.has_value());
    const std::tm tm = unpackDosDateTime(*time);
    EXPECT_EQ(tm.tm_year, 101);
    EXPECT_EQ(tm.tm_mon, 1);
    EXPECT_EQ(tm.tm_mday, 3);
    EXPECT_EQ(tm.tm_hour, 4);

    const std::string dangling = t_ / "dangling";
    std::filesystem::create_symlink(t_ / "nowhere", dangling);
    EXPECT_TRUE(platform_.modificationTime(dangling).has_value());
}

TEST_F(PosixTimeTest, NoTimeForDirectoriesAndMissingEntries) {
    EXPECT_EQ(platform_.modificationTime(t_.dir("dir")), std::nullopt);
    EXPECT_EQ(platform_.modificationTime(t_ / "missing"), std::nullopt);
    EXPECT_EQ(platform_.modificationTime(""), std::nullopt);
}

TEST_F(PosixTimeTest, FileExistsOnlyForRegularFiles) {
    const std::string file = t_.file("file", "x");
    std::filesystem::create_symlink(file, t_ / "link");
    ASSERT_EQ(::mkfifo((t_ / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(platform_.fileExists(file));
    EXPECT_FALSE(platform_.fileExists(t_ / "link"));
    EXPECT_FALSE(platform_.fileExists(t_ / "fifo"));
    EXPECT_FALSE(platform_.fileExists(t_.dir("dir")));
    EXPECT_FALSE(platform_.fileExists(t_ / "missing"));
    // A trailing slash asks for a directory, so the lookup of a regular file fails.
    EXPECT_FALSE(platform_.fileExists(file + "/"));
}

// --- dateTimeText ---------------------------------------------------------------------------

class PosixDateTimeText : public ::testing::Test {
protected:
    void SetUp() override {
        const char* current = std::setlocale(LC_ALL, nullptr);
        // Copied into a string because a later setlocale call may overwrite the text the pointer
        // refers to.
        saved_ = current != nullptr ? current : "C";
        ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }
    std::string saved_;
    PosixPlatform platform_;
};

TEST_F(PosixDateTimeText, CLocale) {
    EXPECT_EQ(platform_.dateTimeText(MemoryPlatform::kDefaultTime), "03/14/25 09:26:52");
    // 45 is 2025 - 1980. With all time bits zero the text is the date alone.
    const DosDateTime midnight{(45u << 25) | (3u << 21) | (14u << 16)};
    EXPECT_EQ(platform_.dateTimeText(midnight), "03/14/25");
    // The lowest bits hold half the seconds, so a value of 1 is two seconds past midnight, enough
    // to bring the time part back.
    const DosDateTime oneSecondPast{(45u << 25) | (3u << 21) | (14u << 16) | 1u};
    EXPECT_EQ(platform_.dateTimeText(oneSecondPast), "03/14/25 00:00:02");
}

TEST_F(PosixDateTimeText, FailureValueRaises) {
    try {
        // nullopt is what modificationTime returns when it has no time to give; passed on here, it
        // raises an error instead of yielding an empty text.
        platform_.dateTimeText(std::nullopt);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Invalid argument to date encode");
    }
}

TEST_F(PosixDateTimeText, FollowsTheLocaleAtCallTime) {
    // The second locale is tried only if the first is not installed, and whichever call succeeds
    // leaves its locale in force for the rest of the test.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "no other locale installed";
    }
    // This is the locale's date format, not yet the expected text; strftime below fills it in
    // together with the time format.
    const std::string expected = std::string(nl_langinfo(D_FMT));
    std::array<char, 64> buffer{};
    std::tm tm = unpackDosDateTime(MemoryPlatform::kDefaultTime);
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), (expected + " " + nl_langinfo(T_FMT)).c_str(), &tm);
    EXPECT_EQ(platform_.dateTimeText(MemoryPlatform::kDefaultTime), std::string(buffer.data(), n));
}

// --- deleteFile -----------------------------------------------------------------------------

// The cases are in tests/removal; this is the platform's side of the identity a listing records.
TEST(PosixDeleteFile, DeletesWhatFileStatusIdentified) {
    TempDir t;
    PosixPlatform platform;
    const std::string file = t.file("PARADOX.LCK", "x");
    // Looks up the identity anew at each call, just before the request is made. For the second
    // removal of the file, the lookup therefore already meets a missing entry.
    const auto remove = [&](const std::string& path) {
        return platform.deleteFile(DeleteRequest{t.root(), path, platform.fileStatus(path).id});
    };
    EXPECT_TRUE(remove(file).deleted);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(remove(file).deleted);
    // The identity is the directory's own, so a match of identity is not enough: a directory
    // stays.
    EXPECT_FALSE(remove(t.dir("dir")).deleted);
    EXPECT_TRUE(std::filesystem::exists(t / "dir"));
}

}  // namespace
}  // namespace vardentil
