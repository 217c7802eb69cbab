// The kernel's notification of lock-file changes on Linux: fanotify with a mark on each root's
// file system where this process may (root, Linux 5.9 and later), else inotify folder by folder.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <unordered_map>

#include "platform/ascii_case.h"
#include "platform/change_watch.h"
#include "platform/posix/mountinfo.h"
#include "platform/posix/posix_dos_attributes.h"
#include "platform/posix/posix_paths.h"

namespace vardentil {

namespace {

constexpr char kFanotifyNeedsRoot[] = "fanotify needs root (CAP_SYS_ADMIN)";

// How many bytes of events one wait reads from one descriptor at most, so that a storm on one
// root cannot keep the caller from its deadlines.
constexpr std::size_t kReadBudget = 1024 * 1024;
// Folders whose visibility the fanotify watch remembers before it forgets them all.
constexpr std::size_t kVisibilityCacheSize = 65536;

// The file system type of the mount that holds `path`, as mountinfo names it; empty when not
// known.
std::string fileSystemOf(const std::string& path) {
    auto mounts = readMountInfo("/proc/self/mountinfo");
    if (!mounts) return {};
    const std::vector<MountInfo> top = topMounts(std::move(*mounts));
    const MountInfo* holder = mountHolding(top, withoutTrailingSlashes(path));
    return holder != nullptr ? holder->fsType : std::string();
}

// A number from a file below /proc/sys; nullopt when it cannot be read.
std::optional<long long> sysctlNumber(const char* path) {
    std::ifstream in(path);
    long long value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

// The folder that holds `path` (a folder path ending with "/"): "/a/b/" -> "/a/"; "/" for "/".
std::string parentFolder(const std::string& folder) {
    if (folder.size() <= 1) return folder;
    const std::size_t slash = folder.rfind('/', folder.size() - 2);
    return slash == std::string::npos ? std::string("/") : folder.substr(0, slash + 1);
}

// The last name of a folder path ending with "/".
std::string_view lastName(const std::string& folder) {
    const std::string_view f(folder);
    if (f.size() <= 1) return {};
    const std::size_t slash = f.rfind('/', f.size() - 2);
    return f.substr(slash + 1, f.size() - slash - 2);
}

bool isAtOrBelow(std::string_view path, std::string_view folder) {
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// What the watches of both mechanisms share: the roots, the names, the descriptors waited on
// and the descriptor that wake() signals.
class PosixChangeWatch : public ChangeWatch {
public:
    PosixChangeWatch(std::span<const std::string> roots, std::span<const std::string_view> names)
        : roots_(roots.begin(), roots.end()), names_(names), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        for (const std::string& root : roots_) {
            rootFds_.emplace_back(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            dosAttributes_.push_back(std::make_unique<DosAttributeReader>(fileSystemOf(root)));
        }
    }

    std::vector<Change> wait(std::chrono::milliseconds timeout) override {
        std::vector<pollfd> fds;
        for (const auto& [fd, root] : sources_) fds.push_back(pollfd{fd, POLLIN, 0});
        fds.push_back(pollfd{wakeFd_.get(), POLLIN, 0});
        std::vector<Change> changes;
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, timeout.count())));
        if (ready <= 0) return changes;  // the time is up, or a signal came
        if ((fds.back().revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)!::read(wakeFd_.get(), &count, sizeof count);
        }
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) != 0) drain(sources_[i].first, sources_[i].second, changes);
        }
        return changes;
    }

    void wake() override {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_.get(), &one, sizeof one);
    }

