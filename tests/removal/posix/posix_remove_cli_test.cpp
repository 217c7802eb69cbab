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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "support/lock_bytes.h"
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
    EXPECT_EQ(occurrences(json.err, "Not running as root"), 1u) << json.err;

    const auto plain = run({"remove", "--all", "--yes", "--no-holders", share});
    EXPECT_EQ(plain.exitCode, 1) << plain.err;
    EXPECT_NE(plain.out.find("REASON"), std::string::npos) << plain.out;
    EXPECT_EQ(testing::lineWith(plain.out, share + "/PARADOX.NET").rfind("failed  ", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find(kReasonCannotCheck), std::string::npos) << plain.out;
    EXPECT_EQ(occurrences(plain.err, "Not running as root"), 1u) << plain.err;

    // Root can check it, and says nothing of the kind.
    const auto asRoot = runProgram({VARDENTIL_CLI_PATH, "remove", "--all", "--yes", "--no-holders", "--json", share});
    EXPECT_EQ(asRoot.exitCode, 0) << asRoot.err;
    EXPECT_EQ(asRoot.err, "");
    EXPECT_FALSE(std::filesystem::exists(foreign));
}

// Whoever runs it, a file in use stays: root's listing sees the holder and keeps the row in
// use; nobody's listing sees it in use too (the lease, as the file's owner), cannot see who, and
// says the holder is hidden from it.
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
            // In use by the file's own answer; the search for names cannot see root's process.
            EXPECT_EQ(rows.at(lock).mark, 5);
            EXPECT_EQ(testing::rowsOf(r.out)[0]["heldBy"], nlohmann::json::array()) << r.out;
            EXPECT_EQ(testing::rowsOf(r.out)[0]["heldByComplete"], false) << r.out;
            argv.erase(std::find(argv.begin(), argv.end(), "--json"));
            const auto plain = runProgram(argv);
            EXPECT_EQ(plain.exitCode, 1) << plain.err;
            EXPECT_NE(testing::lineWith(plain.out, lock).find("a process hidden from this user"), std::string::npos)
                << plain.out;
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

// ---- Two runs at once, as a timer and an administrator start them.

// A timer and an administrator remove at the same moment, as they are run: each listing looks
// up which files are in use (each run's check of a file is a brief open of it, as its removal's
// lease is), and neither run takes the other for a client. 20 rounds on 200 lock files, as
// root and as nobody (the files nobody's): every round both exit 0, nothing is left, and every
// row says what happened to it.
class TwoRunsAtOnce : public ::testing::TestWithParam<bool> {};

TEST_P(TwoRunsAtOnce, EndWithNothingLeftAndBothExitZero) {
    const bool asNobody = GetParam();
    if (asNobody && geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
    constexpr int kRounds = 20;
    constexpr int kDirectories = 50;
    const char* const kNames[] = {"PARADOX.LCK", "PDOXUSRS.LCK", "PARADOX.NET", "PDOXUSRS.NET"};
    TempDir tree;
    ASSERT_EQ(chmod(tree.path().c_str(), 0777), 0);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> files;
        for (int d = 0; d < kDirectories; ++d) {
            const std::string dir = "r" + std::to_string(round) + "/d" + std::to_string(d);
            for (const char* name : kNames) {
                const bool userLock = std::string(name) == "PDOXUSRS.LCK";
                files.push_back(tree.file(dir + "/" + name,
                                          userLock ? testing::netPathBytes("\\\\SRV\\DATA\\") : std::string("lock")));
                if (asNobody) {
                    ASSERT_EQ(chown(files.back().c_str(), testing::kNobody, testing::kNogroup), 0);
                }
            }
            if (asNobody) {
                ASSERT_EQ(chown(tree.path(dir).c_str(), testing::kNobody, testing::kNogroup), 0);
            }
        }
        const std::string root = tree.path("r" + std::to_string(round));
        const std::vector<std::string> argv = cliAs(asNobody, {"remove", "--all", "--yes", "--json", root});
        testing::RunResult a;
        testing::RunResult b;
        std::thread ta([&] { a = runProgram(argv); });
        std::thread tb([&] { b = runProgram(argv); });
        ta.join();
        tb.join();
        EXPECT_EQ(a.exitCode, 0) << a.out << a.err;
        EXPECT_EQ(b.exitCode, 0) << b.out << b.err;
        for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(privateNamesBelow(root), (std::map<std::string, std::string>{}));
        for (const auto* run : {&a, &b}) {
            for (const auto& [file, row] : rowsByFile(*run)) {
                // What the other run had under a private name when this one listed counts as a row too.
                EXPECT_EQ(row.mark, markNumber(Mark::Removed)) << file << ": " << row.reason;
                EXPECT_TRUE(row.reason.empty() || row.reason == kReasonRemovedElsewhere) << file << ": " << row.reason;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Users, TwoRunsAtOnce, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "AsNobody" : "AsRoot"); });

// ---- What a run tells about files it keeps and about what it could not see.

// Runs `argv` with standard input on a terminal of its own, as an administrator answers the
// question: once standard error shows "[y/N]", calls `meanwhile`, then answers `answer`.
testing::RunResult runAnswering(const std::vector<std::string>& argv, const std::function<void()>& meanwhile,
                                const std::string& answer) {
    testing::RunResult r;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
    const std::string terminal = ptsname(master);
    TempDir outputs;
    const std::string outPath = outputs.path("out");
    const std::string errPath = outputs.path("err");
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int in = open(terminal.c_str(), O_RDWR);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        close_range(3, ~0u, 0);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    const auto slurp = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (slurp(errPath).find("[y/N]") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        meanwhile();
        const std::string line = answer + "\n";
        (void)!write(master, line.data(), line.size());
        waitpid(pid, &status, 0);
    }
    close(master);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(outPath);
    r.err = slurp(errPath);
    return r;
}

// A client opens a lock file while the removal waits for its answer. The removal's own check
// finds the file in use, and its row names who holds it, as `list --holders` names it: for
// nobody a holder of its own by name, one of root's as hidden from it.
struct OpenedMeanwhileCase {
    const char* name;
    bool removalAsNobody;
    bool holderAsNobody;
    const char* holderUser;  // nullptr: the holder cannot be seen
};

const OpenedMeanwhileCase kOpenedMeanwhileCases[] = {
    {"AsRoot", false, false, "root"},
    {"AsNobodyWithItsOwnClient", true, true, "nobody"},
    {"AsNobodyWithRootsClient", true, false, nullptr},
};

void PrintTo(const OpenedMeanwhileCase& c, std::ostream* os) { *os << c.name; }

class OpenedWhileTheQuestionWaits : public ::testing::TestWithParam<OpenedMeanwhileCase> {};

TEST_P(OpenedWhileTheQuestionWaits, IsKeptWithTheHolderTheRemovalSaw) {
    const OpenedMeanwhileCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to run as nobody";
    TempDir tree;
    ASSERT_EQ(chmod(tree.path().c_str(), 0755), 0);
    const std::string sales = tree.dir("Sales");
    ASSERT_EQ(chmod(sales.c_str(), 0777), 0);
    const std::string lock = tree.file("Sales/PDOXUSRS.LCK", testing::netPathBytes("\\\\SRV\\DATA\\"));
    const std::string other = tree.file("Sales/PARADOX.NET", "lock");
    for (const auto& f : {lock, other}) ASSERT_EQ(chown(f.c_str(), testing::kNobody, testing::kNogroup), 0);
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    std::optional<testing::Holder> client;
    const auto r = runAnswering(
        cliAs(c.removalAsNobody, {"remove", "--all", "--holders", tree.root()}),
        [&] { client.emplace(lock, testing::HoldMode::Read, c.holderAsNobody, "pdoxwin"); }, "y");
    ASSERT_TRUE(client && client->holding());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string row = testing::lineWith(r.out.substr(r.out.rfind("Lock files below")), lock);
    EXPECT_EQ(row.rfind("failed  ", 0), 0u) << r.out;
    const std::string expected = c.holderUser
                                     ? "in use by pdoxwin[" + std::to_string(client->pid()) + "] (" + c.holderUser + ")"
                                     : std::string("in use by a process hidden from this user");
    EXPECT_NE(row.find(expected), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(lock));
    EXPECT_FALSE(std::filesystem::exists(other));
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenedWhileTheQuestionWaits, ::testing::ValuesIn(kOpenedMeanwhileCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A dry run keeps what the removal will keep because whether it is in use cannot be checked,
// shows why on the row, and exits as the removal does: nobody with another user's lock file,
// and root that may not look into every process with a FIFO, which only the search of /proc
// can check.
struct CannotCheckCase {
    const char* name;
    bool asNobody;
    const char* reasonStart;
};

const CannotCheckCase kCannotCheckCases[] = {
    {"AsNobody", true, kReasonCannotCheck},
    {"AsRootWithoutPtrace", false, "cannot check whether it is in use: the open files of process"},
};

void PrintTo(const CannotCheckCase& c, std::ostream* os) { *os << c.name; }

class DryRun : public ::testing::TestWithParam<CannotCheckCase> {};

TEST_P(DryRun, KeepsWhatTheRemovalCannotCheckAndExitsAsItDoes) {
    const CannotCheckCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away and to run as nobody";
    TempDir tree;
    ASSERT_EQ(chmod(tree.path().c_str(), 0755), 0);
    const std::string temp = tree.dir("Temp");
    ASSERT_EQ(chmod(temp.c_str(), 0777), 0);
    std::string unchecked;
    std::optional<testing::Holder> unreadable;
    if (c.asNobody) {
        unchecked = tree.file("Temp/PARADOX.NET", "lock");  // root's
        ASSERT_EQ(chmod(unchecked.c_str(), 0644), 0);
    } else {
        unchecked = tree.path("Temp/PARADOX.NET");
        ASSERT_EQ(mkfifo(unchecked.c_str(), 0644), 0);
        const std::string elsewhere = tree.file("elsewhere", "x");
        ASSERT_EQ(chmod(elsewhere.c_str(), 0644), 0);
        unreadable.emplace(elsewhere, testing::HoldMode::Read, true);  // a process root may not read then
        ASSERT_TRUE(unreadable->holding());
    }
    const std::string removable = tree.file("Temp/PARADOX.LCK", "lock");
    ASSERT_EQ(chown(removable.c_str(), testing::kNobody, testing::kNogroup), 0);
    const auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = cliAs(c.asNobody, std::move(args));
        if (!c.asNobody) argv.insert(argv.begin(), {"/usr/bin/setpriv", "--bounding-set=-sys_ptrace"});
        return runProgram(argv);
    };

    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "plain");
        std::vector<std::string> args = {"remove", "--all", "--dry-run", temp};
        if (json) args.insert(args.begin() + 2, "--json");
        const auto dry = run(args);
        EXPECT_EQ(dry.exitCode, 1) << dry.out << dry.err;
        EXPECT_NE(dry.err.find("dry run, nothing removed: 1 lock file to remove, 1 to keep"), std::string::npos)
            << dry.err;
        if (json) {
            const auto rows = rowsByFile(dry);
            ASSERT_EQ(rows.count(unchecked), 1u) << dry.out;
            EXPECT_EQ(rows.at(unchecked).mark, 0);
            EXPECT_EQ(rows.at(unchecked).reason.rfind(c.reasonStart, 0), 0u) << rows.at(unchecked).reason;
            EXPECT_EQ(rows.at(removable).reason, "");
        } else {
            EXPECT_NE(testing::lineWith(dry.out, unchecked).find(c.reasonStart), std::string::npos) << dry.out;
        }
        EXPECT_TRUE(std::filesystem::exists(removable));
    }

    const auto real = run({"remove", "--all", "--yes", "--json", temp});
    EXPECT_EQ(real.exitCode, 1) << real.out << real.err;
    const auto rows = rowsByFile(real);
    ASSERT_EQ(rows.count(unchecked), 1u) << real.out;
    EXPECT_EQ(rows.at(unchecked).mark, 2);
    EXPECT_EQ(rows.at(unchecked).reason.rfind(c.reasonStart, 0), 0u) << rows.at(unchecked).reason;
    EXPECT_EQ(rows.at(removable).mark, 1);
    EXPECT_TRUE(std::filesystem::exists(unchecked));
    EXPECT_FALSE(std::filesystem::exists(removable));
}

