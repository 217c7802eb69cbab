#include "platform/posix/posix_use.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/posix/posix_open_files.h"
#include "platform/posix/posix_paths.h"
#include "platform/posix/posix_processes.h"

namespace vardentil {

namespace {

// Takes a write lease on `fd`; see WriteLease::take. Given up when the descriptor is closed.
LeaseGrant takeWriteLease(int fd) {
    // A lease break signals the holder, SIGIO by default, which would kill the process when
    // someone opens the file during the few microseconds we hold it. SIGURG is ignored by
    // default.
    if (fcntl(fd, F_SETSIG, SIGURG) != 0) return LeaseGrant::NotAllowed;
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) return LeaseGrant::Granted;
    switch (errno) {
    case EAGAIN:
    case EBUSY: return LeaseGrant::Refused;
    case EACCES:
    case EPERM:
    case EINVAL:  // fs.leases-enable = 0, or a filesystem without leases
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS: return LeaseGrant::NotAllowed;
    default: return LeaseGrant::Failed;
    }
}

}  // namespace

LeaseGrant WriteLease::take() {
    const LeaseGrant grant = takeWriteLease(fd_);
    held_ = grant == LeaseGrant::Granted;
    return grant;
}

bool WriteLease::intact() const { return fcntl(fd_, F_GETLEASE) == F_WRLCK; }

void WriteLease::release() {
    if (held_) fcntl(fd_, F_SETLEASE, F_UNLCK);
    held_ = false;
}

UseQuestion useQuestionFor(mode_t mode) {
    if (S_ISREG(mode)) return UseQuestion::Lease;
    if (S_ISLNK(mode)) return UseQuestion::NeverOpen;
    if (S_ISSOCK(mode)) return UseQuestion::AlwaysInUse;
    return UseQuestion::Search;
}

bool isNetworkFilesystem(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL) {
    case 0xFF534D42UL:  // cifs
    case 0xFE534D42UL:  // smb2 / smb3
    case 0x517BUL:      // smbfs
    case 0x6969UL:      // nfs
    case 0x00C36400UL:  // ceph
    case 0x01021997UL:  // 9p
    case 0x5346414FUL:  // OpenAFS
    case 0x6B414653UL:  // kAFS
        return true;
    default: return false;
    }
}

std::string processesText(const std::vector<pid_t>& pids) {
    constexpr std::size_t kNamed = 3;
    std::string text = pids.size() == 1 ? "process " : "processes ";
    const std::size_t named = std::min(pids.size(), kNamed);
    for (std::size_t i = 0; i < named; ++i) {
        if (i > 0) text += i + 1 == named && pids.size() <= kNamed ? " and " : ", ";
        text += std::to_string(pids[i]);
        if (const auto command = processCommand(pids[i])) text += " (" + *command + ")";
    }
    if (pids.size() > kNamed) text += " and " + std::to_string(pids.size() - kNamed) + " more";
    return text;
}

std::string cannotCheckReason(const std::vector<pid_t>& unreadable) {
    if (geteuid() != 0) return kReasonCannotCheck;
    const std::string text = "cannot check whether it is in use: ";
    if (unreadable.empty()) return text + "/proc does not show every process";
    return text + "the open files of " + processesText(unreadable) + " could not be read";
}

// ---- Other runs of this program.

