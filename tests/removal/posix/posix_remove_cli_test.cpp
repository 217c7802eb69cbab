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

#include "discovery/lock_list.h"
#include "platform/platform.h"
#include "removal/removal.h"
#include "support/cli_run.h"
#include "support/file_holder.h"
#include "support/lock_bytes.h"
#include "support/marks.h"
#include "support/output_lines.h"
#include "support/seccomp_filter.h"
#include "support/temp_dir.h"
#include "support/terminal_run.h"

namespace vardentil {
namespace {

using testing::runProgram;
using testing::TempDir;

struct Row {
    Mark mark = Mark::Found;
    std::string reason;  // empty for null
};

// The rows of a `remove --json` run, by file.
std::map<std::string, Row> rowsByFile(const testing::RunResult& r) {
    std::map<std::string, Row> rows;
    for (const auto& row : testing::rowsOf(r.out)) {
        const bool hasReason = row.contains("reason") && !row["reason"].is_null();
        rows[row["file"].get<std::string>()] =
            Row{testing::markOf(row), hasReason ? row["reason"].get<std::string>() : std::string()};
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
                const bool removed = (inA != rowsA.end() && inA->second.mark == Mark::Removed) ||
                                     (inB != rowsB.end() && inB->second.mark == Mark::Removed);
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
                if (file == held) continue;
                EXPECT_EQ(row.mark, Mark::Removed) << file << ": " << row.reason;
                EXPECT_TRUE(row.reason.empty() || row.reason == kReasonRemovedElsewhere) << file << ": " << row.reason;
            }
        }
        if (!withHeld) continue;
        int listedHeld = 0;
        for (const auto* rows : {&rowsA, &rowsB}) {
            if (rows->count(held) == 0) continue;
            ++listedHeld;
            EXPECT_EQ(rows->at(held).mark, Mark::Failed);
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
    EXPECT_EQ(rowsByFile(r).at(onDisk.begin()->first).mark, Mark::Removed);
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
    const std::string privateName = tree.file("DATA/.vardentil-PARADOX.LCK-4711-0-93421", "old");
    const std::string lock = tree.file("DATA/PARADOX.LCK", "new");
    for (const auto& f : {privateName, lock}) ASSERT_EQ(chown(f.c_str(), testing::kNobody, testing::kNogroup), 0);
    std::optional<testing::Holder> oldClient(std::in_place, privateName, testing::HoldMode::Read, true, "pdoxold");
    std::optional<testing::Holder> newClient(std::in_place, lock, testing::HoldMode::Read, true, "pdoxnew");
    ASSERT_TRUE(oldClient->holding());
    ASSERT_TRUE(newClient->holding());

    // Held, and the name taken.
    auto r = runProgram(cliAs(asNobody, {"remove", "--all", "--yes", "--no-holders", "--json", tree.root()}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    auto rows = rowsByFile(r);
    ASSERT_EQ(rows.count(privateName), 1u) << r.out;
    EXPECT_EQ(rows.at(privateName).mark, Mark::Failed);
    const std::string& reason = rows.at(privateName).reason;
    EXPECT_EQ(reason.rfind("in use, and the directory has two lock files: PARADOX.LCK (held by pdoxnew[" +
                               std::to_string(newClient->pid()) + "] (nobody)",
                           0),
              0u)
        << reason;
    EXPECT_NE(reason.find(") and this one (held by pdoxold[" + std::to_string(oldClient->pid()) + "] (nobody)"),
              std::string::npos)
        << reason;
    EXPECT_EQ(rows.at(lock).reason, kReasonInUse);
    EXPECT_TRUE(std::filesystem::exists(privateName));

    // Held, and the name free: the name back, and the row shows it.
    newClient.reset();
    ASSERT_TRUE(std::filesystem::remove(lock));
    r = runProgram(cliAs(asNobody, {"remove", "--all", "--yes", "--no-holders", "--json", tree.root()}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    rows = rowsByFile(r);
    ASSERT_EQ(rows.count(lock), 1u) << r.out;
    EXPECT_EQ(rows.at(lock).mark, Mark::Failed);
    EXPECT_EQ(
        rows.at(lock).reason,
        "in use; given back its name (an interrupted removal had left it as .vardentil-PARADOX.LCK-4711-0-93421)");
    EXPECT_FALSE(std::filesystem::exists(privateName));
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
    EXPECT_EQ(rows.at(share + "/PARADOX.LCK").mark, Mark::Removed);
    EXPECT_EQ(rows.at(share + "/PARADOX.LCK").reason, "");
    EXPECT_EQ(rows.at(share + "/PARADOX.NET").mark, Mark::Failed);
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
            EXPECT_EQ(rows.at(lock).mark, Mark::InUse);
            EXPECT_EQ(testing::rowsOf(r.out)[0]["heldBy"], nlohmann::json::array()) << r.out;
            EXPECT_EQ(testing::rowsOf(r.out)[0]["heldByComplete"], false) << r.out;
            argv.erase(std::find(argv.begin(), argv.end(), "--json"));
            const auto plain = runProgram(argv);
            EXPECT_EQ(plain.exitCode, 1) << plain.err;
            EXPECT_NE(testing::lineWith(plain.out, lock).find("a process hidden from this user"), std::string::npos)
                << plain.out;
        } else {
            // Root's listing sees it in use, names its holder, and keeps it without a try.
            EXPECT_EQ(rows.at(lock).mark, Mark::InUse);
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

// ---- What other users and other moments can do to a removal, as root and as nobody.

constexpr uid_t kOtherUser = 4242;  // neither root nor nobody

std::string userName(bool asNobody) { return asNobody ? "AsNobody" : "AsRoot"; }

// Sets a file's modification time `seconds` into the past.
void age(const std::string& path, int seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A user who may write in share/ turns share/DATA into a link to a folder that only the
// caller may enter. The timer's removal of share/DATA, and a listing, refuse to follow it:
// exit 2, nothing listed or removed. Named directly, the folder is the caller's to clean.
class PlantedLink : public ::testing::TestWithParam<bool> {};

TEST_P(PlantedLink, IsNotFollowedAndNothingIsRemoved) {
    const bool asNobody = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to run as nobody";
    const uid_t caller = asNobody ? testing::kNobody : 0;
    TempDir t;
    ASSERT_EQ(chmod(t.path().c_str(), 0755), 0);
    const std::string share = t.dir("share");
    ASSERT_EQ(chmod(share.c_str(), 0777), 0);
    const std::string acct = t.dir("private/acct");
    ASSERT_EQ(chown(t.path("private").c_str(), caller, caller), 0);
    ASSERT_EQ(chmod(t.path("private").c_str(), 0700), 0);
    ASSERT_EQ(chown(acct.c_str(), caller, caller), 0);
    std::vector<std::string> locks;
    for (const char* name : {"PARADOX.LCK", "PDOXUSRS.NET"}) {
        locks.push_back(t.file("private/acct/" + std::string(name), "lock"));
        ASSERT_EQ(chown(locks.back().c_str(), caller, caller), 0);
        age(locks.back(), 7200);
    }
    // What the other user did: DATA moved away, a link in its place.
    t.dir("share/DATA.old");
    const std::string data = t.path("share/DATA");
    ASSERT_EQ(symlink(acct.c_str(), data.c_str()), 0);
    ASSERT_EQ(lchown(data.c_str(), kOtherUser, kOtherUser), 0);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"remove", "--all", "--yes", "--quiet", "--older-than", "1h", data},
          std::vector<std::string>{"remove", "--all", "--yes", "--json", data}, std::vector<std::string>{"list", data},
          std::vector<std::string>{"check", data}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto r = runProgram(cliAs(asNobody, args));
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(data + ": it leads through the symbolic link " + data + " (to " + acct +
                             "), which belongs to user 4242 and lies in a folder that other users may write "
                             "(mode 0777)"),
                  std::string::npos)
            << r.err;
        for (const std::string& lock : locks) EXPECT_TRUE(std::filesystem::exists(lock)) << lock;
    }
    const auto named = runProgram(cliAs(asNobody, {"remove", "--all", "--yes", "--quiet", "--older-than", "1h", acct}));
    EXPECT_EQ(named.exitCode, 0) << named.err;
    for (const std::string& lock : locks) EXPECT_FALSE(std::filesystem::exists(lock)) << lock;
}

INSTANTIATE_TEST_SUITE_P(Users, PlantedLink, ::testing::Bool(), [](const auto& p) { return userName(p.param); });

// A removal that asks first, and what happens while its question waits: in a folder anyone may
// write, a user lock (`lock`, listed as such) and another lock file (`other`), both nobody's;
// `remove --all` runs as root or as nobody and is answered yes once `meanwhile` has happened.
template <typename Param>
class WhileTheQuestionWaits : public ::testing::TestWithParam<Param> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to run as nobody";
        ASSERT_EQ(chmod(tree.path().c_str(), 0755), 0);
        const std::string sales = tree.dir("Sales");
        ASSERT_EQ(chmod(sales.c_str(), 0777), 0);
        lock = tree.file("Sales/PDOXUSRS.LCK", testing::netPathBytes("\\\\SRV\\DATA\\"));
        other = tree.file("Sales/PARADOX.NET", "lock");
        for (const auto& f : {lock, other}) ASSERT_EQ(chown(f.c_str(), testing::kNobody, testing::kNogroup), 0);
        ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    }

    // The run, answered yes after `meanwhile`; `holders` is --holders or --no-holders.
    testing::RunResult removeAnsweringYes(bool asNobody, const char* holders, const std::function<void()>& meanwhile) {
        return testing::runAnswering(cliAs(asNobody, {"remove", "--all", holders, tree.root()}), "[y/N] ", meanwhile,
                                     "y");
    }

    // The lock's row in the table printed after the removal.
    std::string lockRow(const testing::RunResult& r) const {
        return testing::lineWith(r.out.substr(r.out.rfind("Lock files below")), lock);
    }

    TempDir tree;
    std::string lock;
    std::string other;
};

// The user lock is written anew as a directory lock (the same file) while the question waits;
// nobody holds it. Answered yes, the removal reads it again before the unlink and keeps it, as
// a directory lock with its reason.
class RewrittenWhileAsked : public WhileTheQuestionWaits<bool> {};

TEST_P(RewrittenWhileAsked, IsKeptAsTheDirectoryLockItIsNow) {
    const bool asNobody = GetParam();
    ino_t inode = 0;
    const auto r = removeAnsweringYes(asNobody, "--no-holders", [&] {
        const int fd = open(lock.c_str(), O_WRONLY | O_CLOEXEC);
        const std::string bytes = testing::dirLockBytes();
        struct stat st {};
        if (fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
            fstat(fd, &st) == 0) {
            inode = st.st_ino;
        }
        if (fd >= 0) close(fd);
    });
    ASSERT_NE(inode, 0u) << r.err;
    EXPECT_NE(r.err.find("Remove 2 lock files and keep 0? [y/N] "), std::string::npos) << r.err;
    // Directory locks do not count as kept.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string row = lockRow(r);
    EXPECT_EQ(row.rfind("dirlock ", 0), 0u) << r.out;
    EXPECT_NE(row.find("DIRLOCK"), std::string::npos) << row;
    EXPECT_NE(row.find(kReasonBecameDirLock), std::string::npos) << row;
    struct stat st {};
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(privateNamesBelow(tree.path()), (std::map<std::string, std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Users, RewrittenWhileAsked, ::testing::Bool(),
                         [](const auto& p) { return userName(p.param); });

// SIGINT or SIGTERM at a random moment of a removal of 20,000 lock files: the file at hand is
// finished, the rows after it are not tried and say so, what was done is printed, and the
// program ends by the signal. No file stays under a private name.
class InterruptedRemoval : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    static constexpr int kDirectories = 4999;  // and the start directory: 20,000 lock files

    // One tree for every case, its files owned by nobody; each round puts back what is missing.
    static void SetUpTestSuite() {
        if (geteuid() != 0) return;
        shared = new TempDir;
        fillLockTree(*shared, kDirectories);
        for (const char* name : kLockNames) {
            const std::string file = shared->file(name, "lock");
            chown(file.c_str(), testing::kNobody, testing::kNogroup);
        }
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static inline TempDir* shared = nullptr;
};

TEST_P(InterruptedRemoval, StopsBetweenFilesAndSaysWhatItDid) {
    const int signal = std::get<0>(GetParam());
    const bool asNobody = std::get<1>(GetParam());
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to run as nobody";
    constexpr int kWanted = 2;  // rounds that stop in the middle of the removal
    const TempDir& tree = *shared;
    const std::string first = tree.path("PARADOX.LCK");  // the first row of the listing
    std::mt19937 random(std::random_device{}());
    int interrupted = 0;
    for (int round = 0; round < 8 && interrupted < kWanted; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every lock file back in place.
        for (int d = -1; d < kDirectories; ++d) {
            for (const char* name : kLockNames) {
                const std::string file = d < 0 ? tree.path(name) : tree.path("d" + std::to_string(d) + "/" + name);
                if (std::filesystem::exists(file)) continue;
                std::ofstream(file) << "lock";
                chown(file.c_str(), testing::kNobody, testing::kNogroup);
            }
        }
        TempDir outputs;
        const std::string out = outputs.path("out");
        const std::string err = outputs.path("err");
        const pid_t pid = fork();
        if (pid == 0) {
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            testing::execInChild(cliAs(asNobody, {"remove", "--all", "--yes", "--json", "--no-holders", tree.root()}));
        }
        // Once the removal has begun (its first file is gone), at any moment of it (a full removal
        // takes about 3 s here), the signal.
        int status = 0;
        bool ended = false;
        while (std::filesystem::exists(first)) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_FALSE(ended) << "ended before removing anything";
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000000)(random)));
        kill(pid, signal);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::ifstream outStream(out);
        const std::string printed((std::istreambuf_iterator<char>(outStream)), {});
        std::ifstream errStream(err);
        const std::string said((std::istreambuf_iterator<char>(errStream)), {});
        EXPECT_EQ(privateNamesBelow(tree.path()), (std::map<std::string, std::string>{}));
        if (WIFEXITED(status)) {
            // The removal had finished before the signal came.
            ASSERT_EQ(WEXITSTATUS(status), 0) << said;
            continue;
        }
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        // Removed rows, then rows not tried, in list order; the disk agrees with each.
        std::size_t removed = 0;
        std::size_t notTried = 0;
        for (const auto& row : testing::rowsOf(printed)) {
            const std::string file = row["file"];
            if (testing::markOf(row) == Mark::Removed) {
                EXPECT_EQ(notTried, 0u) << file << " removed after a row not tried";
                EXPECT_FALSE(std::filesystem::exists(file)) << file;
                ++removed;
            } else {
                EXPECT_EQ(testing::markOf(row), Mark::Found) << file;
                EXPECT_EQ(row["reason"], kReasonNotTried) << file;
                EXPECT_TRUE(std::filesystem::exists(file)) << file;
                ++notTried;
            }
        }
        EXPECT_EQ(removed + notTried, 20000u);
        EXPECT_GT(removed, 0u);
        const std::string summary = "vardentil-cli: removal interrupted: " + std::to_string(removed) +
                                    " lock files tried, " + std::to_string(notTried) + " not tried";
        if (notTried == 0) {
            // The signal came while the last rows were printed: nothing was left to stop.
            EXPECT_EQ(said.find("removal interrupted"), std::string::npos) << said;
            continue;
        }
        EXPECT_NE(said.find(summary), std::string::npos) << said;
        ++interrupted;
        std::cout << "interrupted after " << removed << " of 20000 lock files\n";
    }
    EXPECT_EQ(interrupted, kWanted) << "the removals ended before the signal came";
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRemoval,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM), ::testing::Bool()), [](const auto& p) {
                             return std::string(std::get<0>(p.param) == SIGINT ? "Sigint_" : "Sigterm_") +
                                    userName(std::get<1>(p.param));
                         });