protected:
    // Reads what descriptor `fd` (one of root `root`'s) has, within the budget, into `changes`.
    virtual void drain(int fd, std::size_t root, std::vector<Change>& changes) = 0;

    bool isLockName(std::string_view name) const {
        return std::any_of(names_.begin(), names_.end(),
                           [&](std::string_view n) { return equalsIgnoreAsciiCase(name, n); });
    }

    // Whether the folder (below root `root`, ending with "/") is hidden by its own name or DOS
    // attributes, or is no directory of the root's file system: a listing would not enter it.
    // nullopt when it is not there (any more).
    std::optional<bool> hiddenFolder(std::size_t root, const std::string& folder) {
        if (folder == roots_[root]) return false;
        const std::string_view name = lastName(folder);
        if (name.empty() || name[0] == '.') return true;
        if (!rootFds_[root].valid()) return std::nullopt;
        const std::string below = folder.substr(roots_[root].size());
        const Fd dir(openDirectoryBeneath(rootFds_[root].get(), below, O_RDONLY | O_NONBLOCK | O_NOCTTY));
        if (!dir.valid()) {
            // Another mount (EXDEV) is another drive, not entered; anything else is gone.
            return errno == EXDEV ? std::optional<bool>(true) : std::nullopt;
        }
        return dosAttributes_[root]->hiddenOrSystem(dir.get()) != 0;
    }

    void addSource(int fd, std::size_t root) { sources_.emplace_back(fd, root); }

    std::vector<std::string> roots_;
    std::span<const std::string_view> names_;
    std::vector<Fd> rootFds_;

private:
    Fd wakeFd_;
    std::vector<std::unique_ptr<DosAttributeReader>> dosAttributes_;
    std::vector<std::pair<int, std::size_t>> sources_;  // descriptor, root
};

// fanotify: two groups per root, each with a mark on the root's whole file system, the names
// of entries reported (FAN_REPORT_DFID_NAME). One group hears opens and closes of files only,
// so that the directory opens of listings (this one's, and everybody's) never reach it; the
// other hears the creation, deletion and renaming of files and folders, and folders' attribute
// changes. Only the five names and folders below a root are passed on; this process's own
// events are dropped.
class FanotifyWatch final : public PosixChangeWatch {
public:
    FanotifyWatch(std::span<const std::string> roots, std::span<const std::string_view> names)
        : PosixChangeWatch(roots, names), self_(::getpid()) {}

    // Sets the marks; the reason when fanotify cannot be used here, else empty.
    std::string start() {
        for (std::size_t root = 0; root < roots_.size(); ++root) {
            // open_by_handle_at wants a descriptor of its file system that is no O_PATH one.
            mountFds_.emplace_back(::open(roots_[root].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
            if (!mountFds_.back().valid()) return "cannot open " + roots_[root] + ": " + std::strerror(errno);
            for (const std::uint64_t mask : {kFileMask, kEntryMask}) {
                Fd group(::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC | FAN_NONBLOCK,
                                         O_RDONLY | O_LARGEFILE | O_CLOEXEC));
                if (!group.valid()) {
                    switch (errno) {
                    case EPERM: return kFanotifyNeedsRoot;
                    case EINVAL: return "this kernel's fanotify cannot report names (Linux 5.9 or later)";
                    case ENOSYS: return "this kernel has no fanotify";
                    default: return std::string("fanotify: ") + std::strerror(errno);
                    }
                }
                if (::fanotify_mark(group.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask, AT_FDCWD,
                                    roots_[root].c_str()) != 0) {
                    const int error = errno;
                    // Since Linux 5.13 anyone may start a group, but only root mark a file system.
                    if (error == EPERM) return kFanotifyNeedsRoot;
                    const std::string type = fileSystemOf(roots_[root]);
                    return "fanotify cannot mark the file system of " + roots_[root] +
                           (type.empty() ? std::string() : " (" + type + ")") + ": " + std::strerror(error);
                }
                addSource(group.get(), root);
                groups_.push_back(std::move(group));
            }
        }
        return {};
    }

    std::string description() const override {
        std::string text = "fanotify on the file system";
        text += roots_.size() == 1 ? " of " + roots_[0] : "s of the directories";
        return text;
    }
    std::string mechanism() const override { return "fanotify"; }

    // The marks hold whole file systems: nothing to do folder by folder.
    std::string follow(std::size_t, const std::string&) override { return {}; }

protected:
    void drain(int fd, std::size_t root, std::vector<Change>& changes) override {
        alignas(fanotify_event_metadata) std::array<char, 64 * 1024> buffer;
        for (std::size_t total = 0; total < kReadBudget;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) return;  // EAGAIN: nothing more for now
            total += static_cast<std::size_t>(n);
            // Events follow each other at their lengths, which the records of names make other
            // than multiples of 8: each one's metadata is copied out rather than read in place.
            const auto size = static_cast<std::size_t>(n);
            for (std::size_t at = 0; at + sizeof(fanotify_event_metadata) <= size;) {
                fanotify_event_metadata m{};
                std::memcpy(&m, buffer.data() + at, sizeof m);
                if (m.event_len < sizeof m || at + m.event_len > size) break;
                const char* bytes = buffer.data() + at;
                at += m.event_len;
                if (m.fd >= 0) ::close(m.fd);  // not asked for; never expected with names reported
                if ((m.mask & FAN_Q_OVERFLOW) != 0) {
                    changes.push_back(Change{ChangeKind::Overflow, root, roots_[root], {}});
                    visible_.clear();
                    continue;
                }
                if (m.pid == self_) continue;
                event(root, m, bytes, changes);
            }
        }
    }

private:
    static constexpr std::uint64_t kFileMask = FAN_OPEN | FAN_CLOSE_WRITE | FAN_CLOSE_NOWRITE;
    static constexpr std::uint64_t kEntryMask = FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_ATTRIB |
                                                FAN_ONDIR;

