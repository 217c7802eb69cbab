#include "platform/posix/posix_delete.h"

#include "platform/posix/posix_open_files.h"
#include "platform/posix/posix_paths.h"
#include "platform/posix/posix_processes.h"
#include "platform/posix/posix_start_folder.h"
#include "platform/posix/posix_use.h"
#include "platform/private_name.h"

#include <dirent.h>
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
#include <optional>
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

// The file's or its folder's attribute that stops every change of its name, root's too: none,
// "immutable" (chattr +i) or "append-only" (chattr +a, which allows a file to grow, a folder new
// entries, and nothing else).
const char* lockedBy(int dir, const char* name, int flags) {
    struct statx st {};
    if (statx(dir, name, flags, 0, &st) != 0) return nullptr;
    if ((st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_IMMUTABLE) != 0) return "immutable";
    if ((st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_APPEND) != 0) return "append-only";
    return nullptr;
}

// Why moving or unlinking `name` in `dir` failed with `error`: for EPERM and EACCES, the
// attribute of the file or its folder that no permission overrides, where one is set, so that
// root is not told "permission denied"; else reasonFor.
std::string refusalOf(int dir, const std::string& name, int error) {
    if (error == EPERM || error == EACCES) {
        if (const char* attribute = lockedBy(dir, name.c_str(), AT_SYMLINK_NOFOLLOW)) {
            return std::string("the file is ") + attribute + " (lsattr shows it; chattr -" +
                   (attribute[0] == 'i' ? "i" : "a") + " lifts it)";
        }
        if (const char* attribute = lockedBy(dir, "", AT_EMPTY_PATH)) {
            return std::string("its folder is ") + attribute + " (lsattr -d shows it; chattr -" +
                   (attribute[0] == 'i' ? "i" : "a") + " lifts it)";
        }
    }
    return reasonFor(error);
}

bool sameFile(const struct stat& st, const FileId& id) {
    return static_cast<std::uint64_t>(st.st_dev) == id.device && static_cast<std::uint64_t>(st.st_ino) == id.inode;
}

// --- The listed entry ----------------------------------------------------------------------

// The entry a request names, found the way the listing found it: its directory (O_PATH) and
// its name there.
struct ListedEntry {
    Fd dir;
    std::string name;
};

// nullopt with `reason` set when the entry's directory cannot be reached as listed.
std::optional<ListedEntry> findListed(const DeleteRequest& request, std::string& reason) {
    const std::string_view root = request.root;
    const std::string_view path = request.path;
    if (root.empty() || root.back() != '/' || path.size() <= root.size() || path.substr(0, root.size()) != root) {
        reason = kReasonChanged;  // not below the listing's start: never listed there
        return std::nullopt;
    }
    const std::string_view below = path.substr(root.size());
    const std::size_t slash = below.rfind('/');
    std::string name(slash == std::string_view::npos ? below : below.substr(slash + 1));
    const std::string_view parentPath = slash == std::string_view::npos ? std::string_view() : below.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
        reason = kReasonChanged;
        return std::nullopt;
    }
    // The start directory may be reached through a link only as the walk reached it (the
    // start-folder rule: no link that another user can have planted); nothing below it may.
    const Fd rootFd(openStartFolder(std::string(root)));
    if (!rootFd.valid()) {
        reason = reasonFor(errno);
        return std::nullopt;
    }
    Fd parent(openDirectoryBeneath(rootFd.get(), parentPath, O_PATH));
    if (!parent.valid()) {
        reason = reasonFor(errno);
        return std::nullopt;
    }
    return ListedEntry{std::move(parent), std::move(name)};
}

// --- Private names -------------------------------------------------------------------------

std::atomic<std::uint64_t> privateNameCounter{0};

// A name in the same directory that no program knows, carrying the lock file's name
// `origin`: the listed file waits there for its unlink, out of reach of renames of its real
// name, and is found again should this process be killed meanwhile.
std::string newPrivateName(std::string_view origin) {
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        random = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return makePrivateName(origin, static_cast<std::uint64_t>(getpid()), privateNameCounter.fetch_add(1), random);
}

