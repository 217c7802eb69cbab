#include "platform/posix/posix_open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/posix/posix_paths.h"

namespace vardentil {
namespace {

class Dir {
public:
    explicit Dir(DIR* dir) : dir_(dir) {}
    Dir(Dir&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir() {
        if (dir_) closedir(dir_);
    }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

// The directory `path` (relative to `at`) opened for reading; empty with errno set when it
// cannot be.
Dir openDirAt(int at, const std::string& path) {
    const int fd = openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Dir(nullptr);
    Dir dir(fdopendir(fd));
    if (!dir.get()) close(fd);
    return dir;
}

// True when the descriptor whose fdinfo file is `fdinfo` (relative to `at`) was opened with
// O_PATH. False when it cannot be read.
bool isPathOnlyDescriptor(int at, const std::string& fdinfo) {
    const Fd fd(openat(at, fdinfo.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return false;
    std::array<char, 512> buffer{};
    const ssize_t n = read(fd.get(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return false;
    const std::string_view text(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t at_flags = text.find("flags:");
    if (at_flags == std::string_view::npos) return false;
    // "flags:\t0100000": the open flags in octal.
    const unsigned long flags = std::strtoul(buffer.data() + at_flags + 6, nullptr, 8);
    return (flags & static_cast<unsigned long>(O_PATH)) != 0;
}

// What looking through one fd directory of /proc found.
struct DescriptorScan {
    bool stopped = false;
    bool opened = false;      // the fd directory could be read
    bool unreadable = false;  // some descriptors could not be looked at
    std::size_t seen = 0;     // descriptors listed
};

struct Visitor {
    const std::function<bool(const struct stat&)>& wanted;
    const std::function<bool(pid_t, const struct stat&)>& found;
};

// Looks through the descriptors of `owner` ("<pid>" or "<pid>/task/<tid>", relative to
// `procFd`), on behalf of process `pid`.
DescriptorScan scanDescriptors(int procFd, const std::string& owner, pid_t pid, const Visitor& visit) {
    DescriptorScan scan;
    const Dir fds = openDirAt(procFd, owner + "/fd");
    if (!fds.get()) {
        // ENOENT or ESRCH: the process has exited, and holds nothing. EACCES: another
        // user's process, which only root may look into.
        scan.unreadable = errno != ENOENT && errno != ESRCH;
        return scan;
    }
    scan.opened = true;
    while (const dirent* entry = readdir(fds.get())) {
        if (!allDigits(entry->d_name)) continue;
        ++scan.seen;
        // stat, not readlink: the link text is ambiguous across bind mounts, mount
        // namespaces and deleted names; device and inode are not.
        struct stat st {};
        if (fstatat(dirfd(fds.get()), entry->d_name, &st, 0) != 0) {
            if (errno != ENOENT) scan.unreadable = true;  // ENOENT: closed meanwhile
            continue;
        }
        if (!visit.wanted(st)) continue;
        if (isPathOnlyDescriptor(procFd, owner + "/fdinfo/" + entry->d_name)) continue;
        if (visit.found(pid, st)) {
            scan.stopped = true;
            return scan;
        }
    }
    return scan;
}

}  // namespace

namespace {

// What looking through the descriptors of one process found: through its fd/ directory, and
// where that lists nothing (its main thread has exited), through its other threads'.
struct ProcessScan {
    bool stopped = false;
    bool unreadable = false;
};

ProcessScan scanProcess(int procFd, const std::string& name, pid_t pid, const Visitor& visit) {
    const DescriptorScan scan = scanDescriptors(procFd, name, pid, visit);
    if (scan.stopped) return {true, false};
    bool unreadable = scan.unreadable;
    if (scan.seen == 0) {
        const Dir tasks = openDirAt(procFd, name + "/task");
        while (tasks.get() != nullptr) {
            const dirent* task = readdir(tasks.get());
            if (task == nullptr) break;
            if (!allDigits(task->d_name) || name == task->d_name) continue;
            const DescriptorScan threadScan = scanDescriptors(procFd, name + "/task/" + task->d_name, pid, visit);
            if (threadScan.stopped) return {true, false};
            // The descriptor table all threads share was read through this one.
            if (threadScan.opened && !threadScan.unreadable) unreadable = false;
        }
    }
    return {false, unreadable};
}

bool sameFile(const struct stat& st, const FileId& id) {
    return static_cast<std::uint64_t>(st.st_dev) == id.device && static_cast<std::uint64_t>(st.st_ino) == id.inode;
}

}  // namespace

OpenFileSearch searchOpenFiles(const std::function<bool(const struct stat&)>& wanted,
                               const std::function<bool(pid_t, const struct stat&)>& found) {
    const Dir proc(opendir("/proc"));
    if (!proc.get()) return {};
    const int procFd = dirfd(proc.get());
    const pid_t self = getpid();
    std::vector<pid_t> pids;
    bool sawInit = self == 1;
    while (const dirent* process = readdir(proc.get())) {
        if (!allDigits(process->d_name)) continue;
        const auto pid = static_cast<pid_t>(std::atol(process->d_name));
        if (pid == 1) sawInit = true;
        if (pid != self) pids.push_back(pid);
    }

    // Looking at a descriptor costs a lookup in /proc and a permission check in the kernel,
    // some microseconds each: a busy server's hundred thousand are shared among a few threads.
    // `found` is called under a lock, one call at a time.
    std::mutex foundLock;
    std::atomic<bool> stopped{false};
    const std::function<bool(pid_t, const struct stat&)> foundOnce = [&](pid_t pid, const struct stat& st) {
        const std::lock_guard lock(foundLock);
        if (stopped.load()) return true;
        if (found(pid, st)) stopped.store(true);
        return stopped.load();
    };
    const Visitor visit{wanted, foundOnce};
    std::atomic<std::size_t> next{0};
    std::vector<pid_t> unreadable;
    const auto work = [&] {
        std::vector<pid_t> missed;
        for (std::size_t i = next.fetch_add(1); i < pids.size() && !stopped.load(); i = next.fetch_add(1)) {
            const ProcessScan scan = scanProcess(procFd, std::to_string(pids[i]), pids[i], visit);
            if (scan.stopped) break;
            if (scan.unreadable) missed.push_back(pids[i]);
        }
        const std::lock_guard lock(foundLock);
        unreadable.insert(unreadable.end(), missed.begin(), missed.end());
    };
    constexpr std::size_t kProcessesPerThread = 64;
    const std::size_t threads = std::min<std::size_t>({4, std::max(1u, std::thread::hardware_concurrency()),
                                                       (pids.size() + kProcessesPerThread - 1) / kProcessesPerThread});
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads (a pids limit): the others search the rest
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    if (stopped.load()) return {true, false, {}};
    std::sort(unreadable.begin(), unreadable.end());
    // Process 1 is in every PID namespace; a /proc that does not show it hides other users'
    // processes altogether (hidepid=invisible), and they were not searched.
    const bool complete = unreadable.empty() && sawInit;
    return {false, complete, std::move(unreadable)};
}

bool processHasOpen(pid_t pid, const FileId& id) {
    const Dir proc(opendir("/proc"));
    if (!proc.get()) return false;
    const auto wanted = [&](const struct stat& st) { return sameFile(st, id); };
    const auto found = [](pid_t, const struct stat&) { return true; };
    return scanProcess(dirfd(proc.get()), std::to_string(pid), pid, Visitor{wanted, found}).stopped;
}

ProcessHolders findHoldingProcesses(std::span<const FileId> files) {
    ProcessHolders result;
    result.pids.resize(files.size());
    std::unordered_map<FileId, std::vector<std::size_t>, FileIdHash> positions;
    for (std::size_t i = 0; i < files.size(); ++i) positions[files[i]].push_back(i);
    const auto idOf = [](const struct stat& st) {
        return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    };
    const auto wanted = [&](const struct stat& st) { return positions.count(idOf(st)) != 0; };
    const auto found = [&](pid_t pid, const struct stat& st) {
        for (const std::size_t i : positions.at(idOf(st))) {
            std::vector<pid_t>& pids = result.pids[i];
            if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
        }
        return false;  // on to every other process
    };
    const OpenFileSearch search = searchOpenFiles(wanted, found);
    for (auto& pids : result.pids) std::sort(pids.begin(), pids.end());
    result.complete = search.complete;
    result.unreadable = search.unreadable;
    return result;
}

}  // namespace vardentil
