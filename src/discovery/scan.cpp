#include "discovery/scan.h"

#include <algorithm>

#include "discovery/walk_engine.h"
#include "lockfile/user_lock.h"
#include "platform/ascii_case.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/private_name.h"

namespace vardentil {

std::string leftoverReason(const std::string& origin) {
    return "left by an interrupted removal of " +
           (origin.empty() ? std::string("a lock file (the name it had is not known)") : origin);
}

namespace {

enum class UserLockRead { Read, Gone, TryLater };

// Reads a user-lock file that is a regular file into the row: a directory lock or its network
// file path, or unread with the reason when its bytes could not be read to the
// end of the test. When the temporary copy cannot be made at all, the row is left unread and
// the Error propagates.
UserLockRead readUserLock(Platform& platform, OpenDirectory& open, std::string_view name, bool mayRetry, LockRow& row) {
    EntryCopy copy;
    try {
        copy = open.copyToTemp(name, kUserLockBytesRead);
    } catch (const Error& e) {
        row.mark = Mark::Unread;
        row.reason = kReasonCouldNotRead + std::string(e.what());
        row.setUnread();
        throw;
    }
    if (copy.gone) return UserLockRead::Gone;
    if (!copy.copy) {
        if (copy.tryLater && mayRetry) return UserLockRead::TryLater;
        row.mark = Mark::Unread;
        row.reason = kReasonCouldNotRead + copy.error;
        row.setUnread();
        return UserLockRead::Read;
    }
    const UserLockBytes bytes = readUserLockBytes(*copy.copy);
    copy.copy.reset();  // the copy is gone before the next one is made
    const bool dirLock = isDirLock(bytes.view());
    if (dirLock) row.mark = Mark::DirLock;
    row.setUserLockContent(dirLock, dirLock ? std::string() : platform.ansiText(netFilePathOf(bytes.view())));
    return UserLockRead::Read;
}

// Which of kLockFileNames `name` is (ASCII letters in any case).
std::optional<std::size_t> nameIndexOf(std::string_view name) {
    for (std::size_t i = 0; i < kLockFileNames.size(); ++i) {
        if (equalsIgnoreAsciiCase(name, kLockFileNames[i])) return i;
    }
    return std::nullopt;
}

void addReason(LockRow& row, std::string_view reason) {
    if (!row.reason.empty()) row.reason += "; ";
    row.reason += reason;
}

// Makes the rows of one directory's lock files while the directory is open. A file that is
// gone by now is left out; one that cannot be looked at is listed with what is known and why.
// A file that an interrupted removal left under a private name is a row of its own, read as
// the lock file whose name it carries.
Inspection inspectMatches(Platform& platform, const std::string& dir, OpenDirectory& open,
                          std::span<const NameMatch> matches, bool mayRetry, std::vector<LockRow>& rows) {
    for (const NameMatch& m : matches) {
        const FileInfo status = open.status(m.name);
        if (!status.found && status.error.empty()) continue;                // gone since the directory was read
        if (status.found && status.kind == EntryKind::Directory) continue;  // replaced by a directory
        const std::optional<std::string> leftoverOf = m.nameIndex == kLeftoverNameIndex ? privateNameOrigin(m.name)
                                                                                        : std::nullopt;
        LockRow& row = rows.emplace_back();
        row.file = dir + std::string(m.name);
        row.nameIndex = leftoverOf ? nameIndexOf(*leftoverOf) : std::optional<std::size_t>(m.nameIndex);
        row.leftoverOf = leftoverOf;
        const bool userLock = row.isUserLock();
        if (!status.found) {
            // A directory that may be read but not searched: the name, and why nothing more.
            row.reason = kReasonCouldNotRead + status.error;
            if (leftoverOf) addReason(row, leftoverReason(*leftoverOf));
            if (userLock) {
                row.mark = Mark::Unread;
                row.setUnread();
            } else {
                row.kind = LockKind::Plain;
            }
            continue;
        }
        row.id = status.id;
        row.modified = status.modified;
        row.modifiedSeconds = status.modifiedSeconds;
        if (!userLock) {
            row.kind = LockKind::Plain;
        } else if (status.kind != EntryKind::File) {
            // A link, FIFO, socket or device is never opened: nothing was read from it, and it
            // shows no network path (a link's target is not this file's content).
            addReason(row, status.kind == EntryKind::Symlink ? kLinkNotReadReason : kNotAFileReason);
        } else {
            const UserLockRead read = readUserLock(platform, open, m.name, mayRetry, row);
            if (read == UserLockRead::Gone) {
                rows.pop_back();
                continue;
            }
            if (read == UserLockRead::TryLater) return Inspection::TryLater;
        }
        if (leftoverOf) addReason(row, leftoverReason(*leftoverOf));
        if (!status.modified) addReason(row, kNoTimeReason);
    }
    return Inspection::Done;
}

// Collects the lock-file names of one directory while it is read and makes their rows while it
// is open.
class DirectoryMatches final : public EntrySink {
public:
    DirectoryMatches(Platform& platform, const std::string& dir) : platform_(platform), dir_(dir) {}

