/*
 * Runs the built command-line program as a child process on real temporary directories and checks
 * its exit code, its two output streams and what is left on disk. The removal fixture builds on
 * the listing one and fills the temporary tree they share with three lock files before each test.
 * Because the file system is real, the tests can use named pipes, sockets, links, mounts and
 * extended attributes; two of them skip themselves where the system lacks what they need.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "support/file_holder.h"
#include "support/lock_bytes.h"
#include "support/temp_dir.h"

namespace vardentil {
namespace {

using testing::runProgram;
using testing::TempDir;

// args is taken by value because the program's path is put in front of it; callers give just what
// follows the program name.
testing::RunResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), VARDENTIL_CLI_PATH);
    return runProgram(args);
}

// Keeps the order of the rows, so comparing the result checks the listing order as well as the
// names.
std::vector<std::string> files(const nlohmann::json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["file"]);
    return out;
}

TEST(CliUsage, ExitCodesAndMessages) {
    // An empty inOut is found in any text, so it checks nothing; the exit code and the count of
    // error lines carry those cases.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* inOut;
    };
    const Case cases[] = {
        {{"--version"}, 0, "1.0.0.1"},
        {{"--help"}, 0, "list"},
        {{}, 2, ""},
        {{"frobnicate"}, 2, ""},
        {{"list", "--jobs", "0", "/tmp"}, 2, ""},
        {{"remove", "/tmp"}, 2, ""},
        {{"remove", "--all", "--file", "/tmp/x", "/tmp"}, 2, ""},
        {{"list", "/nonexistent/share"}, 2, ""},
        {{"remove", "--all", "--yes", "/etc/hostname"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << (c.args.empty() ? "" : c.args[0]) << " " << r.err;
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        if (c.exitCode == 2) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

class CliListing : public ::testing::Test {
protected:
    // A wrong exit code is reported without ending the test, but output that is not JSON makes
    // parse throw, which fails it. Tests that expect another exit code call cli() themselves.
    nlohmann::json listJson(const std::string& dir, const std::string& jobs = "1") {
        const auto r = cli({"list", "--json", "--jobs", jobs, dir});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }
    TempDir tree;
};

TEST_F(CliListing, FindsRootAndNestedLockFilesBreadthFirstAndSkipsDotDirectories) {
    // DATA/OLD is filled before DATA, yet its file must come last: the root is listed first, then
    // DATA, then DATA/OLD. PARADOX.LCK.BAK is passed over because the whole name has to match.
    tree.dir("DATA/OLD");
    tree.dir(".snapshot/DATA");
    tree.file("PDOXUSRS.NET");
    tree.file("DATA/OLD/paradox.lck");
    tree.file("DATA/PDOXUSRS.LCK", testing::netPathBytes("\\\\SRV\\DATA\\"));
    tree.file(".snapshot/DATA/PARADOX.LCK");
    tree.file("DATA/PARADOX.LCK.BAK");
    const auto rows = listJson(tree.root());
    EXPECT_EQ(files(rows), (std::vector<std::string>{tree.path("PDOXUSRS.NET"), tree.path("DATA/PDOXUSRS.LCK"),
                                                     tree.path("DATA/OLD/paradox.lck")}));
    EXPECT_EQ(rows[1]["netFilePath"], "\\\\SRV\\DATA\\");
    EXPECT_EQ(rows[0]["netFilePath"], "N/A");
    EXPECT_TRUE(rows[0]["modified"].is_string());
}

TEST_F(CliListing, DirAsGivenGetsATrailingSlash) {
    tree.file("PARADOX.LCK");
    const auto rows = listJson(tree.path(""));
    EXPECT_EQ(rows[0]["file"], tree.path("PARADOX.LCK"));
    // root() ends in a slash, so cutting one character gives the other spelling. Both must print
    // the same path, with neither a doubled nor a missing slash.
    const auto noSlash = listJson(tree.root().substr(0, tree.root().size() - 1));
    EXPECT_EQ(noSlash[0]["file"], tree.path("PARADOX.LCK"));
}

TEST_F(CliListing, BothCasesOfOneNameAreListedInListingOrder) {
    tree.file("PARADOX.LCK");
    tree.file("paradox.lck");
    tree.file("PDOXUSRS.NET");
    const auto rows = listJson(tree.root());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["file"], tree.path("PDOXUSRS.NET"));
    std::set<std::string> first{rows[0]["file"], rows[1]["file"]};
    EXPECT_EQ(first, (std::set<std::string>{tree.path("PARADOX.LCK"), tree.path("paradox.lck")}));
}

TEST_F(CliListing, SpecialEntriesNamedLikeLockFilesNeverHang) {
    tree.dir("A");
    tree.dir("B");
    // Opening a named pipe to read blocks until somebody opens it to write, so a listing that
    // opened this one would hang.
    ASSERT_EQ(mkfifo(tree.path("A/PDOXUSRS.LCK").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/nonexistent/target", tree.path("B/PDOXUSRS.LCK").c_str()), 0);
    // The link made next points at directory-lock bytes, yet its row must stay unmarked with N/A.
    // outside.lck itself is no lock file name, which leaves four rows.
    tree.file("outside.lck", testing::dirLockBytes());
    ASSERT_EQ(symlink(tree.path("outside.lck").c_str(), tree.path("B/PARADOX.LCK").c_str()), 0);
    // Points back at the root, so a scan that entered linked directories would go round in a loop.
    ASSERT_EQ(symlink("..", tree.path("B/loop").c_str()), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = tree.path("A/PARADOX.NET");
    // sun_path is a small fixed array; a long temporary path has to stop the test here, before
    // strcpy writes past its end.
    ASSERT_LT(sockPath.size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    const auto rows = listJson(tree.root());
    close(sock);
    ASSERT_EQ(rows.size(), 4u);
    std::map<std::string, nlohmann::json> byFile;
    for (const auto& r : rows) byFile[r["file"]] = r;
    // Unreadable as a file: the network path keeps the File text, and nothing is a directory lock.
    EXPECT_EQ(byFile[tree.path("A/PDOXUSRS.LCK")]["netFilePath"], tree.path("A/PDOXUSRS.LCK"));
    EXPECT_EQ(byFile[tree.path("B/PDOXUSRS.LCK")]["netFilePath"], tree.path("B/PDOXUSRS.LCK"));
    EXPECT_EQ(byFile[tree.path("A/PARADOX.NET")]["netFilePath"], "N/A");
    EXPECT_EQ(byFile[tree.path("B/PARADOX.LCK")]["netFilePath"], "N/A");
    for (const auto& r : rows) EXPECT_EQ(r["mark"], 0);
}

TEST_F(CliListing, OddNamesAreEscapedInPlainOutput) {
    tree.dir("with space");
    tree.dir("new\nline");
    tree.dir("bad\xFF");
    tree.file("with space/PARADOX.LCK");
    tree.file("new\nline/PARADOX.LCK");
    tree.file("bad\xFF/PARADOX.LCK");
    const auto r = cli({"list", tree.root()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("with space/PARADOX.LCK"), std::string::npos);
    EXPECT_NE(r.out.find("new\\x0aline/PARADOX.LCK"), std::string::npos);
    EXPECT_NE(r.out.find("bad\\xff/PARADOX.LCK"), std::string::npos);
    // A newline printed raw from the directory name would add a line to this count.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
}

TEST_F(CliListing, TimeBefore1980EndsTheListingWithExitOne) {
    tree.dir("A");
    tree.file("A/PARADOX.LCK");
    tree.file("A/PARADOX.NET");
    // 1980 begins at 315532800 in UTC, so this is 532800 seconds, about six days, earlier and
    // falls in 1979 in any time zone.
    const timespec old[2] = {{315000000, 0}, {315000000, 0}};  // 1979
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("A/PARADOX.NET").c_str(), old, 0), 0);
    const auto r = cli({"list", "--json", tree.root()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "vardentil-cli: Invalid argument to date encode\n");
    const auto rows = nlohmann::json::parse(r.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1]["modified"].is_null());
}

TEST_F(CliListing, ConcurrentListingsGiveTheSameRowsAndLeaveNoCopies) {
    for (int i = 0; i < 40; ++i) {
        tree.dir("D" + std::to_string(i));
        tree.file("D" + std::to_string(i) + "/PDOXUSRS.LCK",
                  i % 2 ? testing::dirLockBytes() : testing::netPathBytes("\\\\S\\D" + std::to_string(i) + "\\"));
    }
    TempDir temp;
    // Both runs get the same TMPDIR, so clashing names of temporary copies would show as wrong
    // rows, and copies left behind are found by the check at the end.
    const std::string cmd = std::string("TMPDIR=") + temp.root() + " " + VARDENTIL_CLI_PATH + " list --json " + tree.root();
    testing::RunResult a, b;
    std::thread ta([&] { a = runProgram({"/bin/sh", "-c", cmd}); });
    std::thread tb([&] { b = runProgram({"/bin/sh", "-c", cmd}); });
    ta.join();
    tb.join();
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    const auto rows = nlohmann::json::parse(a.out);
    ASSERT_EQ(rows.size(), 40u);
    for (const auto& r : rows) {
        const std::string file = r["file"];
        const auto n = file.substr(file.find("/D") + 2, file.rfind('/') - file.find("/D") - 2);
        EXPECT_EQ(r["netFilePath"], std::stoi(n) % 2 ? "DIRLOCK" : "\\\\S\\D" + n + "\\");
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp.path("")));
}

TEST_F(CliListing, EveryJobCountGivesTheSameOutput) {
    for (int i = 0; i < 30; ++i) {
        const std::string d = "L" + std::to_string(i % 5) + "/M" + std::to_string(i) + "/N";
        tree.dir(d);
        // Lock files lie at two depths, 10 in the N directories and 8 one level up, so several
        // jobs may finish directories out of order; the output must not show it.
        if (i % 3 == 0) tree.file(d + "/PARADOX.LCK");
        if (i % 4 == 0) tree.file("L" + std::to_string(i % 5) + "/M" + std::to_string(i) + "/$palmem$");
    }
    const auto one = cli({"list", "--json", "--jobs", "1", tree.root()});
    for (const char* jobs : {"2", "7", "64"}) {
        const auto many = cli({"list", "--json", "--jobs", jobs, tree.root()});
        EXPECT_EQ(many.out, one.out) << jobs;
    }
}


TEST_F(CliListing, DirectoriesHiddenByDosAttributesAreNotSearched) {
    tree.dir("HIDDEN/DEEP");
    tree.dir("SHOWN");
    tree.file("HIDDEN/PARADOX.LCK");
    tree.file("HIDDEN/DEEP/PARADOX.LCK");
    tree.file("SHOWN/PARADOX.LCK");
    const char value[] = "0x12";  // directory, hidden; Samba ends the text with a NUL
    // sizeof counts the closing NUL, so five bytes are stored. A file system without user
    // attributes refuses the call, and the test is skipped instead of failing.
    if (lsetxattr(tree.path("HIDDEN").c_str(), "user.DOSATTRIB", value, sizeof value, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    for (const char* jobs : {"1", "4"}) {
        EXPECT_EQ(files(listJson(tree.root(), jobs)), std::vector<std::string>{tree.path("SHOWN/PARADOX.LCK")});
    }
    // Given as the start directory, a hidden directory is searched.
    EXPECT_EQ(files(listJson(tree.path("HIDDEN"))).size(), 2u);
}

TEST_F(CliListing, DoesNotEnterOtherMountsBelowTheStart) {
    tree.dir("DATA");
    tree.dir("tmpfs");
    tree.dir("bound");
    tree.file("DATA/PARADOX.LCK");
    // A private mount namespace: a tmpfs holding a lock file, and a bind mount of DATA.
    const std::string script = "mount -t tmpfs none '" + tree.path("tmpfs") + "' && touch '" + tree.path("tmpfs/PARADOX.LCK") +
                               "' && mount --bind '" + tree.path("DATA") + "' '" + tree.path("bound") + "' && exec " +
                               VARDENTIL_CLI_PATH + " list --json '" + tree.root() + "'";
    // The private namespace keeps both mounts away from the rest of the system, and they vanish
    // with the process. Without root, -r maps the user to root in a new user namespace, which
    // mount needs. The bind mount has the same device number as the tree, so comparing device
    // numbers alone would not notice it.
    std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script};
    if (getuid() != 0) argv.insert(argv.begin() + 1, "-r");
    const auto r = runProgram(argv);
    // Text on standard output means that the program itself ran, so a bad exit code then counts as
    // a failure and not as a reason to skip.
    if (r.exitCode != 0 && r.out.empty()) GTEST_SKIP() << "no private mount namespace here: " << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(files(nlohmann::json::parse(r.out)), std::vector<std::string>{tree.path("DATA/PARADOX.LCK")});
}



class CliRemove : public CliListing {
protected:
    // One plain lock file, one with directory-lock bytes that a removal must keep, and one network
    // file that a test can hold open.
    void SetUp() override {
        tree.dir("DATA");
        tree.file("DATA/PARADOX.LCK");
        tree.file("DATA/PDOXUSRS.LCK", testing::dirLockBytes());
        tree.file("DATA/PDOXUSRS.NET");
    }
    // Marks in row order. As the tests use them, 0 is a row left alone, 1 removed, 2 failed and 3
    // a directory lock.
    std::vector<int> marks(const testing::RunResult& r) {
        std::vector<int> m;
        for (const auto& row : nlohmann::json::parse(r.out)) m.push_back(row["mark"]);
        return m;
    }
};

TEST_F(CliRemove, InUseFileGetsFailedMarkAndIsRemovedOnceReleased) {
    testing::Holder holder(tree.path("DATA/PDOXUSRS.NET"), testing::HoldMode::ReadWrite);
    ASSERT_TRUE(holder.holding());
    auto r = cli({"remove", "--all", "--yes", "--json", "--jobs", "1", tree.root()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // PARADOX.LCK is removed, PDOXUSRS.LCK kept as a directory lock, and the held PDOXUSRS.NET
    // fails. The second run lists just the last two and exits 0 although the directory lock stays.
    EXPECT_EQ(marks(r), (std::vector<int>{1, 3, 2}));
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.NET")));
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PARADOX.LCK")));
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.LCK")));
    ASSERT_TRUE(holder.release());
    r = cli({"remove", "--all", "--yes", "--json", tree.root()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(marks(r), (std::vector<int>{3, 1}));
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.NET")));
}

TEST_F(CliRemove, StartGivenThroughALinkIsListedUnderItsRealPathAndCanBeRemoved) {
    TempDir other;
    const std::string link = other.path("share");
    ASSERT_EQ(symlink(tree.path("DATA").c_str(), link.c_str()), 0);
    const auto r = cli({"remove", "--all", "--yes", "--json", link});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto rows = nlohmann::json::parse(r.out);
    ASSERT_EQ(rows.size(), 3u);
    // The temporary directory may itself lie behind a link, so the expected prefix is resolved
    // too. rfind with position 0 tests whether the path begins with it.
    const std::string real = std::filesystem::canonical(tree.path("DATA")).string() + "/";
    for (const auto& row : rows) EXPECT_EQ(std::string(row["file"]).rfind(real, 0), 0u) << row["file"];
    EXPECT_EQ(marks(r), (std::vector<int>{1, 3, 1}));
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PARADOX.LCK")));
}

TEST_F(CliRemove, WithoutTerminalOrYesNothingIsRemoved) {
    const auto r = cli({"remove", "--all", tree.root()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--yes"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PARADOX.LCK")));
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.NET")));
}

TEST_F(CliRemove, FileOptionRemovesOnlyTheNamedRows) {
    const auto r = cli({"remove", "--yes", "--json", "--file", tree.path("DATA/PDOXUSRS.NET"), "--file",
                        tree.path("DATA/PDOXUSRS.LCK"), "--file", tree.path("DATA/NOTHING"), tree.root()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The row not named stays at 0, and naming the directory lock does not get it removed.
    EXPECT_EQ(marks(r), (std::vector<int>{0, 3, 1}));
    EXPECT_NE(r.err.find("not a listed lock file: " + tree.path("DATA/NOTHING")), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PARADOX.LCK")));
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.NET")));
}


}  // namespace
}  // namespace vardentil
