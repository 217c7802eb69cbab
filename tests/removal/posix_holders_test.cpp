// Who holds a file on Linux: the processes from one search of /proc, each with its name and
// user, and the fallbacks when smbstatus cannot say which client is behind an smbd.

#include "platform/posix_open_files.h"
#include "platform/posix_platform.h"

#include "support/child_process.h"
#include "support/file_holder.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vardentil {
namespace {

namespace fs = std::filesystem;
using testing::ChildSetup;
using testing::Holder;
using testing::HoldMode;
using testing::inChild;
using testing::TempDir;

FileId idOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

fs::path lockFile(const TempDir& dir, const char* name) {
    const fs::path p = fs::path(dir.path()) / name;
    std::ofstream(p) << "lock";
    chmod(p.c_str(), 0644);
    return p;
}

// "pid,pid;pid;;" for the lists of one search, then "complete" or "incomplete".
std::string pidsText(const ProcessHolders& found) {
    std::ostringstream text;
    for (const auto& pids : found.pids) {
        for (std::size_t i = 0; i < pids.size(); ++i) text << (i > 0 ? "," : "") << pids[i];
        text << ";";
    }
    text << (found.complete ? " complete" : " incomplete");
    return text.str();
}

// Each holder as "command[pid] user client clientUser since", "-" for what is unknown.
std::string holdersText(const HolderSearch& search) {
    std::ostringstream text;
    for (const auto& holders : search.holders) {
        for (const vardentil::Holder& h : holders) {
            text << h.command.value_or("-") << "[" << (h.pid ? std::to_string(*h.pid) : "-") << "] "
                 << h.user.value_or("-") << " " << h.client.value_or("-") << " " << h.clientUser.value_or("-") << " "
                 << (h.since ? std::to_string(*h.since) : "-") << "|";
        }
        text << ";";
    }
    return text.str();
}

// Every holder of every file from one search, where root sees every process (a PID namespace
// of its own: this machine's process 1 may keep even root out): two readers of one file, a
// process whose main thread has exited, an O_PATH descriptor that is no use, a file held by
// nobody but this process, and a file asked about twice.
TEST(FindHoldingProcesses, FindsEveryHolderOfEveryFileInOneSearch) {
    TempDir tmp;
    const fs::path shared = lockFile(tmp, "PARADOX.NET");
    const fs::path threaded = lockFile(tmp, "PDOXUSRS.NET");
    const fs::path pathOnly = lockFile(tmp, "PARADOX.LCK");
    const fs::path own = lockFile(tmp, "PDOXUSRS.LCK");
    std::string skipped;
    // The child reports what it expects, then what the search found.
    const auto report = inChild(
        ChildSetup::OwnProcesses,
        [&] {
            Holder reader(shared, HoldMode::Read);
            Holder writer(shared, HoldMode::ReadWrite);
            Holder thread(threaded, HoldMode::ReadInThreadOfExitedMain);
            Holder path(pathOnly, HoldMode::PathOnly);
            const int ownFd = open(own.c_str(), O_RDONLY | O_CLOEXEC);
            if (!reader.holding() || !writer.holding() || !thread.holding() || !path.holding() || ownFd < 0) {
                return std::string("no holders");
            }
            const std::vector<FileId> files{idOf(shared), idOf(threaded), idOf(pathOnly), idOf(own), idOf(shared)};
            const std::string found = pidsText(findHoldingProcesses(files));
            close(ownFd);
            const std::string readers = std::to_string(std::min(reader.pid(), writer.pid())) + "," +
                                        std::to_string(std::max(reader.pid(), writer.pid()));
            return readers + ";" + std::to_string(thread.pid()) + ";;;" + readers + "; complete\n" + found;
        },
        skipped);
    if (!report) GTEST_SKIP() << skipped;
    ASSERT_NE(report->find('\n'), std::string::npos) << *report;
    EXPECT_EQ(report->substr(report->find('\n') + 1), report->substr(0, report->find('\n')));
}

// The platform names each process and its user.
TEST(PosixFindHolders, NamesEachProcessAndItsUser) {
    TempDir tmp;
    const fs::path lock = lockFile(tmp, "PARADOX.NET");
    const fs::path free = lockFile(tmp, "PARADOX.LCK");
    std::string skipped;
    const auto report = inChild(
        ChildSetup::OwnProcesses,
        [&] {
            Holder named(lock, HoldMode::Read, false, "pdoxwin");
            if (!named.holding()) return std::string("no holder");
            const std::vector<FileId> files{idOf(lock), idOf(free)};
            const HolderSearch search = PosixPlatform().findHolders(files);
            return std::to_string(named.pid()) + " " + (search.searched ? "searched " : "not searched ") +
                   (search.complete ? "complete " : "incomplete ") + holdersText(search) + " note:" + search.note;
        },
        skipped);
    if (!report) GTEST_SKIP() << skipped;
    const std::string pid = report->substr(0, report->find(' '));
    EXPECT_EQ(report->substr(report->find(' ') + 1), "searched complete pdoxwin[" + pid + "] root - - -|;; note:");
}

// Without root, /proc shows the descriptors of this user's processes only: nobody finds its
// own holder, not root's, and the search says it is incomplete.
TEST(PosixFindHolders, AsAnOrdinaryUserFindsItsOwnHoldersAndSaysOthersMayBeHidden) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to nobody";
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lock = lockFile(tmp, "PARADOX.NET");
    Holder byRoot(lock, HoldMode::Read);
    Holder byNobody(lock, HoldMode::Read, true);
    ASSERT_TRUE(byRoot.holding());
    ASSERT_TRUE(byNobody.holding());
    std::string skipped;
    const auto report = inChild(
        ChildSetup::AsNobody,
        [&] {
            const std::vector<FileId> files{idOf(lock)};
            const HolderSearch search = PosixPlatform().findHolders(files);
            return std::string(search.complete ? "complete " : "incomplete ") + holdersText(search) +
                   " note:" + search.note;
        },
        skipped);
    ASSERT_TRUE(report) << skipped;
    EXPECT_EQ(*report, "incomplete removal_tests[" + std::to_string(byNobody.pid()) +
                           "] nobody - - -|; note:Other users' processes could not be searched, so holders may be "
                           "missing (run as root to see them).");
}

