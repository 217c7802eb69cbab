// vardentil-cli remove as a whole: two removals at once, and removal without root.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/file_holder.h"
#include "support/temp_dir.h"

namespace vardentil {
namespace {

using testing::runProgram;
using testing::TempDir;

struct Row {
    int mark = 0;
    std::string reason;  // empty for null
};

// The rows of a `remove --json` run, by file.
std::map<std::string, Row> rowsByFile(const testing::RunResult& r) {
    std::map<std::string, Row> rows;
    for (const auto& row : nlohmann::json::parse(r.out)) {
        const bool hasReason = row.contains("reason") && !row["reason"].is_null();
        rows[row["file"].get<std::string>()] =
            Row{row["mark"].get<int>(), hasReason ? row["reason"].get<std::string>() : std::string()};
    }
    return rows;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Another Vardentil's brief open of a lock file is no client's hold: two removals over one
// tree share the work, and only the file a process really holds stays, failed in use.
TEST(CliRemoval, TwoRemovalsAtOnceDoNotFailEachOther) {
    constexpr int kRounds = 2;
    constexpr int kDirectories = 300;
    const char* const kNames[] = {"PARADOX.LCK", "PARADOX.NET", "PDOXUSRS.NET"};
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir tree;
        for (int d = 0; d < kDirectories; ++d) {
            for (const char* name : kNames) tree.file("d" + std::to_string(d) + "/" + name, "lock");
        }
        const std::string held = tree.file("held/PARADOX.LCK", "lock");
        testing::Holder holder(held, testing::HoldMode::ReadWrite);
        ASSERT_TRUE(holder.holding());

        const std::vector<std::string> argv = {VARDENTIL_CLI_PATH, "remove", "--all", "--yes",
                                               "--json",           "--jobs", "1",     tree.root()};
        testing::RunResult a;
        testing::RunResult b;
        std::thread ta([&] { a = runProgram(argv); });
        std::thread tb([&] { b = runProgram(argv); });
        ta.join();
        tb.join();
        ASSERT_NE(a.out, "") << a.err;
        ASSERT_NE(b.out, "") << b.err;
        const auto rowsA = rowsByFile(a);
        const auto rowsB = rowsByFile(b);

        int failedByBoth = 0;
        int inUse = 0;
        for (int d = 0; d < kDirectories; ++d) {
            for (const char* name : kNames) {
                const std::string file = tree.path("d" + std::to_string(d) + "/" + name);
                const auto inA = rowsA.find(file);
                const auto inB = rowsB.find(file);
                const bool removed = (inA != rowsA.end() && inA->second.mark == 1) ||
                                     (inB != rowsB.end() && inB->second.mark == 1);
                if (!removed) ++failedByBoth;
                if ((inA != rowsA.end() && inA->second.reason == kReasonInUse) ||
                    (inB != rowsB.end() && inB->second.reason == kReasonInUse)) {
                    ++inUse;
                }
                EXPECT_FALSE(std::filesystem::exists(file)) << file;
            }
        }
        EXPECT_EQ(failedByBoth, 0);
        EXPECT_EQ(inUse, 0);
        // One listing may end early, when a file it found is deleted by the other removal
        // before its time was read ("Invalid argument to date encode"); that is the listing's
        // business. The removal that listed everything removed everything but the held file.
        int listedHeld = 0;
        for (const auto* rows : {&rowsA, &rowsB}) {
            if (rows->count(held) == 0) continue;
            ++listedHeld;
            EXPECT_EQ(rows->at(held).mark, 2);
            EXPECT_EQ(rows->at(held).reason, kReasonInUse);
        }
        EXPECT_GE(listedHeld, 1) << a.err << b.err;
        EXPECT_TRUE(std::filesystem::exists(held));
    }
}

// As an ordinary user, a lock file that user owns is removed after the lease showed it
// unused; another user's lock file cannot be checked and stays. The command line says once
// why, and each failed row says why in both output forms.
TEST(CliRemoval, WithoutRootOnlyCheckableFilesGoAndTheRunSaysWhy) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to run as nobody";
    TempDir tree;
    ASSERT_EQ(chmod(tree.path().c_str(), 0755), 0);
    const std::string share = tree.dir("share");
    ASSERT_EQ(chmod(share.c_str(), 0777), 0);
    const std::string own = tree.file("share/PARADOX.LCK", "lock");
    ASSERT_EQ(chown(own.c_str(), testing::kNobody, testing::kNogroup), 0);
    const std::string foreign = tree.file("share/PARADOX.NET", "lock");
    ASSERT_EQ(chmod(foreign.c_str(), 0644), 0);
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                               VARDENTIL_CLI_PATH};
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), asNobody.begin(), asNobody.end());
        return runProgram(args);
    };

    const auto listed = run({"list", "--json", share});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.err, "");

    const auto json = run({"remove", "--all", "--yes", "--json", "--jobs", "1", share});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    const auto rows = rowsByFile(json);
    ASSERT_EQ(rows.size(), 2u) << json.out;
    EXPECT_EQ(rows.at(share + "/PARADOX.LCK").mark, 1);
    EXPECT_EQ(rows.at(share + "/PARADOX.LCK").reason, "");
    EXPECT_EQ(rows.at(share + "/PARADOX.NET").mark, 2);
    EXPECT_EQ(rows.at(share + "/PARADOX.NET").reason, kReasonCannotCheck);
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_TRUE(std::filesystem::exists(foreign));
    EXPECT_EQ(occurrences(json.err, "Not running as root"), 1u) << json.err;

    const auto plain = run({"remove", "--all", "--yes", share});
    EXPECT_EQ(plain.exitCode, 1) << plain.err;
    EXPECT_NE(plain.out.find("REASON"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find(std::string("failed  ") + share + "/PARADOX.NET"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find(kReasonCannotCheck), std::string::npos) << plain.out;
    EXPECT_EQ(occurrences(plain.err, "Not running as root"), 1u) << plain.err;

    // Root can check it, and says nothing of the kind.
    const auto asRoot = runProgram({VARDENTIL_CLI_PATH, "remove", "--all", "--yes", "--json", share});
    EXPECT_EQ(asRoot.exitCode, 0) << asRoot.err;
    EXPECT_EQ(asRoot.err, "");
    EXPECT_FALSE(std::filesystem::exists(foreign));
}

// Whoever runs it, a file in use whose holder the lookup cannot see says so: root sees the
// holder, nobody is told that it is hidden from it.
TEST(CliRemoval, AHolderThatCannotBeSeenIsSaidToBeHidden) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to run as nobody";
    TempDir tree;
    ASSERT_EQ(chmod(tree.path().c_str(), 0777), 0);
    const std::string lock = tree.file("PARADOX.LCK", "lock");
    ASSERT_EQ(chown(lock.c_str(), testing::kNobody, testing::kNogroup), 0);
    testing::Holder byRoot(lock, testing::HoldMode::Read);
    ASSERT_TRUE(byRoot.holding());
    const std::vector<std::string> args = {"remove", "--all", "--yes", "--holders", "--json", tree.root()};

    for (const bool asNobody : {false, true}) {
        SCOPED_TRACE(asNobody ? "as nobody" : "as root");
        std::vector<std::string> argv = {VARDENTIL_CLI_PATH};
        if (asNobody)
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VARDENTIL_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = runProgram(argv);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const auto rows = rowsByFile(r);
        ASSERT_EQ(rows.count(lock), 1u) << r.out;
        EXPECT_EQ(rows.at(lock).mark, 2);
        const std::string expected = asNobody ? std::string("in use by a process hidden from this user")
                                              : "in use by removal_tests[" + std::to_string(byRoot.pid()) + "] (root)";
        EXPECT_EQ(rows.at(lock).reason.substr(0, expected.size()), expected);
        EXPECT_TRUE(std::filesystem::exists(lock));
    }
}