    void entry(const DirEntry& e) override {
        if (e.kind == EntryKind::Directory) return;
        if (const std::optional<std::size_t> index = nameIndexOf(e.name)) {
            found_.push_back(Found{std::string(e.name), static_cast<std::uint8_t>(*index), e.kind});
        } else if (!e.name.empty() && e.name[0] == '.') {
            const std::optional<std::string> origin = privateNameOrigin(e.name);
            if (origin && (origin->empty() || nameIndexOf(*origin))) {
                found_.push_back(Found{std::string(e.name), kLeftoverNameIndex, e.kind});
            }
        }
    }
    bool needsAttributes() const override { return !found_.empty(); }
    void inspect(OpenDirectory& open) override {
        std::stable_sort(found_.begin(), found_.end(),
                         [](const Found& a, const Found& b) { return a.nameIndex < b.nameIndex; });
        std::vector<NameMatch> matches;
        for (const Found& f : found_) matches.push_back(NameMatch{f.name, f.nameIndex, f.kind});
        inspectMatches(platform_, dir_, open, matches, false, rows_);
    }

    LockList& rows() { return rows_; }

private:
    struct Found {
        std::string name;
        std::uint8_t nameIndex;
        EntryKind kind;
    };
    Platform& platform_;
    const std::string& dir_;
    std::vector<Found> found_;
    LockList rows_;
};

}  // namespace

LockList listDirectoryLockFiles(Platform& platform, DirectoryTree& tree, const std::string& dir) {
    DirectoryMatches matches(platform, dir);
    switch (tree.read(dir, matches)) {
    case ReadResult::Read:
    case ReadResult::Failed: return std::move(matches.rows());
    default: return {};
    }
}

bool listLockFiles(Platform& platform, LockList& list, const std::string& root, const ScanOptions& options) {
    list.clear();
    if (options.report != nullptr) *options.report = ScanReport{};
    const std::string start = withTrailingSeparator(root, platform.separator());

    WalkOptions walk;
    walk.jobs = options.jobs != 0 ? options.jobs : defaultJobs(platform.driveType(start));
    walk.names = options.names;
    walk.leftovers = true;
    walk.progress = options.progress;
    walk.inspect = [&platform](const std::string& dir, OpenDirectory& open, std::span<const NameMatch> matches,
                               bool mayRetry, std::vector<LockRow>& rows) {
        return inspectMatches(platform, dir, open, matches, mayRetry, rows);
    };

    // The start directory is searched too: a network directory often lies in a share's root.
    walkBreadthFirst(platform, start, walk, [&](const VisitedDirectory& dir) {
        if (!dir.failure.empty() && options.report != nullptr) {
            options.report->unreadDirectories.push_back(UnreadDirectory{dir.path, std::string(dir.failure)});
        }
        if (dir.denied && options.report != nullptr) options.report->deniedDirectories.push_back(dir.path);
        for (LockRow& row : dir.rows) {
            list.push_back(std::move(row));
            if (options.progress != nullptr) {
                options.progress->lockFilesFound.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (options.searched && !dir.denied) options.searched(dir.path);
    });

    return !list.empty();
}

}  // namespace vardentil
