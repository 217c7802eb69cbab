// `vardentil-cli check` on the directory of a real Samba share: Debian's smbd, started by the
// test with a configuration of its own, and smbclient in the role of the Windows clients that
// write and hold lock files.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/check.h"
#include "support/lock_bytes.h"
#include "support/samba_fixture.h"
#include "support/samba_server.h"
#include "support/temp_dir.h"

namespace vardentil {
namespace {

using testing::SambaServer;
using testing::SmbClientSession;
using testing::TempDir;

class CheckOnSamba : public testing::SambaShareTest {
protected:
    // `vardentil-cli check --json DIR` with the server's configuration named in
    // VARDENTIL_SMB_CONF: other tests' servers may run at the same time, and come and go.
    testing::RunResult check(const std::string& dir, std::vector<std::string> prefix = {}) {
        std::vector<std::string> argv = std::move(prefix);
        for (const std::string& a : {std::string("/usr/bin/env"), "VARDENTIL_SMB_CONF=" + server_->configPath(),
                                     std::string(VARDENTIL_CLI_PATH), std::string("check"), std::string("--json")}) {
            argv.push_back(a);
        }
        argv.push_back(dir);
        return testing::runProgram(argv);
    }

    // The reason of the report's error about `finding`; empty when there is none.
    static std::string errorAbout(const nlohmann::json& report, const std::string& finding) {
        for (const auto& e : report["errors"]) {
            if (e["finding"] == finding) return e["reason"];
        }
        return {};
    }

    static std::vector<nlohmann::json> ofKind(const nlohmann::json& report, const std::string& kind) {
        std::vector<nlohmann::json> found;
        for (const auto& f : report["findings"]) {
            if (f["kind"] == kind) found.push_back(f);
        }
        return found;
    }
};

TEST_F(CheckOnSamba, TheSharesSettingsAsTheRunningServerReadsThem) {
    ASSERT_TRUE(smb("mkdir DATA"));
    const std::string dir = share.path("DATA");

    // Without VARDENTIL_SMB_CONF the configuration comes from the running smbd's --configfile;
    // other tests' servers may be found too, and one that ended meanwhile is an error.
    auto r =
        testing::runProgram({"/usr/bin/env", "-u", "VARDENTIL_SMB_CONF", VARDENTIL_CLI_PATH, "check", "--json", dir});
    auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["shares"].size(), 1u);
    std::vector<nlohmann::json> ours;
    for (const auto& s : j["shares"][0]["shares"]) {
        if (s["configuration"] == server_->configPath()) ours.push_back(s);
    }
    ASSERT_EQ(ours.size(), 1u) << j.dump(2);
    EXPECT_EQ(ours[0]["name"], "share");
    EXPECT_EQ(ours[0]["path"], share.path());

    // Samba's defaults: oplocks, level2 oplocks and leases on.
    r = check(dir);
    ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
    j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["shares"][0]["shares"].size(), 1u) << j.dump(2);
    EXPECT_EQ(j["shares"][0]["shares"][0]["atRisk"], true);
    auto risky = ofKind(j, "share-settings");
    ASSERT_EQ(risky.size(), 1u) << j.dump(2);
    EXPECT_EQ(risky[0]["share"]["fix"], nlohmann::json::array({"oplocks = no", "level2 oplocks = no"}));
    std::map<std::string, nlohmann::json> settings;
    for (const auto& s : risky[0]["share"]["settings"]) settings[s["name"]] = s;
    EXPECT_EQ(settings["oplocks"]["value"], "Yes");
    EXPECT_EQ(settings["oplocks"]["risk"], true);
    EXPECT_EQ(settings["smb2 leases"]["risk"], true);
    EXPECT_EQ(settings["strict locking"]["value"], "Auto");
    EXPECT_EQ(settings["locking"]["value"], "Yes");

    // Oplocks off for the share: nothing at risk.
    server_->setShareOptions("  oplocks = no\n");
    r = check(dir);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    j = nlohmann::json::parse(r.out);
    EXPECT_TRUE(ofKind(j, "share-settings").empty()) << j.dump(2);
    EXPECT_EQ(j["shares"][0]["shares"][0]["atRisk"], false);

    // Oplocks on, but never on the Paradox files.
    server_->setShareOptions(std::string("  veto oplock files = ") + kParadoxVetoOplockFiles + "\n");
    r = check(dir);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    j = nlohmann::json::parse(r.out);
    EXPECT_TRUE(ofKind(j, "share-settings").empty()) << j.dump(2);
    settings.clear();
    for (const auto& s : j["shares"][0]["shares"][0]["settings"]) settings[s["name"]] = s;
    EXPECT_EQ(settings["veto oplock files"]["value"], kParadoxVetoOplockFiles);
    EXPECT_EQ(settings["veto oplock files"]["setForShare"], true);

    // Plain text names the lines to add.
    server_->setShareOptions("  locking = no\n  oplocks = no\n");
    r = testing::runProgram(
        {"/usr/bin/env", "VARDENTIL_SMB_CONF=" + server_->configPath(), VARDENTIL_CLI_PATH, "check", dir});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("on share [share] (" + server_->configPath() + "): settings at risk"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("       [share]\n           locking = yes\n"), std::string::npos) << r.out;
}

TEST_F(CheckOnSamba, ADirectoryOnNoShareSaysSo) {
    TempDir elsewhere;
    const auto r = check(elsewhere.path());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_TRUE(j["shares"][0]["shares"].empty());
    EXPECT_EQ(j["shares"][0]["note"],
              "The directory is on no share of the running Samba server (" + server_->configPath() + ").")
        << j.dump(2);
}

