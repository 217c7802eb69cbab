/*
 * Checks a platform decorator that waits before each directory read and otherwise hands calls
 * straight to the platform it wraps. The fixture fills an in-memory platform and lets its read
 * hook and the injected wait write to one shared event log, so the order of waiting and reading
 * can be compared as a list of strings. Further tests cover what reaches the sink, readers on
 * several threads, inspection of an open directory, and the services that must not wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "testing/delayed_platform.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

using namespace std::chrono_literals;

struct Recorded {
    std::string name;
    EntryKind kind;
    std::uint32_t attributes;
    friend bool operator==(const Recorded&, const Recorded&) = default;
};

class RecordingSink final : public EntrySink {
public:
    // The name is copied into a string of its own, so the record stays valid after the callback
    // returns.
    void entry(const DirEntry& e) override { entries.push_back({std::string(e.name), e.kind, e.attributes}); }
    std::vector<Recorded> entries;
};

// Events of one test in the order they happened: waits of the decorator and reads of the
// wrapped platform.
class EventLog {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    // The mutex is mutable because this method is const.
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

class DelayedPlatformTest : public ::testing::Test {
protected:
    // The counts in the tests rest on this tree: the root holds DATA, LOCKED and SECRET, and DATA
    // holds .git and two lock files, so both list three entries. LOCKED and SECRET give the two
    // results other than a plain read.
    void SetUp() override {
        fs.addDrive("f:\\", DriveType::Remote, "\\\\SERVER\\DATA");
        fs.addDirectory("f:\\DATA");
        fs.addDirectory("f:\\DATA\\.git", kAttrHidden);
        fs.addFile("f:\\DATA\\PDOXUSRS.LCK", "0123456789");
        fs.addSymlink("f:\\DATA\\PARADOX.LCK");
        fs.addDirectory("f:\\LOCKED");
        fs.setUnreadable("f:\\LOCKED\\");
        fs.addDirectory("f:\\SECRET");
        fs.addFile("f:\\SECRET\\PARADOX.LCK");
        fs.setHiddenWhenRead("f:\\SECRET\\");
        fs.onRead([this](const std::string& dir) { log.add("read " + dir); });
    }

    // The returned function points back into the fixture's log, so the platform that takes it must
    // not outlive the fixture. The count is in microseconds: 250us is logged as "wait 250".
    DelayedPlatform::Wait loggingWait() {
        return [this](std::chrono::microseconds d) { log.add("wait " + std::to_string(d.count())); };
    }

    MemoryPlatform fs;
    EventLog log;
};

TEST_F(DelayedPlatformTest, EveryDirectoryReadWaitsOnceBeforeTheWrappedRead) {
    DelayedPlatform delayed(fs, 250us, loggingWait());
    auto tree = delayed.openTree("f:\\");
    struct Case {
        std::string dir;
        ReadResult result;
        std::size_t entries;
    };
    // DATA comes twice in a row to show that a repeated read waits again and reaches the wrapped
    // platform again.
    const std::vector<Case> cases =
        {
            {"f:\\DATA\\", ReadResult::Read, 3},     {"f:\\DATA\\", ReadResult::Read, 3},
            {"f:\\", ReadResult::Read, 3},           {"f:\\LOCKED\\", ReadResult::Denied, 0},
            {"f:\\SECRET\\", ReadResult::Hidden, 1},  // what was read is passed on; the caller ignores it
        };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        RecordingSink sink;
        EXPECT_EQ(tree->read(c.dir, sink), c.result) << c.dir;
        EXPECT_EQ(sink.entries.size(), c.entries) << c.dir;
        expected.push_back("wait 250");
        expected.push_back("read " + c.dir);
    }
    // Five reads must leave ten events, strictly alternating. A wait after the read, or one left
    // out for a denied directory, would change the list.
    EXPECT_EQ(log.events(), expected);
    EXPECT_EQ(fs.readCount("f:\\DATA\\"), 2u);
}

TEST_F(DelayedPlatformTest, ZeroDelayReadsWithoutWaiting) {
    // With a delay of zero the wait function must not be called at all, not even with a duration
    // of 0, or "wait 0" would be in the log.
    DelayedPlatform delayed(fs, 0us, loggingWait());
    RecordingSink sink;
    EXPECT_EQ(delayed.openTree("f:\\")->read("f:\\DATA\\", sink), ReadResult::Read);
    EXPECT_EQ(log.events(), std::vector<std::string>{"read f:\\DATA\\"});
}

TEST_F(DelayedPlatformTest, ReadsReportTheWrappedEntriesUnchanged) {
    DelayedPlatform delayed(fs, 1us, [](std::chrono::microseconds) {});
    RecordingSink direct, throughDelay;
    ASSERT_EQ(fs.openTree("f:\\")->read("f:\\DATA\\", direct), ReadResult::Read);
    ASSERT_EQ(delayed.openTree("f:\\")->read("f:\\DATA\\", throughDelay), ReadResult::Read);
    ASSERT_EQ(direct.entries.size(), 3u);
    EXPECT_EQ(throughDelay.entries, direct.entries);
}

// A read that held a lock while waiting would let only one thread wait at a time; the
// waits here only return once every reader is waiting together.
TEST_F(DelayedPlatformTest, ConcurrentReadsWaitAtTheSameTime) {
    // If the decorator let only one reader in at a time, the first three would each time out with
    // waiting at 1, 2 and 3, and only the fourth would see 4. gaveUp would then be 3 after about
    // 30 seconds.
    constexpr int kReaders = 4;
    std::mutex mutex;
    std::condition_variable allArrived;
    int waiting = 0;
    std::atomic<int> gaveUp{0};
    DelayedPlatform delayed(fs, 100us, [&](std::chrono::microseconds) {
        std::unique_lock lock(mutex);
        // The count is never lowered, so once it reaches kReaders the condition holds for every
        // thread, however late it wakes.
        ++waiting;
        allArrived.notify_all();
        // The bound only keeps a broken decorator from hanging the test run.
        if (!allArrived.wait_for(lock, 10s, [&] { return waiting == kReaders; })) ++gaveUp;
    });
    auto tree = delayed.openTree("f:\\");
    // Sized before the threads start, so no element moves and each reader fills a sink of its own
    // without a lock.
    std::vector<RecordingSink> sinks(kReaders);
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        // The index is captured by value because the loop goes on changing i while the thread
        // runs.
        readers.emplace_back([&, i] { tree->read("f:\\DATA\\", sinks[static_cast<std::size_t>(i)]); });
    }
    for (auto& t : readers) t.join();
    EXPECT_EQ(gaveUp.load(), 0);
    EXPECT_EQ(fs.readCount("f:\\DATA\\"), static_cast<std::size_t>(kReaders));
    for (const auto& sink : sinks) EXPECT_EQ(sink.entries.size(), 3u);
}

// The wrapped directory is inspected as it is read: its entries looked at and copied.
TEST_F(DelayedPlatformTest, ReadsLetTheWrappedDirectoryBeInspected) {
    DelayedPlatform delayed(fs, 1us, [](std::chrono::microseconds) {});
    struct Sink final : EntrySink {
        void entry(const DirEntry&) override {}
        void inspect(OpenDirectory& open) override {
            status = open.status("PDOXUSRS.LCK");
            // The limit of 4 cuts the copy to "0123". Reading up to 8 bytes from offset 1 then
            // gives the three bytes "123".
            EntryCopy copy = open.copyToTemp("PDOXUSRS.LCK", 4);
            if (copy.copy) {
                char bytes[8] = {};
                bytesRead.assign(bytes, copy.copy->read(1, bytes, sizeof bytes));
            }
        }
        FileInfo status;
        std::string bytesRead;
    } sink;
    EXPECT_EQ(delayed.openTree("f:\\")->read("f:\\DATA\\", sink), ReadResult::Read);
    EXPECT_EQ(sink.status.kind, EntryKind::File);
    EXPECT_EQ(sink.status.id, fs.idOf("f:\\DATA\\PDOXUSRS.LCK"));
    EXPECT_EQ(sink.bytesRead, "123");
    // The EntryCopy was local to inspect, so the temporary copy must be gone once that call has
    // returned.
    EXPECT_TRUE(fs.liveTempCopies().empty());
}

TEST_F(DelayedPlatformTest, TheDefaultWaitSleepsAndStillReads) {
    // No wait function is passed here, so the decorator's own one runs, with a delay short enough
    // not to slow the tests.
    DelayedPlatform delayed(fs, 1us);
    RecordingSink sink;
    EXPECT_EQ(delayed.openTree("f:\\")->read("f:\\DATA\\", sink), ReadResult::Read);
    EXPECT_EQ(sink.entries.size(), 3u);
    EXPECT_EQ(delayed.readDelay(), 1us);
}

TEST_F(DelayedPlatformTest, EveryOtherServiceIsForwardedWithoutWaiting) {
    fs.addDrive("g:\\", DriveType::Ram, "RAMDISK");
    fs.setCurrentDrive("f:\\");
    fs.setTempDirectory("f:\\DATA\\");
    fs.setDateTimeFormats("%Y-%m-%d", "%H.%M");
    fs.addFile("f:\\DATA\\OLD.LCK", {}, std::nullopt);
    DelayedPlatform delayed(fs, 5us, loggingWait());

    EXPECT_EQ(delayed.separator(), '\\');
    const auto drives = delayed.drives();
    // The fixture adds f: and this test adds g:, which are expected at index 1 and 2; the drive at
    // index 0 comes from neither.
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[1].root, "f:\\");
    EXPECT_EQ(drives[1].label, "\\\\SERVER\\DATA");
    EXPECT_EQ(drives[2].type, DriveType::Ram);
    EXPECT_EQ(delayed.driveType("f:\\"), DriveType::Remote);
    EXPECT_EQ(delayed.driveType("q:\\"), DriveType::NoRootDir);
    EXPECT_EQ(delayed.currentDriveRoot(), "f:\\");
    EXPECT_EQ(delayed.tempDirectory(), "f:\\DATA\\");

    EXPECT_EQ(delayed.fileInfo("f:\\DATA\\PDOXUSRS.LCK").modified, MemoryPlatform::kDefaultTime);
    EXPECT_EQ(delayed.fileInfo("f:\\DATA\\PARADOX.LCK").kind, EntryKind::Symlink);
    EXPECT_EQ(delayed.fileInfo("f:\\DATA\\OLD.LCK").modified, std::nullopt);
    EXPECT_FALSE(delayed.fileInfo("f:\\DATA\\GONE.LCK").found);
    EXPECT_EQ(delayed.dateTimeText(MemoryPlatform::kDefaultTime), "2025-03-14 09.26");
    EXPECT_THROW(delayed.dateTimeText(std::nullopt), Error);

    EXPECT_TRUE(
        delayed.deleteFile(DeleteRequest{"f:\\", "f:\\DATA\\PDOXUSRS.LCK", fs.idOf("f:\\DATA\\PDOXUSRS.LCK")}).deleted);
    EXPECT_FALSE(fs.exists("f:\\DATA\\PDOXUSRS.LCK"));
    // Deleting a directory is refused, yet the call must still reach the wrapped platform, as the
    // list of delete calls shows.
    EXPECT_FALSE(delayed.deleteFile(DeleteRequest{"f:\\", "f:\\DATA\\.git", {}}).deleted);
    EXPECT_EQ(fs.deleteCalls(), (std::vector<std::string>{"f:\\DATA\\PDOXUSRS.LCK", "f:\\DATA\\.git"}));

    // The log takes reads as well as waits, so an empty one also shows that none of these services
    // read a directory.
    EXPECT_TRUE(log.events().empty());
}

}  // namespace
}  // namespace vardentil
