// vardentil-cli watch as a program: its signals, its limits, its metrics file, as root and as
// nobody.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/posix/watch_process.h"
#include "support/file_holder.h"
#include "support/temp_dir.h"

namespace vardentil {
namespace {

using namespace std::chrono_literals;
using testing::RunResult;
using testing::TempDir;
using testing::WatchProcess;

// Runs the watch command as a child process over a temporary folder tree, once as the calling user
// and once as nobody. SetUp builds the tree and hands it over, create() drops lock files into it,
// and each test then polls the child's output files until the expected text or event appears.
// Signals go in only after such a wait, so the child is known to be listening. The last test runs
// the program to its end under a lowered inotify limit instead.
class WatchCliTest : public ::testing::TestWithParam<bool> {
protected:
    // A skip here also keeps the test body from running. The recursive iterator doesn't visit its
    // own starting folder, so the tree's root is chowned separately. The work folder must belong
    // to nobody too, because the child opens its output files there after it has switched user.
    void SetUp() override {
        asNobody = GetParam();
        if (asNobody && ::geteuid() != 0) GTEST_SKIP() << "switching to nobody needs root";
        std::filesystem::create_directories(tree.path() + "/DATA/SALES");
        if (asNobody) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path())) {
                ::chown(entry.path().c_str(), testing::kNobody, testing::kNogroup);
            }
            ::chown(tree.path().c_str(), testing::kNobody, testing::kNogroup);
            ::chown(work.path().c_str(), testing::kNobody, testing::kNogroup);
        }
    }

    std::string path(const std::string& below) const { return tree.path() + "/" + below; }

    // Makes a file as the watched tree's owner, as a client would.
    void create(const std::string& below) {
        // The temporary stream closes at the end of this statement, so the content is written
        // before the owner changes.
        std::ofstream(path(below)) << "lock";
        if (asNobody) ::chown(path(below).c_str(), testing::kNobody, testing::kNogroup);
    }

    bool asNobody = false;
    TempDir tree;
    // Kept apart from the tree, so that the watcher's own output and metrics don't land in the
    // folders it watches.
    TempDir work;
};

TEST_P(WatchCliTest, PrintsALinePerStaleFileAndStopsOnSigterm) {
    create("DATA/PARADOX.LCK");
    WatchProcess watcher({"--grace", "1s", "--prometheus", work.path() + "/watch.prom", tree.path()}, work.path(),
                         asNobody);
    // The second file must wait for this line: created earlier, it could be counted in the first
    // listing, and the text for 1 file would never appear.
    ASSERT_TRUE(watcher.waitUntil([&] { return watcher.err().find(": 1 lock file\n") != std::string::npos; }))
        << watcher.err();
    // The 3 folders are the root, DATA and DATA/SALES.
    const std::string mechanism = asNobody || ::geteuid() != 0 ? "inotify on 3 folders" : "fanotify";
    EXPECT_NE(watcher.err().find("vardentil-cli: watching " + tree.path() + "/ with " + mechanism), std::string::npos)
        << watcher.err();
    create("DATA/SALES/PDOXUSRS.NET");
    // Names are padded to a column: PDOXUSRS.NET has 12 characters and two spaces after it,
    // PARADOX.LCK has 11 and three.
    ASSERT_TRUE(watcher.waitUntil([&] {
        return watcher.out().find("PDOXUSRS.NET  " + path("DATA/SALES/PDOXUSRS.NET")) != std::string::npos &&
               watcher.out().find("PARADOX.LCK   " + path("DATA/PARADOX.LCK")) != std::string::npos;
    })) << watcher.out();
    EXPECT_NE(watcher.out().find("  stale    "), std::string::npos) << watcher.out();

    // The metrics say so too, in a form that Prometheus's own checker accepts.
    ASSERT_TRUE(watcher.waitUntil([&] {
        // Reopened on each poll; a metrics file that doesn't exist yet reads as an empty string
        // and the wait goes on.
        std::ifstream in(work.path() + "/watch.prom");
        const std::string metrics((std::istreambuf_iterator<char>(in)), {});
        return metrics.find("vardentil_watch_stale_lock_files_total{root=\"" + tree.path() + "/\"} 2\n") !=
               std::string::npos;
    }));
    if (std::filesystem::exists("/usr/bin/promtool")) {
        const RunResult check = testing::runProgram(
            {"/bin/sh", "-c", "/usr/bin/promtool check metrics < '" + work.path() + "/watch.prom'"});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }

    const int status = watcher.stop(SIGTERM);
    // stop() returns -1 when its deadline passes, which doesn't count as a normal exit, so a hung
    // watcher fails here.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(watcher.err().find("vardentil-cli: stopped; since the start 2 lock files went stale, 0 removed\n"),
              std::string::npos)
        << watcher.err();
}

TEST_P(WatchCliTest, SighupListsAgainAndAFolderMadeHiddenIsNoLongerFollowed) {
    WatchProcess watcher({"--json", "--grace", "1s", tree.path()}, work.path(), asNobody);
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.event("listed").is_null(); })) << watcher.err();
    // A Windows user marks SALES hidden; the lock files that appear in it are nobody's concern.
    const RunResult hide =
        testing::runProgram({"/usr/bin/setfattr", "-n", "user.DOSATTRIB", "-v", "\"0x12\"", path("DATA/SALES")});
    ASSERT_EQ(hide.exitCode, 0) << hide.err;
    // The file in the hidden folder comes first, with the same grace time. Once the later, visible
    // file is reported stale, the absence of the earlier one means something.
    create("DATA/SALES/PARADOX.LCK");
    create("DATA/PARADOX.NET");
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.event("stale", path("DATA/PARADOX.NET")).is_null(); }))
        << watcher.out();
    EXPECT_TRUE(watcher.event("stale", path("DATA/SALES/PARADOX.LCK")).is_null()) << watcher.out();

    ASSERT_EQ(::kill(watcher.pid(), SIGHUP), 0);
    ASSERT_TRUE(watcher.waitUntil([&] {
        for (const auto& e : watcher.events()) {
            // The startup listing is a "listed" event as well, so the cause has to be compared.
            if (e.value("event", "") == "listed" && e.value("cause", "") == "reload") return true;
        }
        return false;
    })) << watcher.out()
        << watcher.err();
    EXPECT_EQ(watcher.stop(SIGTERM), 0);
}

TEST_P(WatchCliTest, TooFewInotifyWatchesIsAnErrorThatSaysWhatToRaise) {
    // The limit lowered in a user namespace of its own, where this process may lower it.
    for (const char* folder : {"A", "B", "C", "D"}) std::filesystem::create_directory(path(folder));
    // The user is switched before unshare, so the namespace belongs to nobody and maps that user
    // to its root.
    const std::string setpriv = asNobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const RunResult r = testing::runProgram({"/bin/sh", "-c",
                                             setpriv +
                                                 "unshare --user --map-root-user sh -c 'echo 4 > "
                                                 "/proc/sys/user/max_inotify_watches || exit 77; exec \"$0\" "
                                                 "watch --inotify \"$1\"' " VARDENTIL_CLI_PATH " '" +
                                                 tree.path() + "'"});
    // Exit code 77 comes from the inner shell when the limit can't be written.
    if (r.exitCode == 77 || r.err.find("unshare failed") != std::string::npos) {
        GTEST_SKIP() << "no user namespace to lower the limit in: " << r.err;
    }
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    // Seven folders are the root, DATA, DATA/SALES and A to D, against a limit of 4.
    EXPECT_NE(r.err.find("vardentil-cli: cannot follow the 7 folders below " + tree.path() +
                         "/ with inotify: the inotify watches of this user ran out after 4 folders "
                         "(user.max_inotify_watches of this user namespace is 4); raise "
                         "user.max_inotify_watches in this user namespace above the number of folders to follow"),
              std::string::npos)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Users, WatchCliTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "AsNobody" : "AsCaller");
                         });

}  // namespace
}  // namespace vardentil