// Root that may not look into every process (here: without CAP_SYS_PTRACE, as under some
// container or security profiles) cannot check a FIFO for use; the reason says which
// processes it could not read instead of telling root to run as root.
TEST(CliRemoval, RootWhoCannotCheckIsToldWhatItCouldNotRead) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    TempDir tree;
    ASSERT_EQ(chmod(tree.path().c_str(), 0755), 0);
    const std::string fifo = tree.path("PARADOX.LCK");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string other = tree.file("other", "x");
    ASSERT_EQ(chmod(other.c_str(), 0644), 0);
    testing::Holder byNobody(other, testing::HoldMode::Read, true);  // a process root will not read
    ASSERT_TRUE(byNobody.holding());

    const auto r = runProgram({"/usr/bin/setpriv", "--bounding-set=-sys_ptrace", VARDENTIL_CLI_PATH, "remove", "--all",
                               "--yes", "--json", tree.root()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const auto rows = rowsByFile(r);
    ASSERT_EQ(rows.count(fifo), 1u) << r.out;
    const std::string& reason = rows.at(fifo).reason;
    EXPECT_EQ(reason.rfind("cannot check whether it is in use: the open files of process", 0), 0u) << reason;
    EXPECT_EQ(reason.find("run as root"), std::string::npos) << reason;
    EXPECT_NE(reason.find(" could not be read"), std::string::npos) << reason;
    EXPECT_TRUE(std::filesystem::exists(fifo));
}

}  // namespace
}  // namespace vardentil