// A leftover that a client holds, modified a moment ago: --older-than, as the timer runs it,
// neither hides it nor keeps it from getting its name back; nor is a held leftover that is a
// directory lock hidden: it stays under its private name, and its row says who holds it and
// what to do, and counts as kept.
class RecentLeftover : public ::testing::TestWithParam<bool> {};

TEST_P(RecentLeftover, IsListedAndDealtWithWhateverItsAge) {
    const bool asNobody = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to run as nobody";
    TempDir tree;
    fillLockTree(tree, 0);
    const std::string dir = tree.dir("DATA");
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const std::string privateName = tree.file("DATA/.vardentil-PARADOX.LCK-4711-0-93421", "old");
    const std::string dirLock = tree.file("DATA/.vardentil-PDOXUSRS.LCK-4711-1-93422", testing::dirLockBytes());
    for (const auto& f : {privateName, dirLock}) ASSERT_EQ(chown(f.c_str(), testing::kNobody, testing::kNogroup), 0);
    testing::Holder client(privateName, testing::HoldMode::Read, asNobody, "pdoxwin");
    testing::Holder dirLockClient(dirLock, testing::HoldMode::Read, asNobody, "pdoxdir");
    ASSERT_TRUE(client.holding());
    ASSERT_TRUE(dirLockClient.holding());

    const auto listed = runProgram(cliAs(asNobody, {"list", "--json", "--older-than", "1h", tree.root()}));
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(leftoverRows(listed),
              (std::map<std::string, std::string>{{privateName, "PARADOX.LCK"}, {dirLock, "PDOXUSRS.LCK"}}));

    // As the cleaning timer runs it.
    const auto r = runProgram(
        cliAs(asNobody, {"remove", "--all", "--yes", "--quiet", "--holders", "--older-than", "1h", tree.root()}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string lock = tree.path("DATA/PARADOX.LCK");
    EXPECT_NE(testing::lineWith(r.out, lock)
                  .find("in use; given back its name (an interrupted removal had left it as "
                        ".vardentil-PARADOX.LCK-4711-0-93421)"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(std::filesystem::exists(lock));
    EXPECT_FALSE(std::filesystem::exists(privateName));
    const std::string dirLockRow = testing::lineWith(r.out, dirLock);
    EXPECT_EQ(dirLockRow.rfind("dirlock ", 0), 0u) << r.out;
    EXPECT_NE(dirLockRow.find("left by an interrupted removal of PDOXUSRS.LCK; a directory lock that Paradox does not "
                              "see under this name, held by pdoxdir[" +
                              std::to_string(dirLockClient.pid()) + "] (" + (asNobody ? "nobody" : "root") + ")"),
              std::string::npos)
        << dirLockRow;
    // (A search that could not read every process adds "(others may be hidden)" before it.)
    EXPECT_NE(dirLockRow.find(": ask its holder to close the tables of this directory, then delete this file by hand "
                              "(Vardentil never removes a directory lock)"),
              std::string::npos)
        << dirLockRow;
    EXPECT_TRUE(std::filesystem::exists(dirLock));

    // Let go, the directory lock still stays, and says what to do.
    ASSERT_TRUE(dirLockClient.release());
    const auto again = runProgram(cliAs(asNobody, {"remove", "--all", "--yes", "--quiet", "--json", tree.root()}));
    EXPECT_EQ(again.exitCode, 1) << again.err;
    const auto rows = rowsByFile(again);
    ASSERT_EQ(rows.count(dirLock), 1u) << again.out;
    EXPECT_EQ(rows.at(dirLock).mark, Mark::DirLock);
    EXPECT_NE(rows.at(dirLock).reason.find("delete this file by hand"), std::string::npos) << rows.at(dirLock).reason;
    EXPECT_TRUE(std::filesystem::exists(dirLock));
}

INSTANTIATE_TEST_SUITE_P(Users, RecentLeftover, ::testing::Bool(), [](const auto& p) { return userName(p.param); });

// Two listed files that the table prints alike: the printed path names neither, whether it is
// also one file's own bytes or not; the run says which files and how to name each.
struct TwinCase {
    const char* name;
    const char* literal;  // a folder name with a backslash, as typed
    const char* raw;      // the folder name that prints as `literal`
};

const TwinCase kTwinCases[] = {
    {"ByteFF", "a\\xff", "a\xFF"},
    {"Escape", "a\\x1b", "a\x1B"},
    {"RightToLeftOverride", "a\\u202e", "a\xE2\x80\xAE"},
};

class TwinPaths : public ::testing::TestWithParam<std::tuple<TwinCase, bool>> {};

TEST_P(TwinPaths, ThePrintedFormNamesNeither) {
    const TwinCase& c = std::get<0>(GetParam());
    const bool asNobody = std::get<1>(GetParam());
    if (asNobody && geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
    TempDir tree;
    fillLockTree(tree, 0);
    const std::string literal = tree.file(std::string(c.literal) + "/PARADOX.LCK", "lock");
    const std::string raw = tree.file(std::string(c.raw) + "/PARADOX.LCK", "lock");
    for (const std::string& f : {literal, raw}) {
        chown(f.c_str(), testing::kNobody, testing::kNogroup);
        chmod(std::filesystem::path(f).parent_path().c_str(), 0777);
    }

    auto r = runProgram(cliAs(asNobody, {"remove", "--yes", "--file", literal, tree.root()}));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(literal + " matches 2 listed lock files as printed, so it names none of them"),
              std::string::npos)
        << r.err;
    const std::string ownBytesOfLiteral = "$'" + tree.path("") + "a\\\\" + std::string(c.literal).substr(2) +
                                          "/PARADOX.LCK'";
    EXPECT_NE(r.err.find("(its own bytes: " + ownBytesOfLiteral + ")"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("give the one meant by its own bytes"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(literal));
    EXPECT_TRUE(std::filesystem::exists(raw));

    // The raw one by its own bytes; the literal one with its folder listed alone.
    r = runProgram(cliAs(asNobody, {"remove", "--yes", "--file", raw, tree.root()}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(raw));
    EXPECT_TRUE(std::filesystem::exists(literal));
    tree.file(std::string(c.raw) + "/PARADOX.LCK", "lock");
    r = runProgram(cliAs(asNobody, {"remove", "--yes", "--file", literal, tree.path(c.literal)}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(literal));
}

INSTANTIATE_TEST_SUITE_P(Cases, TwinPaths, ::testing::Combine(::testing::ValuesIn(kTwinCases), ::testing::Bool()),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + "_" + userName(std::get<1>(p.param));
                         });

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
                EXPECT_EQ(row.mark, Mark::Removed) << file << ": " << row.reason;
                EXPECT_TRUE(row.reason.empty() || row.reason == kReasonRemovedElsewhere) << file << ": " << row.reason;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Users, TwoRunsAtOnce, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "AsNobody" : "AsRoot"); });

// ---- What a run tells about files it keeps and about what it could not see.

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

class OpenedWhileTheQuestionWaits : public WhileTheQuestionWaits<OpenedMeanwhileCase> {};

TEST_P(OpenedWhileTheQuestionWaits, IsKeptWithTheHolderTheRemovalSaw) {
    const OpenedMeanwhileCase& c = GetParam();
    std::optional<testing::Holder> client;
    const auto r = removeAnsweringYes(c.removalAsNobody, "--holders", [&] {
        client.emplace(lock, testing::HoldMode::Read, c.holderAsNobody, "pdoxwin");
    });
    ASSERT_TRUE(client && client->holding());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::string row = lockRow(r);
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
            EXPECT_EQ(rows.at(unchecked).mark, Mark::Found);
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
    EXPECT_EQ(rows.at(unchecked).mark, Mark::Failed);
    EXPECT_EQ(rows.at(unchecked).reason.rfind(c.reasonStart, 0), 0u) << rows.at(unchecked).reason;
    EXPECT_EQ(rows.at(removable).mark, Mark::Removed);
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
     "vardentil-cli: the open files of process 2 (sleep) could not be read, so holders may be missing\n"},
    {"AsNobody", true,
     "vardentil-cli: other users' processes could not be searched (process 1 (sh)), so holders may be missing "
     "(run as root to see them)\n"},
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
