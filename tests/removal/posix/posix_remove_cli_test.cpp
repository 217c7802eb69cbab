// vardentil-cli remove as a whole: two removals at once, and removal without root.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/posix/json_schema.h"
#include "discovery/lock_list.h"
#include "platform/platform.h"
#include "support/file_holder.h"
#include "support/output_lines.h"
#include "support/seccomp_filter.h"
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
    for (const auto& row : testing::rowsOf(r.out)) {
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
// tree share the work, and only the file a process really holds stays, failed in use. What
// the other removal removed first counts as removed, so with nothing held both exit 0.
class TwoRemovals : public ::testing::TestWithParam<bool> {};

TEST_P(TwoRemovals, AtOnceDoNotFailEachOther) {
    const bool withHeld = GetParam();
    constexpr int kRounds = 2;
    constexpr int kDirectories = 300;
    const char* const kNames[] = {"PARADOX.LCK", "PARADOX.NET", "PDOXUSRS.NET"};
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir tree;
        for (int d = 0; d < kDirectories; ++d) {
            for (const char* name : kNames) tree.file("d" + std::to_string(d) + "/" + name, "lock");
        }
        const std::string held = withHeld ? tree.file("held/PARADOX.LCK", "lock") : std::string();
        std::optional<testing::Holder> holder;
        if (withHeld) {
            holder.emplace(held, testing::HoldMode::ReadWrite);
            ASSERT_TRUE(holder->holding());
        }

        const std::vector<std::string> argv = {VARDENTIL_CLI_PATH, "remove", "--all", "--yes",    "--no-holders",
                                               "--json",           "--jobs", "1",     tree.root()};
        testing::RunResult a;
        testing::RunResult b;
        std::thread ta([&] { a = runProgram(argv); });
        std::thread tb([&] { b = runProgram(argv); });
        ta.join();
        tb.join();
        EXPECT_EQ(a.exitCode, withHeld ? 1 : 0) << a.err;
        EXPECT_EQ(b.exitCode, withHeld ? 1 : 0) << b.err;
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
        // Every row of either removal is removed, by it or by the other one first.
        for (const auto* rows : {&rowsA, &rowsB}) {
            for (const auto& [file, row] : *rows) {
                // One removal may list nothing at all when the other was quicker.
                if (file == held || row.mark == markNumber(Mark::Placeholder)) continue;
                EXPECT_EQ(row.mark, 1) << file << ": " << row.reason;
                EXPECT_TRUE(row.reason.empty() || row.reason == kReasonRemovedElsewhere) << file << ": " << row.reason;
            }
        }
        if (!withHeld) continue;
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

INSTANTIATE_TEST_SUITE_P(Cases, TwoRemovals, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "OneFileHeld" : "NothingHeld"); });

// ---- Removals that are killed, and what they leave.

const char* const kLockNames[] = {"PARADOX.LCK", "PARADOX.NET", "PDOXUSRS.NET", "$PALMEM$"};

// Every file below `dir` under a private name, by path, with the lock-file name it carries.
std::map<std::string, std::string> privateNamesBelow(const std::string& dir) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".vardentil-", 0) != 0) continue;
        const std::size_t dash = name.find('-', 11);
        found[entry.path().string()] = dash == std::string::npos ? std::string() : name.substr(11, dash - 11);
    }
    return found;
}

// The leftover rows of a `list --json` run, by file, with their leftoverOf.
std::map<std::string, std::string> leftoverRows(const testing::RunResult& r) {
    std::map<std::string, std::string> rows;
    for (const auto& row : testing::rowsOf(r.out)) {
        if (!row["leftoverOf"].is_null()) rows[row["file"].get<std::string>()] = row["leftoverOf"].get<std::string>();
    }
    return rows;
}