    // One event (`m`, copied out of `bytes`, where it lies with its records): the folder handle
    // and name of its DFID_NAME record, turned into changes.
    void event(std::size_t root, const fanotify_event_metadata& m, const char* bytes, std::vector<Change>& changes) {
        const char* record = bytes + m.metadata_len;
        const char* end = bytes + m.event_len;
        while (record + sizeof(fanotify_event_info_header) <= end) {
            fanotify_event_info_header header{};
            std::memcpy(&header, record, sizeof header);
            if (header.len == 0 || record + header.len > end) return;
            if (header.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
                const char* handle = record + offsetof(fanotify_event_info_fid, handle);
                file_handle head{};
                std::memcpy(&head, handle, sizeof head);
                const char* name = handle + sizeof(file_handle) + head.handle_bytes;
                if (name < record + header.len) {
                    const std::string_view entry(name,
                                                 ::strnlen(name, static_cast<std::size_t>(record + header.len - name)));
                    named(root, m.mask, handle, sizeof(file_handle) + head.handle_bytes, entry, changes);
                }
                return;
            }
            record += header.len;
        }
    }

    void named(std::size_t root, std::uint64_t mask, const char* handle, std::size_t handleSize, std::string_view name,
               std::vector<Change>& changes) {
        const bool folder = (mask & FAN_ONDIR) != 0;
        if (!folder && !isLockName(name)) return;  // almost every event ends here
        if (!folder && (mask & kEntryMask) == FAN_ATTRIB) return;
        const std::optional<std::string> parent = folderOfHandle(root, handle, handleSize);
        if (!parent) return;
        if (!folder) {
            if (!followed(root, *parent)) return;
            const std::string n(name);
            if ((mask & FAN_OPEN) != 0) changes.push_back(Change{ChangeKind::Opened, root, *parent, n});
            if ((mask & (FAN_CLOSE_WRITE | FAN_CLOSE_NOWRITE)) != 0) {
                changes.push_back(Change{ChangeKind::Closed, root, *parent, n});
            }
            if ((mask & (FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO)) != 0) {
                changes.push_back(Change{ChangeKind::Entry, root, *parent, n});
            }
            return;
        }
        if (name == ".") {
            // A folder's own attributes changed: it may have become hidden, or visible again.
            if (*parent == roots_[root] || !followed(root, parentFolder(*parent))) return;
            recheck(root, *parent, true, changes);
            return;
        }
        if ((mask & (FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO)) == 0) return;
        if (!followed(root, *parent)) return;
        recheck(root, *parent + std::string(name) + "/", false, changes);
    }

