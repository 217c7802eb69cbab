/*
 * Turns a start folder's path into an O_PATH descriptor, following symbolic links only where their
 * ownership allows it. openStartFolder first tries an open that takes no links and falls back to
 * resolveStartFolderPath, which runs resolveOnce up to three times and checks each success against
 * the path text it produced. resolveOnce moves a descriptor and that text forward in step, taking
 * components from a queue where a link's target goes in front of what is left.
 */
#include "platform/posix/posix_start_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <vector>

namespace vardentil {

namespace {

// Linux gives up after 40 links in one lookup; so does this resolution.
constexpr int kMaxLinks = 40;
// O_PATH asks for no read right on the folder itself, so a folder the caller may search but not
// list can still be passed through.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Puts the parts ahead of those already waiting, so that a link's target is walked before the rest
// of the path. Empty parts vanish: "/srv//data/" gives "srv", "data".
void splitInto(const std::string& path, std::deque<std::string>& parts) {
    std::deque<std::string> split;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        if (end > pos) split.push_back(path.substr(pos, end - pos));
        pos = end + 1;
    }
    parts.insert(parts.begin(), split.begin(), split.end());
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Works on the text alone: "/srv/a" gives "/srv", while "/srv" and "/" both give "/", the root
// being its own parent.
std::string parentOf(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
}

// The target of the link open as `fd` (O_PATH | O_NOFOLLOW).
bool readLink(int fd, std::string& target) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(fd, "", buffer.data(), buffer.size());
        if (n < 0) return false;
        // readlinkat cuts a long target without saying so, so a result that fills the buffer may
        // be incomplete: it is read again with 1024 bytes, then 4096.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 4);
    }
}

// `path` must not be empty: its first character is read unchecked.
ResolvedFolder resolveOnce(const std::string& path, uid_t caller) {
    ResolvedFolder r;
    const auto fail = [&r](int error) {
        r.fd.reset();
        r.error = error;
        return std::move(r);
    };
    Fd current;
    std::string text;
    if (path.front() == '/') {
        current.reset(::open("/", kFolderFlags));
        text = "/";
    } else {
        current.reset(::open(".", kFolderFlags));
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) return fail(errno);
        text = cwd;
        std::free(cwd);
    }
    if (!current.valid()) return fail(errno);
    std::deque<std::string> pending;
    splitInto(path, pending);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            // The physical parent, as realpath(3) takes it: after a link, that of its target.
            Fd up(::openat(current.get(), "..", kFolderFlags));
            if (!up.valid()) return fail(errno);
            current = std::move(up);
            text = parentOf(text);
            continue;
        }
        // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so the checks and the
        // reading below all use this one descriptor.
        Fd next(::openat(current.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) return fail(errno);
        struct stat st {};
        if (::fstat(next.get(), &st) != 0) return fail(errno);
        if (S_ISLNK(st.st_mode)) {
            // The 40th link still passes; the 41st gives ELOOP, which also ends a cycle of links.
            if (++links > kMaxLinks) return fail(ELOOP);
            struct stat folder {};
            std::string target;
            if (::fstat(current.get(), &folder) != 0 || !readLink(next.get(), target)) return fail(errno);
            if (!linkIsTrusted(st, folder, caller)) {
                r.untrusted = UntrustedLink{joined(text, name), std::move(target), st.st_uid, folder.st_uid,
                                            folder.st_mode & 07777};
                return fail(ELOOP);
            }
            r.throughLink = true;
            if (target.empty()) return fail(ENOENT);
            if (target.front() == '/') {
                current.reset(::open("/", kFolderFlags));
                if (!current.valid()) return fail(errno);
                text = "/";
            }
            // `current` is still the folder that holds the link, so a relative target starts
            // there: with "x" pending, the target "../b" makes the queue "..", "b", "x".
            splitInto(target, pending);
            continue;
        }
        // O_PATH opens entries of every kind, so a plain file has to be turned away here.
        if (!S_ISDIR(st.st_mode)) return fail(ENOTDIR);
        current = std::move(next);
        text = joined(text, name);
    }
    r.fd = std::move(current);
    r.path = std::move(text);
    return r;
}

bool sameDirectory(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool linkIsTrusted(const struct stat& link, const struct stat& folder, uid_t caller) {
    const auto trustedUser = [caller](uid_t uid) { return uid == 0 || uid == caller; };
    if (!trustedUser(link.st_uid) || !trustedUser(folder.st_uid)) return false;
    // Group bits stand for the mask of an access control list too, so a named user's write
    // right shows here.
    const bool othersMayWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // With both owners accepted, folder mode 0755 or 1777 passes, 0775 or 0777 does not.
    return !othersMayWrite || (folder.st_mode & S_ISVTX) != 0;
}

ResolvedFolder resolveStartFolderPath(const std::string& path, uid_t caller) {
    if (path.empty()) {
        ResolvedFolder r;
        r.error = ENOENT;
        return r;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        ResolvedFolder r = resolveOnce(path, caller);
        // A failure is final; only a folder that no longer matches its text is tried again.
        if (!r.fd.valid()) return r;
        // The text must still lead to the folder resolved: one renamed meanwhile, on the way
        // to it, would make the text name another.
        const Fd again(openDirectoryNoSymlinks(r.path));
        if (again.valid() && sameDirectory(again.get(), r.fd.get())) return r;
    }
    ResolvedFolder r;
    r.error = EAGAIN;
    return r;
}

int openStartFolder(const std::string& dir) {
    Fd fd(openDirectoryNoSymlinks(dir));
    if (fd.valid()) return fd.release();
    // These two errors can mean a link on the way, so only they lead to the slower resolution; any
    // other errno goes to the caller as it is.
    if (errno != ELOOP && errno != ENOTDIR) return -1;
    ResolvedFolder r = resolveStartFolderPath(dir, ::geteuid());
    if (!r.fd.valid()) {
        errno = r.error;
        return -1;
    }
    // The caller now owns the descriptor and has to close it.
    return r.fd.release();
}

}  // namespace vardentil
