/*
 * Answers questions about drives, folders and single files on Linux, and passes the listing,
 * removal, renaming and use checks on to helpers. The drive queries read the mount table afresh on
 * each call, reduce it with topMounts and classify a mount through typeOf, so a mount made between
 * two calls is seen by the second. Nothing is cached here: options_, set at construction, is the
 * one piece of state these methods share, and they may be called in any order. Failures come back
 * as values (an empty list, nullopt, NoRootDir) that the caller has to tell apart.
 */
#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/dos_time.h"
#include "platform/posix/mountinfo.h"
#include "platform/posix/posix_copy.h"
#include "platform/posix/posix_delete.h"
#include "platform/posix/posix_file_info.h"
#include "platform/posix/posix_paths.h"
#include "platform/posix/posix_start_folder.h"
#include "platform/posix/posix_tree.h"
#include "platform/posix/posix_use.h"

namespace vardentil {

namespace {

// Nullopt when any component is missing or may not be searched. With a null buffer realpath
// allocates the result itself, so it must go back through free.
std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

// Opening tests more than a stat would: it also needs read permission on the directory.
// O_DIRECTORY makes anything but a directory fail.
bool rootOpens(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The effective capability set of this process, as /proc/self/status shows it; 0 when it
// cannot be read.
std::uint64_t effectiveCapabilities() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // "CapEff:" is 7 characters long; strtoull skips the tab after it and reads the rest as
        // hexadecimal, so "CapEff:\t0000000000000004" gives 4, which is bit 2 alone.
        if (line.rfind("CapEff:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
    }
    return 0;
}

// Why a link on the way to a start folder is not followed, for the user.
std::string untrustedLinkText(const UntrustedLink& link) {
    const uid_t caller = ::geteuid();
    // Root and the caller do not count as another user.
    const auto other = [caller](uid_t uid) { return uid != 0 && uid != caller; };
    std::vector<std::string> why;
    if (other(link.owner)) why.push_back("belongs to user " + std::to_string(link.owner));
    if (other(link.folderOwner)) why.push_back("lies in a folder of user " + std::to_string(link.folderOwner));
    // In a sticky folder users cannot replace each other's entries, so mode 1777 (as /tmp has) is
    // no reason here, while 0777 is.
    if ((link.folderMode & (S_IWGRP | S_IWOTH)) != 0 && (link.folderMode & S_ISVTX) == 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(link.folderMode));
        why.push_back(std::string("lies in a folder that other users may write (mode ") + mode + ")");
    }
    std::string text = "it leads through the symbolic link " + link.path + " (to " + link.target + "), which ";
    for (std::size_t i = 0; i < why.size(); ++i) text += (i == 0 ? "" : " and ") + why[i];
    return text +
           ": a link that another user could have put there is not followed; name the folder it leads to if you "
           "trust it";
}

}  // namespace

PosixPlatform::PosixPlatform() : PosixPlatform(Options{}) {}
PosixPlatform::PosixPlatform(Options options) : options_(std::move(options)) {}
PosixPlatform::~PosixPlatform() = default;

// `root` is the path to try opening, which may be spelled differently from the mount point. A type
// of Unknown is returned without that attempt; any other type turns into NoRootDir when the folder
// does not open.
DriveType PosixPlatform::typeOf(const MountInfo& mount, const std::string& root) const {
    const DriveType type = classifyMount(mount, [this](const MountInfo& m) {
        return isRemovableBlockDevice(options_.sysClassBlockPath, m);
    });
    if (type != DriveType::Unknown && !rootOpens(root)) return DriveType::NoRootDir;
    return type;
}

std::vector<Drive> PosixPlatform::drives() {
    std::vector<Drive> result;
    auto mounts = readMountInfo(options_.mountInfoPath);
    if (!mounts) return result;
    for (const auto& m : topMounts(std::move(*mounts))) {
        const DriveType type = typeOf(m, m.mountPoint);
        // A device path such as /dev/vda says nothing a user knows the drive by; a share does.
        std::string label = type == DriveType::Remote ? m.source : std::string();
        result.push_back(Drive{driveRootOf(m.mountPoint), std::move(label), m.fsType, type, m.source});
    }
    return result;
}

// Tries the cheapest and most exact match first: the path as spelled, then its resolved form, then
// the mount that holds it. "/mnt/usb/" is compared as "/mnt/usb".
DriveType PosixPlatform::driveType(const std::string& root) {
    if (root.empty()) return DriveType::NoRootDir;
    const std::string key(withoutTrailingSlashes(root));
    auto all = readMountInfo(options_.mountInfoPath);
    // An unreadable mount table counts as an empty one, so the answer then comes from the last
    // line: Unknown or NoRootDir.
    const std::vector<MountInfo> mounts = all ? topMounts(std::move(*all)) : std::vector<MountInfo>{};
    for (const auto& m : mounts) {
        if (m.mountPoint == key) return typeOf(m, key);
    }
    const auto real = realPath(key);
    if (!real) return DriveType::NoRootDir;
    for (const auto& m : mounts) {
        if (m.mountPoint == *real) return typeOf(m, key);
    }
    // Not a mount point: the type of the mount that holds it.
    if (const MountInfo* holder = mountHolding(mounts, *real)) return typeOf(*holder, key);
    return rootOpens(key) ? DriveType::Unknown : DriveType::NoRootDir;
}

// Empty when the working directory has no name to give; "/" when it has one but its mount cannot
// be determined.
std::string PosixPlatform::currentDriveRoot() {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return {};  // deleted, or above a directory we may not search
    const std::string current(cwd);
    std::free(cwd);
    auto all = readMountInfo(options_.mountInfoPath);
    if (!all) return "/";
    const auto mounts = topMounts(std::move(*all));
    const MountInfo* holder = mountHolding(mounts, current);
    return holder == nullptr ? std::string("/") : driveRootOf(holder->mountPoint);
}

std::optional<StartFolder> PosixPlatform::resolveStartFolder(const std::string& path) {
    ResolvedFolder resolved = resolveStartFolderPath(path, ::geteuid());
    // Tested before the descriptor, so that a refused link reaches the user with its reason and
    // not as a plain nullopt.
    if (resolved.untrusted) return StartFolder{{}, true, untrustedLinkText(*resolved.untrusted)};
    if (!resolved.fd.valid()) return std::nullopt;
    return StartFolder{std::move(resolved.path), resolved.throughLink, {}};
}

std::unique_ptr<DirectoryTree> PosixPlatform::openTree(const std::string& root) {
    const std::string given = withTrailingSlash(root);
    std::string fsType;
    MountChildren children;
    const auto real = realPath(given);
    auto all = readMountInfo(options_.mountInfoPath);
    // If either is missing the tree is still made, with no filesystem type and no mount children.
    if (real && all) {
        // Mount points strictly below the root, as the walk spells them: the root as given,
        // then the path below it.
        for (const auto& m : *all) {
            // Goes over the full table, so this loop must come before topMounts takes the list
            // over.
            if (m.mountPoint == *real || !pathIsAtOrBelow(m.mountPoint, *real)) continue;
            // Example: given "/data/" resolving to "/srv/data", the mount "/srv/data/a/b" leaves
            // "a/b", stored as name "b" under parent "/data/a/"; "/srv/data/c" goes under "/data/"
            // as "c". For "/" only one character is cut, since the root already ends in the slash.
            const std::string below = m.mountPoint.substr(*real == "/" ? 1 : real->size() + 1);
            const std::size_t slash = below.rfind('/');
            const std::string parent = slash == std::string::npos ? given : given + below.substr(0, slash + 1);
            std::string name = slash == std::string::npos ? below : below.substr(slash + 1);
            auto& names = children[parent];
            // Mounts stacked on one point appear once each in the table; the name is kept once.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
        const auto mounts = topMounts(std::move(*all));
        if (const MountInfo* holder = mountHolding(mounts, *real)) fsType = holder->fsType;
    }
    return makePosixTree(given, fsType, std::move(children), options_.unnamedTempCopies);
}

std::string PosixPlatform::tempDirectory() { return temporaryDirectory(); }

DeleteResult PosixPlatform::deleteFile(const DeleteRequest& request) { return deleteListedFile(request); }

UseCheck PosixPlatform::checkUse(std::span<const HolderQuery> files) {
    UseCheck check;
    check.checked = true;
    check.answers = checkFilesInUse(files, check.note);
    return check;
}

RenameResult PosixPlatform::renameListedFile(const DeleteRequest& request, std::string_view newName) {
    // The namespace is needed: the bare name would find this method and call it without end.
    return vardentil::renameListedFile(request, newName);
}

std::string PosixPlatform::removalNotice() {
    // Checking any lock file for use needs a lease on any file (CAP_LEASE) or a look into
    // every process's descriptors (CAP_SYS_PTRACE and CAP_DAC_READ_SEARCH).
    constexpr std::uint64_t kNeeded = (1ULL << 28) | (1ULL << 19) | (1ULL << 2);
    // Being root is not enough, as a container's root may lack some of these; all three bits must
    // be set. An unreadable status file yields 0 and so shows the notice.
    if (::geteuid() == 0 && (effectiveCapabilities() & kNeeded) == kNeeded) return {};
    return std::string(::geteuid() == 0 ? "Running without full root rights" : "Not running as root") +
           ": a lock file is removed only when Vardentil can check that no program has it open, which needs root or "
           "the file's owner. Other lock files are shown as such before removal and kept, each saying why; other "
           "users' "
           "programs cannot be seen, so who holds a file may not be known.";
}
FileInfo PosixPlatform::fileInfo(const std::string& path) {
    struct stat st {};
    // lstat describes a symbolic link itself, not the file it leads to.
    if (::lstat(path.c_str(), &st) != 0) return fileInfoError(errno);
    return fileInfoOf(st);
}

std::string PosixPlatform::dateTimeText(std::optional<DosDateTime> time) {
    // The year in full: a locale's two-digit year (the C locale's "%m/%d/%y") makes 1998 and
    // 2098 alike, and lock files of both centuries exist (clocks of crashed clients).
    std::string dateFormat = ::nl_langinfo(D_FMT);
    // "%m/%d/%y" becomes "%m/%d/%Y". In "%%y" the pair "%%" is skipped as one, so the literal y
    // stays.
    for (std::size_t at = 0; at + 1 < dateFormat.size(); ++at) {
        if (dateFormat[at] != '%') continue;
        if (dateFormat[at + 1] == 'y') dateFormat[at + 1] = 'Y';
        ++at;  // past the conversion ("%%" included)
    }
    // nl_langinfo may reuse its buffer on the next call, which is why the date format was copied
    // into a string first.
    const std::string timeFormat = ::nl_langinfo(T_FMT);
    return formatDosDateTime(time, dateFormat, timeFormat);
}

}  // namespace vardentil
