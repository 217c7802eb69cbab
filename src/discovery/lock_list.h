#pragma once

#include <array>
#include <cstddef>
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

// The state of a row, shown as the picture at its start. The values are the row's marks as
// `vardentil-cli list --json` writes them ("mark") and they never change; a new state takes
// the next free value, and a picture in each window (ui/state_images, win32ui/form1.rc).
enum class Mark : int {
    Placeholder = -1,  // the "No lock files found" row
    Found = 0,         // may be removed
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
    State = 0,  // the state picture
    File,
    NetFilePath,
    Modified,
    // Why a row looks as it does (a reason or who holds the file): worded by the windows'
    // controller, not stored on the row. The command line prints its own REASON and HELD BY.
    Status,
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

inline constexpr const char* kNoLockFilesFound = "No lock files found";
inline constexpr const char* kDirLockText = "DIRLOCK";
inline constexpr const char* kNotApplicableText = "N/A";

// Who had a row's file open when holders were last looked up.
struct HeldBy {
    std::vector<Holder> holders;
    bool complete = false;  // every process was searched: nobody else holds it
    // When not complete: how a holder the search could not see is named (HolderSearch::unseen).
    std::string unseen{};
};

// One found lock file, or the placeholder row. Texts are UTF-8 except file names, which are
// kept as the bytes stored on disk. A row left by a listing that ended with an error may lack
// its Net File Path and Modified texts.
struct LockRow {
    Mark mark = Mark::Found;
    // The lock file's full path; the placeholder's text.
    std::string file;
    // Net File Path as shown: for a user-lock file the network path read from it (empty when
    // it records none), "DIRLOCK" for a directory lock; "N/A" for the other names. nullopt: the
    // row lacks it (a link or device, which is never opened; a row of a listing that ended with
    // an error).
    std::optional<std::string> netFilePath;
    // Modified as shown: `modified` in the user's date and time format, empty where there is
    // no time. nullopt: the row lacks it.
    std::optional<std::string> modifiedText;
    // The modification time; nullopt when there is none (a time the DOS form cannot hold, or
    // a file that could not be looked at).
    std::optional<DosDateTime> modified;
    // The modification time in seconds since 1970 UTC, where the platform gives it (also when
    // the DOS form cannot hold it).
    std::optional<std::int64_t> modifiedSeconds;
    // Which of kLockFileNames the file is (for a leftover, the name it had); nullopt for the
    // placeholder and a leftover whose name is not known.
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
    // parked_name.h): the lock-file name it had, empty where the private name does not say;
    // nullopt for every other row.
    std::optional<std::string> leftoverOf{};
    // Chosen for Remove; only the user changes it.
    bool selected = false;

    bool isPlaceholder() const { return mark == Mark::Placeholder; }
    bool isDirLock() const { return mark == Mark::DirLock; }
    bool isUserLock() const { return nameIndex == kUserLockNameIndex; }
    // The text a column shows, as stored: nullptr for the state and status columns and for a
    // text the row lacks.
    const std::string* text(Column column) const {
        switch (column) {
        case Column::File: return &file;
        case Column::NetFilePath: return netFilePath ? &*netFilePath : nullptr;
        case Column::Modified: return modifiedText ? &*modifiedText : nullptr;
        case Column::State:
        case Column::Status:
        case Column::Count: break;
        }
        return nullptr;
    }
};

// The ordered rows that the window and the command line show. Position i is the i-th row
// in the order shown.
using LockList = std::vector<LockRow>;

}  // namespace vardentil
