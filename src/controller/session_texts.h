#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/lock_list.h"
#include "discovery/scan.h"

// The texts a window shows, as functions of the rows and of what the session did: cells,
// tooltips, the state texts, the status line and the progress window. Every text is UTF-8 and
// escaped where it quotes a name (a name that is no UTF-8 shows its bytes as \xNN). A row or
// column that does not exist gives an empty text.

namespace vardentil {

enum class Activity { Idle, Listing, Removing };

// What the status line says besides the rows: what the session did last and how it ended.
struct SessionStatus {
    Activity activity = Activity::Idle;  // the work in flight
    std::string listedRoot;              // where the shown rows come from
    bool listed = false;                 // false before the first listing
    bool otherEntryChosen = false;       // the drive list's current entry is not listedRoot
    bool listingCancelled = false;
    bool listingFailed = false;
    std::vector<UnreadDirectory> unreadDirectories;  // what the listing could not read
    bool removalCancelled = false;
};

// Counts for a progress window: of the work in flight or, once it ended, its final counts.
struct ProgressCounts {
    Activity activity = Activity::Idle;
    std::string root;  // where the work runs
    std::uint64_t directoriesRead = 0;
    std::uint64_t lockFilesFound = 0;
    std::size_t rowsTried = 0;
    std::size_t rowsToTry = 0;
};

// The text a cell shows; empty for the state column and for texts a row lacks.
std::string cellText(const LockList& rows, std::size_t row, Column column);
// A row's status, as stored bytes (cellText escapes it): its reason as shownReason words it,
// then who holds its file ("in use by smbd[2896] for 192.168.1.20 (bob)") unless the reason
// names them already; "; " between the two. Empty when there is nothing to say.
std::string rowStatus(const LockRow& row);
// Whether the status column shows: while some row has a status.
bool statusColumnShown(const LockList& rows);
// Why a row looks as it does, beyond its mark: the reason a removal failed or a file could not
// be read, "empty user-lock file" for a user-lock file with no network path, who holds the
// file open ("In use by ..."; in the reason of a row that failed as in use). Empty when there
// is nothing to say.
std::string rowToolTip(const LockList& rows, std::size_t row);
// What a mark means, for the state column's tooltip and for screen readers.
std::string markText(Mark mark);
// The state column's tooltip: what the row's mark means, then rowToolTip; empty for the
// placeholder row.
std::string stateToolTip(const LockList& rows, std::size_t row);
// The header's tooltip of a column: the state column explains its pictures.
std::string columnHeaderToolTip(Column column);
// Ctrl+C: the paths of these rows as stored (the real bytes of a name that is no UTF-8, not
// its escaped form), one per line; the placeholder gives none.
std::string copyText(const LockList& rows, const std::vector<std::size_t>& selected);
// Whether copyText gives anything for these rows: what enables the copy command.
bool canCopy(const LockList& rows, const std::vector<std::size_t>& selected);
// The directory that holds a row's file, as stored bytes (up to the platform's `separator`);
// empty for the placeholder.
std::string containingFolder(const LockList& rows, std::size_t row, char separator);

// The status line: whose rows these are, how many of each state (every row is counted), and
// whether they are complete (how many directories could not be read). Digits are grouped by
// threes with `groupSeparator` (the locale's; empty for none), as in the progress window.
std::string statusText(const SessionStatus& status, const LockList& rows, std::string_view groupSeparator = {});
// The status line's tooltip: the line whole (a window may shorten it), then the directories
// that could not be read and why, one per line (the first kUnreadDirectoriesListed).
std::string statusToolTip(const SessionStatus& status, const LockList& rows, std::string_view groupSeparator = {});
inline constexpr std::size_t kUnreadDirectoriesListed = 20;
// The progress window's text, digits grouped as in statusText.
std::string progressText(const ProgressCounts& counts, std::string_view groupSeparator);
// The progress bar: a removal fills toward the rows it tries; a listing, whose end is not
// known, shows a busy bar (maximum 0).
struct ProgressBar {
    std::size_t value = 0;
    std::size_t maximum = 0;
};
ProgressBar progressBar(const ProgressCounts& counts);

}  // namespace vardentil
