#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "controller/session_status.h"
#include "discovery/lock_list.h"
#include "discovery/scan.h"

// The texts a window shows, as functions of the rows and of what the session did: cells,
// tooltips, the state texts, the status line and the progress window. Every text is UTF-8 and
// escaped where it quotes a name (a name that is no UTF-8 shows its bytes as \xNN). A row or
// column that does not exist gives an empty text.

namespace vardentil {

// The File text and the tip of the row a window shows after a listing that found no lock file
// (LockSession::nothingFound). It has no picture, and nothing to copy or remove.
inline constexpr const char* kNoLockFilesFound = "No lock files found";

// Counts for a progress window: of the work in flight or, once it ended, its final counts.
struct ProgressCounts {
    Activity activity = Activity::Idle;
    std::string root;  // where the work runs
    std::uint64_t directoriesRead = 0;
    std::uint64_t lockFilesFound = 0;
    std::size_t rowsTried = 0;
    std::size_t rowsToTry = 0;
};

// The text a cell shows; empty for the mark column and for what a row lacks. The File column
// shows the path below `listedRoot` (the folder the rows were listed in, which the drive box,
// the status line and the tooltip name), so that rows differ from their first letters on; a
// path elsewhere shows whole. Modified is the time in the user's format (Platform::dateTimeText).
std::string cellText(Platform& platform, const LockList& rows, std::size_t row, Column column,
                     std::string_view listedRoot = {});
// The Net File Path a row shows, as stored bytes (cellText escapes it): the path a user-lock
// file records, "DIRLOCK" for a directory lock, "N/A" for the names that record none; empty for
// a user-lock file that records none or was not read.
std::string netFilePathText(const LockRow& row);
// A row's status, as stored bytes (cellText escapes it): its reason as shownReason words it,
// then who holds its file ("in use by smbd[2896] for 192.168.1.20 (bob)") unless the reason
// names them already, or why removal could not check it for use; "; " between them. Empty when
// there is nothing to say.
std::string reasonColumnText(const LockRow& row);
// Whether the status column shows: while some row has a status.
bool reasonColumnShown(const LockList& rows);
// Why a row looks as it does, beyond its mark: the reason a removal failed or a file could not
// be read, "empty user-lock file" for a user-lock file with no network path, who holds the
// file open ("In use by ..."; in the reason of a row that failed as in use), why removal could
// not check it for use. A line each; empty when there is nothing to say.
std::string rowReasons(const LockList& rows, std::size_t row);

// The picture at the start of a row: its mark's, but a found row that removal keeps because
// it could not check it for use (LockRow::cannotCheckUse) has one of its own. The windows'
// images are in this order, from Found on.
enum class MarkPicture { None = -1, Found, Removed, Failed, DirLock, Unread, InUse, Unchecked, Count };
MarkPicture markPicture(const LockRow& row);
// What a picture means, for the tooltip and for screen readers; empty for None.
std::string pictureText(MarkPicture picture);
// What a mark means (the picture of a row with that mark and nothing else).
std::string markText(Mark mark);
// The tooltip of a row, in every column: the whole path (which the File column shortens), what
// its picture means, then rowReasons; for the placeholder row its text.
std::string rowToolTip(const LockList& rows, std::size_t row);
// The header's tooltip of a column, in lines: the mark column explains its pictures.
std::string columnHeaderToolTip(Column column);
// Ctrl+C: the paths of these rows as stored (the real bytes of a name that is no UTF-8, not
// its escaped form), a line each, without a line break after the last; the placeholder gives
// none.
std::string copyText(const LockList& rows, const std::vector<std::size_t>& selected);
// Whether copyText gives anything for these rows: what enables the copy command.
bool canCopy(const LockList& rows, const std::vector<std::size_t>& selected);
// The directory that holds a row's file, as stored bytes (up to the platform's `separator`);
// empty for the placeholder.
std::string containingFolder(const LockList& rows, std::size_t row, char separator);

// The question before a removal of the rows at `scope` (the selection for Remove, every row
// for Remove All) in `root`: how many files will be removed, and how many are kept and why
// (in use, directory locks, not read, use not checkable). Digits grouped as in statusText.
std::string removalQuestion(const LockList& rows, const std::vector<std::size_t>& scope, std::string_view root,
                            std::string_view groupSeparator = {});
inline constexpr char kRemovalQuestionTitle[] = "Remove lock files";

// `value` with its digits grouped by threes with `separator` (none when it is empty).
std::string groupDigits(std::uint64_t value, std::string_view separator);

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
