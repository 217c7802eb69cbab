#include "platform/posix/posix_paths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace vardentil {

void Fd::reset(int fd) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::string withTrailingSlash(std::string path) { return withTrailingSeparator(std::move(path), '/'); }

namespace {

std::atomic<bool> noOpenat2{false};

long openat2(int dirFd, const char* path, int flags, std::uint64_t resolve) {
    open_how how{};
    how.flags = static_cast<decltype(how.flags)>(static_cast<unsigned int>(flags));
    how.resolve = resolve;
    return ::syscall(SYS_openat2, dirFd, path, &how, sizeof how);
}

// ENOSYS before Linux 5.6; EPERM from seccomp profiles written before openat2 existed (they
// refuse what they do not know); E2BIG from a kernel that knows a smaller open_how.
bool meansNoOpenat2(int error) { return error == ENOSYS || error == EPERM || error == E2BIG; }

// The mount a descriptor lies on, where the filesystem can say (it needs file handles:
// ext4, xfs, btrfs, tmpfs and most others can).
std::optional<int> mountIdOf(int fd) {
    // file_handle ends in a flexible array: room for the largest handle follows it.
    alignas(file_handle) unsigned char storage[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* handle = reinterpret_cast<file_handle*>(storage);
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = -1;
    if (::name_to_handle_at(fd, "", handle, &mountId, AT_EMPTY_PATH) != 0 && errno != EOVERFLOW) {
        return std::nullopt;
    }
    return mountId;
}

// Splits `relative` into its components; false for a ".." (a way out of the base).
bool components(std::string_view relative, std::vector<std::string>& parts) {
    std::size_t pos = 0;
    while (pos <= relative.size()) {
        std::size_t end = relative.find('/', pos);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        parts.emplace_back(part);
    }
    return true;
}

// One openat(O_NOFOLLOW) per component, for kernels without openat2: each step must be a
// directory on the same device, and on the same mount where the filesystem tells.
int walkBeneath(int base, std::string_view relative, int flags) {
    constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    std::vector<std::string> parts;
    if (!components(relative, parts)) {
        errno = EXDEV;
        return -1;
    }
    struct stat baseStat {};
    if (::fstat(base, &baseStat) != 0) return -1;
    const std::optional<int> baseMount = mountIdOf(base);

    Fd current(::openat(base, ".", parts.empty() ? flags : kStepFlags));
    for (std::size_t i = 0; current.valid() && i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        Fd next(::openat(current.get(), parts[i].c_str(), last ? flags : kStepFlags));
        if (!next.valid()) return -1;
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) return -1;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        const std::optional<int> mount = baseMount ? mountIdOf(next.get()) : std::nullopt;
        if (st.st_dev != baseStat.st_dev || (mount && *mount != *baseMount)) {
            errno = EXDEV;
            return -1;
        }
        current = std::move(next);
    }
    return current.valid() ? current.release() : -1;
}

// The longest leading part of `relative` that openat2 takes in one call (PATH_MAX bytes with
// its NUL), ending at a component boundary; the whole path when it fits.
std::string_view firstStep(std::string_view relative) {
    if (relative.size() < PATH_MAX) return relative;
    const std::size_t slash = relative.rfind('/', PATH_MAX - 1);
    return slash == std::string_view::npos || slash == 0 ? relative : relative.substr(0, slash);
}

}  // namespace

bool openat2Unavailable() { return noOpenat2.load(std::memory_order_relaxed); }

int openDirectoryBeneath(int base, std::string_view relative, int flags, DirectoryResolution how) {
    flags |= O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    if (how == DirectoryResolution::Walk || noOpenat2.load(std::memory_order_relaxed)) {
        return walkBeneath(base, relative, flags);
    }
    constexpr std::uint64_t kResolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    if (relative.empty()) relative = ".";

    Fd step;  // the directory reached so far, when the path takes more than one call
    int at = base;
    for (;;) {
        const std::string_view part = firstStep(relative);
        const bool last = part.size() == relative.size();
        const std::string path(part);
        // A rename anywhere on the system during the lookup can make RESOLVE_BENEATH answer
        // EAGAIN; the kernel asks the caller to try again.
        long fd = -1;
        for (int attempt = 0; attempt < 16; ++attempt) {
            fd = openat2(at, path.c_str(), last ? flags : (O_PATH | O_DIRECTORY | O_CLOEXEC), kResolve);
            if (fd >= 0 || errno != EAGAIN) break;
        }
        if (fd < 0) {
            if (!meansNoOpenat2(errno)) return -1;
            noOpenat2.store(true, std::memory_order_relaxed);
            return walkBeneath(at, relative, flags);
        }
        if (last) return static_cast<int>(fd);
        step.reset(static_cast<int>(fd));
        at = step.get();
        relative.remove_prefix(part.size());
        while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
        if (relative.empty()) relative = ".";
    }
}

namespace {

int walkNoSymlinks(const std::string& dir) {
    Fd current(::open(!dir.empty() && dir.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) return -1;
    std::size_t pos = 0;
    while (pos <= dir.size()) {
        std::size_t end = dir.find('/', pos);
        if (end == std::string::npos) end = dir.size();
        const std::string component = dir.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".") continue;
        // With O_PATH, O_NOFOLLOW alone would hand back the link itself; O_DIRECTORY turns
        // that into ENOTDIR, and the fstat below guards against any filesystem that differs.
        Fd next(::openat(current.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return -1;
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) return -1;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        current = std::move(next);
    }
    return current.release();
}

}  // namespace

int openDirectoryNoSymlinks(const std::string& dir, DirectoryResolution how) {
    if (dir.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (how == DirectoryResolution::Auto && !noOpenat2.load(std::memory_order_relaxed)) {
        const long fd = openat2(AT_FDCWD, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, RESOLVE_NO_SYMLINKS);
        if (fd >= 0) return static_cast<int>(fd);
        if (!meansNoOpenat2(errno) && errno != EINVAL) return -1;
        if (errno != EINVAL) noOpenat2.store(true, std::memory_order_relaxed);
    }
    return walkNoSymlinks(dir);
}

}  // namespace vardentil