TEST_F(CheckOnSamba, NetworkPathsAndNetFilesWrittenByClients) {
    server_->setShareOptions("  oplocks = no\n");
    const std::string unc = local("unc", testing::netPathBytes("\\\\SRV\\DATA\\NET\\"));
    const std::string uncLower = local("unclower", testing::netPathBytes("\\\\srv\\data\\net"));
    const std::string drive = local("drive", testing::netPathBytes("N:\\NET\\"));
    const std::string empty = local("empty", "");
    ASSERT_TRUE(
        smb("mkdir SALES; mkdir STOCK; mkdir ORDERS; mkdir NET; mkdir OLDNET;"
            "put " +
            unc + " SALES\\PDOXUSRS.LCK; put " + uncLower + " STOCK\\PDOXUSRS.LCK; put " + drive +
            " ORDERS\\PDOXUSRS.LCK; put " + empty + " NET\\PDOXUSRS.NET; put " + empty + " OLDNET\\PDOXUSRS.NET"));
    // Held by a client, so that they are not stale; the findings are about their paths.
    SmbClientSession client(*server_);
    for (const char* file : {"SALES\\PDOXUSRS.LCK", "STOCK\\PDOXUSRS.LCK", "ORDERS\\PDOXUSRS.LCK", "NET\\PDOXUSRS.NET",
                             "OLDNET\\PDOXUSRS.NET"}) {
        ASSERT_TRUE(client.open(file)) << client.output();
    }

    const auto r = check(share.path());
    const auto j = nlohmann::json::parse(r.out);
    const auto paths = ofKind(j, "network-paths");
    ASSERT_EQ(paths.size(), 1u) << j.dump(2);
    ASSERT_EQ(paths[0]["groups"].size(), 2u);
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& g : paths[0]["groups"]) {
        for (const auto& f : g["files"])
            groups[comparableNetworkPath(g["path"].get<std::string>())].push_back(f["file"]);
    }
    EXPECT_EQ(groups["\\\\SRV\\DATA\\NET"].size(), 2u) << j.dump(2);
    EXPECT_EQ(groups["N:\\NET"], std::vector<std::string>{share.path("ORDERS/PDOXUSRS.LCK")}) << j.dump(2);

    const auto netFiles = ofKind(j, "net-files");
    ASSERT_EQ(netFiles.size(), 1u) << j.dump(2);
    std::set<std::string> directories;
    for (const auto& f : netFiles[0]["files"]) {
        directories.insert(f["directory"]);
        EXPECT_TRUE(f["modified"].is_string());
    }
    EXPECT_EQ(directories, (std::set<std::string>{share.path("NET/"), share.path("OLDNET/")}));
    EXPECT_TRUE(ofKind(j, "stale-lock-files").empty()) << j.dump(2);
    EXPECT_EQ(r.exitCode, j["complete"] == true ? 1 : 3) << r.err;
}

TEST_F(CheckOnSamba, DirectoryLocksHeldAndNotHeld) {
    server_->setShareOptions("  oplocks = no\n");
    const std::string dirLock = local("dirlock", testing::dirLockBytes());
    ASSERT_TRUE(
        smb("mkdir HELD; mkdir LEFT; put " + dirLock + " HELD\\PDOXUSRS.LCK; put " + dirLock + " LEFT\\PDOXUSRS.LCK"));
    SmbClientSession client(*server_);
    ASSERT_TRUE(client.open("HELD\\PDOXUSRS.LCK")) << client.output();
    const std::optional<pid_t> smbd = server_->processHolding(share.path("HELD/PDOXUSRS.LCK"));
    ASSERT_TRUE(smbd);

    auto r = check(share.path());
    auto j = nlohmann::json::parse(r.out);
    const auto locks = ofKind(j, "directory-lock");
    ASSERT_EQ(locks.size(), 2u) << j.dump(2);
    std::map<std::string, nlohmann::json> byDirectory;
    for (const auto& l : locks) byDirectory[l["directory"]] = l;
    const auto& held = byDirectory[share.path("HELD/")];
    EXPECT_EQ(held["held"], true) << j.dump(2);
    ASSERT_EQ(held["heldBy"].size(), 1u);
    EXPECT_EQ(held["heldBy"][0]["pid"], *smbd);
    EXPECT_EQ(held["heldBy"][0]["command"], "smbd");
    // The file itself says nobody has it open, even where a process hides its descriptors
    // from root (some sandboxes' process 1).
    const auto& left = byDirectory[share.path("LEFT/")];
    EXPECT_EQ(left["held"], false) << j.dump(2);
    EXPECT_NE(left["title"].get<std::string>().find("possibly stale"), std::string::npos);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // Checking removes nothing.
    EXPECT_TRUE(std::filesystem::exists(share.path("LEFT/PDOXUSRS.LCK")));

    // As an ordinary user, the holders of root's files cannot be seen: the check says so
    // instead of reporting the locks free.
    ASSERT_EQ(::chmod(share.path().c_str(), 0755), 0);
    for (const char* d : {"HELD", "LEFT"}) ASSERT_EQ(::chmod(share.path(d).c_str(), 0755), 0);
    r = check(share.path(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["complete"], false);
    for (const auto& l : ofKind(j, "directory-lock")) EXPECT_TRUE(l["held"].is_null()) << j.dump(2);
    EXPECT_NE(errorAbout(j, "directory-lock").find("run as root"), std::string::npos) << j.dump(2);
}

}  // namespace
}  // namespace vardentil