INSTANTIATE_TEST_SUITE_P(Cases, DryRun, ::testing::ValuesIn(kCannotCheckCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A search for holders that could not read every process names those it missed, in a PID
// namespace of its own so that they are known: process 1 (a shell) holds the lock file, and
// process 2 is nobody's. Root without CAP_SYS_PTRACE cannot read nobody's process; nobody
// cannot read root's.
struct MissedCase {
    const char* name;
    bool asNobody;
    const char* note;
};

const MissedCase kMissedCases[] = {
    {"AsRootWithoutPtrace", false,
     "vardentil-cli: The open files of process 2 (sleep) could not be read, so holders may be missing.\n"},
    {"AsNobody", true,
     "vardentil-cli: Other users' processes could not be searched (process 1 (sh)), so holders may be missing "
     "(run as root to see them).\n"},
};

void PrintTo(const MissedCase& c, std::ostream* os) { *os << c.name; }

class IncompleteSearch : public ::testing::TestWithParam<MissedCase> {};

TEST_P(IncompleteSearch, NamesTheProcessesItMissed) {
    const MissedCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace and to run as nobody";
    if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare is not installed (util-linux)";
    TempDir tree;
    ASSERT_EQ(chmod(tree.path().c_str(), 0755), 0);
    const std::string lock = tree.file("DATA/PARADOX.LCK", "lock");
    ASSERT_EQ(chown(lock.c_str(), testing::kNobody, testing::kNogroup), 0);
    const std::string other = tree.file("other", "x");
    ASSERT_EQ(chmod(other.c_str(), 0644), 0);
    std::string cli = c.asNobody ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    cli += std::string(VARDENTIL_CLI_PATH) + " list --holders '" + tree.path() + "'";
    // The shell is process 1 and holds the lock file; nobody's sleep is process 2. Neither the
    // sleep nor the listing gets the shell's descriptor of the lock file.
    const std::string script = "exec 3<'" + lock + "'; /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                               "/bin/sleep 30 <'" + other + "' 3<&- & /bin/sleep 0.3 3<&-; " + cli +
                               " 3<&-; status=$?; kill $!; exit $status";
    // Root without CAP_SYS_PTRACE: the whole namespace, so that root may still read the shell's
    // descriptors (a process with more capabilities than the reader is closed to it).
    std::vector<std::string> argv = {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c", script};
    if (!c.asNobody) argv.insert(argv.begin() + 4, {"/usr/bin/setpriv", "--bounding-set=-sys_ptrace"});
    const auto r = runProgram(argv);
    if (r.exitCode != 0 && r.err.find("unshare:") != std::string::npos) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, c.note);
    const std::string row = testing::lineWith(r.out, lock);
    EXPECT_EQ(row.rfind("in-use  ", 0), 0u) << r.out;
    EXPECT_NE(row.find(c.asNobody ? "a process hidden from this user" : "sh[1] (root) (others may be hidden)"),
              std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, IncompleteSearch, ::testing::ValuesIn(kMissedCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardentil
