// Whether a file is open, asked of the file itself on Linux (PosixPlatform::checkUse): a lease
// where the kernel can answer, the search of /proc where it cannot.

#include "platform/posix/posix_platform.h"

#include "support/child_process.h"
#include "support/file_holder.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vardentil {
namespace {

namespace fs = std::filesystem;
using testing::ChildSetup;
using testing::Holder;
using testing::HoldMode;
using testing::inChild;
using testing::TempDir;

HolderQuery queryOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return HolderQuery{FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
                       p.string()};
}

std::string useText(const UseAnswer& answer) {
    switch (answer.use) {
    case FileUse::Free: return "free";
    case FileUse::InUse: return "in use";
    case FileUse::Unknown: return "unknown: " + answer.why;
    }
    return "?";
}

// What checkUse says of one file, asked in a child set up as asked, after `before` (which may
// start holders there; they end with it).
std::string askedIn(ChildSetup setup, const HolderQuery& file, std::string& skipped,
                    const std::function<std::string()>& before = {}) {
    const auto report = inChild(
        setup,
        [&] {
            if (before) {
                const std::string failed = before();
                if (!failed.empty()) return failed;
            }
            const UseCheck check = PosixPlatform().checkUse(std::vector<HolderQuery>{file});
            if (!check.checked || check.answers.size() != 1) return std::string("not checked");
            return useText(check.answers[0]);
        },
        skipped);
    return report.value_or("skipped");
}

bool regularFile(const fs::path& p) {
    std::ofstream(p) << "lock";
    return fs::exists(p);
}

bool fifo(const fs::path& p) { return mkfifo(p.c_str(), 0644) == 0; }

bool socketNode(const fs::path& p) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
    const bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0) close(s);
    return bound;
}

// One lock file, as root, by what it is and what holds it, asked in a PID namespace of its
// own, where root sees every process (this machine's process 1 may keep even root out).
struct UseCase {
    const char* name;
    std::function<bool(const fs::path&)> make;  // makes the file; false when it cannot
    std::optional<HoldMode> held;               // a process holds it so
    const char* expected;
};

const UseCase kUseCases[] = {
    {"Free", regularFile, std::nullopt, "free"},
    {"OpenForReading", regularFile, HoldMode::Read, "in use"},
    {"OpenForWriting", regularFile, HoldMode::Write, "in use"},
    {"MappedAndItsDescriptorClosed", regularFile, HoldMode::MappedThenClosed, "in use"},
    {"OpenInAThreadWhoseMainThreadHasExited", regularFile, HoldMode::ReadInThreadOfExitedMain, "in use"},
    // Such a descriptor can neither read nor write (smbd keeps them): no use.
    {"OpenWithOPathOnly", regularFile, HoldMode::PathOnly, "free"},
    {"ASymbolicLink", [](const fs::path& p) { return symlink("/etc/hostname", p.c_str()) == 0; }, std::nullopt, "free"},
    // Never opened to ask (that could wake a writer waiting for a reader): the search decides.
    {"AFifoNobodyHolds", fifo, std::nullopt, "free"},
    {"AFifoAProcessHolds", fifo, HoldMode::Read, "in use"},
    {"AFifoHeldWithOPathOnly", fifo, HoldMode::PathOnly, "free"},
    {"ASocket", socketNode, std::nullopt, "in use"},
};

void PrintTo(const UseCase& c, std::ostream* os) { *os << c.name; }

class CheckUse : public ::testing::TestWithParam<UseCase> {};