int renameNoReplace(int dir, const char* from, const char* to) {
    return static_cast<int>(syscall(SYS_renameat2, dir, from, dir, to, RENAME_NOREPLACE));
}

// ENOSYS from old kernels, EINVAL from filesystems that take no renameat2 flags (NFS).
bool lacksNoReplace(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Renames `from` to the private name `to` in `dir`, failing with EEXIST when `to` exists.
// Without RENAME_NOREPLACE, `to` is checked free first: good enough for a name no other
// program knows.
int moveUnder(int dir, const std::string& from, const std::string& to, Renaming how) {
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

// Gives the entry `from` the name `to`, never replacing an entry that has that name (a client
// may create a fresh lock file at any moment). 0, or the errno: EEXIST when `to` is taken.
int renameWithoutReplacing(int dir, const std::string& from, const std::string& to, Renaming how) {
    if (how == Renaming::Auto) {
        if (renameNoReplace(dir, from.c_str(), to.c_str()) == 0) return 0;
        if (!lacksNoReplace(errno)) return errno;
    }
    // A hard link fails when the name is taken, whatever the filesystem's renames can do.
    if (linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
        unlinkat(dir, from.c_str(), 0);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    // No hard links here (FAT, some network filesystems, protected_hardlinks).
    struct stat st {};
    if (fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
}

// Puts the entry at `privateName` back under `name`; the reason that goes with it.
std::string putBack(int dir, const std::string& privateName, const std::string& name, Renaming how,
                    std::string reason) {
    if (renameWithoutReplacing(dir, privateName, name, how) == 0) return reason;
    return reason + "; the file found under its name is now named " + privateName;
}

// The private name under which another removal holds the file `id` in `dir` at this moment,
// if any.
std::optional<std::string> privateNameOfAnotherRemoval(int dir, const FileId& id) {
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* listing = fdopendir(fd);
    if (listing == nullptr) {
        close(fd);
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.substr(0, kPrivateNamePrefix.size()) != kPrivateNamePrefix) continue;
        struct stat st {};
        if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(st, id)) {
            found = std::string(name);
            break;
        }
    }
    closedir(listing);
    return found;
}

// --- One try ---------------------------------------------------------------------------

// The listed entry of one removal, and how to rename in its directory.
struct Target {
    int dir;
    std::string name;    // its name now (a private name, for a lock file left by a killed removal)
    std::string origin;  // the lock file's name its private names carry ("": not known)
    FileId id;
    const ContentCheck* content;  // what a regular file's bytes must still pass; may be null
    Renaming how;
    const RemovalHook& hook;

    void at(RemovalStage stage, int fileFd) const {
        if (hook) hook(stage, fileFd);
    }
};

// One try at deleting a file; `again` when the refusal may be someone's brief open.
struct Attempt {
    DeleteResult result;
    bool again = false;
};

Attempt inUseForNow() { return Attempt{refused(kReasonInUse), true}; }

// The request's content check on the open regular file `fd`, read through that descriptor: the
// result that keeps the file, or nullopt when it may go.
std::optional<DeleteResult> keptByContent(const ContentCheck* check, int fd) {
    if (check == nullptr || check->keep == nullptr) return std::nullopt;
    std::vector<unsigned char> bytes(check->bytes);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return DeleteResult{false, kReasonCouldNotRead + systemMessage(errno), ContentKept::Unreadable};
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (!check->keep(std::span<const unsigned char>(bytes.data(), got))) return std::nullopt;
    return DeleteResult{false, std::string(check->reason), ContentKept::Failed};
}

// A file that its content keeps, moved back from `privateName` to its name.
DeleteResult keptAndPutBack(const Target& t, const std::string& privateName, DeleteResult kept) {
    kept.reason = putBack(t.dir, privateName, t.name, t.how, std::move(kept.reason));
    return kept;
}

// The content check for an entry without a lease (the /proc search cleared it): the entry
// under its private name is opened and read if it is a regular file. nullopt when it may go.
std::optional<DeleteResult> keptByContentWithoutLease(const Target& t, const std::string& privateName,
                                                      const struct stat& st) {
    if (t.content == nullptr || !S_ISREG(st.st_mode)) return std::nullopt;
    const Fd file(openat(t.dir, privateName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) {
        const int error = errno;
        // Someone else's lease (smbd's, another removal's): somebody has it open.
        if (error == EWOULDBLOCK) return DeleteResult{false, kReasonInUse};
        return DeleteResult{false, kReasonCouldNotRead + systemMessage(error), ContentKept::Unreadable};
    }
    struct stat opened {};
    if (fstat(file.get(), &opened) != 0 || !sameFile(opened, t.id)) return DeleteResult{false, kReasonChanged};
    return keptByContent(t.content, file.get());
}

// Unlinks the entry only if it is the listed file at the moment of the unlink. The name is
// first moved to a private name, so that a rename or exchange of the name meanwhile cannot
// make the unlink hit another file. For entries without a lease: links, and files the /proc
// search has cleared.
DeleteResult unlinkIfStill(const Target& t) {
    std::string privateName;
    for (int attempt = 0;; ++attempt) {
        privateName = newPrivateName(t.origin);
        if (moveUnder(t.dir, t.name, privateName, t.how) == 0) break;
        if (errno == EEXIST && attempt < 3) continue;  // that private name is taken: draw another
        return refused(refusalOf(t.dir, t.name, errno));
    }
    struct stat st {};
    if (fstatat(t.dir, privateName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) return refused(kReasonGone);  // someone else removed it meanwhile
        return refused(putBack(t.dir, privateName, t.name, t.how, reasonFor(error)));
    }
    // The name was swapped for another file between the check and the rename.
    if (!sameFile(st, t.id)) return refused(putBack(t.dir, privateName, t.name, t.how, kReasonChanged));
    if (const auto kept = keptByContentWithoutLease(t, privateName, st)) return keptAndPutBack(t, privateName, *kept);
    if (unlinkat(t.dir, privateName.c_str(), 0) != 0) {
        const int error = errno;
        return refused(putBack(t.dir, privateName, t.name, t.how, refusalOf(t.dir, privateName, error)));
    }
    return DeleteResult{true, {}};
}

Attempt deleteUnlessFoundInProc(const Target& t) {
    std::vector<pid_t> unreadable;
    switch (heldOpenByAnotherProcess(static_cast<dev_t>(t.id.device), static_cast<ino_t>(t.id.inode), &unreadable)) {
    case ProcSearch::Held: return inUseForNow();
    case ProcSearch::Incomplete: return Attempt{refused(cannotCheckReason(unreadable))};
    case ProcSearch::NotHeld: break;
    }
    return Attempt{unlinkIfStill(t)};
}

// The reason of a file that a client opened while it had its private name, and still holds,
// while a new lock file took its name.
std::string heldUnderPrivateName(const Target& t, const std::string& privateName) {
    return "a client opened it while it was being removed and still holds it, now under the name " + privateName +
           "; a new " + t.name + " was created in its place meanwhile";
}

// The file at `privateName` is the listed file, still open as `fileFd`; its put-back failed because
// a new entry has its name. Once whoever opened it during the removal lets go (a lease can be
// taken again), it is deleted: the new entry is the lock file now. While it is held, it stays
// where it is, and the reason says so.
DeleteResult settleUnderPrivateName(const Target& t, int fileFd, const std::string& privateName) {
    for (int attempt = 1; attempt < kQuickAttempts; ++attempt) {
        std::this_thread::sleep_for(pauseBefore(attempt));
        WriteLease lease(fileFd);
        if (lease.take() != LeaseGrant::Granted || !lease.intact()) continue;
        struct stat st {};
        if (fstatat(t.dir, privateName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return refused(kReasonGone);  // another removal found it and removed it
            continue;
        }
        if (!sameFile(st, t.id)) break;  // not ours any more: leave it
        // Its opener may have written to it meanwhile: a directory lock now stays where it is.
        if (auto kept = keptByContent(t.content, fileFd)) {
            kept->reason += "; it is now named " + privateName + ", and a new " + t.name +
                            " was created in its place meanwhile";
            return *kept;
        }
        if (!lease.intact()) continue;
        if (unlinkat(t.dir, privateName.c_str(), 0) == 0) return DeleteResult{true, {}};
    }
    return refused(heldUnderPrivateName(t, privateName));
}

// The lease is held on `fileFd`, the listed file.
Attempt deleteUnderLease(const Target& t, int fileFd, WriteLease& lease) {
    t.at(RemovalStage::LeaseTaken, fileFd);
    // An open that began before anything was moved: the file keeps its name for it.
    if (!lease.intact()) return inUseForNow();
    t.at(RemovalStage::AboutToMove, fileFd);
    std::string privateName;
    for (int attempt = 0;; ++attempt) {
        privateName = newPrivateName(t.origin);
        if (moveUnder(t.dir, t.name, privateName, t.how) == 0) break;
        if (errno == EEXIST && attempt < 3) continue;
        return Attempt{refused(refusalOf(t.dir, t.name, errno))};
    }
    t.at(RemovalStage::Moved, fileFd);
    struct stat st {};
    if (fstatat(t.dir, privateName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ENOENT) return Attempt{refused(kReasonGone)};
        return Attempt{refused(putBack(t.dir, privateName, t.name, t.how, reasonFor(error)))};
    }
    if (!sameFile(st, t.id)) return Attempt{refused(putBack(t.dir, privateName, t.name, t.how, kReasonChanged))};
    // Under the lease nobody can write to the file any more: its bytes now are the bytes it goes
    // with.
    if (const auto kept = keptByContent(t.content, fileFd)) return Attempt{keptAndPutBack(t, privateName, *kept)};
    if (!lease.intact()) {
        // An open of the file began while it was being moved. It waits for the lease and gets
        // the file once the lease is given up: the file goes back under its name for it.
        const int error = renameWithoutReplacing(t.dir, privateName, t.name, t.how);
        if (error == 0) return inUseForNow();
        lease.release();  // the opener may finish its open
        if (error == EEXIST) return Attempt{settleUnderPrivateName(t, fileFd, privateName)};
        return Attempt{refused(std::string(kReasonInUse) + "; it could not be given its name back (" +
                               systemMessage(error) + ") and is now named " + privateName)};
    }
    if (unlinkat(t.dir, privateName.c_str(), 0) != 0) {
        const int error = errno;
        return Attempt{refused(putBack(t.dir, privateName, t.name, t.how, refusalOf(t.dir, privateName, error)))};
    }
    return Attempt{DeleteResult{true, {}}};
}

Attempt deleteRegularFile(const Target& t) {
    // O_NONBLOCK: a lease held by someone else (smbd with kernel oplocks, another Vardentil)
    // makes the open fail with EWOULDBLOCK instead of waiting for the lease-break time, 45 s
    // by default.
    const Fd file(openat(t.dir, t.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) {
        const int error = errno;
        if (error == EWOULDBLOCK) return inUseForNow();
        if (error == EACCES || error == EPERM) return deleteUnlessFoundInProc(t);
        return Attempt{refused(reasonFor(error))};
    }
    struct stat opened {};
    if (fstat(file.get(), &opened) != 0) return Attempt{refused(reasonFor(errno))};
    if (!sameFile(opened, t.id)) return Attempt{refused(kReasonChanged)};
    WriteLease lease(file.get());
    switch (lease.take()) {
    case LeaseGrant::Refused: return inUseForNow();
    case LeaseGrant::NotAllowed: return deleteUnlessFoundInProc(t);
    case LeaseGrant::Failed: return Attempt{refused(systemMessage(errno))};
    case LeaseGrant::Granted: break;
    }
    return deleteUnderLease(t, file.get(), lease);
}

// One try at the listed entry, from its name on.
Attempt deleteOnce(const Target& t) {
    struct stat st {};
    if (fstatat(t.dir, t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Attempt{refused(reasonFor(errno))};
    if (!sameFile(st, t.id)) return Attempt{refused(kReasonChanged)};
    if (S_ISDIR(st.st_mode)) return Attempt{refused(kReasonChanged)};
    switch (useQuestionFor(st.st_mode)) {
    case UseQuestion::NeverOpen: return Attempt{unlinkIfStill(t)};
    case UseQuestion::AlwaysInUse: return Attempt{refused(kReasonInUse)};
    case UseQuestion::Lease:
        if (!isNetworkFilesystem(t.dir)) return deleteRegularFile(t);
        break;
    case UseQuestion::Search: break;
    }
    return deleteUnlessFoundInProc(t);
}

}  // namespace

ProcSearch heldOpenByAnotherProcess(dev_t dev, ino_t ino, std::vector<pid_t>* unreadable) {
    OpenFileSearch search = searchOpenFiles([&](const struct stat& st) { return st.st_dev == dev && st.st_ino == ino; },
                                            [](pid_t, const struct stat&) { return true; });
    if (search.stopped) return ProcSearch::Held;
    if (unreadable != nullptr) *unreadable = std::move(search.unreadable);
    return search.complete ? ProcSearch::NotHeld : ProcSearch::Incomplete;
}

DeleteResult deleteListedFile(const DeleteRequest& request, Renaming how, const RemovalHook& hook) {
    std::string reason;
    const std::optional<ListedEntry> listed = findListed(request, reason);
    if (!listed) return refused(reason);
    // Without the identity the listing saw, nothing says this is still that file.
    if (!request.id) {
        struct stat st {};
        if (fstatat(listed->dir.get(), listed->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return refused(reasonFor(errno));
        }
        return refused(kReasonChanged);
    }
    const std::optional<std::string> carried = privateNameOrigin(listed->name);
    const Target target{
        listed->dir.get(), listed->name, carried ? *carried : listed->name, *request.id, request.content, how, hook};

    // A refusal that may be someone's brief open is tried again a few times; while another run
    // of this program has the file open, for longer (posix_use.h).
    Attempt attempt;
    OtherRuns others;
    bool withoutRun = false;  // the last try was refused while no other run had the file open
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0;; ++i) {
        if (i >= kQuickAttempts) {
            // A refusal that lasts, twice, while no other run has the file open is a holder's.
            others.refresh();
            if (!others.any()) break;  // no other run: the quick tries were all there is to wait
            const bool runHolds = others.hold(target.id);
            if ((!runHolds && withoutRun) || std::chrono::steady_clock::now() - start > kPatience) break;
            withoutRun = !runHolds;
        }
        if (i > 0) std::this_thread::sleep_for(pauseBefore(i));
        attempt = deleteOnce(target);
        if (!attempt.result.deleted && attempt.result.reason == kReasonGone) {
            // Not gone while another removal has it under a private name: it may put it back.
            if (const auto privateName = privateNameOfAnotherRemoval(target.dir, target.id)) {
                attempt =
                    Attempt{refused("being removed by another program, which has it under the name " + *privateName),
                            true};
            }
        }
        if (!attempt.again) break;
    }
    return attempt.result;
}

RenameResult renameListedFile(const DeleteRequest& request, std::string_view newName, Renaming how) {
    std::string reason;
    const std::optional<ListedEntry> listed = findListed(request, reason);
    if (!listed) return RenameResult{false, false, reason};
    if (!request.id || newName.empty() || newName == "." || newName == ".." ||
        newName.find('/') != std::string_view::npos) {
        return RenameResult{false, false, kReasonChanged};
    }
    struct stat st {};
    if (fstatat(listed->dir.get(), listed->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return RenameResult{false, false, reasonFor(errno)};
    }
    if (!sameFile(st, *request.id) || S_ISDIR(st.st_mode)) return RenameResult{false, false, kReasonChanged};
    const int error = renameWithoutReplacing(listed->dir.get(), listed->name, std::string(newName), how);
    if (error == 0) return RenameResult{true, false, {}};
    return RenameResult{false, error == EEXIST, reasonFor(error)};
}

}  // namespace vardentil
