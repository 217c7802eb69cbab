// vardentil-cli on the directory of a real Samba share, with smbclient in the role of the
// Windows clients that mark directories, write lock files and hold them open.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_run.h"
#include "support/lock_bytes.h"
#include "support/marks.h"
#include "support/output_lines.h"
#include "support/samba_fixture.h"
#include "support/samba_server.h"
#include "support/temp_dir.h"

namespace vardentil {
namespace {

using testing::runCli;
using testing::SambaServer;
using testing::SmbClientSession;
using testing::TempDir;

std::map<std::string, nlohmann::json> rowsByFile(const testing::RunResult& r) {
    std::map<std::string, nlohmann::json> rows;
    for (const auto& row : testing::rowsOf(r.out)) rows[row["file"]] = row;
    return rows;
}

class SambaShare : public testing::SambaShareTest {};

TEST_F(SambaShare, DirectoriesMarkedHiddenOrSystemByTheClientAreNotSearched) {
    const std::string lock = local("lock", "lock");
    ASSERT_TRUE(
        smb("mkdir Hid; mkdir Hid\\Deep; mkdir Sys; mkdir HidSys; mkdir Arch; mkdir Plain;"
            "put " +
            lock + " Hid\\PARADOX.LCK; put " + lock +
            " Hid\\Deep\\PDOXUSRS.NET;"
            "put " +
            lock + " Sys\\PARADOX.NET; put " + lock +
            " HidSys\\PARADOX.LCK;"
            "put " +
            lock + " Arch\\PARADOX.LCK; put " + lock +
            " Plain\\PARADOX.NET;"
            "setmode Hid +h; setmode Sys +s; setmode HidSys +hs; setmode Arch +a;"
            "setmode Plain\\PARADOX.NET +h"));
    // smbd keeps what the client set in each directory's user.DOSATTRIB.
    for (const char* dir : {"Hid", "Sys", "HidSys", "Arch"}) {
        ASSERT_GT(::getxattr(share.path(dir).c_str(), "user.DOSATTRIB", nullptr, 0), 0) << dir;
    }
    for (const char* jobs : {"1", "4"}) {
        const auto r = runCli({"list", "--json", "--jobs", jobs, share.root()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::set<std::string> found;
        for (const auto& [file, row] : rowsByFile(r)) found.insert(file);
        // The hidden lock file is found: only directories are passed over.
        EXPECT_EQ(found, (std::set<std::string>{share.path("Arch/PARADOX.LCK"), share.path("Plain/PARADOX.NET")}))
            << r.out;
    }
}

TEST_F(SambaShare, UserLockFilesWrittenThroughSmbAreRead) {
    // The network path as a Windows client in code page 1252 writes it: "ü" is one byte.
    const std::string dirLock = local("dirlock", testing::dirLockBytes());
    const std::string userLock = local("userlock", testing::netPathBytes("\\\\SRV\\DATEN\\B\xFC"
                                                                         "cher\\"));
    ASSERT_TRUE(smb("mkdir LOCKED; mkdir OPEN; put " + dirLock + " LOCKED\\PDOXUSRS.LCK; put " + userLock +
                    " OPEN\\PDOXUSRS.LCK"));
    const auto r = runCli({"list", "--json", share.root()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = rowsByFile(r);
    ASSERT_EQ(rows.size(), 2u) << r.out;
    EXPECT_EQ(testing::markOf(rows[share.path("LOCKED/PDOXUSRS.LCK")]), Mark::DirLock);
    EXPECT_EQ(rows[share.path("LOCKED/PDOXUSRS.LCK")]["directoryLock"], true);
    EXPECT_EQ(testing::markOf(rows[share.path("OPEN/PDOXUSRS.LCK")]), Mark::Found);
    EXPECT_EQ(rows[share.path("OPEN/PDOXUSRS.LCK")]["netFilePath"],
              "\\\\SRV\\DATEN\\B\xC3\xBC"
              "cher\\");
}

TEST_F(SambaShare, LockFileHeldOpenThroughSmbIsNeverRemoved) {
    const std::string lock = local("lock", "lock");
    ASSERT_TRUE(smb("mkdir DATA; put " + lock + " DATA\\PARADOX.LCK; put " + lock + " DATA\\PARADOX.NET"));
    const std::string held = share.path("DATA/PARADOX.NET");
    SmbClientSession client(*server_);
    const auto fnum = client.open("DATA\\PARADOX.NET");
    ASSERT_TRUE(fnum) << client.output();
    ASSERT_TRUE(server_->holdsOpen(held));

    auto r = runCli({"remove", "--all", "--yes", "--json", share.root()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    auto rows = rowsByFile(r);
    EXPECT_EQ(testing::markOf(rows[share.path("DATA/PARADOX.LCK")]), Mark::Removed);
    EXPECT_EQ(testing::markOf(rows[held]), Mark::InUse);  // in use: kept without a try
    EXPECT_TRUE(std::filesystem::exists(held));
    EXPECT_FALSE(std::filesystem::exists(share.path("DATA/PARADOX.LCK")));

    ASSERT_TRUE(client.close(*fnum)) << client.output();
    ASSERT_FALSE(server_->holdsOpen(held)) << client.output();
    r = runCli({"remove", "--all", "--yes", "--json", share.root()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    rows = rowsByFile(r);
    ASSERT_EQ(rows.size(), 1u) << r.out;
    EXPECT_EQ(testing::markOf(rows[held]), Mark::Removed);
    EXPECT_FALSE(std::filesystem::exists(held));
}

// Who holds it: the smbd process serving the client, and from smbstatus (reading this
// server's configuration) the client's address and user. The file stays in-use, and its row
// names them.
TEST_F(SambaShare, TheClientHoldingALockFileIsShownAndTheFileStays) {
    if (::access("/usr/bin/smbstatus", X_OK) != 0) {
        GTEST_SKIP() << "smbstatus is not installed (Debian: samba-common-bin; scripts/install-deps.sh installs it)";
    }
    const std::string lock = local("lock", "lock");
    ASSERT_TRUE(smb("mkdir DATA; put " + lock + " DATA\\PARADOX.LCK; put " + lock + " DATA\\PARADOX.NET"));
    const std::string held = share.path("DATA/PARADOX.NET");
    SmbClientSession client(*server_);
    ASSERT_TRUE(client.open("DATA\\PARADOX.NET")) << client.output();
    const std::optional<pid_t> smbd = server_->processHolding(held);
    ASSERT_TRUE(smbd);
    const std::string holder = "smbd[" + std::to_string(*smbd) + "] for 127.0.0.1 (nobody)";
    const auto withConf = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/env", "VARDENTIL_SMB_CONF=" + server_->configPath(), VARDENTIL_CLI_PATH});
        return testing::runProgram(args);
    };

    auto r = withConf({"list", "--holders", share.root()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("HELD BY"), std::string::npos) << r.out;
    EXPECT_EQ(testing::lineWith(r.out, held).rfind("in-use  ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(holder + " since "), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("SMB clients"), std::string::npos) << r.err;  // smbstatus answered

    r = withConf({"list", "--holders", "--json", share.root()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto rows = rowsByFile(r);
    EXPECT_EQ(rows[share.path("DATA/PARADOX.LCK")]["heldBy"], nlohmann::json::array());
    const auto& heldBy = rows[held]["heldBy"];
    ASSERT_EQ(heldBy.size(), 1u) << r.out;
    EXPECT_EQ(heldBy[0]["pid"], *smbd);
    EXPECT_EQ(heldBy[0]["command"], "smbd");
    EXPECT_EQ(heldBy[0]["user"], "root");
    EXPECT_EQ(heldBy[0]["client"], "127.0.0.1");
    EXPECT_EQ(heldBy[0]["clientUser"], "nobody");
    EXPECT_TRUE(heldBy[0]["since"].is_string()) << r.out;

    r = withConf({"remove", "--all", "--yes", "--holders", "--json", share.root()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    rows = rowsByFile(r);
    EXPECT_EQ(testing::markOf(rows[share.path("DATA/PARADOX.LCK")]), Mark::Removed);
    EXPECT_EQ(testing::markOf(rows[held]), Mark::InUse);
    EXPECT_EQ(rows[held]["heldBy"][0]["client"], "127.0.0.1") << r.out;
    EXPECT_TRUE(std::filesystem::exists(held));

    r = withConf({"remove", "--all", "--yes", "--holders", share.root()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("in-use "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(holder + " since "), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(held));
}

// The server runs with a configuration of its own (--configfile), as a second instance or a
// test server does: smbstatus is run with that smbd's configuration, so its client is named
// without VARDENTIL_SMB_CONF, which still overrides it. As nobody the file stays too: its
// holder cannot be seen, so its use cannot be checked.
TEST_F(SambaShare, TheClientIsNamedFromTheConfigurationItsSmbdWasStartedWith) {
    if (::access("/usr/bin/smbstatus", X_OK) != 0) {
        GTEST_SKIP() << "smbstatus is not installed (Debian: samba-common-bin; scripts/install-deps.sh installs it)";
    }
    const std::string lock = local("lock", "lock");
    ASSERT_TRUE(smb("mkdir DATA; put " + lock + " DATA\\PARADOX.NET"));
    const std::string held = share.path("DATA/PARADOX.NET");
    SmbClientSession client(*server_);
    ASSERT_TRUE(client.open("DATA\\PARADOX.NET")) << client.output();
    const std::optional<pid_t> smbd = server_->processHolding(held);
    ASSERT_TRUE(smbd);
    const std::string holder = "smbd[" + std::to_string(*smbd) + "] for 127.0.0.1 (nobody)";

    auto r = testing::runProgram(
        {"/usr/bin/env", "-u", "VARDENTIL_SMB_CONF", VARDENTIL_CLI_PATH, "list", "--holders", share.root()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(holder + " since "), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("SMB clients"), std::string::npos) << r.err;

    r = testing::runProgram({"/usr/bin/env", "VARDENTIL_SMB_CONF=/nonexistent/smb.conf", VARDENTIL_CLI_PATH, "list",
                             "--holders", share.root()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find(" for 127.0.0.1"), std::string::npos) << r.out;
    // The row says why its client is not named.
    EXPECT_NE(r.out.find("smbd[" + std::to_string(*smbd) +
                         "] (root; its client is not named: smbstatus listed no open files"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("The SMB clients behind smbd are not shown: smbstatus listed no open files"),
              std::string::npos)
        << r.err;

    ASSERT_EQ(::chmod(share.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(share.path("DATA").c_str(), 0755), 0);
    r = testing::runProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VARDENTIL_CLI_PATH,
                             "remove", "--all", "--yes", "--holders", "--json", share.root()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    auto rows = rowsByFile(r);
    EXPECT_EQ(testing::markOf(rows[held]), Mark::Failed) << r.out;
    EXPECT_TRUE(std::filesystem::exists(held));
}

// The user ids of a process: real, effective, saved, file system.
std::vector<uid_t> uidsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        std::vector<uid_t> ids;
        uid_t id = 0;
        while (fields >> id) ids.push_back(id);
        return ids;
    }
    return {};
}

// A Windows client logged in as a real Samba user (an account made with smbpasswd, not a guest
// served as root) holds PARADOX.LCK and keeps working: a directory listing every 0.2 s. The
// smbd serving it takes on the user's ids for each request (its saved id stays 0). Every one of
// ten listings names the client's address and user.
TEST(SambaRealUser, ABusyClientIsNamedInEveryListing) {
    if (::geteuid() != 0) GTEST_SKIP() << "smbd serves files as other users only when run as root";
    if (::access("/usr/bin/smbstatus", X_OK) != 0) {
        GTEST_SKIP() << "smbstatus is not installed (Debian: samba-common-bin; scripts/install-deps.sh installs it)";
    }
    // An account every Debian system has, that is neither root nor the guest account.
    const passwd* account = ::getpwnam("daemon");
    if (account == nullptr) GTEST_SKIP() << "no user daemon on this system";
    const uid_t uid = account->pw_uid;
    TempDir share;
    ASSERT_EQ(::chmod(share.path().c_str(), 0755), 0);
    const std::string held = share.file("DATA/PARADOX.LCK", "lock");
    ASSERT_EQ(::chmod(share.path("DATA").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(held.c_str(), 0666), 0);
    SambaServer server(share.path(), testing::ShareUsers::RealUsers);
    if (!server.running()) {
        if (std::getenv("VARDENTIL_REQUIRE_SAMBA") != nullptr) FAIL() << server.failure();
        GTEST_SKIP() << server.failure();
    }
    ASSERT_EQ(server.addUser("daemon", "Vt30-secret"), "");
    SmbClientSession client(server, "daemon%Vt30-secret");
    const auto fnum = client.open("DATA\\PARADOX.LCK");
    ASSERT_TRUE(fnum) << client.output();
    const std::optional<pid_t> smbd = server.processHolding(held);
    ASSERT_TRUE(smbd);

    // The client at work; the test notes whether its smbd was seen serving as the user.
    std::atomic<bool> stop{false};
    std::atomic<int> servingAsUser{0};
    std::thread work([&] {
        while (!stop.load()) {
            if (!client.send("ls DATA\\*")) return;
            for (int i = 0; i < 20 && !stop.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                const std::vector<uid_t> ids = uidsOf(*smbd);
                if (ids.size() == 4 && ids[0] == uid && ids[2] == 0) ++servingAsUser;
            }
        }
    });
    int named = 0;
    std::string missed;
    for (int listing = 0; listing < 10; ++listing) {
        const auto r = runCli({"list", "--holders", "--json", share.root()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto rows = rowsByFile(r);
        ASSERT_EQ(rows.count(held), 1u) << r.out;
        const auto& row = rows.at(held);
        const auto& heldBy = row["heldBy"];
        if (row["state"] == "in-use" && heldBy.size() == 1 && heldBy[0]["pid"] == *smbd &&
            heldBy[0]["client"] == "127.0.0.1" && heldBy[0]["clientUser"] == "daemon") {
            ++named;
        } else {
            missed += row.dump() + "\n" + r.err;
        }
    }
    stop = true;
    work.join();
    EXPECT_EQ(named, 10) << missed;
    // Else the test did not show what it is about.
    EXPECT_GT(servingAsUser.load(), 0) << "smbd was never seen serving with the user's ids";
    EXPECT_TRUE(client.close(*fnum)) << client.output();
}

}  // namespace
}  // namespace vardentil
