/*
 * Runs LockWatcher against a file system, a clock and a change queue that are all fakes, so an
 * hour passes without waiting. A test puts files and holders into fs, calls start(), then pushes
 * changes into watch and lets time pass with runFor(). The watcher's events reach a callback that
 * copies them to seen, where files() and first() look them up by kind. fs and watch are not
 * linked: a test that changes fs also pushes the change that tells of it, and leaves the push out
 * to show a change that went unseen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/fake_watch.h"
#include "support/lock_bytes.h"
#include "testing/memory_platform.h"
#include "watch/lock_watcher.h"

namespace vardentil {
namespace {

using namespace std::chrono_literals;
using testing::FakeChangeWatch;
using testing::FakeClock;

// What a report said, kept beyond the report.
struct Seen {
    WatchEventKind kind = WatchEventKind::Listed;
    std::string file;  // the lock file, or the directory of Unread and NotFollowed
    std::string lastHolder;
    bool closedSeen = false;
    bool certain = true;
    std::string reason;
    ListingCause cause = ListingCause::Start;
    std::int64_t time = 0;
};

Holder client(std::int64_t pid, const std::string& address) {
    Holder h;
    h.pid = pid;
    h.command = "smbd";
    h.client = address;
    return h;
}

class LockWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs.addDirectory("c:\\DATA");
        fs.addDirectory("c:\\DATA\\SALES");
    }

    // Whatever is in fs before this call belongs to the first listing, which is done when start()
    // returns; a file added later is noticed through a pushed change.
    void start(WatchSettings settings = grace(2s)) {
        watcher.emplace(fs, watch, clock, std::vector<std::string>{"c:\\DATA\\"}, settings,
                        [this](const WatchEvent& e) {
                            Seen s;
                            s.kind = e.kind;
                            // Events about a lock file carry a row; those about a directory have
                            // just a path.
                            s.file = e.row != nullptr ? e.row->file : e.path;
                            if (e.lastHeldBy != nullptr && !e.lastHeldBy->holders.empty()) {
                                // The first holder stands for all; a holder without a client
                                // address gives an empty text.
                                s.lastHolder = e.lastHeldBy->holders.front().client.value_or("");
                            }
                            s.closedSeen = e.closedAt.has_value();
                            s.certain = e.certain;
                            s.reason = e.reason;
                            s.cause = e.cause;
                            s.time = e.time;
                            seen.push_back(s);
                        });
        watcher->start();
    }

    static WatchSettings grace(std::chrono::milliseconds g) {
        WatchSettings s;
        s.grace = g;
        return s;
    }

    // Steps until `duration` has passed on the clock.
    void runFor(std::chrono::milliseconds duration) {
        // A step may end early, so the rest is worked out anew each time. It is rounded up: cut to
        // whole milliseconds, a rest of 0.4 ms would become 0, and a step of no length might leave
        // the clock where it is and the loop without end.
        const auto end = clock.now() + duration;
        while (clock.now() < end) {
            watcher->step(std::chrono::ceil<std::chrono::milliseconds>(end - clock.now()));
        }
    }

    // In the order of arrival and with repeats, so comparing with a one-element list also proves
    // that nothing was said twice.
    std::vector<std::string> files(WatchEventKind kind) const {
        std::vector<std::string> result;
        for (const Seen& s : seen) {
            if (s.kind == kind) result.push_back(s.file);
        }
        return result;
    }

    // The pointer leads into seen and is good until the next event is added, so use it before
    // running on.
    const Seen* first(WatchEventKind kind) const {
        for (const Seen& s : seen) {
            if (s.kind == kind) return &s;
        }
        return nullptr;
    }

    MemoryPlatform fs;
    FakeClock clock;
    FakeChangeWatch watch{clock};
    // Optional, since it is built in start(), after the test has set the scene and chosen the
    // settings.
    std::optional<LockWatcher> watcher;
    std::vector<Seen> seen;
};

// Timeline: held until 60 s, closes at 60 s and 70 s, so the report is due at 100 s. The looks at
// 99 s and 101 s enclose that moment; counted from the first close it would have come at 90 s.
TEST_F(LockWatcherTest, ReportsStaleAfterTheGracePeriodFromTheLastClose) {
    fs.addFile("c:\\DATA\\SALES\\PARADOX.LCK");
    fs.setHolders("c:\\DATA\\SALES\\PARADOX.LCK", {client(2896, "192.168.1.20")});
    start(grace(30s));
    runFor(60s);
    EXPECT_TRUE(files(WatchEventKind::Stale).empty()) << "held: not stale";

    // The client crashes; its file server closes the file. Another close comes 10 s later
    // (the server's second handle), and the grace period runs from that one.
    fs.setHolders("c:\\DATA\\SALES\\PARADOX.LCK", {});
    watch.push(ChangeKind::Closed, "c:\\DATA\\SALES\\", "PARADOX.LCK");
    runFor(10s);
    watch.push(ChangeKind::Closed, "c:\\DATA\\SALES\\", "PARADOX.LCK");
    runFor(29s);
    EXPECT_TRUE(files(WatchEventKind::Stale).empty()) << "within the grace period after the last close";
    runFor(2s);
    EXPECT_EQ(files(WatchEventKind::Stale), std::vector<std::string>{"c:\\DATA\\SALES\\PARADOX.LCK"});
    const Seen* stale = first(WatchEventKind::Stale);
    ASSERT_NE(stale, nullptr);
    EXPECT_EQ(stale->lastHolder, "192.168.1.20") << "the client that held it last";
    EXPECT_TRUE(stale->closedSeen);
    EXPECT_TRUE(stale->certain);
    EXPECT_TRUE(fs.exists("c:\\DATA\\SALES\\PARADOX.LCK")) << "without remove, only reported";
    EXPECT_EQ(watcher->state(0).staleSeen, 1u);

    runFor(5min);
    EXPECT_EQ(files(WatchEventKind::Stale).size(), 1u) << "said once";
}

// No close is seen, so the 2 s run from the start: nothing at 1.9 s, the report at 2.1 s.
TEST_F(LockWatcherTest, ALockFileAlreadyStaleAtStartIsReportedAfterTheGracePeriod) {
    fs.addFile("c:\\DATA\\PDOXUSRS.NET");
    start();
    runFor(1900ms);
    EXPECT_TRUE(files(WatchEventKind::Stale).empty());
    runFor(200ms);
    EXPECT_EQ(files(WatchEventKind::Stale), std::vector<std::string>{"c:\\DATA\\PDOXUSRS.NET"});
    EXPECT_FALSE(first(WatchEventKind::Stale)->closedSeen);
    EXPECT_TRUE(first(WatchEventKind::Stale)->lastHolder.empty()) << "never seen held";
}

TEST_F(LockWatcherTest, AFileOthersStillHoldIsNotStaleUntilTheLastOneCloses) {
    fs.addFile("c:\\DATA\\PDOXUSRS.NET");
    fs.setHolders("c:\\DATA\\PDOXUSRS.NET", {client(1, "10.0.0.1"), client(2, "10.0.0.2")});
    start();
    fs.setHolders("c:\\DATA\\PDOXUSRS.NET", {client(2, "10.0.0.2")});
    watch.push(ChangeKind::Closed, "c:\\DATA\\", "PDOXUSRS.NET");
    runFor(10s);
    EXPECT_TRUE(files(WatchEventKind::Stale).empty());
    fs.setHolders("c:\\DATA\\PDOXUSRS.NET", {});
    watch.push(ChangeKind::Closed, "c:\\DATA\\", "PDOXUSRS.NET");
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Stale).size(), 1u);
    EXPECT_EQ(first(WatchEventKind::Stale)->lastHolder, "10.0.0.2");
}

TEST_F(LockWatcherTest, AFileOpenedAgainAndLeftAgainIsReportedAgain) {
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    start();
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Stale).size(), 1u);

    // A close alone (no open seen) says nothing new.
    watch.push(ChangeKind::Closed, "c:\\DATA\\", "PARADOX.LCK");
    runFor(3s);
    EXPECT_EQ(files(WatchEventKind::Stale).size(), 1u);

    // A client opens it (its holders are looked up), then crashes.
    fs.setHolders("c:\\DATA\\PARADOX.LCK", {client(7, "10.0.0.7")});
    watch.push(ChangeKind::Opened, "c:\\DATA\\", "PARADOX.LCK");
    runFor(1s);
    fs.setHolders("c:\\DATA\\PARADOX.LCK", {});
    watch.push(ChangeKind::Closed, "c:\\DATA\\", "PARADOX.LCK");
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Stale).size(), 2u);
    EXPECT_EQ(seen.back().lastHolder, "10.0.0.7");
}

// An incomplete search is worth another try, but not without end: four lookups in a minute, the
// first and three more. A complete answer settles it with one.
TEST_F(LockWatcherTest, AHolderLookupThatCouldNotNameEveryClientIsTriedAgainAFewTimes) {
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    start();
    // The file is reported stale before counting starts, so the lookups for that report are not in
    // the count.
    runFor(3s);
    int lookups = 0;
    fs.onSearchHolders([&](std::span<const FileId>) { ++lookups; });
    fs.setHolders("c:\\DATA\\PARADOX.LCK", {client(7, "10.0.0.7")});
    fs.setHolderSearch(true, "smbstatus did not answer within 5 s");
    watch.push(ChangeKind::Opened, "c:\\DATA\\", "PARADOX.LCK");
    runFor(1min);
    EXPECT_EQ(lookups, 4);

    lookups = 0;
    fs.setHolderSearch(true);
    watch.push(ChangeKind::Opened, "c:\\DATA\\", "PARADOX.LCK");
    runFor(1min);
    EXPECT_EQ(lookups, 1);
}

// The opens come at 0 s, 0.3 s and so on up to 5.7 s. One lookup serves the seven opens of the
// first 1.9 s; by 5.9 s, lookups at about 0, 2 and 4 s make three, plus the one that the listing's
// check asks for.
TEST_F(LockWatcherTest, HolderLookupsAreSpacedOutWhenFilesAreOpenedAllTheTime) {
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    fs.setHolders("c:\\DATA\\PARADOX.LCK", {client(7, "10.0.0.7")});
    start();
    int lookups = 0;
    fs.onSearchHolders([&](std::span<const FileId>) { ++lookups; });
    // Twenty opens, 0.3 s apart, over six seconds; the lookups after them are two seconds apart.
    for (int i = 0; i < 20; ++i) {
        // Queued with a time ahead of the clock, so that they arrive during runFor() and not all
        // at once.
        watch.pushAt(clock.elapsed() + std::chrono::milliseconds(300 * i), ChangeKind::Opened, "c:\\DATA\\",
                     "PARADOX.LCK");
    }
    runFor(1900ms);  // short of the check of the listing, which asks too
    EXPECT_EQ(lookups, 1);
    runFor(4s);
    EXPECT_EQ(lookups, 3 + 1) << "three lookups, and the listing's check";
}

TEST_F(LockWatcherTest, AFolderWhoseListingFailsIsReportedAndTheWatchGoesOn) {
    start();
    fs.addDirectory("c:\\DATA\\NEW");
    fs.addFile("c:\\DATA\\NEW\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SRV\\NET\\"));
    fs.setCopyFails(true);  // a full temporary directory
    watch.push(ChangeKind::FolderAppeared, "c:\\DATA\\NEW\\");
    runFor(1s);
    ASSERT_EQ(files(WatchEventKind::Unread), std::vector<std::string>{"c:\\DATA\\NEW\\"});
    fs.setCopyFails(false);
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    watch.push(ChangeKind::Entry, "c:\\DATA\\", "PARADOX.LCK");
    runFor(3s);
    EXPECT_EQ(files(WatchEventKind::Stale), std::vector<std::string>{"c:\\DATA\\PARADOX.LCK"});
}

TEST_F(LockWatcherTest, AFileGoneBeforeTheGracePeriodEndsIsForgotten) {
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    fs.setHolders("c:\\DATA\\PARADOX.LCK", {client(7, "10.0.0.7")});
    start();
    ASSERT_EQ(watcher->lockFiles(), 1u);
    fs.setHolders("c:\\DATA\\PARADOX.LCK", {});
    watch.push(ChangeKind::Closed, "c:\\DATA\\", "PARADOX.LCK");
    // One second into a grace period of two, so the file is gone before it is checked.
    runFor(1s);
    fs.removeEntry("c:\\DATA\\PARADOX.LCK");  // the engine deleted it on its way out
    watch.push(ChangeKind::Entry, "c:\\DATA\\", "PARADOX.LCK");
    runFor(5s);
    EXPECT_TRUE(files(WatchEventKind::Stale).empty());
    EXPECT_EQ(watcher->lockFiles(), 0u);
}

// With remove: what each kind of stale lock file comes to.
struct RemovalCase {
    const char* name;
    const char* file;
    // PDOXUSRS.LCK comes with two contents, a net path or a directory lock, and the content
    // decides whether it may go.
    std::string content;
    bool inUseAtRemoval;  // a client opens it between the check and the removal
    WatchEventKind outcome;
    bool remains;
};

class LockWatcherRemovalTest : public LockWatcherTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(LockWatcherRemovalTest, RemovesOnlyWhatRemoveWould) {
    const RemovalCase& c = GetParam();
    fs.addFile(c.file, c.content);
    // In use without a listed holder: the check finds nobody and reports the file stale, and the
    // removal alone runs into the open.
    if (c.inUseAtRemoval) fs.setInUse(c.file, true);
    WatchSettings settings = grace(2s);
    settings.remove = true;
    start(settings);
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Stale), std::vector<std::string>{c.file});
    ASSERT_EQ(files(c.outcome), std::vector<std::string>{c.file});
    EXPECT_EQ(fs.exists(c.file), c.remains);
    EXPECT_EQ(watcher->state(0).removed, c.remains ? 0u : 1u);
    EXPECT_EQ(watcher->lockFiles(), c.remains ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LockWatcherRemovalTest,
    ::testing::Values(RemovalCase{"TableLock", "c:\\DATA\\PARADOX.LCK", "", false, WatchEventKind::Removed, false},
                      RemovalCase{"UserLock", "c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SRV\\NET\\"), false,
                                  WatchEventKind::Removed, false},
                      RemovalCase{"DirectoryLock", "c:\\DATA\\PDOXUSRS.LCK", testing::dirLockBytes(), false,
                                  WatchEventKind::Kept, true},
                      RemovalCase{"OpenedMeanwhile", "c:\\DATA\\PDOXUSRS.NET", "", true, WatchEventKind::Kept, true}),
    [](const ::testing::TestParamInfo<RemovalCase>& param) { return std::string(param.param.name); });

// Nothing is pushed in this test: the second check comes from the watcher itself. A file in use at
// its removal is therefore not given up after Kept, but checked again within 3 s.
TEST_F(LockWatcherTest, AFileOpenedDuringItsRemovalIsCheckedAgainAfterItsHolderLetsGo) {
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    fs.setInUse("c:\\DATA\\PARADOX.LCK", true);  // the removal meets a client's open
    WatchSettings settings = grace(2s);
    settings.remove = true;
    start(settings);
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Kept), std::vector<std::string>{"c:\\DATA\\PARADOX.LCK"});
    EXPECT_EQ(seen.back().reason, kReasonInUse);
    // Its holder lets go while the removal had the file open: no close reaches the watcher,
    // and the file is checked again all the same.
    fs.setInUse("c:\\DATA\\PARADOX.LCK", false);
    runFor(3s);
    EXPECT_EQ(files(WatchEventKind::Removed), std::vector<std::string>{"c:\\DATA\\PARADOX.LCK"});
    EXPECT_FALSE(fs.exists("c:\\DATA\\PARADOX.LCK"));
}

TEST_F(LockWatcherTest, AFileAnotherRemovalWasFirstToRemoveSaysSo) {
    // Two watchers on one share, or a watcher and the cleaning timer.
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    // Takes the file away when the watcher goes to delete it, so its own delete comes too late.
    // The result is still Removed, with a reason that tells the difference.
    fs.onDelete([this](const std::string& path) { fs.removeEntry(path); });
    WatchSettings settings = grace(2s);
    settings.remove = true;
    start(settings);
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Removed), std::vector<std::string>{"c:\\DATA\\PARADOX.LCK"});
    EXPECT_EQ(seen.back().reason, kReasonRemovedElsewhere);
    EXPECT_EQ(watcher->lockFiles(), 0u);
}

// One hour old at the start with a limit of two hours, so the file is old enough after 60 min.
// Nothing happens up to 59 min, though the grace period is long over; by 61 min it is gone.
TEST_F(LockWatcherTest, OlderThanWaitsUntilTheFileIsOldEnough) {
    // The file was modified an hour before the watch starts (FakeClock::kStart).
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    WatchSettings settings = grace(2s);
    settings.olderThan = 2 * 3600;
    settings.remove = true;
    start(settings);
    runFor(59min);
    EXPECT_TRUE(files(WatchEventKind::Stale).empty());
    EXPECT_TRUE(fs.exists("c:\\DATA\\PARADOX.LCK"));
    runFor(2min);
    EXPECT_EQ(files(WatchEventKind::Removed), std::vector<std::string>{"c:\\DATA\\PARADOX.LCK"});
}

TEST_F(LockWatcherTest, ALockFileCreatedAfterTheStartIsFollowed) {
    start();
    fs.addFile("c:\\DATA\\SALES\\PARADOX.LCK");
    fs.setHolders("c:\\DATA\\SALES\\PARADOX.LCK", {client(3, "10.0.0.3")});
    // Entry makes the file known and Opened leads to the lookup of its holder, which the later
    // report needs.
    watch.push(ChangeKind::Entry, "c:\\DATA\\SALES\\", "PARADOX.LCK");
    watch.push(ChangeKind::Opened, "c:\\DATA\\SALES\\", "PARADOX.LCK");
    runFor(5s);
    EXPECT_EQ(watcher->lockFiles(), 1u);
    EXPECT_TRUE(files(WatchEventKind::Stale).empty());
    fs.setHolders("c:\\DATA\\SALES\\PARADOX.LCK", {});
    watch.push(ChangeKind::Closed, "c:\\DATA\\SALES\\", "PARADOX.LCK");
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Stale), std::vector<std::string>{"c:\\DATA\\SALES\\PARADOX.LCK"});
    EXPECT_EQ(first(WatchEventKind::Stale)->lastHolder, "10.0.0.3");
}

TEST_F(LockWatcherTest, AClosedFileNotFollowedYetIsTakenUp) {
    // Created in the moment between a folder's listing and its watch: only its close is seen.
    start();
    fs.addFile("c:\\DATA\\PARADOX.NET");
    watch.push(ChangeKind::Closed, "c:\\DATA\\", "PARADOX.NET");
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Stale), std::vector<std::string>{"c:\\DATA\\PARADOX.NET"});
    EXPECT_TRUE(first(WatchEventKind::Stale)->closedSeen);
}

// One event for the top folder is enough: the watcher lists it and follows what lies below,
// parents first. A hidden folder is left out, and so is the lock file in it.
TEST_F(LockWatcherTest, ANewFolderIsListedAndFollowed) {
    start();
    EXPECT_EQ(watch.followed, (std::vector<std::string>{"c:\\DATA\\", "c:\\DATA\\SALES\\"}));
    fs.addDirectory("c:\\DATA\\NEW");
    fs.addDirectory("c:\\DATA\\NEW\\DEEP");
    fs.addDirectory("c:\\DATA\\NEW\\HIDDEN", kAttrHidden);
    fs.addFile("c:\\DATA\\NEW\\DEEP\\PARADOX.LCK");
    fs.addFile("c:\\DATA\\NEW\\HIDDEN\\PARADOX.LCK");
    watch.push(ChangeKind::FolderAppeared, "c:\\DATA\\NEW\\");
    runFor(3s);
    EXPECT_EQ(watch.followed, (std::vector<std::string>{"c:\\DATA\\", "c:\\DATA\\SALES\\", "c:\\DATA\\NEW\\",
                                                        "c:\\DATA\\NEW\\DEEP\\"}));
    EXPECT_EQ(files(WatchEventKind::Stale), std::vector<std::string>{"c:\\DATA\\NEW\\DEEP\\PARADOX.LCK"});
}

TEST_F(LockWatcherTest, AFolderThatIsGoneOrHiddenIsForgotten) {
    fs.addFile("c:\\DATA\\SALES\\PARADOX.LCK");
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    fs.setHolders("c:\\DATA\\SALES\\PARADOX.LCK", {client(3, "10.0.0.3")});
    fs.setHolders("c:\\DATA\\PARADOX.LCK", {client(3, "10.0.0.3")});
    start();
    ASSERT_EQ(watcher->lockFiles(), 2u);
    // The folder is still in fs, so the event alone makes the watcher forget it, as it must for a
    // folder that was hidden.
    watch.push(ChangeKind::FolderGone, "c:\\DATA\\SALES\\");
    runFor(5s);
    ASSERT_EQ(watcher->rows(0).size(), 1u);
    EXPECT_EQ(watcher->rows(0).front().file, "c:\\DATA\\PARADOX.LCK");
    EXPECT_TRUE(files(WatchEventKind::Stale).empty());
}

TEST_F(LockWatcherTest, LostChangesListTheRootAgainAndSaySo) {
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    fs.setHolders("c:\\DATA\\PARADOX.LCK", {client(3, "10.0.0.3")});
    start();
    // What happened while the kernel's queue ran over: one file went, another came and was
    // left by its client.
    fs.removeEntry("c:\\DATA\\PARADOX.LCK");
    fs.addFile("c:\\DATA\\SALES\\PDOXUSRS.NET");
    // Neither the removal nor the new file has a change of its own; a new listing of the root has
    // to find both. The cause tells this listing from the first.
    watch.push(ChangeKind::Overflow, "c:\\DATA\\");
    runFor(3s);
    std::vector<ListingCause> causes;
    for (const Seen& s : seen) {
        if (s.kind == WatchEventKind::Listed) causes.push_back(s.cause);
    }
    EXPECT_EQ(causes, (std::vector<ListingCause>{ListingCause::Start, ListingCause::LostChanges}));
    EXPECT_EQ(files(WatchEventKind::Stale), std::vector<std::string>{"c:\\DATA\\SALES\\PDOXUSRS.NET"});
    EXPECT_EQ(watcher->lockFiles(), 1u);
}

TEST_F(LockWatcherTest, ChangesLostWhileItListsDoNotMakeItListAgainAndAgain) {
    // inotify reports each folder that a listing opens to the folder above it: on a large share
    // a listing alone runs the kernel's queue over.
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    int overflows = 0;
    // Each folder followed pushes an overflow. The limit of five keeps a watcher that listed again
    // each time from going on for ever, and such a watcher would still show more than one Listed
    // event.
    watch.onFollow = [&](const std::string&) {
        if (overflows < 5) {
            ++overflows;
            watch.push(ChangeKind::Overflow, "c:\\DATA\\");
        }
    };
    start();
    runFor(3s);
    std::size_t listings = 0;
    for (const Seen& s : seen) listings += s.kind == WatchEventKind::Listed ? 1 : 0;
    EXPECT_EQ(listings, 1u);
    EXPECT_EQ(files(WatchEventKind::Stale), std::vector<std::string>{"c:\\DATA\\PARADOX.LCK"});

    // Lost after the listing, they make it list again, once.
    watch.push(ChangeKind::Overflow, "c:\\DATA\\");
    runFor(1s);
    listings = 0;
    for (const Seen& s : seen) listings += s.kind == WatchEventKind::Listed ? 1 : 0;
    EXPECT_EQ(listings, 2u);
}

TEST_F(LockWatcherTest, WhatIsDueRunsHoweverBusyTheShareIs) {
    // Lock files elsewhere in the share change all the time: every look at the changes finds
    // more, 10 ms apart.
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    fs.addFile("c:\\DATA\\SALES\\PARADOX.NET");
    fs.setHolders("c:\\DATA\\SALES\\PARADOX.NET", {client(3, "10.0.0.3")});
    start();
    const std::int64_t started = clock.wallSeconds();
    int busy = 0;
    watch.beforeWait = [&] {
        // The storm ends after about 2000 waits of 10 ms, some 20 s, well past the 2 s grace
        // period; a watcher that emptied the queue first would report too late.
        if (busy++ > 2000) return;
        clock.advance(10ms);
        watch.push(ChangeKind::Entry, "c:\\DATA\\SALES\\", "PARADOX.NET");
    };
    runFor(30s);
    const Seen* stale = first(WatchEventKind::Stale);
    ASSERT_NE(stale, nullptr);
    // Times are whole seconds, so 3 leaves room for rounding on top of the 2 s.
    EXPECT_LE(stale->time - started, 3) << "reported at the end of its grace period, not after the storm";
}

TEST_F(LockWatcherTest, ReloadListsAgainWithoutSayingAStaleFileTwice) {
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    start();
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Stale).size(), 1u);
    // A new listing must keep what was already said about a file; otherwise the grace period would
    // run again and the file be reported a second time.
    watcher->relist(ListingCause::Reload);
    runFor(3s);
    EXPECT_EQ(files(WatchEventKind::Stale).size(), 1u);
    EXPECT_EQ(seen[seen.size() - 1].kind, WatchEventKind::Listed);
    EXPECT_EQ(seen.back().cause, ListingCause::Reload);
}

TEST_F(LockWatcherTest, ItsOwnReadsOfAUserLockFileDoNotKeepItBusy) {
    // inotify cannot tell whose open it reports: the watcher's own reads of a PDOXUSRS.LCK come
    // back as opens and closes, and must not start a new round of checks each time.
    fs.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SRV\\NET\\"));
    // Each look at the file pushes an open and a close, as inotify would; a watcher that answered
    // these with a new check would look again and so feed itself for ever.
    fs.onLookAt([this](const std::string& path) {
        if (path.find("PDOXUSRS.LCK") != std::string::npos) {
            watch.push(ChangeKind::Opened, "c:\\DATA\\", "PDOXUSRS.LCK");
            watch.push(ChangeKind::Closed, "c:\\DATA\\", "PDOXUSRS.LCK");
        }
    });
    int lookups = 0;
    fs.onSearchHolders([&](std::span<const FileId>) { ++lookups; });
    start();
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Stale).size(), 1u);
    // Taken after the report, so that ten minutes without one more lookup prove the watcher idle.
    const int afterReport = lookups;
    runFor(10min);
    EXPECT_EQ(lookups, afterReport) << "nothing but its own reads happened";
    EXPECT_EQ(files(WatchEventKind::Stale).size(), 1u);
}

// The search finds nobody but could not see all processes, so the report is marked uncertain.
TEST_F(LockWatcherTest, AStaleFileSeenByAnIncompleteSearchSaysSo) {
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    fs.setHolderSearch(false, "other users' processes could not be searched");
    start();
    runFor(3s);
    ASSERT_EQ(files(WatchEventKind::Stale).size(), 1u);
    EXPECT_FALSE(first(WatchEventKind::Stale)->certain);

    // Another user's client opens and leaves it: its holder is never seen, its open is.
    watch.push(ChangeKind::Opened, "c:\\DATA\\", "PARADOX.LCK");
    // An open alone, with no holder named, is enough to make the next close count as new.
    runFor(1s);
    watch.push(ChangeKind::Closed, "c:\\DATA\\", "PARADOX.LCK");
    runFor(3s);
    EXPECT_EQ(files(WatchEventKind::Stale).size(), 2u);
}

// DATA, SALES, A and B make the four folders of the message, against a limit of two.
TEST_F(LockWatcherTest, WhatCannotBeFollowedAtStartEndsTheStartWithTheReason) {
    fs.addDirectory("c:\\DATA\\A");
    fs.addDirectory("c:\\DATA\\B");
    watch.limit = 2;
    try {
        start();
        FAIL() << "started";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot follow the 4 folders below c:\\DATA\\ with test: no more than 2 folders");
    }
}

// DATA and SALES use up the limit, so NEW is one too many. Once running, the watcher reports this
// as an event and goes on instead of throwing as at the start.
TEST_F(LockWatcherTest, AFolderThatCannotBeFollowedLaterIsReported) {
    watch.limit = 2;
    start();
    fs.addDirectory("c:\\DATA\\NEW");
    watch.push(ChangeKind::FolderAppeared, "c:\\DATA\\NEW\\");
    runFor(1s);
    ASSERT_EQ(files(WatchEventKind::NotFollowed), std::vector<std::string>{"c:\\DATA\\NEW\\"});
    EXPECT_EQ(watcher->state(0).unreadDirectories, 1u) << "the metrics say the root is not complete";
}

TEST_F(LockWatcherTest, AnUnreadableFolderIsReportedAtTheListing) {
    fs.setUnreadable("c:\\DATA\\SALES");
    start();
    // No runFor() is needed: start() itself reports what it could not read.
    ASSERT_EQ(files(WatchEventKind::Unread).size(), 1u);
    EXPECT_EQ(watcher->state(0).unreadDirectories, 1u);
}

}  // namespace
}  // namespace vardentil