    // A folder that came or went (or, with `attributes`, changed them): whether it is there and
    // followed now decides, against what was known of it, since merged events do not tell their
    // order. A folder whose visibility was not known may have been followed.
    void recheck(std::size_t root, const std::string& folder, bool attributes, std::vector<Change>& changes) {
        const auto known = visible_.find(folder);
        const std::optional<bool> was = known != visible_.end() ? std::optional<bool>(known->second) : std::nullopt;
        forgetAtOrBelow(folder);
        const std::optional<bool> hidden = hiddenFolder(root, folder);
        if (!hidden) {
            changes.push_back(Change{ChangeKind::FolderGone, root, folder, {}});
            return;
        }
        const bool now = !*hidden;
        remember(folder, now);
        if (was == now) return;
        if (!now && !was && !attributes) return;  // a hidden folder came: never followed
        changes.push_back(Change{now ? ChangeKind::FolderAppeared : ChangeKind::FolderGone, root, folder, {}});
    }

    // The folder a handle stands for, below the root and ending with "/"; nullopt when it lies
    // elsewhere or is gone.
    std::optional<std::string> folderOfHandle(std::size_t root, const char* handle, std::size_t size) {
        std::vector<char> copy(size);  // a file_handle for the kernel, aligned
        std::memcpy(copy.data(), handle, size);
        const Fd dir(::open_by_handle_at(mountFds_[root].get(), reinterpret_cast<file_handle*>(copy.data()),
                                         O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) return std::nullopt;
        std::array<char, 4096 + 32> link;
        const std::string proc = "/proc/self/fd/" + std::to_string(dir.get());
        const ssize_t n = ::readlink(proc.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size() || link[0] != '/') return std::nullopt;
        std::string path(link.data(), static_cast<std::size_t>(n));
        if (path.size() > 10 && path.compare(path.size() - 10, 10, " (deleted)") == 0) return std::nullopt;
        if (path.back() != '/') path += '/';
        if (!isAtOrBelow(path, roots_[root])) return std::nullopt;
        return path;
    }

    // Whether a listing of the root enters `folder`: each folder from the root down to it is
    // neither hidden nor system nor another drive.
    bool followed(std::size_t root, const std::string& folder) {
        if (folder == roots_[root]) return true;
        if (const auto known = visible_.find(folder); known != visible_.end()) return known->second;
        const std::optional<bool> hidden = hiddenFolder(root, folder);
        if (!hidden) return false;
        const bool visible = !*hidden && followed(root, parentFolder(folder));
        remember(folder, visible);
        return visible;
    }

    void remember(const std::string& folder, bool visible) {
        if (visible_.size() >= kVisibilityCacheSize) visible_.clear();
        visible_[folder] = visible;
    }

    void forgetAtOrBelow(const std::string& folder) {
        std::erase_if(visible_, [&](const auto& entry) { return isAtOrBelow(entry.first, folder); });
    }

    pid_t self_;
    std::vector<Fd> mountFds_;
    std::vector<Fd> groups_;
    std::unordered_map<std::string, bool> visible_;  // folder -> whether a listing enters it
};

// inotify: one watch per followed folder, one inotify instance per root. Folders a listing
// enters are followed as the caller names them; new folders are reported for the caller to
// list, and a folder that becomes hidden is no longer followed.
class InotifyWatch final : public PosixChangeWatch {
public:
    InotifyWatch(std::span<const std::string> roots, std::span<const std::string_view> names, std::string whyNot)
        : PosixChangeWatch(roots, names),
          whyNotFanotify_(std::move(whyNot)),
          fanotifyNeedsRoot_(whyNotFanotify_ == kFanotifyNeedsRoot),
          perRoot_(roots.size()) {
        // The limit is per user: the system's, and that of a user namespace when lower.
        limit_ = sysctlNumber("/proc/sys/fs/inotify/max_user_watches");
        limitName_ = "fs.inotify.max_user_watches";
        if (const auto inNamespace = sysctlNumber("/proc/sys/user/max_inotify_watches");
            inNamespace && (!limit_ || *inNamespace < *limit_)) {
            limit_ = inNamespace;
            limitName_ = "user.max_inotify_watches of this user namespace";
            limitInNamespace_ = true;
        }
    }

