// Who holds a file on Linux: the processes from one search of /proc, each with its name and
// user, and the fallbacks when smbstatus cannot say which client is behind an smbd.

#include "platform/posix/posix_open_files.h"
#include "platform/posix/posix_platform.h"

#include "support/child_process.h"
#include "support/file_holder.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

FileId idOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

HolderQuery queryOf(const fs::path& p) { return HolderQuery{idOf(p), p.string()}; }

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
TEST(PosixSearchHolders, NamesEachProcessAndItsUser) {
    TempDir tmp;
    const fs::path lock = lockFile(tmp, "PARADOX.NET");
    const fs::path free = lockFile(tmp, "PARADOX.LCK");
    std::string skipped;
    const auto report = inChild(
        ChildSetup::OwnProcesses,
        [&] {
            Holder named(lock, HoldMode::Read, false, "pdoxwin");
            if (!named.holding()) return std::string("no holder");
            const std::vector<HolderQuery> files{queryOf(lock), queryOf(free)};
            const HolderSearch search = PosixPlatform().searchHolders(files, {});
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
TEST(PosixSearchHolders, AsAnOrdinaryUserFindsItsOwnHoldersAndSaysOthersMayBeHidden) {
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
            const std::vector<HolderQuery> files{queryOf(lock)};
            const HolderSearch search = PosixPlatform().searchHolders(files, {});
            return std::string(search.complete ? "complete " : "incomplete ") + holdersText(search) +
                   " note:" + search.note;
        },
        skipped);
    ASSERT_TRUE(report) << skipped;
    // The note names the first few processes it could not search (which ones depends on the
    // machine; the command line's tests pin them down in a PID namespace of their own).
    const std::string expected = "incomplete platform_tests[" + std::to_string(byNobody.pid()) +
                                 "] nobody - - -|; note:Other users' processes could not be searched (process";
    EXPECT_EQ(report->substr(0, expected.size()), expected) << *report;
    const std::string end = "), so holders may be missing (run as root to see them).";
    EXPECT_EQ(report->substr(report->size() - std::min(report->size(), end.size())), end) << *report;
}

// A stand-in for smbd: a copy of the shell named smbd (so /proc/PID/exe and the process name
// say smbd), started with the arguments given after its own name, holding `lock` open as
// descriptor 3 and waiting on its standard input until it is let go.
class FakeSmbd {
public:
    FakeSmbd(const TempDir& dir, const fs::path& lock, std::vector<std::string> arguments, bool asNobody = false,
             const std::string& workingDirectory = "/") {
        const std::string bin = dir.dir("sbin");
        program_ = bin + "/smbd";
        fs::copy_file("/bin/sh", program_, fs::copy_options::overwrite_existing);
        chmod(bin.c_str(), 0755);
        chmod(program_.c_str(), 0755);
        arguments.insert(arguments.begin(), {program_, "-c", "read -r line", "smbd"});
        child_.emplace(program_, std::move(arguments), lock.string(),
                       testing::ProgramHoldingFile::Options{asNobody, workingDirectory});
        pid_ = child_->pid();
        // Until the exec has happened, /proc shows the test program.
        for (int i = 0; i < 2000 && pid_ > 0; ++i) {
            std::error_code ec;
            const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec);
            if (!ec && exe == program_) {
                running_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    FakeSmbd(const FakeSmbd&) = delete;
    FakeSmbd& operator=(const FakeSmbd&) = delete;

    bool running() const { return running_; }
    pid_t pid() const { return pid_; }

private:
    std::string program_;
    std::optional<testing::ProgramHoldingFile> child_;  // let go at the end: `read` returns and the shell exits
    pid_t pid_ = -1;
    bool running_ = false;
};

// A program named smbstatus, first on PATH: it notes its arguments in `argsFile` and runs
// `script`.
std::string fakeSmbstatus(const TempDir& tmp, const std::string& script, const std::string& argsFile) {
    const std::string bin = tmp.dir("bin");
    const std::string program =
        tmp.file("bin/smbstatus", "#!/bin/sh\necho \"$*\" > '" + argsFile + "'\n" + script + "\n");
    chmod(bin.c_str(), 0755);
    chmod(program.c_str(), 0755);
    return bin + ":/usr/bin:/bin";
}

// `smbstatus --json` output naming `client` (user "bob") for smbd process `pid` holding `file`.
std::string statusNaming(pid_t pid, const FileId& file, const char* client) {
    const std::string p = std::to_string(pid);
    return R"({"sessions": {"1": {"server_id": {"pid": ")" + p + R"("}, "uid": 1000, "remote_machine": ")" + client +
           R"(", "username": "bob"}}, "open_files": {"/srv/DATA/PARADOX.NET": {"fileid": {"devid": )" +
           std::to_string(file.device) + R"(, "inode": )" + std::to_string(file.inode) +
           R"(}, "opens": {"1": {"server_id": {"pid": ")" + p + R"("}, "uid": 1000}}}}})";
}

// What searchHolders says of `lock`, in a child set up as asked with PATH set to `path`: the
// holders (holdersText) and the note. nullopt with `skipped` set when the child could not be
// set up.
struct HoldersAndNote {
    std::string holders;
    std::string note;
};
std::optional<HoldersAndNote> lookUp(ChildSetup setup, const std::string& path, const PosixPlatform::Options& options,
                                     const fs::path& lock, std::string& skipped, HolderSearchOptions search = {}) {
    const auto report = inChild(
        setup,
        [&] {
            setenv("PATH", path.c_str(), 1);
            const std::vector<HolderQuery> files{queryOf(lock)};
            const HolderSearch found = PosixPlatform(options).searchHolders(files, search);
            return holdersText(found) + "\n" + found.note;
        },
        skipped);
    if (!report) return std::nullopt;
    return HoldersAndNote{report->substr(0, report->find('\n')), report->substr(report->find('\n') + 1)};
}

// When a holder is smbd and smbstatus cannot name its client, the holders are the processes
// alone and the note says why.
struct SmbstatusCase {
    const char* name;
    const char* config;         // Options::smbConfig
    const char* fakeScript;     // a program named smbstatus put first on PATH; nullptr: none
    bool pathWithoutSmbstatus;  // PATH holds no smbstatus at all
    const char* note;           // what the note ends with
    std::size_t maxOutput = 64 * 1024 * 1024;
    // Long enough for the real smbstatus on a busy machine; short only where the timeout is
    // what the case is about.
    std::chrono::milliseconds timeout{10000};
};

const SmbstatusCase kSmbstatusCases[] = {
    {"NotInstalled", "", nullptr, true,
     "The SMB clients behind smbd are not shown: smbstatus is not installed (Debian: samba-common-bin)."},
    // smbstatus says why on standard error, and leaves "open_files" out.
    {"CannotReadItsConfiguration", "/nonexistent/smb.conf", nullptr, false,
     "The SMB clients behind smbd are not shown: smbstatus listed no open files: "},
    {"TakesTooLong", "", "exec sleep 30", false,
     "The SMB clients behind smbd are not shown: smbstatus failed: timed out after 300 ms.", 64 * 1024 * 1024,
     std::chrono::milliseconds(300)},
    {"WritesWithoutEnd", "", "exec yes", false,
     "The SMB clients behind smbd are not shown: smbstatus failed: wrote more than 1 MiB.", 1024 * 1024},
    // What is no JSON cannot be read, whatever it says; JSON without open files is what an
    // smbstatus before 4.16 would give.
    {"WritesNoJson", "", "echo 'Samba version 4.15.13'", false,
     "The SMB clients behind smbd are not shown: what smbstatus wrote could not be read (it is no JSON object)."},
    {"WritesJsonWithoutOpenFiles", "", "echo '{\"sessions\": {}}'", false,
     "The SMB clients behind smbd are not shown: smbstatus listed no open files (smbstatus --json needs Samba 4.16 "
     "or later)."},
    {"WritesTooDeeplyNestedJson", "",
     "printf '{\"open_files\": '; head -c 200000 /dev/zero | tr '\\0' '['; head -c 200000 /dev/zero | tr '\\0' ']'; "
     "echo '}'",
     false, "The SMB clients behind smbd are not shown: smbstatus wrote JSON nested deeper than 256 levels."},
    {"KnowsNoSuchClient", "", "echo '{\"sessions\": {}, \"open_files\": {}}'", false,
     "smbstatus (with Samba's own configuration) names no client for smbd[PID]."},
};

void PrintTo(const SmbstatusCase& c, std::ostream* os) { *os << c.name; }

class SmbstatusFallbackTest : public ::testing::TestWithParam<SmbstatusCase> {};

TEST_P(SmbstatusFallbackTest, TheHoldersAreTheProcessesAlone) {
    const SmbstatusCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "smbd is smbd only when it runs as root";
    const bool realSmbstatus = !c.fakeScript && !c.pathWithoutSmbstatus;
    if (realSmbstatus && access("/usr/bin/smbstatus", X_OK) != 0) {
        GTEST_SKIP() << "smbstatus is not installed (Debian: samba-common-bin)";
    }
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lock = lockFile(tmp, "PARADOX.NET");
    std::string path = "/usr/bin:/bin";
    if (c.fakeScript) path = fakeSmbstatus(tmp, c.fakeScript, tmp.path("args"));
    if (c.pathWithoutSmbstatus) path = tmp.dir("empty");
    FakeSmbd smbd(tmp, lock, {"--foreground"});
    ASSERT_TRUE(smbd.running());
    PosixPlatform::Options options;
    options.smbConfig = c.config;
    options.smbstatusTimeout = c.timeout;
    options.smbstatusMaxOutput = c.maxOutput;
    std::string skipped;
    const auto found = lookUp(ChildSetup::Plain, path, options, lock, skipped);
    ASSERT_TRUE(found) << skipped;
    const std::string& note = found->note;
    EXPECT_EQ(found->holders, "smbd[" + std::to_string(smbd.pid()) + "] root - - -|;");
    std::string expected = c.note;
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

// smbstatus reads the configuration of the smbd that holds the file, as its command line
// names it, unless VARDENTIL_SMB_CONF (Options::smbConfig) says otherwise; and the client it
// names is shown.
struct ConfigCase {
    const char* name;
    std::vector<std::string> arguments;  // smbd's, after its name
    const char* option;                  // Options::smbConfig
    const char* expected;                // smbstatus's arguments after --json
};

const ConfigCase kConfigCases[] = {
    {"NoneNamed", {"--foreground", "--no-process-group"}, "", ""},
    {"ShortOption", {"-F", "-s", "/srv/second/smb.conf"}, "", " --configfile=/srv/second/smb.conf"},
    {"ShortOptionJoined", {"-s/srv/second/smb.conf"}, "", " --configfile=/srv/second/smb.conf"},
    {"LongOptionWithEquals", {"--configfile=/srv/second/smb.conf"}, "", " --configfile=/srv/second/smb.conf"},
    {"LongOptionApart", {"--configfile", "/srv/second/smb.conf", "-F"}, "", " --configfile=/srv/second/smb.conf"},
    // A relative name as smbd read it: from its working directory.
    {"Relative", {"-s", "second.conf"}, "", " --configfile=SRV/second.conf"},
    {"OverriddenByTheEnvironment",
     {"-s", "/srv/second/smb.conf"},
     "/etc/samba/mine.conf",
     " --configfile=/etc/samba/mine.conf"},
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class SmbdConfigurationTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(SmbdConfigurationTest, SmbstatusReadsTheConfigurationOfTheSmbdThatHoldsTheFile) {
    const ConfigCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "smbd is smbd only when it runs as root";
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lock = lockFile(tmp, "PARADOX.NET");
    const std::string argsFile = tmp.path("args");
    const std::string srv = tmp.dir("srv");  // where the fake smbd runs
    FakeSmbd smbd(tmp, lock, c.arguments, false, srv);
    ASSERT_TRUE(smbd.running());
    std::string expected = c.expected;
    if (const auto at = expected.find("SRV"); at != std::string::npos) expected.replace(at, 3, srv);
    const std::string path = fakeSmbstatus(tmp, "cat '" + tmp.path("status.json") + "'", argsFile);
    tmp.file("status.json", statusNaming(smbd.pid(), idOf(lock), "192.168.1.20"));
    PosixPlatform::Options options;
    options.smbConfig = c.option;
    std::string skipped;
    const auto found = lookUp(ChildSetup::Plain, path, options, lock, skipped);
    ASSERT_TRUE(found) << skipped;
    std::ifstream args(argsFile);
    std::string ran;
    std::getline(args, ran);
    EXPECT_EQ(ran, "--json" + expected);
    EXPECT_EQ(found->holders, "smbd[" + std::to_string(smbd.pid()) + "] root 192.168.1.20 bob -|;");
}

INSTANTIATE_TEST_SUITE_P(Cases, SmbdConfigurationTest, ::testing::ValuesIn(kConfigCases),
                         [](const auto& p) { return std::string(p.param.name); });

// An upgrade replaces the program while smbd runs: /proc/PID/exe then reads ".../smbd
// (deleted)", and it is still smbd.
TEST(SmbdIdentity, AnSmbdWhoseProgramWasReplacedIsStillSmbd) {
    if (geteuid() != 0) GTEST_SKIP() << "smbd is smbd only when it runs as root";
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lock = lockFile(tmp, "PARADOX.NET");
    FakeSmbd smbd(tmp, lock, {"--foreground"});
    ASSERT_TRUE(smbd.running());
    ASSERT_TRUE(fs::remove(tmp.path("sbin/smbd")));
    std::error_code ec;
    ASSERT_EQ(fs::read_symlink("/proc/" + std::to_string(smbd.pid()) + "/exe", ec).filename().string(),
              "smbd (deleted)");
    const std::string path = fakeSmbstatus(tmp, "cat '" + tmp.path("status.json") + "'", tmp.path("args"));
    tmp.file("status.json", statusNaming(smbd.pid(), idOf(lock), "192.168.1.20"));
    std::string skipped;
    const auto found = lookUp(ChildSetup::Plain, path, {}, lock, skipped);
    ASSERT_TRUE(found) << skipped;
    EXPECT_EQ(found->holders, "smbd[" + std::to_string(smbd.pid()) + "] root 192.168.1.20 bob -|;");
}

// smbd serving a client as the client's own user, as Samba runs it: a program named smbd that
// root started and that has switched its ids. It is a copy of python3 named smbd (so
// /proc/PID/exe and the process name say smbd) holding `lock` open as descriptor 3 until its
// standard input ends. Serving: it takes on nobody's real, effective and file-system ids and
// keeps 0 as its saved id, as smbd does while it serves a request. ChildOfMaster: a master
// that stays root starts it, and it gives up root altogether, saved id included.
enum class Serving { SwitchedIds, ChildOfMaster };

class ServingSmbd {
public:
    ServingSmbd(const TempDir& dir, const fs::path& lock, Serving how) {
        const std::string bin = dir.dir("serving");
        const std::string program = bin + "/smbd";
        fs::copy_file("/usr/bin/python3", program, fs::copy_options::overwrite_existing);
        chmod(bin.c_str(), 0755);
        chmod(program.c_str(), 0755);
        // Its process id is written once the ids are switched, where the user nobody may write.
        const std::string said = dir.dir("said");
        chmod(said.c_str(), 0777);
        pidFile_ = said + "/serving.pid";
        constexpr char kScript[] = R"(import os, sys
mode, said = sys.argv[1], sys.argv[2]
def tell():
    open(said + '.tmp', 'w').write(str(os.getpid()))
    os.rename(said + '.tmp', said)
if mode == 'switched':
    os.setresuid(65534, 65534, 0)
    tell()
    sys.stdin.read()
else:
    pid = os.fork()
    if pid == 0:
        os.setresgid(65534, 65534, 65534)
        os.setresuid(65534, 65534, 65534)
        tell()
        sys.stdin.read()
        os._exit(0)
    os.close(3)  # the master holds no file
    os.waitpid(pid, 0)
)";
        const char* mode = how == Serving::SwitchedIds ? "switched" : "child";
        child_.emplace(program, std::vector<std::string>{"smbd", "-c", kScript, mode, pidFile_}, lock.string());
        for (int i = 0; i < 5000 && child_->pid() > 0 && servingPid_ <= 0; ++i) {
            std::ifstream in(pidFile_);
            in >> servingPid_;
            if (servingPid_ <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ServingSmbd(const ServingSmbd&) = delete;
    ServingSmbd& operator=(const ServingSmbd&) = delete;

    // The process that holds the file and serves the client; 0 until it runs.
    pid_t pid() const { return servingPid_; }

private:
    std::string pidFile_;
    std::optional<testing::ProgramHoldingFile> child_;
    pid_t servingPid_ = 0;
};

// smbd serving a client as a real user, busy with a request (its real id the client's user),
// and a serving smbd that gave up root under its master: each is smbd, and the client that
// smbstatus names for it is shown; so too in a PID namespace of its own, as in a container,
// where smbd, its master and the lookup run and smbstatus names smbd by the namespace's
// process id, as /proc there does.
TEST(SmbdIdentity, AnSmbdServingAsTheClientsUserIsStillSmbd) {
    if (geteuid() != 0) GTEST_SKIP() << "smbd is smbd only when root started it";
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    for (const ChildSetup setup : {ChildSetup::Plain, ChildSetup::OwnProcesses}) {
        for (const Serving how : {Serving::SwitchedIds, Serving::ChildOfMaster}) {
            SCOPED_TRACE(std::string(how == Serving::SwitchedIds ? "switched ids" : "child of its master") +
                         (setup == ChildSetup::OwnProcesses ? ", in a PID namespace" : ""));
            TempDir tmp;
            ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
            const fs::path lock = lockFile(tmp, "PARADOX.LCK");
            const std::string path = fakeSmbstatus(tmp, "cat '" + tmp.path("status.json") + "'", tmp.path("args"));
            std::string skipped;
            const auto report = inChild(
                setup,
                [&] {
                    const ServingSmbd smbd(tmp, lock, how);
                    if (smbd.pid() <= 0) return std::string("no serving smbd");
                    tmp.file("status.json", statusNaming(smbd.pid(), idOf(lock), "192.168.1.20"));
                    setenv("PATH", path.c_str(), 1);
                    const std::vector<HolderQuery> files{queryOf(lock)};
                    const std::string found = holdersText(PosixPlatform().searchHolders(files, {}));
                    return "smbd[" + std::to_string(smbd.pid()) + "] nobody 192.168.1.20 bob -|;\n" + found;
                },
                skipped);
            if (!report && setup == ChildSetup::OwnProcesses) GTEST_SKIP() << skipped;
            ASSERT_TRUE(report) << skipped;
            const std::size_t newline = report->find('\n');
            ASSERT_NE(newline, std::string::npos) << *report;
            EXPECT_EQ(report->substr(newline + 1), report->substr(0, newline));
        }
    }
}

// The cheap search, without clients, is /proc alone: smbd is still told from a process that
// only calls itself so, but smbstatus is never run and the note says nothing of it.
TEST(SmbdIdentity, WithoutClientsSmbstatusIsNotAsked) {
    if (geteuid() != 0) GTEST_SKIP() << "smbd is smbd only when it runs as root";
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lock = lockFile(tmp, "PARADOX.NET");
    FakeSmbd smbd(tmp, lock, {"--foreground"});
    ASSERT_TRUE(smbd.running());
    const std::string argsFile = tmp.path("args");
    const std::string path = fakeSmbstatus(tmp, "cat '" + tmp.path("status.json") + "'", argsFile);
    tmp.file("status.json", statusNaming(smbd.pid(), idOf(lock), "192.168.1.20"));
    std::string skipped;
    const auto cheap = lookUp(ChildSetup::Plain, path, {}, lock, skipped, HolderSearchOptions{false});
    ASSERT_TRUE(cheap) << skipped;
    EXPECT_EQ(cheap->holders, "smbd[" + std::to_string(smbd.pid()) + "] root - - -|;");
    EXPECT_EQ(cheap->note.find("smbstatus"), std::string::npos) << cheap->note;
    EXPECT_FALSE(fs::exists(argsFile)) << "smbstatus was asked";
    // The same lookup with clients asks it, and names the client.
    const auto full = lookUp(ChildSetup::Plain, path, {}, lock, skipped);
    ASSERT_TRUE(full) << skipped;
    EXPECT_EQ(full->holders, "smbd[" + std::to_string(smbd.pid()) + "] root 192.168.1.20 bob -|;");
    EXPECT_TRUE(fs::exists(argsFile));
}

// A process is smbd only when its program is smbd and it runs as root. Others that call
// themselves smbd are shown as the processes they are, and smbstatus is not asked about them:
// its answer could not be theirs.
struct ImpostorCase {
    const char* name;
    bool programIsSmbd;       // a program file named smbd, else a test process that renames itself
    const char* callsItself;  // the name it takes (for a renamed test process)
    bool asNobody;
    const char* shownAs;  // holderText before "[pid]"
};

const ImpostorCase kImpostorCases[] = {
    // The case as reported: uid 65534 naming itself after a client address.
    {"NobodyNamedAfterAClient", false, "smbd[10.0.0.99]", true, "platform_tests"},
    {"NobodyNamedSmbd", false, "smbd", true, "platform_tests"},
    {"RootNamedAfterAClient", false, "smbd[10.0.0.99]", false, "platform_tests"},
    // The program smbd, run by an ordinary user.
    {"SmbdProgramRunByNobody", true, nullptr, true, "smbd"},
    // One of smbd's helpers, by name: it serves no client.
    {"AHelperOfSmbd", false, "smbd-notifyd", false, "smbd-notifyd"},
};

void PrintTo(const ImpostorCase& c, std::ostream* os) { *os << c.name; }

class SmbdImpostorTest : public ::testing::TestWithParam<ImpostorCase> {};

// Looked up by root, and for a process of nobody's also by nobody (who cannot see root's).
TEST_P(SmbdImpostorTest, IsShownAsTheProcessItIs) {
    const ImpostorCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run processes as nobody";
    TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const fs::path lock = lockFile(tmp, "PARADOX.NET");
    const std::string argsFile = tmp.path("args");
    std::optional<FakeSmbd> program;
    std::optional<Holder> renamed;
    pid_t pid = -1;
    if (c.programIsSmbd) {
        program.emplace(tmp, lock, std::vector<std::string>{"--foreground"}, c.asNobody);
        ASSERT_TRUE(program->running());
        pid = program->pid();
    } else {
        renamed.emplace(lock, HoldMode::Read, c.asNobody, c.callsItself);
        ASSERT_TRUE(renamed->holding());
        pid = renamed->pid();
    }
    // An smbstatus that would name a client for it, if it were asked.
    const std::string path = fakeSmbstatus(tmp, "cat '" + tmp.path("status.json") + "'", argsFile);
    tmp.file("status.json", statusNaming(pid, idOf(lock), "10.0.0.99"));
    const std::string user = c.asNobody ? "nobody" : "root";
    for (const bool lookAsNobody : {false, true}) {
        if (lookAsNobody && !c.asNobody) continue;
        SCOPED_TRACE(lookAsNobody ? "looked up as nobody" : "looked up as root");
        std::string skipped;
        const auto found = lookUp(lookAsNobody ? ChildSetup::AsNobody : ChildSetup::Plain, path, {}, lock, skipped);
        ASSERT_TRUE(found) << skipped;
        EXPECT_EQ(found->holders, std::string(c.shownAs) + "[" + std::to_string(pid) + "] " + user + " - - -|;");
        EXPECT_EQ(found->note.find("smbstatus"), std::string::npos) << found->note;
        EXPECT_FALSE(fs::exists(argsFile)) << "smbstatus was asked";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SmbdImpostorTest, ::testing::ValuesIn(kImpostorCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardentil
