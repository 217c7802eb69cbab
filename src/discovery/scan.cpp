#include "discovery/scan.h"

#include "discovery/walk.h"
#include "discovery/walk_engine.h"
#include "lockfile/user_lock.h"

namespace vardentil {

void SetLockFileNames(LockFileNameTable& names) { names = kLockFileNames; }

namespace {

// Appends the row for one lock file. The row is in the list before anything is read, so an
// error leaves it there with the texts it had received.
void appendRow(Platform& platform, LockList& list, const std::string& file, bool userLock) {
    list.push_back(LockRow{kMarkFound, {file}, false, {}, {}, {}});
    const FileStatus status = platform.fileStatus(file);
    if (status.found) list.back().id = status.id;
    if (userLock) {
        if (IsDirLock(platform, file)) {
            list.back().mark = kMarkDirLock;
            list.back().texts.emplace_back(kDirLockText);
        } else {
            std::string netPath = file;  // kept when the file no longer exists
            GetNetFilePath(platform, file, netPath);
            list.back().texts.push_back(std::move(netPath));
        }
    } else {
        list.back().texts.emplace_back(kNotApplicableText);
    }
    const std::optional<DosDateTime> modified = platform.modificationTime(file);
    list.back().modified = modified;
    list.back().texts.push_back(platform.dateTimeText(modified));
}

}  // namespace

bool ListLockFiles(Platform& platform, LockList& list, const std::string& root, const ScanOptions& options) {
    list.clear();
    const std::string start = withTrailingSeparator(root, platform.separator());

    WalkOptions walk;
    walk.jobs = options.jobs != 0 ? options.jobs : defaultJobs(platform.driveType(start));
    walk.names = options.names;
    walk.progress = options.progress;

    std::string file;
    // The start directory is searched too: a network directory often lies in a share's root.
    walkBreadthFirst(platform, start, walk, [&](const std::string& dir, std::span<const NameMatch> matches) {
        for (const NameMatch& m : matches) {
            file.assign(dir).append(m.name);
            appendRow(platform, list, file, m.nameIndex == kUserLockNameIndex);
            if (options.progress != nullptr) {
                options.progress->lockFilesFound.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });

    if (list.empty()) {
        list.push_back(LockRow{kMarkPlaceholder, {kNoLockFilesFound}, false, {}, {}, {}});
        return false;
    }
    return true;
}

}  // namespace vardentil