TEST_P(CheckUse, AsTheFileAnswers) {
    const UseCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace";
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PARADOX.LCK";
    ASSERT_TRUE(c.make(lock));
    std::optional<Holder> holder;
    std::string skipped;
    const std::string found = askedIn(ChildSetup::OwnProcesses, queryOf(lock), skipped, [&] {
        if (!c.held) return std::string();
        holder.emplace(lock, *c.held);
        return holder->holding() ? std::string() : std::string("no holder");
    });
    if (found == "skipped") GTEST_SKIP() << skipped;
    EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckUse, ::testing::ValuesIn(kUseCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The kernel answers for every process of the machine: a holder outside this process's PID
// namespace (the host's, seen from a container), whose descriptors no /proc here shows, still
// makes the file in use.
TEST(CheckUseOfTheFile, SeesHoldersOutsideThisPidNamespace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace";
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PARADOX.LCK";
    ASSERT_TRUE(regularFile(lock));
    Holder outside(lock, HoldMode::Read);
    ASSERT_TRUE(outside.holding());
    std::string skipped;
    const std::string found = askedIn(ChildSetup::OwnProcesses, queryOf(lock), skipped);
    if (found == "skipped") GTEST_SKIP() << skipped;
    EXPECT_EQ(found, "in use");
}

// Asks checkUse about `file` in a child of this process while `meanwhile` runs here; the answer.
std::string askedWhile(const HolderQuery& file, const std::function<void()>& meanwhile) {
    testing::ForkedChild child([&](int out) {
        const UseCheck check = PosixPlatform().checkUse(std::vector<HolderQuery>{file});
        testing::writeText(out, check.answers.size() == 1 ? useText(check.answers[0]) : "not checked");
        return 0;
    });
    meanwhile();
    return child.finish().output;
}

// Another run of this program (the same program file; here this test program, which the
// asking process did not start) that has the file open is waited out: its opens are brief.
// Another program that holds the file is not: the file is in use at once.
TEST(CheckUseOfTheFile, AnotherRunsOpenIsWaitedOutAnotherProgramsIsNot) {
    TempDir tmp;
    const fs::path lock = fs::path(tmp.path()) / "PARADOX.LCK";
    ASSERT_TRUE(regularFile(lock));
    const HolderQuery file = queryOf(lock);

    Holder run(lock, HoldMode::Read);  // a fork of this program, as another run is
    ASSERT_TRUE(run.holding());
    const std::string waited = askedWhile(file, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(run.release());
    });
    EXPECT_EQ(waited, "free");

    // A shell holds it.
    testing::ProgramHoldingFile shell("/bin/sh", {"sh", "-c", "read -r line"}, lock.string());
    ASSERT_GT(shell.pid(), 0);
    const std::string held = askedWhile(file, [] {});
    shell.letGo();
    EXPECT_EQ(held, "in use");
}

// As an ordinary user: its own files answer themselves, whoever holds them; another user's
// file cannot be asked, and the search, which cannot see other users' processes, cannot tell
// unless it finds a holder of this user's.
struct NobodyCase {
    const char* name;
    bool ownFile;
    std::optional<bool> heldByNobody;  // nullopt: nobody holds it; false: root holds it
    std::string expected;
};

const NobodyCase kNobodyCases[] = {
    {"OwnFileFree", true, std::nullopt, "free"},
    {"OwnFileHeldByRoot", true, false, "in use"},
    {"OwnFileHeldByItself", true, true, "in use"},
    {"OthersFileFree", false, std::nullopt, std::string("unknown: ") + kReasonCannotCheck},
    {"OthersFileHeldByItself", false, true, "in use"},
};

void PrintTo(const NobodyCase& c, std::ostream* os) { *os << c.name; }

class CheckUseAsNobody : public ::testing::TestWithParam<NobodyCase> {};

TEST_P(CheckUseAsNobody, AsTheFileOrTheSearchAnswers) {
    const NobodyCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to nobody and to run as nobody";
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lock = fs::path(tmp.path()) / "PARADOX.LCK";
    ASSERT_TRUE(regularFile(lock));
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    if (c.ownFile) {
        ASSERT_EQ(chown(lock.c_str(), testing::kNobody, testing::kNogroup), 0);
    }
    std::optional<Holder> holder;
    if (c.heldByNobody) {
        holder.emplace(lock, HoldMode::Read, *c.heldByNobody);
        ASSERT_TRUE(holder->holding());
    }
    std::string skipped;
    const std::string found = askedIn(ChildSetup::AsNobody, queryOf(lock), skipped);
    ASSERT_NE(found, "skipped") << skipped;
    EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckUseAsNobody, ::testing::ValuesIn(kNobodyCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardentil
