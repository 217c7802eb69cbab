#pragma once

#include <string>
#include <string_view>

namespace vardentil {

// Owns a file descriptor and closes it on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    void reset(int fd = -1) noexcept;
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// True for a non-empty string of ASCII digits (a /proc entry that names a process or a
// descriptor).
bool allDigits(std::string_view s);

// "/a/b//" -> "/a/b"; "/" stays "/".
std::string_view withoutTrailingSlashes(std::string_view path);

// The path with one "/" at its end.
std::string withTrailingSlash(std::string path);

// How a path is resolved without following links.
enum class DirectoryResolution {
    Auto,  // openat2 with RESOLVE_* flags, one openat(O_NOFOLLOW) per component where the
           // kernel lacks openat2 or a filter refuses it
    Walk,  // always one openat(O_NOFOLLOW) per component, as on a kernel without openat2
};

// The one way Vardentil opens a directory below a directory it already holds: `relative`
// (a path below `base`, "" or "." for `base` itself) is resolved without following a
// symbolic link in any component, without leaving base's mount, and without going above
// `base` ("..", absolute paths). Paths longer than PATH_MAX are opened in steps. `flags` are
// open(2) flags (O_DIRECTORY, O_NOFOLLOW and O_CLOEXEC are added). Returns the descriptor,
// or -1 with errno set: ELOOP or ENOTDIR for a link, EXDEV for a mount crossing or a way out
// of `base`.
int openDirectoryBeneath(int base, std::string_view relative, int flags,
                         DirectoryResolution how = DirectoryResolution::Auto);

// Opens the directory `dir` (absolute, or relative to the working directory) as an O_PATH
// descriptor, refusing a symbolic link in any component, the last one included. Mounts may
// be crossed. Returns -1 with errno set on failure (ELOOP or ENOTDIR for a link).
int openDirectoryNoSymlinks(const std::string& dir, DirectoryResolution how = DirectoryResolution::Auto);

// Whether this process has found openat2 unusable (an old kernel, or a seccomp filter that
// refuses it), so that link-free resolution goes one component at a time.
bool openat2Unavailable();

}  // namespace vardentil