// When a holder is smbd and smbstatus cannot name its client, the holders are the processes
// alone and the note says why.
struct SmbstatusCase {
    const char* name;
    const char* config;         // Options::smbConfig
    const char* fakeScript;     // a program named smbstatus put first on PATH; nullptr: none
    bool pathWithoutSmbstatus;  // PATH holds no smbstatus at all
    bool asNobody;
    const char* note;                  // what the note ends with; empty: it does not mention smbstatus
    const char* processName = "smbd";  // the holder's process name
};

const SmbstatusCase kSmbstatusCases[] = {
    {"NotInstalled", "", nullptr, true, false,
     "The SMB clients behind smbd are not shown: smbstatus is not installed (Debian: samba-common-bin)."},
    // smbstatus says why on standard error, and leaves "open_files" out.
    {"CannotReadItsConfiguration", "/nonexistent/smb.conf", nullptr, false, false,
     "The SMB clients behind smbd are not shown: smbstatus listed no open files: "},
    {"NeedsRootRights", "", nullptr, false, true,
     "The SMB clients behind smbd are not shown: smbstatus failed: exit status 1: smbstatus only works as root!"},
    {"TakesTooLong", "", "#!/bin/sh\nexec sleep 30\n", false, false,
     "The SMB clients behind smbd are not shown: smbstatus failed: timed out after 300 ms."},
    {"WritesNoJson", "", "#!/bin/sh\necho 'Samba version 4.15.13'\n", false, false,
     "The SMB clients behind smbd are not shown: smbstatus listed no open files (smbstatus --json needs Samba 4.16 "
     "or later)."},
    {"KnowsNoSuchClient", "", "#!/bin/sh\necho '{\"sessions\": {}, \"open_files\": {}}'\n", false, false,
     "smbstatus names no client for smbd[PID]: it may read another Samba configuration than that smbd "
     "(VARDENTIL_SMB_CONF names one)."},
    // Where Samba names a client's process after the client.
    {"NamedAfterItsClient", "", "#!/bin/sh\necho '{\"sessions\": {}, \"open_files\": {}}'\n", false, false,
     "smbstatus names no client for smbd[PID]: it may read another Samba configuration than that smbd "
     "(VARDENTIL_SMB_CONF names one).",
     "smbd[10.0.0.7]"},
    // smbd's helpers serve no client: smbstatus is not asked.
    {"AHelperOfSmbd", "", "#!/bin/sh\nexec sleep 30\n", false, false, "", "smbd-notifyd"},
};

