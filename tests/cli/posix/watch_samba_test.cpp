// vardentil-cli watch against a real Samba server: smbclient sessions hold lock files as
// Windows clients do, one of them is killed, and the watcher must tell which lock files its
// crash left stale, and with --remove remove those and nothing else.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "cli/posix/watch_process.h"
#include "support/cli_run.h"
#include "support/lock_bytes.h"
#include "support/samba_server.h"
#include "support/temp_dir.h"

namespace vardentil {
namespace {

using namespace std::chrono_literals;
using testing::SambaServer;
using testing::SmbClientSession;
using testing::TempDir;
using testing::WatchProcess;

struct WatchCase {
    const char* name;
    bool asNobody;  // the watcher runs as nobody, who owns the share's files
    bool inotify;   // --inotify: folder by folder, as an ordinary user always does
    bool remove;    // --remove
};

class WatchSambaTest : public ::testing::TestWithParam<WatchCase> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "smbd serves files as other users only when run as root";
        // For the ordinary user's runs the clients are guests served as nobody, so that nobody,
        // the watcher, owns the files they create and may take leases on them. (As root the
        // guests are served as root: smbd serving another user is named without its client
        // today, issue 30's subject.)
        for (const char* folder : {"DATA", "NET", "SHARED", "LOCKED"}) {
            std::filesystem::create_directory(share.path() + "/" + folder);
        }
        // Open to every user, as a Paradox data folder often is: Samba grants the guest, whose NT
        // token is not the folder owner's, only what the mode grants everyone.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(share.path())) {
            ::chown(entry.path().c_str(), testing::kNobody, testing::kNogroup);
            ::chmod(entry.path().c_str(), 0777);
        }
        ::chown(share.path().c_str(), testing::kNobody, testing::kNogroup);
        ::chmod(share.path().c_str(), 0777);
        ::chown(work.path().c_str(), testing::kNobody, testing::kNogroup);
        server.emplace(share.path(), testing::ShareUsers::GuestsAsRoot,
                       GetParam().asNobody ? "  force user = nobody\n" : "");
        if (!server->running()) {
            if (std::getenv("VARDENTIL_REQUIRE_SAMBA") != nullptr) FAIL() << server->failure();
            GTEST_SKIP() << server->failure();
        }
    }

    std::string file(const std::string& below) const { return share.path() + "/" + below; }

    TempDir share;
    TempDir work;
    std::optional<SambaServer> server;
};

TEST_P(WatchSambaTest, AClientKilledLeavesItsLockFilesStaleAndOnlyThose) {
    const WatchCase& c = GetParam();
    // Client A holds a table's lock, the net file, and a lock that client B holds too; they
    // were there before the watcher started, as on a server where clients work.
    const uid_t owner = c.asNobody ? testing::kNobody : 0;
    for (const char* lock : {"DATA/PARADOX.LCK", "NET/PDOXUSRS.NET", "SHARED/PARADOX.LCK"}) {
        std::ofstream(file(lock)) << "lock";
        ASSERT_EQ(::chown(file(lock).c_str(), owner, owner), 0);
    }
    SmbClientSession a(*server);
    SmbClientSession b(*server);
    for (const char* lock : {"DATA\\PARADOX.LCK", "NET\\PDOXUSRS.NET", "SHARED\\PARADOX.LCK"}) {
        ASSERT_TRUE(a.open(lock)) << a.output();
    }
    ASSERT_TRUE(b.open("SHARED\\PARADOX.LCK")) << b.output();

    std::vector<std::string> args{"--json", "--grace", "2s", "--prometheus", work.path() + "/watch.prom"};
    if (c.inotify) args.push_back("--inotify");
    if (c.remove) args.push_back("--remove");
    args.push_back(share.path());
    WatchProcess watcher(args, work.path(), c.asNobody);
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.event("listed").is_null(); })) << watcher.err();
    EXPECT_EQ(watcher.event("listed").at("mechanism"), c.inotify || c.asNobody ? "inotify" : "fanotify");
    EXPECT_EQ(watcher.event("listed").at("lockFiles"), 3);

    // Client C locks a directory and leaves: the file stays, closed, a directory lock that
    // nobody holds.
    {
        SmbClientSession lockingClient(*server);
        const std::string local = server->scratch("dirlock");
        std::ofstream(local, std::ios::binary) << testing::dirLockBytes();
        ASSERT_TRUE(lockingClient.run("put " + local + " LOCKED\\PDOXUSRS.LCK")) << lockingClient.output();
    }
    if (!c.asNobody) {
        // As root the watcher names the holders: wait until it has seen them (the metrics count
        // three lock files in use), so that the report can name the client that held them.
        ASSERT_TRUE(watcher.waitUntil([&] {
            std::ifstream in(work.path() + "/watch.prom");
            const std::string metrics((std::istreambuf_iterator<char>(in)), {});
            return metrics.find("state=\"in-use\"} 3\n") != std::string::npos;
        })) << watcher.err();
    }

    // Client A crashes.
    const std::size_t before = watcher.events().size();
    const auto crash = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(a.pid(), SIGKILL), 0);
    const std::string table = file("DATA/PARADOX.LCK");
    const std::string net = file("NET/PDOXUSRS.NET");
    ASSERT_TRUE(watcher.waitUntil([&] {
        return !watcher.event("stale", table, before).is_null() && !watcher.event("stale", net, before).is_null();
    })) << watcher.out()
        << watcher.err();
    const auto reported = std::chrono::steady_clock::now();
    // What the benchmark measures over many crashes (bench/watch_latency.sh); said here for the
    // log only.
    std::cout << "stale reported " << std::chrono::duration_cast<std::chrono::milliseconds>(reported - crash).count()
              << " ms after the crash, with a grace period of 2 s\n";

    const nlohmann::json stale = watcher.event("stale", table, before);
    EXPECT_EQ(stale.at("name"), "PARADOX.LCK");
    EXPECT_FALSE(stale.at("closed").is_null()) << "its close was seen";
    if (!c.asNobody) {
        ASSERT_TRUE(stale.at("lastHeldBy").is_array()) << stale.dump();
        ASSERT_FALSE(stale.at("lastHeldBy").empty());
        EXPECT_EQ(stale.at("lastHeldBy").at(0).at("command"), "smbd");
        EXPECT_EQ(stale.at("lastHeldBy").at(0).at("client"), "127.0.0.1")
            << "the client that held it last: " << stale.dump() << watcher.err();
    }

    // The directory lock that nobody holds is reported as what it is.
    const std::string dirLock = file("LOCKED/PDOXUSRS.LCK");
    ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.event("stale", dirLock).is_null(); })) << watcher.out();
    EXPECT_EQ(watcher.event("stale", dirLock).at("directoryLock"), true);

    const std::string shared = file("SHARED/PARADOX.LCK");
    if (c.remove) {
        ASSERT_TRUE(watcher.waitUntil([&] {
            return !watcher.event("removed", table, before).is_null() &&
                   !watcher.event("removed", net, before).is_null() && !watcher.event("kept", dirLock).is_null();
        })) << watcher.out();
        EXPECT_FALSE(std::filesystem::exists(table));
        EXPECT_FALSE(std::filesystem::exists(net));
        EXPECT_EQ(watcher.event("kept", dirLock).at("reason"), "a directory lock is never removed");
    } else {
        EXPECT_TRUE(std::filesystem::exists(table)) << "without --remove, only reported";
    }
    EXPECT_TRUE(std::filesystem::exists(dirLock)) << "a directory lock is never removed";

    // Client B still holds the shared lock. Root sees smbd hold it: not stale. Nobody cannot
    // look into smbd's open files, so to nobody it looks stale, as far as nobody can see; its
    // removal takes a lease, which B's open refuses, and keeps it.
    if (c.asNobody) {
        ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.event("stale", shared, before).is_null(); }))
            << watcher.out();
        EXPECT_EQ(watcher.event("stale", shared, before).at("heldByComplete"), false);
        if (c.remove) {
            ASSERT_TRUE(watcher.waitUntil([&] { return !watcher.event("kept", shared, before).is_null(); }))
                << watcher.out();
            EXPECT_EQ(watcher.event("kept", shared, before).at("reason"), "in use by a process hidden from this user");
        }
    } else {
        std::this_thread::sleep_for(3s);  // past the grace period after A's close of it
        EXPECT_TRUE(watcher.event("stale", shared, before).is_null()) << watcher.out();
    }
    EXPECT_TRUE(std::filesystem::exists(shared));
    EXPECT_TRUE(server->holdsOpen(shared));
    EXPECT_TRUE(watcher.event("removed", shared).is_null());

    const int status = watcher.stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << watcher.err();
    EXPECT_FALSE(watcher.event("stopped").is_null());
    for (const nlohmann::json& e : watcher.events()) {
        testing::expectMatchesSchema(e.dump(), "watch --json, " + e.value("event", std::string("?")),
                                     VARDENTIL_WATCH_SCHEMA);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, WatchSambaTest,
                         ::testing::Values(WatchCase{"RootFanotify", false, false, false},
                                           WatchCase{"RootFanotifyRemoving", false, false, true},
                                           WatchCase{"RootInotifyRemoving", false, true, true},
                                           WatchCase{"NobodyInotify", true, true, false},
                                           WatchCase{"NobodyInotifyRemoving", true, true, true}),
                         [](const ::testing::TestParamInfo<WatchCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vardentil
