#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "discovery/scan.h"
#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "support/cli_run.h"
#include "support/file_holder.h"
#include "support/lock_bytes.h"
#include "support/marks.h"
#include "support/output_lines.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"

namespace vardentil {
namespace {

using testing::runCli;
using testing::runProgram;
using testing::TempDir;

std::vector<std::string> files(const nlohmann::json& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r["file"]);
    return out;
}

TEST(CliUsage, ExitCodesAndMessages) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* inOut;
    };
    const Case cases[] = {
        {{"--version"}, 0, "1.0.0.1"},
        {{"-V"}, 0, "1.0.0.1"},
        {{"--help"}, 0, "list"},
        {{"--help"}, 0, "3  the listing is incomplete"},
        {{}, 2, ""},
        {{"frobnicate"}, 2, ""},
        {{"list", "--jobs", "0", "/tmp"}, 2, ""},
        {{"remove", "/tmp"}, 2, ""},
        {{"remove", "--all", "--file", "/tmp/x", "/tmp"}, 2, ""},
        {{"list", "/nonexistent/share"}, 2, ""},
        {{"remove", "--all", "--yes", "/etc/hostname"}, 2, ""},
        {{"list", "/nonexistent/\x1b[2J\xff"}, 2, ""},
        {{"list", "--older-than", "2x", "/tmp"}, 2, ""},
        {{"list", "--holders", "--no-holders", "/tmp"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << (c.args.empty() ? "" : c.args[0]) << " " << r.err;
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
        if (c.exitCode == 2) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

// What a mistyped command line is told.
TEST(CliUsage, MessagesNameWhatWasWrong) {
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"lsit"}, "vardentil-cli: unknown command 'lsit'; did you mean 'list'? (see --help)\n"},
        {{"rmove", "--all"}, "vardentil-cli: unknown command 'rmove'; did you mean 'remove'? (see --help)\n"},
        {{"frobnicate"},
         "vardentil-cli: unknown command 'frobnicate' (commands: list, drives, remove, check, watch) (see --help)\n"},
        {{"list", "--jobs", "abc", "/tmp"}, "wants a number from 1 to 256, not 'abc'"},
        {{"list", "--jobs", "0", "/tmp"}, "wants a number from 1 to 256, not '0'"},
        {{"list", "--jobs", "257", "/tmp"}, "wants a number from 1 to 256, not '257'"},
        {{"check", "--jobs", "0", "/tmp"}, "wants a number from 1 to 256, not '0'"},
        {{"list", "--older-than", "1w", "/tmp"}, "wants a duration such as 30m, 2h or 1d, not '1w'"},
        {{"list", "--prometheus", "--output", "", "/tmp"}, "wants a file name, or - for standard output"},
        {{"remove", "--dry-run", "/tmp"}, "vardentil-cli: remove needs --all or --file PATH (see --help)\n"},
        // The parser's own sentences too begin in lower case after the program's name.
        {{"list", "/tmp", "--bogus"}, "vardentil-cli: the following argument was not expected: --bogus (see --help)\n"},
    };
    for (const auto& c : cases) {
        const auto r = runCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// `--output -` is standard output, as for other tools that write a file: no file named "-".
TEST(CliUsage, OutputDashIsStandardOutput) {
    TempDir tree;
    tree.file("DATA/PARADOX.LCK");
    const auto r =
        runProgram({"/bin/sh", "-c",
                    "cd '" + tree.path() + "' && exec " + VARDENTIL_CLI_PATH + " list --prometheus --output - DATA"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("vardentil_lock_files{root=\"" + tree.path("DATA") + "/\",lock_state=\"found\"} 1"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(tree.path("-")));
}

// Each command's help names the values of its options and arguments in the words the manual
// uses, not in the parser's own (TEXT, UINT:1..256, DURATION:DURATION).
TEST(CliUsage, HelpNamesValuesInTheProgramsOwnWords) {
    const struct {
        const char* command;
        std::vector<std::string> shown;
    } cases[] = {
        {"list", {"  DIR ...  ", "  --jobs N  ", "  --older-than DURATION  ", "  --output FILE  "}},
        {"remove", {"  DIR ...  ", "  --jobs N  ", "  --older-than DURATION  ", "  --file PATH ... "}},
        {"check", {"  DIR ...  ", "  --jobs N  ", "  --older-than DURATION  "}},
    };
    for (const auto& c : cases) {
        const auto r = runCli({c.command, "--help"});
        EXPECT_EQ(r.exitCode, 0) << c.command;
        for (const std::string& shown : c.shown) {
            EXPECT_NE(r.out.find(shown), std::string::npos) << c.command << ": " << shown << "\n" << r.out;
        }
        for (const char* parserWord : {"TEXT", "UINT", " INT", ":DIR", ":DURATION", "1..256"}) {
            EXPECT_EQ(r.out.find(parserWord), std::string::npos) << c.command << ": " << parserWord << "\n" << r.out;
        }
    }
}

// A DIR that is not there is named as every other message names a path: escaped.
TEST(CliUsage, DirThatIsNoDirectoryIsNamedEscaped) {
    const auto missing = runCli({"list", "/nonexistent/\x1b[2J\xff"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("no such directory: /nonexistent/\\x1b[2J\\xff"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find('\x1b'), std::string::npos);
    const auto file = runCli({"list", "/etc/hostname"});
    EXPECT_EQ(file.exitCode, 2);
    EXPECT_NE(file.err.find("not a directory: /etc/hostname"), std::string::npos) << file.err;
}

// Every JSON output matches doc/vardentil-cli.schema.json (runCli() checks it): drives, a listing
// with each kind of row, one that is incomplete, a dry run and a removal.
TEST(CliJson, EveryCommandMatchesTheSchema) {
    TempDir tree;
    tree.dir("DATA");
    tree.file("DATA/PARADOX.LCK");
    tree.file("DATA/PDOXUSRS.LCK", testing::dirLockBytes());
    tree.file("DATA/PDOXUSRS.NET");
    tree.dir("USER");
    tree.file("USER/PDOXUSRS.LCK", testing::netPathBytes("\\\\SRV\\DATA\\"));
    tree.file("DATA/.vardentil-PARADOX.NET-4711-0-93421");
    testing::Holder holder(tree.path("DATA/PDOXUSRS.NET"), testing::HoldMode::Read);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(runCli({"drives", "--json"}).exitCode, 0);
    EXPECT_EQ(runCli({"drives", "--all", "--json"}).exitCode, 0);
    EXPECT_EQ(runCli({"list", "--json", tree.root()}).exitCode, 0);
    EXPECT_EQ(runCli({"list", "--json", "--holders", tree.root()}).exitCode, 0);
    EXPECT_EQ(runCli({"list", "--json", "--no-holders", tree.root()}).exitCode, 0);
    EXPECT_EQ(runCli({"list", "--json", "--older-than", "1d", tree.root()}).exitCode, 0);
    EXPECT_EQ(runCli({"remove", "--all", "--dry-run", "--json", tree.root()}).exitCode, 1);
    EXPECT_EQ(runCli({"remove", "--all", "--yes", "--json", tree.root()}).exitCode, 1);
    const auto nothing = runCli({"list", "--json", tree.path("DATA")});
    const auto listing = nlohmann::json::parse(nothing.out);
    EXPECT_EQ(listing["rows"].size(), 2u) << nothing.out;  // the directory lock and the one in use
    EXPECT_EQ(listing["summary"]["in-use"], 1);
    EXPECT_EQ(listing["summary"]["dirlock"], 1);
}

class CliListing : public ::testing::Test {
protected:
    nlohmann::json listJson(const std::string& dir, const std::string& jobs = "1") {
        const auto r = runCli({"list", "--json", "--jobs", jobs, dir});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return testing::rowsOf(r.out);
    }
    TempDir tree;
};

TEST_F(CliListing, FindsRootAndNestedLockFilesBreadthFirstAndSkipsDotDirectories) {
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
    EXPECT_TRUE(rows[0]["netFilePath"].is_null());
    EXPECT_TRUE(rows[0]["modified"].is_string());
}

// A lock file that an interrupted removal left under a private name is listed as a row of
// its own, saying so; JSON says which lock file it was.
TEST_F(CliListing, LeftoversOfInterruptedRemovalsAreListed) {
    tree.file("DATA/PARADOX.NET");
    tree.file("DATA/.vardentil-PARADOX.LCK-4711-0-93421");
    tree.file("DATA/.vardentil-4711-1-17");
    tree.file("DATA/.vardentil-notes.txt");
    auto r = runCli({"list", "--json", tree.root()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = testing::rowsOf(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    EXPECT_TRUE(rows[0]["leftoverOf"].is_null());
    EXPECT_EQ(rows[1]["file"], tree.path("DATA/.vardentil-PARADOX.LCK-4711-0-93421"));
    EXPECT_EQ(testing::markOf(rows[1]), Mark::Found);
    EXPECT_EQ(rows[1]["leftoverOf"], "PARADOX.LCK");
    EXPECT_EQ(rows[1]["reason"], "left by an interrupted removal of PARADOX.LCK");
    EXPECT_EQ(rows[2]["leftoverOf"], "");
    r = runCli({"list", tree.root()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string leftover = testing::lineWith(r.out, tree.path("DATA/.vardentil-PARADOX.LCK-4711-0-93421"));
    EXPECT_EQ(leftover.rfind("found  ", 0), 0u) << r.out;
    EXPECT_NE(leftover.find("  N/A            left by an interrupted removal of PARADOX.LCK  "), std::string::npos)
        << r.out;
}

TEST_F(CliListing, DirAsGivenGetsATrailingSlash) {
    tree.file("PARADOX.LCK");
    const auto rows = listJson(tree.path(""));
    EXPECT_EQ(rows[0]["file"], tree.path("PARADOX.LCK"));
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
    ASSERT_EQ(mkfifo(tree.path("A/PDOXUSRS.LCK").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/nonexistent/target", tree.path("B/PDOXUSRS.LCK").c_str()), 0);
    tree.file("outside.lck", testing::dirLockBytes());
    ASSERT_EQ(symlink(tree.path("outside.lck").c_str(), tree.path("B/PARADOX.LCK").c_str()), 0);
    ASSERT_EQ(symlink("..", tree.path("B/loop").c_str()), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = tree.path("A/PARADOX.NET");
    ASSERT_LT(sockPath.size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    const auto rows = listJson(tree.root());
    close(sock);
    ASSERT_EQ(rows.size(), 4u);
    std::map<std::string, nlohmann::json> byFile;
    for (const auto& r : rows) byFile[r["file"]] = r;
    // Never opened: no network path (a link's target is not its content), the reason says why,
    // and nothing is a directory lock.
    EXPECT_TRUE(byFile[tree.path("A/PDOXUSRS.LCK")]["netFilePath"].is_null());
    EXPECT_TRUE(byFile[tree.path("B/PDOXUSRS.LCK")]["netFilePath"].is_null());
    // (After why its use cannot be checked, where a process's open files cannot be read.)
    EXPECT_TRUE(byFile[tree.path("A/PDOXUSRS.LCK")]["reason"].get<std::string>().ends_with(kNotAFileReason))
        << byFile[tree.path("A/PDOXUSRS.LCK")]["reason"];
    EXPECT_EQ(byFile[tree.path("B/PDOXUSRS.LCK")]["reason"], kLinkNotReadReason);
    EXPECT_TRUE(byFile[tree.path("A/PARADOX.NET")]["netFilePath"].is_null());
    EXPECT_TRUE(byFile[tree.path("B/PARADOX.LCK")]["netFilePath"].is_null());
    // A socket counts as in use: nothing can tell whether it is, and removal never deletes one.
    for (const auto& [file, r] : byFile) EXPECT_EQ(r["mark"], file == sockPath ? 5 : 0) << file;
}

TEST_F(CliListing, OddNamesAreEscapedInPlainOutput) {
    tree.dir("with space");
    tree.dir("new\nline");
    tree.dir("bad\xFF");
    tree.file("with space/PARADOX.LCK");
    tree.file("new\nline/PARADOX.LCK");
    tree.file("bad\xFF/PARADOX.LCK");
    const auto r = runCli({"list", tree.root()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("with space/PARADOX.LCK"), std::string::npos);
    EXPECT_NE(r.out.find("new\\x0aline/PARADOX.LCK"), std::string::npos);
    EXPECT_NE(r.out.find("bad\\xff/PARADOX.LCK"), std::string::npos);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5);  // the directory, the header, three rows
}

// Times a DOS date cannot hold (a dead clock battery gives 1970) end no listing: the row has
// no time and stays removable, unless it is a directory lock, which is read whatever its time.
TEST_F(CliListing, TimesOutsideTheDosRangeEndNoListing) {
    tree.dir("A/B");
    tree.file("A/PARADOX.LCK");
    tree.file("A/PARADOX.NET");
    tree.file("A/PDOXUSRS.LCK", testing::dirLockBytes());
    tree.file("A/B/PARADOX.LCK");                                   // a level deeper: listed after the others
    const timespec old[2] = {{315000000, 0}, {315000000, 0}};       // 1979
    const timespec future[2] = {{4354819200, 0}, {4354819200, 0}};  // 2108
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("A/PARADOX.LCK").c_str(), old, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("A/PDOXUSRS.LCK").c_str(), old, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, tree.path("A/PARADOX.NET").c_str(), future, 0), 0);
    struct stat st {};
    ASSERT_EQ(stat(tree.path("A/PARADOX.NET").c_str(), &st), 0);
    if (st.st_mtim.tv_sec != future[0].tv_sec) GTEST_SKIP() << "this file system does not keep a time in 2108";
    for (const char* jobs : {"1", "4"}) {
        const auto r = runCli({"list", "--json", "--jobs", jobs, tree.root()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto rows = testing::rowsOf(r.out);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0]["file"], tree.path("A/PARADOX.LCK"));
        EXPECT_EQ(testing::markOf(rows[1]), Mark::DirLock);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(rows[i]["modified"].is_null()) << i;
        EXPECT_EQ(rows[3]["file"], tree.path("A/B/PARADOX.LCK"));
        EXPECT_TRUE(rows[3]["modified"].is_string());
    }
    // Naming the directory lock removes nothing; --all removes the others.
    auto r = runCli({"remove", "--yes", "--json", "--file", tree.path("A/PDOXUSRS.LCK"), tree.root()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(tree.path("A/PDOXUSRS.LCK")));
    r = runCli({"remove", "--all", "--yes", "--json", tree.root()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing::marks(testing::rowsOf(r.out)),
              (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Removed, Mark::Removed}));
    EXPECT_TRUE(std::filesystem::exists(tree.path("A/PDOXUSRS.LCK")));
    EXPECT_FALSE(std::filesystem::exists(tree.path("A/PARADOX.LCK")));
}

// Lock files that come and go while the listing runs: one that is gone when it is looked at
// is left out, and the listing goes on.
TEST_F(CliListing, LockFilesThatVanishEndNoListing) {
    for (int i = 0; i < 40; ++i) tree.dir("D" + std::to_string(i));
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        const std::string content = testing::netPathBytes("\\\\S\\D\\");
        for (unsigned n = 0; !stop; ++n) {
            const std::string dir = tree.path("D" + std::to_string(n % 40) + "/");
            std::ofstream(dir + "PDOXUSRS.LCK", std::ios::binary) << content;
            std::ofstream(dir + "PARADOX.LCK", std::ios::binary) << "x";
            ::unlink((tree.path("D" + std::to_string((n + 20) % 40) + "/PDOXUSRS.LCK")).c_str());
            ::unlink((tree.path("D" + std::to_string((n + 20) % 40) + "/PARADOX.LCK")).c_str());
        }
    });
    int failures = 0;
    for (int i = 0; i < 60 && failures == 0; ++i) {
        const auto r = runCli({"list", "--json", "--jobs", i % 2 ? "4" : "1", tree.root()});
        if (r.exitCode != 0 || !r.err.empty()) {
            ++failures;
            ADD_FAILURE() << "listing " << i << " exit " << r.exitCode << ": " << r.err;
        }
        for (const auto& row : testing::rowsOf(r.out)) EXPECT_NE(testing::markOf(row), Mark::Unread) << row.dump();
    }
    stop = true;
    churn.join();
}

// An ordinary user meets a directory that may be read but not searched, and a user-lock file
// that may not be read: each is listed with what can be known and why, never removed when its
// kind is unknown, and the listing goes on.
TEST_F(CliListing, WhatAnOrdinaryUserMayNotReadIsListedWithItsReason) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files another user may not read";
    tree.dir("A/NOSEARCH");
    tree.file("A/NOSEARCH/PARADOX.LCK");
    tree.file("A/NOSEARCH/PDOXUSRS.LCK", testing::netPathBytes("X"));
    tree.dir("B/SECRET");
    tree.file("B/SECRET/PDOXUSRS.LCK", testing::dirLockBytes());
    tree.dir("C/LATER");
    tree.file("C/LATER/PARADOX.LCK");
    ASSERT_EQ(chmod(tree.path("B/SECRET/PDOXUSRS.LCK").c_str(), 0600), 0);
    ASSERT_EQ(chmod(tree.path("B/SECRET").c_str(), 0777), 0);  // nobody may delete in it
    ASSERT_EQ(chmod(tree.path("A/NOSEARCH").c_str(), 0744), 0);
    ASSERT_EQ(chmod(tree.path("").c_str(), 0755), 0);
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                               VARDENTIL_CLI_PATH};
    auto args = asNobody;
    for (const char* a : {"list", "--json", "--jobs", "1"}) args.push_back(a);
    args.push_back(tree.root());
    const auto r = runProgram(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("Cannot open file"), std::string::npos) << r.err;
    std::map<std::string, nlohmann::json> byFile;
    for (const auto& row : testing::rowsOf(r.out)) byFile[row["file"]] = row;
    ASSERT_EQ(byFile.size(), 4u) << r.out;
    const std::string denied = "could not be read: " + std::string(std::strerror(EACCES));
    const auto& noSearchLock = byFile[tree.path("A/NOSEARCH/PARADOX.LCK")];
    EXPECT_EQ(testing::markOf(noSearchLock), Mark::Found);
    EXPECT_TRUE(noSearchLock["modified"].is_null());
    EXPECT_EQ(noSearchLock["reason"], denied);
    EXPECT_EQ(testing::markOf(byFile[tree.path("A/NOSEARCH/PDOXUSRS.LCK")]), Mark::Unread);
    EXPECT_EQ(byFile[tree.path("A/NOSEARCH/PDOXUSRS.LCK")]["reason"], denied);
    const auto& secret = byFile[tree.path("B/SECRET/PDOXUSRS.LCK")];
    EXPECT_EQ(testing::markOf(secret), Mark::Unread);
    EXPECT_EQ(secret["reason"], denied);
    EXPECT_TRUE(secret["modified"].is_string());
    EXPECT_EQ(testing::markOf(byFile[tree.path("C/LATER/PARADOX.LCK")]), Mark::Found);

    // A file of another user, held by a process of another user (this test's): that user can
    // neither ask the file nor see the process, so the row says that its use cannot be checked.
    const int held = open(tree.path("C/LATER/PARADOX.LCK").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    args = asNobody;
    args.push_back("list");
    args.push_back(tree.path("C"));
    const auto plain = runProgram(args);
    close(held);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    const std::string later = testing::lineWith(plain.out, tree.path("C/LATER/PARADOX.LCK"));
    EXPECT_EQ(later.rfind("found  ", 0), 0u) << plain.out;
    EXPECT_NE(later.find(kReasonCannotCheck), std::string::npos) << plain.out;

    // Removal as that user leaves the unread user-lock file alone, and says it kept it.
    args = asNobody;
    for (const char* a : {"remove", "--all", "--yes", "--json"}) args.push_back(a);
    args.push_back(tree.path("B"));
    const auto removed = runProgram(args);
    EXPECT_EQ(removed.exitCode, 1) << removed.err;
    EXPECT_EQ(testing::markOf(testing::rowsOf(removed.out)[0]), Mark::Unread);
    EXPECT_TRUE(std::filesystem::exists(tree.path("B/SECRET/PDOXUSRS.LCK")));
}

// Paths at and beyond PATH_MAX (4096 bytes): listed and dated like any other, since every
// directory is read and every file looked at relative to its directory.
TEST_F(CliListing, LockFilesBeyondPathMaxAreListed) {
    const std::string component(200, 'd');
    std::string relative;
    int dirFd = open(tree.path("").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    const auto descend = [&](const std::string& name) {
        ASSERT_EQ(mkdirat(dirFd, name.c_str(), 0755), 0);
        const int next = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(next, 0);
        close(dirFd);
        dirFd = next;
        relative += name + "/";
    };
    // Deep enough that the next PARADOX.LCK's full path is 4,097 bytes long.
    const std::string lockName = "PARADOX.LCK";
    while (tree.root().size() + relative.size() + 201 + lockName.size() < 4097) descend(component);
    descend(std::string(4097 - tree.root().size() - relative.size() - 1 - lockName.size(), 'e'));
    std::vector<std::string> expected;
    const auto lockHere = [&](const std::string& name) {
        const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        expected.push_back(tree.root() + relative + name);
    };
    lockHere(lockName);
    ASSERT_EQ(expected.back().size(), 4097u);
    descend(component);
    lockHere("PDOXUSRS.LCK");
    descend(component);
    descend(component);
    lockHere("PARADOX.NET");
    close(dirFd);

    const auto r = runCli({"list", "--json", tree.root()});
    // Whatever happens, the tree is removed by a tool that handles its depth.
    EXPECT_EQ(runProgram({"/bin/rm", "-rf", tree.path("") + "/" + component}).exitCode, 0);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> listed;
    for (const auto& row : testing::rowsOf(r.out)) {
        listed.push_back(row["file"]);
        EXPECT_TRUE(row["modified"].is_string()) << row["file"];
        EXPECT_EQ(testing::markOf(row), Mark::Found);
    }
    EXPECT_EQ(listed, expected);
}

// The open-file limit (`ulimit -n`): a listing with many reads in flight that runs out of
// descriptors reads the directories concerned again, alone, and gives every row. Five
// descriptors leave two beside standard input, output and error: the start directory and one
// directory being read, so that any two reads in flight at once are one too many.
TEST_F(CliListing, ALowOpenFileLimitStillGivesEveryRow) {
    if (testing::kAddressSanitizer) GTEST_SKIP() << testing::kNoDescriptorForTheSanitizer;
    for (int i = 0; i < 60; ++i) {
        const std::string d = "D" + std::to_string(i % 3) + "/E" + std::to_string(i);
        tree.dir(d);
        tree.file(d + "/PARADOX.LCK");
        // Entries enough that reads in flight overlap.
        for (int f = 0; f < 200; ++f) tree.file(d + "/T" + std::to_string(f) + ".DB");
    }
    const auto full = runCli({"list", "--json", "--jobs", "16", tree.root()});
    ASSERT_EQ(full.exitCode, 0) << full.err;
    ASSERT_EQ(testing::rowsOf(full.out).size(), 60u);
    for (int round = 0; round < 5; ++round) {
        const auto limited = runProgram(
            {"/usr/bin/prlimit", "--nofile=5:5", VARDENTIL_CLI_PATH, "list", "--json", "--jobs", "16", tree.root()});
        EXPECT_EQ(limited.exitCode, 0) << limited.err;
        EXPECT_EQ(limited.err, "");
        EXPECT_EQ(limited.out, full.out);
    }
}

// With one more descriptor, user-lock files are copied too, in a listing of the same kind.
TEST_F(CliListing, ALowOpenFileLimitStillReadsEveryUserLockFile) {
    if (testing::kAddressSanitizer) GTEST_SKIP() << testing::kNoDescriptorForTheSanitizer;
    for (int i = 0; i < 60; ++i) {
        const std::string d = "D" + std::to_string(i % 3) + "/E" + std::to_string(i);
        tree.file(d + "/PDOXUSRS.LCK", i % 2 ? testing::dirLockBytes() : testing::netPathBytes(std::to_string(i)));
        for (int f = 0; f < 100; ++f) tree.file(d + "/T" + std::to_string(f) + ".DB");
    }
    const auto full = runCli({"list", "--json", "--jobs", "16", tree.root()});
    ASSERT_EQ(full.exitCode, 0) << full.err;
    const auto limited = runProgram(
        {"/usr/bin/prlimit", "--nofile=6:6", VARDENTIL_CLI_PATH, "list", "--json", "--jobs", "16", tree.root()});
    EXPECT_EQ(limited.exitCode, 0) << limited.err;
    EXPECT_EQ(limited.out, full.out);
}

// Out of open files even alone: the directory is named on stderr, and the exit code says the
// listing is incomplete.
TEST_F(CliListing, ADirectoryThatCannotBeReadIsReportedAndExitsThree) {
    if (testing::kAddressSanitizer) GTEST_SKIP() << testing::kNoDescriptorForTheSanitizer;
    tree.file("PARADOX.LCK");
    // Standard input, output and error, and the start directory: no descriptor is left.
    const auto r =
        runProgram({"/usr/bin/prlimit", "--nofile=4:4", VARDENTIL_CLI_PATH, "list", "--jobs", "4", tree.root()});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.err, "vardentil-cli: cannot read " + tree.root() + ": " + std::strerror(EMFILE) +
                         "\nvardentil-cli: the listing is incomplete: 1 directory could not be read\n");
    EXPECT_NE(r.out.find("No lock files found"), std::string::npos) << r.out;
}

// Without DIR in a current directory that was deleted, nothing is listed (the walk once went
// to / instead) and nothing removed.
TEST_F(CliListing, WithoutDirInADeletedCurrentDirectoryNothingHappens) {
    tree.file("PARADOX.LCK");
    for (const std::string command : {"list", "remove --all --yes"}) {
        const std::string gone = tree.dir("gone");
        const auto r =
            runProgram({"/bin/sh", "-c",
                        "cd '" + gone + "' && rmdir '" + gone + "' && exec " + VARDENTIL_CLI_PATH + " " + command});
        EXPECT_EQ(r.exitCode, 2) << command << ": " << r.err;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_NE(r.err.find("current directory cannot be resolved"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(std::filesystem::exists(tree.path("PARADOX.LCK")));
}

// A pids limit (systemd's TasksMax, a container's pids.max) lets fewer threads start than
// --jobs asks for: the listing carries on with those that did.
TEST_F(CliListing, APidsLimitGivesTheSameRows) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as a user the limit binds";
    for (int i = 0; i < 30; ++i) tree.file("D" + std::to_string(i) + "/PARADOX.LCK");
    ASSERT_EQ(chmod(tree.path("").c_str(), 0755), 0);
    const auto expected = runProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      VARDENTIL_CLI_PATH, "list", "--json", "--jobs", "1", tree.root()});
    ASSERT_EQ(expected.exitCode, 0);
    for (const char* limit : {"--nproc=1:1", "--nproc=5:5"}) {
        // LeakSanitizer, where built in, needs a thread of its own at exit, which the limit refuses.
        const auto r = runProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   "/usr/bin/env", "ASAN_OPTIONS=detect_leaks=0", "/usr/bin/prlimit", limit,
                                   VARDENTIL_CLI_PATH, "list", "--json", "--jobs", "8", tree.root()});
        EXPECT_EQ(r.exitCode, 0) << limit << ": " << r.err;
        EXPECT_EQ(r.out, expected.out) << limit;
    }
}

// A temporary directory that is full (a real tmpfs of 64 KiB in a private mount namespace):
// the listing ends, naming the copy and the file; the rows found until then are offered for
// removal, but the user-lock file whose kind could not be read is not removed.
TEST_F(CliListing, AFullTemporaryDirectoryEndsTheListingAndRemovesNoUnreadRow) {
    tree.dir("DATA/LATER");
    tree.file("DATA/PARADOX.LCK");
    tree.file("DATA/PDOXUSRS.LCK", testing::dirLockBytes());
    tree.file("DATA/LATER/PARADOX.LCK");  // a level deeper: not reached
    TempDir temp;
    const std::string script = "mount -t tmpfs -o size=64k vardentil-full '" + temp.path("") +
                               "' && { dd if=/dev/zero of='" + temp.path("fill") + "' bs=4k 2>/dev/null; TMPDIR='" +
                               temp.path("") + "' exec " + VARDENTIL_CLI_PATH +
                               " remove --all --yes --json --jobs 1 '" + tree.root() + "'; }";
    std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script};
    if (getuid() != 0) argv.insert(argv.begin() + 1, "-r");
    const auto r = runProgram(argv);
    if (r.out.empty()) GTEST_SKIP() << "no private tmpfs here: " << r.err;
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err.rfind("vardentil-cli: Cannot open file " + temp.path("~temp"), 0), 0u) << r.err;
    EXPECT_NE(r.err.find("(the temporary copy of " + tree.path("DATA/PDOXUSRS.LCK") + "): " + std::strerror(ENOSPC)),
              std::string::npos)
        << r.err;
    const auto rows = testing::rowsOf(r.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(testing::markOf(rows[0]), Mark::Removed);
    EXPECT_EQ(testing::markOf(rows[1]), Mark::Unread);
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.LCK")));
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/LATER/PARADOX.LCK")));
}

// Interrupted listings (Ctrl+C, kill, a closed terminal) leave nothing of ours behind. The
// signals come at points spread over the time a whole listing takes.
TEST_F(CliListing, InterruptedListingsLeaveNoTemporaryCopies) {
    for (int i = 0; i < 300; ++i) {
        tree.file("D" + std::to_string(i) + "/PDOXUSRS.LCK", testing::netPathBytes("\\\\S\\D\\"));
    }
    TempDir temp;
    const std::string tmpdir = "TMPDIR=" + temp.path("");
    const std::string root = tree.root();
    const auto start = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            char* const env[] = {const_cast<char*>(tmpdir.c_str()), nullptr};
            execle(VARDENTIL_CLI_PATH, VARDENTIL_CLI_PATH, "list", "--jobs", "4", root.c_str(), nullptr, env);
            _exit(127);
        }
        return pid;
    };
    const auto begin = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(waitpid(start(), &status, 0) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0, true);
    const auto whole = std::chrono::steady_clock::now() - begin;

    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    int interrupted = 0;
    for (int i = 0; i < 40; ++i) {
        const int sig = signals[i % 3];
        const pid_t pid = start();
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(whole * (i + 1) / 41);
        kill(pid, sig);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
            ++interrupted;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // Only our copies count: ThreadSanitizer's runtime keeps a file of its own there
        // (tsan.rodata.PID) for a moment at start-up.
        std::string left;
        for (const auto& e : std::filesystem::directory_iterator(temp.path(""))) {
            const std::string name = e.path().filename().string();
            if (name.rfind("tsan.", 0) != 0) left += " " + name;
            std::filesystem::remove(e.path());
        }
        EXPECT_EQ(left, "") << "after listing " << i << " (signal " << sig << ")";
    }
    EXPECT_GT(interrupted, 0);
}

TEST_F(CliListing, ConcurrentListingsGiveTheSameRowsAndLeaveNoCopies) {
    for (int i = 0; i < 40; ++i) {
        tree.dir("D" + std::to_string(i));
        tree.file("D" + std::to_string(i) + "/PDOXUSRS.LCK",
                  i % 2 ? testing::dirLockBytes() : testing::netPathBytes("\\\\S\\D" + std::to_string(i) + "\\"));
    }
    TempDir temp;
    const std::string cmd = std::string("TMPDIR=") + temp.root() + " " + VARDENTIL_CLI_PATH + " list --json " +
                            tree.root();
    testing::RunResult a, b;
    std::thread ta([&] { a = runProgram({"/bin/sh", "-c", cmd}); });
    std::thread tb([&] { b = runProgram({"/bin/sh", "-c", cmd}); });
    ta.join();
    tb.join();
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(a.out, b.out);
    const auto rows = testing::rowsOf(a.out);
    ASSERT_EQ(rows.size(), 40u);
    for (const auto& r : rows) {
        const std::string file = r["file"];
        const auto n = file.substr(file.find("/D") + 2, file.rfind('/') - file.find("/D") - 2);
        EXPECT_EQ(r["directoryLock"], std::stoi(n) % 2 == 1);
        if (std::stoi(n) % 2 == 0) {
            EXPECT_EQ(r["netFilePath"], "\\\\S\\D" + n + "\\");
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(temp.path("")));
}

TEST_F(CliListing, EveryJobCountGivesTheSameOutput) {
    for (int i = 0; i < 30; ++i) {
        const std::string d = "L" + std::to_string(i % 5) + "/M" + std::to_string(i) + "/N";
        tree.dir(d);
        if (i % 3 == 0) tree.file(d + "/PARADOX.LCK");
        if (i % 4 == 0) tree.file("L" + std::to_string(i % 5) + "/M" + std::to_string(i) + "/$palmem$");
    }
    const auto one = runCli({"list", "--json", "--jobs", "1", tree.root()});
    for (const char* jobs : {"2", "7", "64"}) {
        const auto many = runCli({"list", "--json", "--jobs", jobs, tree.root()});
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
    const std::string script = "mount -t tmpfs none '" + tree.path("tmpfs") + "' && touch '" +
                               tree.path("tmpfs/PARADOX.LCK") + "' && mount --bind '" + tree.path("DATA") + "' '" +
                               tree.path("bound") + "' && exec " + VARDENTIL_CLI_PATH + " list --json '" + tree.root() +
                               "'";
    std::vector<std::string> argv = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script};
    if (getuid() != 0) argv.insert(argv.begin() + 1, "-r");
    const auto r = runProgram(argv);
    if (r.exitCode != 0 && r.out.empty()) GTEST_SKIP() << "no private mount namespace here: " << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(files(testing::rowsOf(r.out)), std::vector<std::string>{tree.path("DATA/PARADOX.LCK")});
}

class CliRemove : public CliListing {
protected:
    void SetUp() override {
        tree.dir("DATA");
        tree.file("DATA/PARADOX.LCK");
        tree.file("DATA/PDOXUSRS.LCK", testing::dirLockBytes());
        tree.file("DATA/PDOXUSRS.NET");
    }
    std::vector<Mark> marks(const testing::RunResult& r) { return testing::marks(testing::rowsOf(r.out)); }
};

// The listing's search finds the file open: it is in-use and kept without a try. Without the
// search, removal's own check finds it in use: failed. Either way the exit is 1.
TEST_F(CliRemove, InUseFileIsKeptAndRemovedOnceReleased) {
    testing::Holder holder(tree.path("DATA/PDOXUSRS.NET"), testing::HoldMode::ReadWrite);
    ASSERT_TRUE(holder.holding());
    auto r = runCli({"list", tree.root()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(testing::lineWith(r.out, tree.path("DATA/PDOXUSRS.NET")).rfind("in-use   ", 0), 0u) << r.out;
    r = runCli({"remove", "--all", "--yes", "--json", "--jobs", "1", tree.root()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(marks(r), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::InUse}));
    tree.file("DATA/PARADOX.LCK");
    r = runCli({"remove", "--all", "--yes", "--json", "--no-holders", tree.root()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(marks(r), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Failed}));
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.NET")));
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PARADOX.LCK")));
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.LCK")));
    ASSERT_TRUE(holder.release());
    r = runCli({"remove", "--all", "--yes", "--json", tree.root()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(marks(r), (std::vector<Mark>{Mark::DirLock, Mark::Removed}));
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.NET")));
}

TEST_F(CliRemove, StartGivenThroughALinkIsListedUnderItsRealPathAndCanBeRemoved) {
    TempDir other;
    const std::string link = other.path("share");
    ASSERT_EQ(symlink(tree.path("DATA").c_str(), link.c_str()), 0);
    const auto r = runCli({"remove", "--all", "--yes", "--json", link});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto rows = testing::rowsOf(r.out);
    ASSERT_EQ(rows.size(), 3u);
    const std::string real = std::filesystem::canonical(tree.path("DATA")).string() + "/";
    for (const auto& row : rows) EXPECT_EQ(std::string(row["file"]).rfind(real, 0), 0u) << row["file"];
    EXPECT_EQ(marks(r), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Removed}));
    EXPECT_NE(r.err.find("symbolic link"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PARADOX.LCK")));
}

TEST_F(CliRemove, WithoutTerminalOrYesNothingIsRemoved) {
    const auto r = runCli({"remove", "--all", tree.root()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--yes"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PARADOX.LCK")));
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.NET")));
}

// Every --file must be listed, else nothing is removed and the exit is 2.
TEST_F(CliRemove, FileOptionRemovesOnlyTheNamedRowsAndAllMustBeListed) {
    auto r = runCli({"remove", "--yes", "--json", "--file", tree.path("DATA/PDOXUSRS.NET"), "--file",
                     tree.path("DATA/PDOXUSRS.LCK"), "--file", tree.path("DATA/NOTHING"), tree.root()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("not a listed lock file: " + tree.path("DATA/NOTHING")), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.NET")));

    r = runCli({"remove", "--yes", "--json", "--file", tree.path("DATA/PDOXUSRS.NET"), "--file",
                tree.path("DATA/PDOXUSRS.LCK"), tree.root()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(marks(r), (std::vector<Mark>{Mark::DirLock, Mark::Removed})) << "the rows named, and no other";
    EXPECT_TRUE(std::filesystem::exists(tree.path("DATA/PARADOX.LCK")));
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.NET")));
}

// Without DIR the current directory is listed; --file takes a path relative to it.
TEST_F(CliRemove, WithoutDirTheCurrentDirectoryAndRelativeFiles) {
    const std::string cd = "cd '" + tree.path("DATA") + "' && exec " + VARDENTIL_CLI_PATH;
    auto r = runProgram({"/bin/sh", "-c", cd + " list --json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(files(testing::rowsOf(r.out)),
              (std::vector<std::string>{tree.path("DATA/PARADOX.LCK"), tree.path("DATA/PDOXUSRS.LCK"),
                                        tree.path("DATA/PDOXUSRS.NET")}));
    r = runProgram({"/bin/sh", "-c", cd + " remove --yes --file PARADOX.LCK --file ./../DATA/PDOXUSRS.NET"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PARADOX.LCK")));
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PDOXUSRS.NET")));
}

// What a removal says first on standard error when it runs without root (nothing as root), so
// that the removal tests hold as an ordinary user too.
std::string removalNoticeLine() {
    const std::string notice = PosixPlatform().removalNotice();
    return notice.empty() ? std::string() : "vardentil-cli: " + notice + "\n";
}

// A write error on standard output is said on standard error and exits 3, after the removal.
TEST_F(CliRemove, AWriteErrorIsReportedAfterTheRemoval) {
    auto r = runProgram(
        {"/bin/sh", "-c",
         std::string("exec ") + VARDENTIL_CLI_PATH + " remove --all --yes '" + tree.root() + "' > /dev/full"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.err,
              removalNoticeLine() + "vardentil-cli: cannot write to standard output: " + std::strerror(ENOSPC) + "\n");
    EXPECT_FALSE(std::filesystem::exists(tree.path("DATA/PARADOX.LCK")));
    // A listing longer than the output's buffer fails while it is written, long before the end:
    // the reason is that of the first write that failed.
    for (int i = 0; i < 200; ++i) tree.file("MANY/" + std::to_string(i) + "/PARADOX.LCK");
    r = runProgram(
        {"/bin/sh", "-c", std::string("exec ") + VARDENTIL_CLI_PATH + " list '" + tree.root() + "' > /dev/full"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find(std::string("vardentil-cli: cannot write to standard output: ") + std::strerror(ENOSPC) +
                         "\n"),
              std::string::npos)
        << r.err;
    r = runProgram({"/bin/sh", "-c", std::string("exec ") + VARDENTIL_CLI_PATH + " drives > /dev/full"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.err, std::string("vardentil-cli: cannot write to standard output: ") + std::strerror(ENOSPC) + "\n");
}

// `--file` takes the stored bytes, or the path as the table prints it. A backslash is shown as
// it is, so two names can print alike: a text that more than one listed file answers to, as
// its bytes or as its printed form, names none of them.
TEST_F(CliRemove, FileOptionTakesThePrintedFormUnlessItIsAmbiguous) {
    tree.file("bad\xFF/PARADOX.LCK");       // prints as bad\xff
    tree.file("two\xFF\\xff/PARADOX.LCK");  // two\xff\xff
    tree.file("two\\xff\xFF/PARADOX.LCK");  // two\xff\xff as well
    tree.file("lit\\x01/PARADOX.LCK");      // a name with a backslash: lit\x01 ...
    tree.file("lit\x01/PARADOX.LCK");       // ... and one that prints alike
    auto r = runCli({"remove", "--yes", "--json", "--file", tree.path("bad\\xff/PARADOX.LCK"), tree.root()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, removalNoticeLine());
    EXPECT_FALSE(std::filesystem::exists(tree.path("bad\xFF/PARADOX.LCK")));

    for (const std::string& twin : {tree.path("lit\\x01/PARADOX.LCK"), tree.path("two\\xff\\xff/PARADOX.LCK")}) {
        r = runCli({"remove", "--yes", "--json", "--file", twin, tree.root()});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("matches 2 listed lock files"), std::string::npos) << r.err;
    }
    for (const char* kept :
         {"lit\\x01/PARADOX.LCK", "lit\x01/PARADOX.LCK", "two\xFF\\xff/PARADOX.LCK", "two\\xff\xFF/PARADOX.LCK"}) {
        EXPECT_TRUE(std::filesystem::exists(tree.path(kept))) << kept;
    }
}

}  // namespace
}  // namespace vardentil
