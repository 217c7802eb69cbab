#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vardentil {

// The lock-file names, in the order their rows appear within a directory: the one table
// that every listing searches.
inline constexpr std::array<std::string_view, 5> kLockFileNames = {"PARADOX.LCK", "PDOXUSRS.LCK", "PARADOX.NET",
                                                                   "PDOXUSRS.NET", "$PALMEM$"};
// The user-lock file, the one name whose content is read.
inline constexpr std::size_t kUserLockNameIndex = 1;
static_assert(kLockFileNames[kUserLockNameIndex] == "PDOXUSRS.LCK");

// The mark of a row (its state), shown as the picture at its start. The values are the marks as
// `vardentil-cli list --json` writes them ("mark") and they never change; a new mark takes
// the next free value, and a picture in each window (ui/mark_images, win32ui/form1.rc).
enum class Mark : int {
    Found = 0,  // may be removed
    Removed = 1,
    Failed = 2,   // removal failed; may be tried again
    DirLock = 3,  // directory lock, never removed
    Unread = 4,   // a user-lock file that could not be read: a directory lock or not, never removed
    // Open in some process when the holders were last looked up (removal/holders.h,
    // applyUse): kept by removal without a try, except a leftover (leftoverOf), which
    // removal tries so that it gets its name back. Advisory: removal's own check decides.
    InUse = 5,
};

// The number of a mark, as JSON writes it and the windows index their pictures.
constexpr int markNumber(Mark mark) { return static_cast<int>(mark); }

// The columns of the lock list, in the order both windows show them and the command line
// prints them. A new column goes before Count.
enum class Column : int {
    Mark = 0,  // the picture of the row's mark
    File,
    NetFilePath,
    Modified,
    // Why a row looks as it does (a reason or who holds the file): worded by the windows'
    // controller, not stored on the row. The command line prints its own REASON and HELD BY.
    Reason,
    Count,
};
inline constexpr int kColumnCount = static_cast<int>(Column::Count);

// The position of a column in a window's view, and the column at a position (nullopt for
// none).
constexpr int columnIndex(Column column) { return static_cast<int>(column); }
constexpr std::optional<Column> columnAt(int index) {
    if (index < 0 || index >= kColumnCount) return std::nullopt;
    return static_cast<Column>(index);
}

// What a row's file is, as far as its content was read: the facts that its Net File Path
// shows.
enum class LockKind : std::uint8_t {
    NotRead,              // a user-lock file that was never opened (a link, FIFO, socket or device)
    Plain,                // not the user-lock file: it records no network path
    UserLockWithPath,     // a user-lock file that records a network path (netPath)
    UserLockWithoutPath,  // a user-lock file that records none (an empty one)
    DirLock,              // a user-lock file that is a directory lock
    Unread,               // a user-lock file whose bytes could not be read
};

// Who had a row's file open when holders were last looked up.
struct HeldBy {
    std::vector<Holder> holders;
    bool complete = false;  // every process was searched: nobody else holds it
    // When not complete: how a holder the search could not see is named (HolderSearch::unseen).
    std::string unseen{};
};

// One found lock file: what was found, in no one's words (the views word it). Texts are UTF-8
// except file names, which are kept as the bytes stored on disk.
struct LockRow {
    Mark mark = Mark::Found;
    // The lock file's full path.
    std::string file;
    LockKind kind = LockKind::NotRead;
    // The network path a user-lock file records (LockKind::UserLockWithPath), in UTF-8;
    // nullopt for every other kind.
    std::optional<std::string> netPath;
    // The modification time; nullopt when there is none (a time the DOS form cannot hold, or
    // a file that could not be looked at).
    std::optional<DosDateTime> modified;
    // The modification time in seconds since 1970 UTC, where the platform gives it (also when
    // the DOS form cannot hold it).
    std::optional<std::int64_t> modifiedSeconds;
    // Which of kLockFileNames the file is (for a leftover, the name it had); nullopt for the
    // a leftover whose name is not known.
    std::optional<std::size_t> nameIndex;
    // The file's identity when it was listed; removal deletes only that file.
    std::optional<FileId> id;
    // Why the row is failed or unread, why a found row lacks its time, that it was left by an
    // interrupted removal, or why a removed row was already gone, for the user; empty
    // otherwise.
    std::string reason;
    // Whether the file was open when its use was last looked up (see removal/holders.h):
    // UseAnswer::why says why it could not be told, and removal then keeps the row. nullopt:
    // not looked up.
    std::optional<UseAnswer> use{};
    // Who holds the file, once looked up (see removal/holders.h); nullopt: not looked up.
    std::optional<HeldBy> heldBy{};
    // A lock file that an interrupted removal left under a private name (platform/
    // private_name.h): the lock-file name it had, empty where the private name does not say;
    // nullopt for every other row.
    std::optional<std::string> leftoverOf{};
    // Chosen for Remove; only the user changes it.
    bool selected = false;

    bool isDirLock() const { return mark == Mark::DirLock; }
    bool isUserLock() const { return nameIndex == kUserLockNameIndex; }
    // The network path this row records, or nullptr: the one answer to whether it records one.
    const std::string* recordedNetPath() const {
        return kind == LockKind::UserLockWithPath && netPath ? &*netPath : nullptr;
    }
    // Records what a user-lock file's bytes say: a directory lock, or the network path it
    // records (empty: none).
    void setUserLockContent(bool dirLock, std::string path) {
        netPath.reset();
        if (dirLock) {
            kind = LockKind::DirLock;
        } else if (path.empty()) {
            kind = LockKind::UserLockWithoutPath;
        } else {
            kind = LockKind::UserLockWithPath;
            netPath = std::move(path);
        }
    }
    // Its bytes could not be read (now or when removal looked again).
    void setUnread() {
        kind = LockKind::Unread;
        netPath.reset();
    }
};

// The ordered rows that the window and the command line show. Position i is the i-th row
// in the order shown.
using LockList = std::vector<LockRow>;

}  // namespace vardentil