// The command line, as root or as nobody.
std::vector<std::string> cliAs(bool asNobody, std::vector<std::string> args) {
    std::vector<std::string> argv = {VARDENTIL_CLI_PATH};
    if (asNobody) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VARDENTIL_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Fills `tree` with lock files that nobody may remove too: its directories writable by all, its
// files owned by nobody.
void fillLockTree(const TempDir& tree, int directories) {
    chmod(tree.path().c_str(), 0777);
    for (int d = 0; d < directories; ++d) {
        const std::string dir = tree.dir("d" + std::to_string(d));
        chmod(dir.c_str(), 0777);
        for (const char* name : kLockNames) {
            const std::string file = tree.file("d" + std::to_string(d) + "/" + name, "lock");
            chown(file.c_str(), testing::kNobody, testing::kNogroup);
        }
    }
}

// Runs `argv` until it ends, or kills it with SIGKILL after `delay`; true when it was killed.
bool runAndKill(const std::vector<std::string>& argv, std::chrono::microseconds delay) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + delay;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

// Killed at random moments: whatever a killed removal leaves under a private name, the next
// listing shows as a leftover of the lock file it was, and the next removal leaves none.
class KilledRemoval : public ::testing::TestWithParam<bool> {};

TEST_P(KilledRemoval, LeavesNothingTheNextListingDoesNotShow) {
    const bool asNobody = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to run as nobody";
    constexpr int kRounds = 8;
    constexpr int kDirectories = 150;
    TempDir tree;
    fillLockTree(tree, kDirectories);
    std::mt19937 random(std::random_device{}());
    int killed = 0;
    std::set<std::string> leftovers;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int d = 0; d < kDirectories; ++d) {
            for (const char* name : kLockNames) {
                const std::string file = tree.path("d" + std::to_string(d) + "/" + name);
                if (std::filesystem::exists(file)) continue;
                tree.file("d" + std::to_string(d) + "/" + name, "lock");
                chown(file.c_str(), testing::kNobody, testing::kNogroup);
            }
        }
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random));
        if (runAndKill(cliAs(asNobody, {"remove", "--all", "--yes", "--no-holders", "--jobs", "1", tree.root()}),
                       delay))
            ++killed;
        const auto onDisk = privateNamesBelow(tree.path());
        for (const auto& [path, name] : onDisk) leftovers.insert(path);
        const auto listed = runProgram(cliAs(asNobody, {"list", "--json", tree.root()}));
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(leftoverRows(listed), onDisk);
    }
    std::cout << (asNobody ? "as nobody: " : "as root: ") << killed << " of " << kRounds << " removals killed, "
              << leftovers.size() << " files left under a private name\n";
    const auto r = runProgram(cliAs(asNobody, {"remove", "--all", "--yes", "--no-holders", tree.root()}));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(privateNamesBelow(tree.path()), (std::map<std::string, std::string>{}));
}

// Killed at the worst moment, every time: between the move to the private name and the
// unlink (a seccomp filter ends the process at its first unlinkat, which is that unlink).
TEST_P(KilledRemoval, AtItsWorstMomentLeavesALeftoverTheNextRemovalRemoves) {
    const bool asNobody = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to run as nobody";
    TempDir tree;
    fillLockTree(tree, 1);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (asNobody && !testing::becomeNobody()) _exit(120);
        if (!testing::killAtSyscall(SYS_unlinkat)) _exit(121);
        execl(VARDENTIL_CLI_PATH, VARDENTIL_CLI_PATH, "remove", "--all", "--yes", "--no-holders", "--jobs", "1",
              tree.root().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 121) GTEST_SKIP() << "the kernel refused the seccomp filter";
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    const auto onDisk = privateNamesBelow(tree.path());
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(onDisk.begin()->second, "PARADOX.LCK");  // the first row of the listing

    const auto listed = runProgram(cliAs(asNobody, {"list", "--json", tree.root()}));
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(leftoverRows(listed), onDisk);
    const auto r = runProgram(cliAs(asNobody, {"remove", "--all", "--yes", "--no-holders", "--json", tree.root()}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(rowsByFile(r).at(onDisk.begin()->first).mark, 1);
    EXPECT_EQ(privateNamesBelow(tree.path()), (std::map<std::string, std::string>{}));
    EXPECT_FALSE(std::filesystem::exists(tree.path("d0/PARADOX.LCK")));
}

INSTANTIATE_TEST_SUITE_P(Users, KilledRemoval, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "AsNobody" : "AsRoot"); });

// A leftover that a client holds: it gets its name back while the name is free; while a new
// lock file has the name, it stays, and its reason names both files and who holds each. Once
// let go, it is removed.
class HeldLeftover : public ::testing::TestWithParam<bool> {};

