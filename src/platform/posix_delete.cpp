#include "platform/posix_delete.h"

#include "platform/posix_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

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

// The directory `path` (relative to `at`) opened for reading; empty when it cannot be.
Dir openDirAt(int at, const std::string& path) {
    const int fd = openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Dir(nullptr);
    Dir dir(fdopendir(fd));
    if (!dir.get()) close(fd);
    return dir;
}

// True when a descriptor listed in the directory `fdDir` (relative to `at`) refers to
// dev/ino; `seen` counts the descriptors looked at. A directory that cannot be opened (the
// process has exited, or we may not inspect it) holds nothing.
bool descriptorsInclude(int at, const std::string& fdDir, dev_t dev, ino_t ino,
                        std::size_t& seen) {
    const Dir fds = openDirAt(at, fdDir);
    if (!fds.get()) return false;
    while (const dirent* entry = readdir(fds.get())) {
        if (!allDigits(entry->d_name)) continue;
        ++seen;
        // stat, not readlink: the link text is ambiguous across bind mounts, mount
        // namespaces and deleted names; device and inode are not.
        struct stat st {};
        if (fstatat(dirfd(fds.get()), entry->d_name, &st, 0) == 0 && st.st_dev == dev &&
            st.st_ino == ino) {
            return true;
        }
    }
    return false;
}

bool threadDescriptorsInclude(int procFd, const std::string& pid, dev_t dev, ino_t ino) {
    const Dir tasks = openDirAt(procFd, pid + "/task");
    if (!tasks.get()) return false;
    while (const dirent* task = readdir(tasks.get())) {
        if (!allDigits(task->d_name)) continue;
        std::size_t seen = 0;
        if (descriptorsInclude(dirfd(tasks.get()), std::string(task->d_name) + "/fd", dev, ino,
                               seen)) {
            return true;
        }
    }
    return false;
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
        default:
            return false;
    }
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool unlinkUnlessHeld(int dirFd, const char* name, const struct stat& st) {
    if (heldOpenByAnotherProcess(st.st_dev, st.st_ino)) return false;
    return unlinkat(dirFd, name, 0) == 0;
}

enum class LeaseOutcome { Deleted, NotDeleted, NoLease };

// Takes a write lease on `fileFd`, unlinks `name` while holding it, and lets it go.
LeaseOutcome deleteUnderLease(int dirFd, const char* name, int fileFd) {
    // A lease break signals the holder, SIGIO by default, which would kill the process
    // when someone opens the file during the few microseconds we hold it. SIGURG is
    // ignored by default.
    if (fcntl(fileFd, F_SETSIG, SIGURG) != 0) return LeaseOutcome::NoLease;
    if (fcntl(fileFd, F_SETLEASE, F_WRLCK) != 0) {
        switch (errno) {
            case EAGAIN:
            case EBUSY:
                return LeaseOutcome::NotDeleted;
            case EACCES:
            case EPERM:
            case EINVAL:  // fs.leases-enable = 0, or a filesystem without leases
            case ENOLCK:
            case EOPNOTSUPP:
            case ENOSYS:
                return LeaseOutcome::NoLease;
            default:
                return LeaseOutcome::NotDeleted;
        }
    }
    bool deleted = false;
    // An open that began after the lease was granted shows as a pending break.
    if (fcntl(fileFd, F_GETLEASE) == F_WRLCK) deleted = unlinkat(dirFd, name, 0) == 0;
    fcntl(fileFd, F_SETLEASE, F_UNLCK);
    return deleted ? LeaseOutcome::Deleted : LeaseOutcome::NotDeleted;
}

bool deleteRegularFile(int dirFd, const char* name, const struct stat& st) {
    // O_NONBLOCK: a lease held by someone else (smbd with kernel oplocks) makes the open
    // fail with EWOULDBLOCK instead of waiting for the lease-break time, 45 s by default.
    Fd file(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) {
        if (errno == EACCES || errno == EPERM) return unlinkUnlessHeld(dirFd, name, st);
        return false;
    }
    struct stat opened {};
    if (fstat(file.get(), &opened) != 0 || !sameFile(opened, st)) return false;
    switch (deleteUnderLease(dirFd, name, file.get())) {
        case LeaseOutcome::Deleted:
            return true;
        case LeaseOutcome::NotDeleted:
            return false;
        case LeaseOutcome::NoLease:
            break;
    }
    return unlinkUnlessHeld(dirFd, name, st);
}

}  // namespace

bool heldOpenByAnotherProcess(dev_t dev, ino_t ino) {
    Dir proc(opendir("/proc"));
    if (!proc.get()) return true;
    const pid_t self = getpid();
    while (const dirent* process = readdir(proc.get())) {
        if (!allDigits(process->d_name) || std::atol(process->d_name) == self) continue;
        const std::string pid = process->d_name;
        std::size_t seen = 0;
        if (descriptorsInclude(dirfd(proc.get()), pid + "/fd", dev, ino, seen)) return true;
        // Once the main thread has exited, fd/ lists nothing while the other threads of
        // the process still hold their descriptors.
        if (seen == 0 && threadDescriptorsInclude(dirfd(proc.get()), pid, dev, ino)) return true;
    }
    return false;
}

bool deleteUnlessInUse(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (name.empty() || name == "." || name == "..") return false;

    Fd parent(openDirectoryNoSymlinks(dir));
    if (!parent.valid()) return false;

    struct stat st {};
    if (fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(st.st_mode)) return unlinkat(parent.get(), name.c_str(), 0) == 0;
    if (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode)) return false;
    if (isNetworkFilesystem(parent.get()) || !S_ISREG(st.st_mode)) {
        return unlinkUnlessHeld(parent.get(), name.c_str(), st);
    }
    return deleteRegularFile(parent.get(), name.c_str(), st);
}

}  // namespace vardentil