    // Opens an instance per root; the system's message when it cannot.
    std::string start() {
        for (std::size_t root = 0; root < roots_.size(); ++root) {
            Fd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            if (!fd.valid()) {
                return std::string("inotify: ") + std::strerror(errno) +
                       (errno == EMFILE ? " (raise fs.inotify.max_user_instances)" : "");
            }
            addSource(fd.get(), root);
            perRoot_[root].fd = std::move(fd);
        }
        return {};
    }

    std::string description() const override {
        std::string text = "inotify on " + std::to_string(followedFolders()) + " folder" +
                           (followedFolders() == 1 ? "" : "s");
        if (!whyNotFanotify_.empty()) text += " (" + whyNotFanotify_ + ")";
        return text;
    }
    std::string mechanism() const override { return "inotify"; }

    std::string follow(std::size_t root, const std::string& folder) override {
        Root& r = perRoot_[root];
        if (r.wdOf.count(folder) != 0 || !isAtOrBelow(folder, roots_[root]) || !rootFds_[root].valid()) return {};
        if (limit_ && followedFolders() >= static_cast<std::size_t>(*limit_)) return limitReached();
        const Fd dir(openDirectoryBeneath(rootFds_[root].get(), folder.substr(roots_[root].size()), O_PATH));
        if (!dir.valid()) return {};  // gone, or swapped for a link: not followed
        std::uint32_t mask = kMask;
        if (folder == roots_[root]) mask |= IN_DELETE_SELF | IN_MOVE_SELF;
        const int wd = ::inotify_add_watch(r.fd.get(), ("/proc/self/fd/" + std::to_string(dir.get())).c_str(), mask);
        if (wd < 0) {
            if (errno == ENOSPC) return limitReached();
            if (errno == ENOMEM) return std::string("inotify: ") + std::strerror(errno);
            return {};  // gone meanwhile, or not readable: nothing to follow
        }
        if (const auto old = r.pathOf.find(wd); old != r.pathOf.end()) r.wdOf.erase(old->second);  // moved
        std::string& stored = r.pathOf[wd];
        stored = folder;
        r.wdOf[stored] = wd;
        if (folder == roots_[root]) r.rootWd = wd;
        return {};
    }

protected:
    void drain(int fd, std::size_t root, std::vector<Change>& changes) override {
        alignas(inotify_event) std::array<char, 64 * 1024> buffer;
        for (std::size_t total = 0; total < kReadBudget;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0) return;
            total += static_cast<std::size_t>(n);
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                inotify_event e{};
                std::memcpy(&e, buffer.data() + at, sizeof e);
                const char* name = buffer.data() + at + sizeof(inotify_event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e.len);
                if (at > n) break;
                event(root, e, e.len > 0 ? std::string_view(name, ::strnlen(name, e.len)) : std::string_view(),
                      changes);
            }
        }
    }