TEST_P(HeldLeftover, GetsItsNameBackOrSaysThatTheDirectoryHasTwoLockFiles) {
    const bool asNobody = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to run as nobody";
    TempDir tree;
    fillLockTree(tree, 0);
    const std::string dir = tree.dir("DATA");
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const std::string parked = tree.file("DATA/.vardentil-PARADOX.LCK-4711-0-93421", "old");
    const std::string lock = tree.file("DATA/PARADOX.LCK", "new");
    for (const auto& f : {parked, lock}) ASSERT_EQ(chown(f.c_str(), testing::kNobody, testing::kNogroup), 0);
    std::optional<testing::Holder> oldClient(std::in_place, parked, testing::HoldMode::Read, true, "pdoxold");
    std::optional<testing::Holder> newClient(std::in_place, lock, testing::HoldMode::Read, true, "pdoxnew");
    ASSERT_TRUE(oldClient->holding());
    ASSERT_TRUE(newClient->holding());

    // Held, and the name taken.
    auto r = runProgram(cliAs(asNobody, {"remove", "--all", "--yes", "--no-holders", "--json", tree.root()}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    auto rows = rowsByFile(r);
    ASSERT_EQ(rows.count(parked), 1u) << r.out;
    EXPECT_EQ(rows.at(parked).mark, 2);
    const std::string& reason = rows.at(parked).reason;
    EXPECT_EQ(reason.rfind("in use, and the directory has two lock files: PARADOX.LCK (held by pdoxnew[" +
                               std::to_string(newClient->pid()) + "] (nobody)",
                           0),
              0u)
        << reason;
    EXPECT_NE(reason.find(") and this one (held by pdoxold[" + std::to_string(oldClient->pid()) + "] (nobody)"),
              std::string::npos)
        << reason;
    EXPECT_EQ(rows.at(lock).reason, kReasonInUse);
    EXPECT_TRUE(std::filesystem::exists(parked));

    // Held, and the name free: the name back, and the row shows it.
    newClient.reset();
    ASSERT_TRUE(std::filesystem::remove(lock));
    r = runProgram(cliAs(asNobody, {"remove", "--all", "--yes", "--no-holders", "--json", tree.root()}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    rows = rowsByFile(r);
    ASSERT_EQ(rows.count(lock), 1u) << r.out;
    EXPECT_EQ(rows.at(lock).mark, 2);
    EXPECT_EQ(
        rows.at(lock).reason,
        "in use; given back its name (an interrupted removal had left it as .vardentil-PARADOX.LCK-4711-0-93421)");
    EXPECT_FALSE(std::filesystem::exists(parked));
    {
        std::ifstream in(lock);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    }

    // Let go: an ordinary stale lock file now.
    oldClient.reset();
    r = runProgram(cliAs(asNobody, {"remove", "--all", "--yes", "--no-holders", "--json", tree.root()}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(lock));
    EXPECT_EQ(privateNamesBelow(tree.path()), (std::map<std::string, std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Users, HeldLeftover, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "AsNobody" : "AsRoot"); });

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

    const auto json = run({"remove", "--all", "--yes", "--no-holders", "--json", "--jobs", "1", share});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    const auto rows = rowsByFile(json);
    ASSERT_EQ(rows.size(), 2u) << json.out;
    EXPECT_EQ(rows.at(share + "/PARADOX.LCK").mark, 1);
    EXPECT_EQ(rows.at(share + "/PARADOX.LCK").reason, "");
    EXPECT_EQ(rows.at(share + "/PARADOX.NET").mark, 2);
    EXPECT_EQ(rows.at(share + "/PARADOX.NET").reason, kReasonCannotCheck);
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_TRUE(std::filesystem::exists(foreign));
    EXPECT_EQ(occurrences(json.err, "vardentil-cli: not running as root"), 1u) << json.err;

    const auto plain = run({"remove", "--all", "--yes", "--no-holders", share});
    EXPECT_EQ(plain.exitCode, 1) << plain.err;
    EXPECT_NE(plain.out.find("REASON"), std::string::npos) << plain.out;
    EXPECT_EQ(testing::lineWith(plain.out, share + "/PARADOX.NET").rfind("failed  ", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find(kReasonCannotCheck), std::string::npos) << plain.out;
    EXPECT_EQ(occurrences(plain.err, "vardentil-cli: not running as root"), 1u) << plain.err;

    // Root can check it, and says nothing of the kind.
    const auto asRoot = runProgram({VARDENTIL_CLI_PATH, "remove", "--all", "--yes", "--no-holders", "--json", share});
    EXPECT_EQ(asRoot.exitCode, 0) << asRoot.err;
    EXPECT_EQ(asRoot.err, "");
    EXPECT_FALSE(std::filesystem::exists(foreign));
}

// Whoever runs it, a file in use stays: root's listing sees the holder and keeps the row in
// use; nobody cannot see it, and the failed removal says the holder is hidden from it.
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
        if (asNobody) {
            // The listing's search cannot see root's process: removal's own check finds it.
            EXPECT_EQ(rows.at(lock).mark, 2);
            EXPECT_EQ(rows.at(lock).reason.rfind("in use by a process hidden from this user", 0), 0u);
        } else {
            // Root's listing sees it in use, names its holder, and keeps it without a try.
            EXPECT_EQ(rows.at(lock).mark, 5);
            EXPECT_NE(r.out.find("\"command\": \"removal_tests\""), std::string::npos) << r.out;
        }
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
