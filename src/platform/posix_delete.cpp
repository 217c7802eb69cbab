#include "platform/posix_delete.h"

#include "platform/posix_open_files.h"
#include "platform/posix_paths.h"
#include "platform/posix_processes.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vardentil {
namespace {

std::string systemMessage(int error) {
    std::array<char, 256> buffer{};
    return strerror_r(error, buffer.data(), buffer.size());  // the GNU form: returns the text
}

// The reason the user sees for a failed system call on the way to the file.
std::string reasonFor(int error) {
    switch (error) {
    case EACCES:
    case EPERM: return kReasonPermissionDenied;
    case EROFS: return kReasonReadOnly;
    case ENOENT: return kReasonGone;
    case ELOOP:    // a link where the listing saw a directory or file
    case ENOTDIR:  // a file, or a link, where the listing saw a directory
    case EXDEV:    // another mount where the listing saw a directory of its own
        return kReasonChanged;
    case EBUSY:
    case ETXTBSY: return kReasonInUse;
    default: return systemMessage(error);
    }
}

DeleteResult refused(std::string reason) { return DeleteResult{false, std::move(reason)}; }

bool sameFile(const struct stat& st, const FileId& id) {
    return static_cast<std::uint64_t>(st.st_dev) == id.device && static_cast<std::uint64_t>(st.st_ino) == id.inode;
}

// --- Unlinking exactly the listed file ---------------------------------------------------

std::atomic<unsigned> privateNameCounter{0};

// A name in the same directory that no program knows: the listed file waits there for its
// unlink, out of reach of renames of its real name.
std::string privateName() {
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return ".vardentil-" + std::to_string(getpid()) + "-" + std::to_string(privateNameCounter.fetch_add(1)) + "-" +
           std::to_string(random);
}

int renameNoReplace(int dir, const char* from, const char* to) {
    return static_cast<int>(syscall(SYS_renameat2, dir, from, dir, to, RENAME_NOREPLACE));
}

// ENOSYS from old kernels, EINVAL from filesystems that take no renameat2 flags (NFS).
bool lacksNoReplace(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Renames `from` to the private name `to` in `dir`, failing with EEXIST when `to` exists.
// Without RENAME_NOREPLACE, `to` is checked free first: good enough for a name no other
// program knows.
int parkUnder(int dir, const std::string& from, const std::string& to, Renaming how) {
    if (how == Renaming::Auto) {
        if (renameNoReplace(dir, from.c_str(), to.c_str()) == 0) return 0;
        if (!lacksNoReplace(errno)) return -1;
    }
    struct stat st {};
    if (fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return renameat(dir, from.c_str(), dir, to.c_str());
}

// Gives the parked entry its name back, never replacing an entry that took the name
// meanwhile (a client may create a fresh lock file at any moment).
bool restoreName(int dir, const std::string& parked, const std::string& name, Renaming how) {
    if (how == Renaming::Auto) {
        if (renameNoReplace(dir, parked.c_str(), name.c_str()) == 0) return true;
        if (!lacksNoReplace(errno)) return false;
    }
    // A hard link fails when the name is taken, whatever the filesystem's renames can do.
    if (linkat(dir, parked.c_str(), dir, name.c_str(), 0) == 0) {
        unlinkat(dir, parked.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) return false;
    // No hard links here (FAT, some network filesystems, protected_hardlinks).
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return false;
    return renameat(dir, parked.c_str(), dir, name.c_str()) == 0;
}

// Puts the entry at `parked` back under `name`; the reason that goes with it.
std::string putBack(int dir, const std::string& parked, const std::string& name, Renaming how, std::string reason) {
    if (restoreName(dir, parked, name, how)) return reason;
    return reason + "; the file found under its name is now named " + parked;
}

// Unlinks `name` in `dir` only if it is the file `id` at the moment of the unlink, and
// `stillFree()` says so just before it (the lease is intact); a false `stillFree()` gives
// kReasonInUse and leaves the file in place. The name is first moved to a private name, so
// that a rename or exchange of `name` meanwhile cannot make the unlink hit another file.
DeleteResult unlinkIfStill(int dir, const std::string& name, const FileId& id, Renaming how,
                           const std::function<bool()>& stillFree) {
    std::string parked;
    for (int attempt = 0;; ++attempt) {
        parked = privateName();
        if (parkUnder(dir, name, parked, how) == 0) break;
        if (errno == EEXIST && attempt < 3) continue;  // that private name is taken: draw another
        return refused(reasonFor(errno));
    }
    struct stat st {};
    if (fstatat(dir, parked.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) return refused(kReasonGone);  // someone else removed it meanwhile
        return refused(putBack(dir, parked, name, how, reasonFor(error)));
    }
    // The name was swapped for another file between the check and the rename.
    if (!sameFile(st, id)) return refused(putBack(dir, parked, name, how, kReasonChanged));
    if (!stillFree()) return refused(putBack(dir, parked, name, how, kReasonInUse));
    if (unlinkat(dir, parked.c_str(), 0) != 0) {
        const int error = errno;
        return refused(putBack(dir, parked, name, how, reasonFor(error)));
    }
    return DeleteResult{true, {}};
}

// --- Checking for use ------------------------------------------------------------------

// One try at deleting a file; `again` when the refusal may be someone's brief open.
struct Attempt {
    DeleteResult result;
    bool again = false;
};

Attempt inUseForNow() { return Attempt{refused(kReasonInUse), true}; }

// Why the /proc search cannot tell. An ordinary user is told what would let it check; root
// is told which processes kept their open files from it (a security module's rule, or the
// supervisor of some virtual machines as process 1), or that /proc hides processes.
std::string cannotCheck(const std::vector<pid_t>& unreadable) {
    if (geteuid() != 0) return kReasonCannotCheck;
    std::string text = "cannot check whether it is in use: ";
    if (unreadable.empty()) return text + "/proc does not show every process";
    constexpr std::size_t kNamed = 3;
    text += unreadable.size() == 1 ? "the open files of process " : "the open files of processes ";
    for (std::size_t i = 0; i < unreadable.size() && i < kNamed; ++i) {
        if (i > 0) text += i + 1 == unreadable.size() ? " and " : ", ";
        text += std::to_string(unreadable[i]);
        if (const auto command = processCommand(unreadable[i])) text += " (" + *command + ")";
    }
    if (unreadable.size() > kNamed) text += " and " + std::to_string(unreadable.size() - kNamed) + " more";
    return text + " could not be read";
}

Attempt deleteUnlessFoundInProc(int dir, const std::string& name, const FileId& id, Renaming how) {
    std::vector<pid_t> unreadable;
    switch (heldOpenByAnotherProcess(static_cast<dev_t>(id.device), static_cast<ino_t>(id.inode), &unreadable)) {
    case ProcSearch::Held: return inUseForNow();
    case ProcSearch::Incomplete: return Attempt{refused(cannotCheck(unreadable))};
    case ProcSearch::NotHeld: break;
    }
    return Attempt{unlinkIfStill(dir, name, id, how, [] { return true; })};
}

enum class Lease { Granted, Refused, NotAllowed, Failed };

// Takes a write lease on `fileFd`: Refused when another open file description of the file
// exists, NotAllowed when this process may not take one here, Failed (errno set) otherwise.
Lease takeWriteLease(int fileFd) {
    // A lease break signals the holder, SIGIO by default, which would kill the process
    // when someone opens the file during the few microseconds we hold it. SIGURG is
    // ignored by default.
    if (fcntl(fileFd, F_SETSIG, SIGURG) != 0) return Lease::NotAllowed;
    if (fcntl(fileFd, F_SETLEASE, F_WRLCK) == 0) return Lease::Granted;
    switch (errno) {
    case EAGAIN:
    case EBUSY: return Lease::Refused;
    case EACCES:
    case EPERM:
    case EINVAL:  // fs.leases-enable = 0, or a filesystem without leases
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS: return Lease::NotAllowed;
    default: return Lease::Failed;
    }
}

Attempt deleteRegularFile(int dir, const std::string& name, const FileId& id, Renaming how) {
    // O_NONBLOCK: a lease held by someone else (smbd with kernel oplocks, another Vardentil)
    // makes the open fail with EWOULDBLOCK instead of waiting for the lease-break time, 45 s
    // by default.
    const Fd file(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) {
        const int error = errno;
        if (error == EWOULDBLOCK) return inUseForNow();
        if (error == EACCES || error == EPERM) return deleteUnlessFoundInProc(dir, name, id, how);
        return Attempt{refused(reasonFor(error))};
    }
    struct stat opened {};
    if (fstat(file.get(), &opened) != 0) return Attempt{refused(reasonFor(errno))};
    if (!sameFile(opened, id)) return Attempt{refused(kReasonChanged)};
    switch (takeWriteLease(file.get())) {
    case Lease::Refused: return inUseForNow();
    case Lease::NotAllowed: return deleteUnlessFoundInProc(dir, name, id, how);
    case Lease::Failed: return Attempt{refused(systemMessage(errno))};
    case Lease::Granted: break;
    }
    // An open that began after the lease was granted shows as a pending break: the lease
    // then reads as F_RDLCK or F_UNLCK.
    bool broken = false;
    const DeleteResult result = unlinkIfStill(dir, name, id, how, [&] {
        broken = fcntl(file.get(), F_GETLEASE) != F_WRLCK;
        return !broken;
    });
    fcntl(file.get(), F_SETLEASE, F_UNLCK);
    return Attempt{result, broken};
}

bool isNetworkFilesystem(int dirFd) {
    struct statfs fs {};
    if (fstatfs(dirFd, &fs) != 0) return false;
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

// How often, and after how long, a refusal that may be another program's brief open is
// tried again: 5 tries within 60 to 90 ms.
constexpr int kAttempts = 5;
constexpr std::chrono::milliseconds kFirstPause{4};

void pauseBeforeAttempt(int attempt) {
    // Doubling pauses with a random part, so that two removals that collided once do not
    // collide again in step.
    const auto base = kFirstPause * (1 << (attempt - 1));
    std::uint16_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) random = 0;
    std::this_thread::sleep_for(base + base * random / 2 / 65536);
}

}  // namespace

ProcSearch heldOpenByAnotherProcess(dev_t dev, ino_t ino, std::vector<pid_t>* unreadable) {
    OpenFileSearch search = searchOpenFiles([&](const struct stat& st) { return st.st_dev == dev && st.st_ino == ino; },
                                            [](pid_t, const struct stat&) { return true; });
    if (search.stopped) return ProcSearch::Held;
    if (unreadable != nullptr) *unreadable = std::move(search.unreadable);
    return search.complete ? ProcSearch::NotHeld : ProcSearch::Incomplete;
}

DeleteResult deleteListedFile(const DeleteRequest& request, Renaming how) {
    const std::string_view root = request.root;
    const std::string_view path = request.path;
    if (root.empty() || root.back() != '/' || path.size() <= root.size() || path.substr(0, root.size()) != root) {
        return refused(kReasonChanged);  // not below the listing's start: never listed there
    }
    const std::string_view below = path.substr(root.size());
    const std::size_t slash = below.rfind('/');
    const std::string name(slash == std::string_view::npos ? below : below.substr(slash + 1));
    const std::string_view parentPath = slash == std::string_view::npos ? std::string_view() : below.substr(0, slash);
    if (name.empty() || name == "." || name == "..") return refused(kReasonChanged);

    // The start directory the user chose may be reached through a link, as the walk reached
    // it; nothing below it may.
    const Fd rootFd(open(std::string(root).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.valid()) return refused(reasonFor(errno));
    const Fd parent(openDirectoryBeneath(rootFd.get(), parentPath, O_PATH));
    if (!parent.valid()) return refused(reasonFor(errno));

    struct stat st {};
    if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return refused(reasonFor(errno));
    // Without the identity the listing saw, nothing says this is still that file.
    if (!request.id || !sameFile(st, *request.id)) return refused(kReasonChanged);
    const FileId id = *request.id;
    if (S_ISDIR(st.st_mode)) return refused(kReasonChanged);
    if (S_ISSOCK(st.st_mode)) return refused(kReasonInUse);
    if (S_ISLNK(st.st_mode)) return unlinkIfStill(parent.get(), name, id, how, [] { return true; });

    const bool lease = S_ISREG(st.st_mode) && !isNetworkFilesystem(parent.get());
    Attempt attempt;
    for (int i = 0; i < kAttempts; ++i) {
        if (i > 0) pauseBeforeAttempt(i);
        attempt = lease ? deleteRegularFile(parent.get(), name, id, how)
                        : deleteUnlessFoundInProc(parent.get(), name, id, how);
        if (!attempt.again) break;
    }
    return attempt.result;
}

}  // namespace vardentil
