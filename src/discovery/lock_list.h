#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vardentil {

// State marks of a lock row.
enum Mark : int {
    kMarkPlaceholder = -1,  // the "No lock files found" row
    kMarkFound = 0,         // may be removed
    kMarkRemoved = 1,
    kMarkFailed = 2,   // removal failed; may be tried again
    kMarkDirLock = 3,  // directory lock, never removed
    kMarkUnread = 4,   // a user-lock file that could not be read: a directory lock or not, never removed
};

inline constexpr const char* kNoLockFilesFound = "No lock files found";
inline constexpr const char* kDirLockText = "DIRLOCK";
inline constexpr const char* kNotApplicableText = "N/A";

// Column indexes of a row's texts.
enum TextColumn : std::size_t { kTextFile = 0, kTextNetFilePath = 1, kTextModified = 2 };

// Who had a row's file open when holders were last looked up.
struct HeldBy {
    std::vector<Holder> holders;
    bool complete = false;  // every process was searched: nobody else holds it
};

// One found lock file, or the placeholder row. Texts are UTF-8 except file names, which are
// kept as the bytes stored on disk. A row left by a listing that ended with an error can hold
// fewer than three texts.
struct LockRow {
    int mark = kMarkFound;
    std::vector<std::string> texts;  // File, Net File Path, Modified, in column order
    bool selected = false;
    // The modification time the Modified text shows; nullopt when there is none (a time the
    // DOS form cannot hold, or a file that could not be looked at), and the text is empty.
    std::optional<DosDateTime> modified;
    // The file's identity when it was listed; removal deletes only that file.
    std::optional<FileId> id;
    // Why the row is failed or unread, why a found row lacks its time, that it was left by an
    // interrupted removal, or why a removed row was already gone, for the user; empty
    // otherwise.
    std::string reason;
    // Who holds the file, once looked up (see removal/holders.h); nullopt: not looked up.
    std::optional<HeldBy> heldBy{};
    // A lock file that an interrupted removal left under a private name (platform/
    // parked_name.h): the lock-file name it had, empty where the private name does not say;
    // nullopt for every other row.
    std::optional<std::string> leftoverOf{};

    // The text of a column, or nullptr when the row lacks it.
    const std::string* text(std::size_t column) const { return column < texts.size() ? &texts[column] : nullptr; }
    const std::string& file() const { return texts.at(kTextFile); }
};

// The ordered rows that the window and the command line show. Position i is the i-th row
// in the order shown.
using LockList = std::vector<LockRow>;

}  // namespace vardentil
