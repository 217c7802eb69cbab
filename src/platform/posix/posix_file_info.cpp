/*
 * Translates stat results and errno values into the platform's terms. Success fills a FileInfo
 * from the stat fields; failure yields one whose error text is set only when the entry has not
 * simply vanished.
 */
#include "platform/posix/posix_file_info.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dos_time.h"

namespace vardentil {

namespace {

std::optional<DosDateTime> dosTimeOf(const struct stat& st) {
    std::tm local{};
    const std::time_t seconds = st.st_mtim.tv_sec;
    // A time that localtime_r cannot convert leaves the DOS time empty; modifiedSeconds is still
    // set by the caller.
    if (::localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    return packDosDateTime(local);
}

}  // namespace

FileInfo fileInfoOf(const struct stat& st) {
    FileInfo status;
    status.found = true;
    if (S_ISREG(st.st_mode)) {
        status.kind = EntryKind::File;
    } else if (S_ISDIR(st.st_mode)) {
        status.kind = EntryKind::Directory;
    } else if (S_ISLNK(st.st_mode)) {
        status.kind = EntryKind::Symlink;
    } else {
        status.kind = EntryKind::Other;
    }
    status.modified = dosTimeOf(st);
    status.modifiedSeconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    status.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return status;
}

FileInfo fileInfoError(int error) {
    FileInfo status;
    if (error != ENOENT && error != ENOTDIR) status.error = std::strerror(error);
    return status;
}

// EMFILE is the process's own limit, ENFILE the system-wide one.
bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

}  // namespace vardentil
