#include "platform/posix/posix_smbd.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_processes.h"
#include "platform/posix/posix_run.h"
#include "platform/posix/posix_smbstatus.h"

namespace vardentil {

bool claimsToBeSmbd(const std::optional<std::string>& command) {
    return command && (*command == "smbd" || command->rfind("smbd[", 0) == 0);
}

std::optional<std::string> programName(pid_t pid) {
    auto path = processExecutable(pid);
    if (!path) return std::nullopt;
    constexpr std::string_view kDeleted = " (deleted)";
    if (path->size() > kDeleted.size() &&
        path->compare(path->size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        path->resize(path->size() - kDeleted.size());
    }
    return path->substr(path->rfind('/') + 1);
}

std::string smbdConfiguration(pid_t pid) {
    const auto arguments = processArguments(pid);
    const auto file = arguments ? smbdConfigFile(*arguments) : std::nullopt;
    if (!file) return {};
    if ((*file)[0] == '/') return *file;
    std::array<char, PATH_MAX> cwd{};
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd.data(), cwd.size() - 1);
    return n > 0 ? std::string(cwd.data(), static_cast<std::size_t>(n)) + "/" + *file : *file;
}

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The configurations the running smbd processes were started with: processes named smbd whose
// real user is root (only root can start one) and whose program, where this user may see it,
// is smbd. Only a configuration to read is taken from them, so a root process that merely
// calls itself smbd costs a wrong answer, not a safety check.
std::set<std::string> runningSmbdConfigurations() {
    std::set<std::string> configurations;
    const std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc) return configurations;
    while (const dirent* entry = ::readdir(proc.get())) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(std::string(name)));
        if (!claimsToBeSmbd(processCommand(pid)) || processRealUid(pid) != 0u) continue;
        const auto program = programName(pid);
        if (program && *program != "smbd") continue;
        configurations.insert(smbdConfiguration(pid));
    }
    return configurations;
}

}  // namespace

ServerConfigurations PosixPlatform::serverConfigurations() {
    ServerConfigurations found;
    found.searched = true;
    std::set<std::string> files;
    if (!options_.smbConfig.empty()) {
        files.insert(options_.smbConfig);
    } else {
        files = runningSmbdConfigurations();
        if (files.empty()) {
            found.note = "No Samba server (smbd) is running on this machine.";
            return found;
        }
    }
    for (const std::string& file : files) {
        std::vector<std::string> argv{"testparm", "--suppress-prompt", "--verbose"};
        if (!file.empty()) argv.push_back(file);
        // testparm prints a configuration in a tenth of a second and some 40 KiB; a hung one
        // or one that writes without end is given up on.
        const ProgramOutput run = runProgram(argv, std::chrono::seconds(5), 16 * 1024 * 1024);
        const std::string shown = file.empty() ? std::string("Samba's own configuration") : file;
        if (run.out) {
            found.configurations.push_back({file, *run.out});
            continue;
        }
        std::string why = run.failure == "not installed"
                              ? std::string("testparm is not installed (Debian: samba-common-bin)")
                              : "testparm failed: " + run.failure;
        found.errors.push_back("Cannot read " + shown + ": " + why + ".");
    }
    return found;
}

}  // namespace vardentil