namespace {

std::optional<FileId> idOfExecutable(const std::string& link) {
    struct stat st {};
    if (stat(link.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Whether `pid` is this process or one it started (a process that forked without running
// another program runs this one too, and is no other run).
bool startedHere(pid_t pid) {
    const pid_t self = getpid();
    for (int depth = 0; depth < 16; ++depth) {
        if (pid == self) return true;
        if (pid <= 1) return false;
        const auto parent = processParent(pid);
        if (!parent) return false;
        pid = *parent;
    }
    return false;
}

}  // namespace

void OtherRuns::refresh() {
    runs_.clear();
    looked_ = true;
    const auto self = idOfExecutable("/proc/self/exe");
    if (!self) return;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (const dirent* entry = readdir(proc)) {
        if (!allDigits(entry->d_name)) continue;
        const std::string name = entry->d_name;
        if (idOfExecutable("/proc/" + name + "/exe") != self) continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (!startedHere(pid)) runs_.push_back(pid);
    }
    closedir(proc);
}

bool OtherRuns::any() {
    if (!looked_) refresh();
    return !runs_.empty();
}

bool OtherRuns::hold(const FileId& id) const {
    return std::any_of(runs_.begin(), runs_.end(), [&](pid_t pid) { return processHasOpen(pid, id); });
}

std::chrono::milliseconds pauseBefore(int attempt) {
    constexpr std::chrono::milliseconds kFirst{4};
    constexpr std::chrono::milliseconds kLongest{100};
    const auto base = std::min(kLongest, kFirst * (1 << std::min(attempt - 1, 8)));
    std::uint16_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) random = 0;
    return base + base * random / 2 / 65536;
}

// ---- Asking files.

namespace {

bool sameFile(const struct stat& st, const FileId& id) {
    return static_cast<std::uint64_t>(st.st_dev) == id.device && static_cast<std::uint64_t>(st.st_ino) == id.inode;
}

// What asking one file found.
enum class Asked {
    Free,     // nobody else has it open (a lease was granted), or nothing is there to hold
    Refused,  // someone has it open, or holds a lease on it
    InUse,    // in use whatever happens (a socket)
    // The lease cannot be asked here; the search of /proc decides. Why, for the note:
    Search,         // not allowed (another user's file), a FIFO or device, a name that moved
    SearchNoLease,  // leases are switched off here, or the file system has none
    SearchNetwork,  // a network file system
};

// Whether a device's file system is a network file system, looked up once per device.
class NetworkDevices {
public:
    bool contains(dev_t device, int fd) {
        const auto it = known_.find(device);
        if (it != known_.end()) return it->second;
        return known_.emplace(device, isNetworkFilesystem(fd)).first->second;
    }

private:
    std::unordered_map<dev_t, bool> known_;
};

// The directory of the files asked about, opened once for the files that share it: most of
// the cost of asking is finding the file, and lock files come in groups per directory.
class ParentDirectory {
public:
    // The directory of `path` (-1 when it cannot be opened), and in `name` the file's name.
    int of(const std::string& path, std::string& name) {
        const std::size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (dir != path_ || !fd_.valid()) {
            path_ = dir;
            fd_.reset(open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        return fd_.get();
    }

private:
    std::string path_;
    Fd fd_;
};

Asked askFile(const HolderQuery& file, NetworkDevices& network, ParentDirectory& parent) {
    std::string name;
    const int dir = parent.of(file.path, name);
    if (dir < 0) return errno == ENOENT ? Asked::Free : Asked::Search;
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Asked::Free : Asked::Search;
    // The name now leads to another file: the listed one is searched for by its identity.
    if (!sameFile(st, file.id)) return Asked::Search;
    switch (useQuestionFor(st.st_mode)) {
    case UseQuestion::NeverOpen: return Asked::Free;
    case UseQuestion::AlwaysInUse: return Asked::InUse;
    case UseQuestion::Search: return Asked::Search;
    case UseQuestion::Lease: break;
    }
    const Fd fd(openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        if (errno == EWOULDBLOCK) return Asked::Refused;
        if (errno == ENOENT) return Asked::Free;
        return Asked::Search;
    }
    struct stat opened {};
    if (fstat(fd.get(), &opened) != 0 || !sameFile(opened, file.id)) return Asked::Search;
    if (network.contains(opened.st_dev, fd.get())) return Asked::SearchNetwork;
    // The lease goes with the descriptor, at once.
    switch (takeWriteLease(fd.get())) {
    case LeaseGrant::Granted: return Asked::Free;
    case LeaseGrant::Refused: return Asked::Refused;
    case LeaseGrant::NotAllowed: return errno == EACCES || errno == EPERM ? Asked::Search : Asked::SearchNoLease;
    case LeaseGrant::Failed: break;
    }
    return Asked::SearchNoLease;
}

// Asks every file of `files` once, on a few threads for many files: each answer costs a
// handful of system calls, which other cores can make meanwhile.
std::vector<Asked> askAll(std::span<const HolderQuery> files) {
    std::vector<Asked> asked(files.size(), Asked::Search);
    constexpr std::size_t kFilesPerThread = 512;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads =
        std::min({std::size_t{4}, cores, (files.size() + kFilesPerThread - 1) / kFilesPerThread});
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        NetworkDevices network;
        ParentDirectory parent;
        constexpr std::size_t kChunk = 64;
        for (std::size_t first = next.fetch_add(kChunk); first < files.size(); first = next.fetch_add(kChunk)) {
            const std::size_t end = std::min(files.size(), first + kChunk);
            for (std::size_t i = first; i < end; ++i) asked[i] = askFile(files[i], network, parent);
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads (a pids limit): this one asks the rest
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    return asked;
}

std::string lockFiles(std::size_t count) { return std::to_string(count) + (count == 1 ? " lock file" : " lock files"); }

}  // namespace

std::vector<UseAnswer> checkFilesInUse(std::span<const HolderQuery> files, std::string& note) {
    std::vector<UseAnswer> answers(files.size());
    std::vector<std::size_t> refused;
    std::vector<std::size_t> searched;
    std::size_t noLease = 0;
    std::size_t network = 0;
    const auto record = [&](std::size_t i, Asked asked) {
        switch (asked) {
        case Asked::Free: answers[i] = UseAnswer{FileUse::Free, {}}; return;
        case Asked::Refused: refused.push_back(i); return;
        case Asked::InUse: answers[i] = UseAnswer{FileUse::InUse, {}}; return;
        case Asked::SearchNoLease: ++noLease; break;
        case Asked::SearchNetwork: ++network; break;
        case Asked::Search: break;
        }
        searched.push_back(i);
    };
    const std::vector<Asked> firstAnswers = askAll(files);
    for (std::size_t i = 0; i < files.size(); ++i) record(i, firstAnswers[i]);

    // Another run's brief open (its own check of the file, its removal's lease) refuses the
    // lease for a moment: asked again while one runs, a few times, and then for as long as
    // another run still has the file open.
    OtherRuns others;
    std::vector<std::size_t> held;
    // Files refused at the last try while no other run had them open: refused once more so,
    // they are a holder's.
    std::unordered_set<std::size_t> withoutRun;
    const auto start = std::chrono::steady_clock::now();
    for (int attempt = 1; !refused.empty() && others.any(); ++attempt) {
        if (attempt > kQuickAttempts) {
            others.refresh();
            std::erase_if(refused, [&](std::size_t i) {
                if (!others.any()) {  // no other run any more: the refusal is a holder's
                    held.push_back(i);
                    return true;
                }
                if (others.hold(files[i].id)) {
                    withoutRun.erase(i);
                    return false;
                }
                if (withoutRun.insert(i).second) return false;  // asked once more
                held.push_back(i);
                return true;
            });
            if (refused.empty() || std::chrono::steady_clock::now() - start > kPatience) break;
        }
        std::this_thread::sleep_for(pauseBefore(attempt));
        std::vector<std::size_t> again;
        again.swap(refused);
        NetworkDevices devices;
        ParentDirectory parent;
        for (const std::size_t i : again) record(i, askFile(files[i], devices, parent));
    }
    for (const std::size_t i : refused) answers[i] = UseAnswer{FileUse::InUse, {}};
    for (const std::size_t i : held) answers[i] = UseAnswer{FileUse::InUse, {}};

    if (searched.empty()) return answers;
    std::vector<FileId> ids;
    for (const std::size_t i : searched) ids.push_back(files[i].id);
    const ProcessHolders found = findHoldingProcesses(ids);
    for (std::size_t k = 0; k < searched.size(); ++k) {
        UseAnswer& answer = answers[searched[k]];
        if (!found.pids[k].empty()) {
            answer = UseAnswer{FileUse::InUse, {}};
        } else if (found.complete) {
            answer = UseAnswer{FileUse::Free, {}};
        } else {
            answer = UseAnswer{FileUse::Unknown, cannotCheckReason(found.unreadable)};
        }
    }
    if (network > 0) {
        note = lockFiles(network) + (network == 1 ? " lies" : " lie") +
               " on a network file system: only this machine's programs are searched for it, not the other machines "
               "that use the share.";
    }
    if (noLease > 0) {
        if (!note.empty()) note += ' ';
        note += lockFiles(noLease);
        note +=
            " could not be asked with a lease (leases are switched off, or the file system has none): a search of "
            "/proc decided, which does not see processes outside this PID namespace.";
    }
    return answers;
}

}  // namespace vardentil