void PrintTo(const SmbstatusCase& c, std::ostream* os) { *os << c.name; }

class SmbstatusFallbackTest : public ::testing::TestWithParam<SmbstatusCase> {};

TEST_P(SmbstatusFallbackTest, TheHoldersAreTheProcessesAlone) {
    const SmbstatusCase& c = GetParam();
    if (c.asNobody && geteuid() != 0) GTEST_SKIP() << "needs root to switch to nobody";
    const bool realSmbstatus = !c.fakeScript && !c.pathWithoutSmbstatus;
    if (realSmbstatus && access("/usr/bin/smbstatus", X_OK) != 0) {
        GTEST_SKIP() << "smbstatus is not installed (Debian: samba-common-bin)";
    }
    // Run by anyone but root, smbstatus refuses before it reads its configuration.
    if (realSmbstatus && !c.asNobody && geteuid() != 0)
        GTEST_SKIP() << "smbstatus reads its configuration only as root";
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lock = lockFile(tmp, "PARADOX.NET");
    std::string path = "/usr/bin:/bin";
    if (c.fakeScript) {
        const std::string bin = tmp.dir("bin");
        const std::string script = tmp.file("bin/smbstatus", c.fakeScript);
        ASSERT_EQ(chmod(bin.c_str(), 0755), 0);
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        path = bin + ":" + path;
    }
    if (c.pathWithoutSmbstatus) path = tmp.dir("empty");
    Holder smbd(lock, HoldMode::Read, c.asNobody, c.processName);
    ASSERT_TRUE(smbd.holding());
    std::string skipped;
    const auto report = inChild(
        c.asNobody ? ChildSetup::AsNobody : ChildSetup::Plain,
        [&] {
            setenv("PATH", path.c_str(), 1);
            PosixPlatform::Options options;
            options.smbConfig = c.config;
            options.smbstatusTimeout = std::chrono::milliseconds(300);
            const std::vector<FileId> files{idOf(lock)};
            const HolderSearch search = PosixPlatform(options).findHolders(files);
            return holdersText(search) + "\n" + search.note;
        },
        skipped);
    ASSERT_TRUE(report) << skipped;
    const std::string holders = report->substr(0, report->find('\n'));
    const std::string note = report->substr(report->find('\n') + 1);
    const passwd* user = getpwuid(c.asNobody ? testing::kNobody : geteuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(holders,
              std::string(c.processName) + "[" + std::to_string(smbd.pid()) + "] " + user->pw_name + " - - -|;");
    std::string expected = c.note;
    if (expected.empty()) {
        EXPECT_EQ(note.find("smbstatus"), std::string::npos) << note;
        return;
    }
    if (const auto at = expected.find("PID"); at != std::string::npos) {
        expected.replace(at, 3, std::to_string(smbd.pid()));
    }
    if (expected.back() == ' ') {  // smbstatus's own words follow, whatever they are
        EXPECT_NE(note.find(expected), std::string::npos) << note;
    } else {
        EXPECT_EQ(note.substr(note.size() - std::min(note.size(), expected.size())), expected) << note;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmbstatusFallbackTest, ::testing::ValuesIn(kSmbstatusCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardentil
