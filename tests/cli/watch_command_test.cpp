/*
 * Calls runWatch on files in memory with a fake clock, then checks its exit code, its output and
 * what it told its control. A test first sets the options and the control, then calls run, which
 * returns once stopRequested answers true or the start fails. TestControl hands out the watch and
 * the clock, and records the notifications and the files written. The clock is shared by the
 * command, the watch and the stop condition, so the order of events follows from the times the
 * test sets.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>

#include "cli/watch_command.h"
#include "support/fake_watch.h"
#include "support/lock_bytes.h"
#include "testing/memory_platform.h"

namespace vardentil::cli {
namespace {

using namespace std::chrono_literals;
using vardentil::testing::FakeChangeWatch;
using vardentil::testing::FakeClock;

std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The system as runWatch sees it, played by the test: a watch fed by hand, a clock that moves
// as the watcher waits, a stop request once `stopAfter` has passed, files in memory.
class TestControl final : public WatchControl {
public:
    // The roots are recorded before the outcome is decided, so madeFor is filled even when
    // watchError makes the start fail with a null watch. Otherwise the watch runs on the same
    // clock the command reads.
    ChangeWatchStart makeWatch(std::span<const std::string> roots, const ChangeWatchOptions&) override {
        madeFor.assign(roots.begin(), roots.end());
        if (!watchError.empty()) return ChangeWatchStart{nullptr, watchError};
        auto watch = std::make_unique<FakeChangeWatch>(clockValue);
        watch->limit = followLimit;
        // The changes are set before the watch is handed over, so they are in place before the
        // command can wait for one.
        if (later) later(*watch);
        return ChangeWatchStart{std::move(watch), {}};
    }
    WatchClock& clock() override { return clockValue; }
    // Time counts from the construction of this object, not from the call of run, so a second run
    // in one test does not get a fresh stopAfter.
    bool stopRequested() override { return clockValue.elapsed() - started >= stopAfter; }
    // The request is cleared as it is read: one raised flag gives one new listing, not one at each
    // look.
    bool takeReloadRequest() override { return std::exchange(reload, false); }
    // Keeps the last pointer given. The watch itself belongs to the command, so this must be null
    // again when the run is over.
    void wakeOnRequest(ChangeWatch* watch) override { woken = watch; }
    void notify(const std::string& assignments) override { notified.push_back(assignments); }
    // Each write replaces the whole text for its path: files holds the latest version, while
    // writes counts them over all paths.
    std::string replaceFile(const std::string& path, const std::string& text) override {
        files[path] = text;
        ++writes;
        return {};
    }
    ScanProgress& progress() override { return progressValue; }

    FakeClock clockValue;
    // Members are initialised in the order declared, so this must stay below clockValue, which it
    // reads.
    std::chrono::nanoseconds started = clockValue.elapsed();
    std::chrono::nanoseconds stopAfter = 10s;
    std::string watchError;
    std::optional<std::size_t> followLimit;
    bool reload = false;
    ChangeWatch* woken = nullptr;
    std::function<void(FakeChangeWatch&)> later;  // sets the changes that come later
    std::vector<std::string> madeFor;
    std::vector<std::string> notified;
    std::map<std::string, std::string> files;
    int writes = 0;
    ScanProgress progressValue;
};

class WatchCommandTest : public ::testing::Test {
protected:
    // Two lock files in two folders, both without a holder: a table's lock in SALES and a
    // directory lock above it. The counts the tests expect come from these. With a grace of 2 s
    // and the default stop after 10 s, both go stale within a run.
    void SetUp() override {
        fs.addDrive("f:\\", DriveType::Remote, "\\\\SERVER\\DATA");
        fs.addDirectory("f:\\DATA");
        fs.addDirectory("f:\\DATA\\SALES");
        fs.addFile("f:\\DATA\\SALES\\PARADOX.LCK");
        fs.addFile("f:\\DATA\\PDOXUSRS.LCK", testing::dirLockBytes());
        options.dirs = {"f:\\DATA"};
        options.grace = 2s;
    }

    // The streams and the control keep their contents from run to run, so a test that runs twice
    // must clear the streams in between.
    ExitCode run() { return runWatch(fs, options, control, out, err); }

    MemoryPlatform fs;
    TestControl control;
    WatchOptions options;
    std::ostringstream out, err;
};

TEST_F(WatchCommandTest, SaysHowItWatchesThenOneLinePerStaleFile) {
    EXPECT_EQ(run(), ExitCode::Ok);
    // The option has no trailing backslash, but the root handed to the watch does.
    EXPECT_EQ(control.madeFor, std::vector<std::string>{"f:\\DATA\\"});
    const auto lines = outputLines(out.str());
    ASSERT_EQ(lines.size(), 2u) << out.str();
    // Times are local; what follows them is fixed.
    EXPECT_NE(lines[0].find("  stale    DIRLOCK       f:\\DATA\\PDOXUSRS.LCK"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("  stale    PARADOX.LCK   f:\\DATA\\SALES\\PARADOX.LCK"), std::string::npos) << lines[1];
    // Without --json the stale files go to standard output and the messages about the run itself
    // to standard error.
    EXPECT_EQ(err.str(),
              "vardentil-cli: watching f:\\DATA\\ with the test's watch: 2 lock files\n"
              "vardentil-cli: stopped; since the start 2 lock files went stale, 0 removed\n");
    EXPECT_EQ(control.woken, nullptr) << "no signal may wake a watch that is gone";
}

TEST_F(WatchCommandTest, JsonLinesOneObjectPerEvent) {
    options.json = true;
    options.remove = true;
    // The table's lock starts out held, so it cannot go stale along with the directory lock. Its
    // holder is gone by the time it is reported, yet the report must still name the client.
    fs.setHolders("f:\\DATA\\SALES\\PARADOX.LCK", {Holder{4711, "smbd", "root", "10.0.0.5", "bob", {}, {}}});
    // The client's close, seen 5 s in.
    control.stopAfter = 12s;
    control.later = [this](FakeChangeWatch& watch) {
        // The close comes at 5 s and the grace takes 2 s more, so the file goes stale at about 7
        // s, well before the stop at 12 s. The callback empties the holders along with the close.
        watch.pushAt(control.started + 5s, ChangeKind::Closed, "f:\\DATA\\SALES\\", "PARADOX.LCK",
                     [this] { fs.setHolders("f:\\DATA\\SALES\\PARADOX.LCK", {}); });
    };
    ASSERT_EQ(run(), ExitCode::Ok) << err.str();
    EXPECT_EQ(err.str(), "") << "JSON Lines say everything on standard output";
    std::vector<nlohmann::json> events;
    for (const std::string& line : outputLines(out.str())) events.push_back(nlohmann::json::parse(line));
    std::vector<std::string> kinds;
    for (const auto& e : events) kinds.push_back(e.at("event").get<std::string>() + " " + e.value("file", ""));
    // The directory lock comes first, being free from the start, and gets "kept" where the table's
    // lock gets "removed". The events without a file leave the kind with a trailing space.
    EXPECT_EQ(kinds, (std::vector<std::string>{"listed ", "stale f:\\DATA\\PDOXUSRS.LCK", "kept f:\\DATA\\PDOXUSRS.LCK",
                                               "stale f:\\DATA\\SALES\\PARADOX.LCK",
                                               "removed f:\\DATA\\SALES\\PARADOX.LCK", "stopped "}));
    EXPECT_EQ(events[0].at("mechanism"), "test");
    EXPECT_EQ(events[0].at("lockFiles"), 2);
    EXPECT_EQ(events[2].at("reason"), "a directory lock is never removed");
    EXPECT_EQ(events[3].at("lastHeldBy").at(0).at("client"), "10.0.0.5");
    EXPECT_FALSE(events[3].at("closed").is_null());
    // The directory lock counts as gone stale though it is kept, hence 2 stale but 1 removed.
    EXPECT_EQ(events[5].at("staleSeen"), 2);
    EXPECT_EQ(events[5].at("removed"), 1);
    EXPECT_FALSE(fs.exists("f:\\DATA\\SALES\\PARADOX.LCK"));
    EXPECT_TRUE(fs.exists("f:\\DATA\\PDOXUSRS.LCK"));
}

TEST_F(WatchCommandTest, MetricsAreRewrittenWhenACountChanges) {
    options.prometheusFile = "f:\\metrics.prom";
    options.remove = true;
    // Five minutes instead of 10 s, so that the writes made while nothing changes show in the
    // count.
    control.stopAfter = 5min;
    ASSERT_EQ(run(), ExitCode::Ok);
    const std::string& text = control.files.at("f:\\metrics.prom");
    EXPECT_NE(text.find("vardentil_lock_files{root=\"f:\\\\DATA\\\\\",lock_state=\"dirlock\"} 1"), std::string::npos)
        << text;
    EXPECT_NE(text.find("vardentil_lock_files{root=\"f:\\\\DATA\\\\\",lock_state=\"found\"} 0"), std::string::npos)
        << text;
    // Sought as one text, so the series must directly follow its TYPE line. The counter stays at 2
    // after the removal, while the gauge for found files above is back at 0.
    EXPECT_NE(text.find("# TYPE vardentil_watch_stale_lock_files_total counter\n"
                        "vardentil_watch_stale_lock_files_total{root=\"f:\\\\DATA\\\\\"} 2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("vardentil_watch_removed_lock_files_total{root=\"f:\\\\DATA\\\\\"} 1\n"), std::string::npos)
        << text;
    // Written at start, after the change, and once a minute while nothing changes: not at
    // every wait.
    EXPECT_GE(control.writes, 5);
    // One write at the start, one for the change and four or five by the minute make six or seven.
    // The bounds leave some room, but writing at every wait would go past the upper one.
    EXPECT_LE(control.writes, 10);
}

TEST_F(WatchCommandTest, TellsTheServiceManagerWhenReadyAndHowItGoes) {
    EXPECT_EQ(run(), ExitCode::Ok);
    ASSERT_GE(control.notified.size(), 3u);
    // The first message must carry READY=1 together with the status after the first listing. No
    // grace period has run out by then, so nothing is stale yet.
    EXPECT_EQ(control.notified.front(),
              "READY=1\nSTATUS=2 lock files below f:\\DATA\\ (0 in use, 0 stale); since the start 0 went stale, 0 "
              "removed");
    EXPECT_NE(std::find(control.notified.begin(), control.notified.end(),
                        "STATUS=2 lock files below f:\\DATA\\ (0 in use, 2 stale); since the start 2 went stale, 0 "
                        "removed"),
              control.notified.end());
    // No status may follow once the stop has been announced.
    EXPECT_EQ(control.notified.back(), "STOPPING=1");
}

TEST_F(WatchCommandTest, AReloadListsAgain) {
    // Raised before the run, so the request is already waiting when the command first looks for
    // one.
    control.reload = true;
    EXPECT_EQ(run(), ExitCode::Ok);
    EXPECT_NE(err.str().find("vardentil-cli: listed f:\\DATA\\ again, as asked: 2 lock files\n"), std::string::npos)
        << err.str();
    EXPECT_NE(std::find(control.notified.begin(), control.notified.end(), "RELOADING=1\nSTATUS=Listing again"),
              control.notified.end());
}

TEST_F(WatchCommandTest, AStopDuringTheFirstListingEndsItAtOnce) {
    // Set once for both runs below; the second must end the same way as the first.
    control.progressValue.cancelRequested = true;  // SIGTERM came while it listed
    EXPECT_EQ(run(), ExitCode::Ok);
    EXPECT_EQ(err.str(), "vardentil-cli: stopped during the first listing\n");
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(control.notified.empty()) << "never ready";

    // With --json the stop is an event like any other, and nothing was listed before it.
    out.str("");
    err.str("");
    options.json = true;
    EXPECT_EQ(run(), ExitCode::Ok);
    const std::vector<std::string> lines = outputLines(out.str());
    ASSERT_EQ(lines.size(), 1U) << out.str();
    const nlohmann::json stopped = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(stopped.at("event"), "stopped");
    EXPECT_EQ(stopped.at("staleSeen"), 0);
    EXPECT_EQ(err.str(), "");
}

// What ends a run before it watches anything, and how.
struct StartCase {
    const char* name;
    std::vector<std::string> dirs;
    std::string watchError;
    std::optional<std::size_t> followLimit;
    ExitCode code;
    std::string message;
};

// The fixture already derives from Test, so only the parameter interface is added here;
// TestWithParam would bring in Test a second time.
class WatchCommandStartTest : public WatchCommandTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(WatchCommandStartTest, EndsWithItsReason) {
    const StartCase& c = GetParam();
    options.dirs = c.dirs;
    control.watchError = c.watchError;
    control.followLimit = c.followLimit;
    EXPECT_EQ(run(), c.code);
    EXPECT_EQ(err.str(), c.message);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(control.notified.empty()) << "never ready";
}

// Bad arguments end in Usage, a watch that cannot be had in Incomplete. A directory named twice
// gets the same message as one below another, since it counts as lying in itself. In
// TooManyFolders, f:\DATA and its SALES make 2 folders against a limit of 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatchCommandStartTest,
    ::testing::Values(
        StartCase{
            "NoSuchDirectory", {"f:\\NONE"}, {}, {}, ExitCode::Usage, "vardentil-cli: no such directory: f:\\NONE\n"},
        StartCase{"OneBelowAnother",
                  {"f:\\DATA", "f:\\DATA\\SALES"},
                  {},
                  {},
                  ExitCode::Usage,
                  "vardentil-cli: f:\\DATA\\SALES\\ lies in f:\\DATA\\, which is watched already; name each directory "
                  "once\n"},
        StartCase{"TwiceTheSame",
                  {"f:\\DATA", "f:\\DATA"},
                  {},
                  {},
                  ExitCode::Usage,
                  "vardentil-cli: f:\\DATA\\ lies in f:\\DATA\\, which is watched already; name each directory once\n"},
        StartCase{"NoWatch",
                  {"f:\\DATA"},
                  "this system cannot",
                  {},
                  ExitCode::Incomplete,
                  "vardentil-cli: cannot watch: this system cannot\n"},
        StartCase{"TooManyFolders",
                  {"f:\\DATA"},
                  {},
                  1,
                  ExitCode::Incomplete,
                  "vardentil-cli: cannot follow the 2 folders below f:\\DATA\\ with test: no more than 1 folders\n"}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vardentil::cli