private:
    static constexpr std::uint32_t kMask = IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_CREATE | IN_DELETE |
                                           IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR | IN_EXCL_UNLINK;

    struct Root {
        Fd fd;
        // Each followed folder's path once: the keys of wdOf are views of pathOf's strings, and
        // go before them.
        std::unordered_map<int, std::string> pathOf;
        std::unordered_map<std::string_view, int> wdOf;
        int rootWd = -1;
    };

    std::size_t followedFolders() const {
        std::size_t count = 0;
        for (const Root& r : perRoot_) count += r.pathOf.size();
        return count;
    }

    std::string limitReached() const {
        std::string text = "the inotify watches of this user ran out after " + std::to_string(followedFolders()) +
                           " folders";
        if (limit_) text += " (" + limitName_ + " is " + std::to_string(*limit_) + ")";
        // Raising the system's limit does not help where a user namespace's is the lower one.
        if (limitInNamespace_) {
            text +=
                "; raise user.max_inotify_watches in this user namespace above the number of folders to follow "
                "(sysctl -w user.max_inotify_watches=N, as its root)";
        } else {
            text +=
                "; raise fs.inotify.max_user_watches above the number of folders to follow (sysctl -w "
                "fs.inotify.max_user_watches=N, and a file in /etc/sysctl.d/ to keep it)";
        }
        // Root follows whole file systems with fanotify, where nothing else stands in the way.
        if (fanotifyNeedsRoot_) text += ", or run as root to follow whole file systems with fanotify";
        return text;
    }

    void event(std::size_t root, const inotify_event& e, std::string_view name, std::vector<Change>& changes) {
        Root& r = perRoot_[root];
        if ((e.mask & IN_Q_OVERFLOW) != 0) {
            changes.push_back(Change{ChangeKind::Overflow, root, roots_[root], {}});
            return;
        }
        const auto at = r.pathOf.find(e.wd);
        if (at == r.pathOf.end()) return;
        if ((e.mask & IN_IGNORED) != 0) {
            if (e.wd == r.rootWd) changes.push_back(Change{ChangeKind::Overflow, root, roots_[root], {}});
            r.wdOf.erase(at->second);
            r.pathOf.erase(at);
            return;
        }
        const std::string folder = at->second;  // a copy: unfollowing below may erase it
        if (name.empty()) {
            // The root itself was deleted or moved: listing it again says what became of it.
            if ((e.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 && e.wd == r.rootWd) {
                changes.push_back(Change{ChangeKind::Overflow, root, roots_[root], {}});
            }
            return;
        }
        if ((e.mask & IN_ISDIR) != 0) {
            if ((e.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB)) == 0) return;
            folderChanged(root, folder + std::string(name) + "/", changes);
            return;
        }
        if (!isLockName(name)) return;
        const std::string n(name);
        if ((e.mask & IN_OPEN) != 0) changes.push_back(Change{ChangeKind::Opened, root, folder, n});
        if ((e.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0) {
            changes.push_back(Change{ChangeKind::Closed, root, folder, n});
        }
        if ((e.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0) {
            changes.push_back(Change{ChangeKind::Entry, root, folder, n});
        }
    }

    // A subfolder that came, went or changed its attributes: followed now or not, against
    // whether it is followed already.
    void folderChanged(std::size_t root, const std::string& folder, std::vector<Change>& changes) {
        Root& r = perRoot_[root];
        const bool watched = r.wdOf.count(folder) != 0;
        const std::optional<bool> hidden = hiddenFolder(root, folder);
        const bool now = hidden.has_value() && !*hidden;
        if (now && !watched) {
            changes.push_back(Change{ChangeKind::FolderAppeared, root, folder, {}});
        } else if (!now) {
            unfollowAtOrBelow(r, folder);
            if (watched || !hidden) changes.push_back(Change{ChangeKind::FolderGone, root, folder, {}});
        }
    }

    void unfollowAtOrBelow(Root& r, const std::string& folder) {
        for (auto it = r.wdOf.begin(); it != r.wdOf.end();) {
            if (!isAtOrBelow(it->first, folder)) {
                ++it;
                continue;
            }
            const int wd = it->second;
            ::inotify_rm_watch(r.fd.get(), wd);  // its IN_IGNORED finds no folder any more
            it = r.wdOf.erase(it);
            r.pathOf.erase(wd);
        }
    }

    std::string whyNotFanotify_;
    bool fanotifyNeedsRoot_;
    std::vector<Root> perRoot_;
    std::optional<long long> limit_;
    std::string limitName_;
    bool limitInNamespace_ = false;  // the lower limit is a user namespace's, not the system's
};

}  // namespace

ChangeWatchStart makeNativeChangeWatch(std::span<const std::string> roots, std::span<const std::string_view> names,
                                       const ChangeWatchOptions& options) {
    std::string whyNot = "folder by folder, as asked";
    if (!options.folderByFolder) {
        auto fanotify = std::make_unique<FanotifyWatch>(roots, names);
        whyNot = fanotify->start();
        if (whyNot.empty()) return ChangeWatchStart{std::move(fanotify), {}};
    }
    auto inotify = std::make_unique<InotifyWatch>(roots, names, whyNot);
    if (std::string error = inotify->start(); !error.empty()) return ChangeWatchStart{nullptr, std::move(error)};
    return ChangeWatchStart{std::move(inotify), {}};
}

}  // namespace vardentil
