/*
 * Turns the rows and state of a lock session into the words a window shows: cells, tooltips, the
 * status line, the question before a removal and the progress counts. The functions keep no state
 * between calls and work from their arguments alone. markPicture sorts a row into one picture, and
 * the tooltips, the status line and the removal question all build on that choice, so they agree
 * about a row. Paths and reasons pass through escapeText on their way to the screen, while
 * copyText and containingFolder return the path as it is stored. Row positions are checked against
 * the list first, so a position past its end gives empty text or is skipped.
 */
#include "controller/session_texts.h"

#include <algorithm>
#include <array>
#include <optional>

#include "controller/form_layout.h"
#include "removal/holders.h"
#include "removal/removal.h"
#include "text/escape_text.h"

namespace vardentil {

// Takes the one to three digits left over in front first, then whole groups of three. 1234567 has
// 7 digits, so lead is 1 and the result is "1", "234", "567" with the separator between them.
std::string groupDigits(std::uint64_t value, std::string_view separator) {
    std::string digits = std::to_string(value);
    if (separator.empty()) return digits;
    std::string out;
    // A length divisible by three starts with a full group; a lead of 0 would put a separator in
    // front of the first digit.
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) {
        out.append(separator);
        out.append(digits, i, 3);
    }
    return out;
}

namespace {

// Only exactly 1 takes the singular, so zero reads "0 lock files".
std::string counted(std::size_t n, const char* one, const char* many, std::string_view separator) {
    return groupDigits(n, separator) + " " + (n == 1 ? one : many);
}

// A reason as the first words of a tooltip line.
std::string capitalised(std::string text) {
    // Changes ASCII letters only, whatever the locale, and leaves a first byte of a UTF-8 sequence
    // alone.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    // The line break goes in front of a line once there is text before it, so the result neither
    // starts nor ends with one.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// The part of `file` below `root`, without the separator between them; nullopt when it does
// not lie below it. Either separator counts, so that a root with or without its trailing one
// works, "/" too.
std::optional<std::string_view> below(std::string_view file, std::string_view root) {
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    // Must come first: the loop below and root[0] need at least one character.
    if (root.empty()) return std::nullopt;
    while (root.size() > 1 && isSeparator(root.back())) root.remove_suffix(1);
    // The root has lost its trailing separators here, so "/srv/" and "/srv" both give 4, and
    // "/srv/a/b" yields "a/b".
    std::size_t start = root.size();
    if (root.size() == 1 && isSeparator(root[0])) {
        start = 0;  // the root of the file system: below it is what follows its separator
    } else if (file.substr(0, root.size()) != root) {
        // The comparison is byte by byte, so a root spelled in other case does not match and the
        // caller falls back to the full path.
        return std::nullopt;
    }
    // The character after the root has to be a separator, or "/srv2/a" would pass as lying below
    // "/srv". The size test comes first to keep file[start] in range, and it also turns down the
    // root itself, with or without a trailing separator.
    if (file.size() <= start + 1 || !isSeparator(file[start])) return std::nullopt;
    // A view into the caller's file, valid only as long as that string is.
    return file.substr(start + 1);
}

}  // namespace

// The text is not escaped here; cellText does that. Kinds without a path to show leave the switch
// and give empty text.
std::string netFilePathText(const LockRow& row) {
    switch (row.kind) {
    case LockKind::Plain: return "N/A";
    case LockKind::DirLock: return "DIRLOCK";
    case LockKind::UserLockWithPath: return row.netPath.value_or(std::string());
    case LockKind::NotRead:
    case LockKind::UserLockWithoutPath:
    case LockKind::Unread: break;
    }
    return {};
}

std::string cellText(Platform& platform, const LockList& rows, std::size_t row, Column column,
                     std::string_view listedRoot) {
    // A window may show one row more than the list holds, the one saying that nothing was found;
    // such a position has no cell text here.
    if (row >= rows.size()) return {};
    const LockRow& r = rows[row];
    switch (column) {
    case Column::File: {
        const std::optional<std::string_view> part = below(r.file, listedRoot);
        // A file that does not lie below the listed root keeps its full path, so no row loses its
        // name.
        return escapeText(part ? std::string(*part) : r.file);
    }
    case Column::NetFilePath: return escapeText(netFilePathText(r));
    // A time the DOS form cannot hold (before 1980, after 2107) has no text.
    case Column::Modified: return r.modified ? escapeText(platform.dateTimeText(r.modified)) : std::string();
    case Column::Reason: return escapeText(reasonColumnText(r));
    case Column::Mark:
    case Column::Count: break;
    }
    return {};
}

// Joins the reason and the holders with "; ", leaving out whichever is missing. Returned
// unescaped, since cellText escapes the whole.
std::string reasonColumnText(const LockRow& row) {
    std::string text = shownReason(row);
    // shownReason names the holders of a row that failed as in use.
    const bool named = row.mark == Mark::Failed && row.reason == kReasonInUse;
    // heldBy is tested before it is dereferenced, and a lookup that found no holder adds nothing.
    if (row.heldBy && !row.heldBy->holders.empty() && !named) {
        if (!text.empty()) text += "; ";
        text += "in use by " + heldByText(*row.heldBy, false);
    }
    return text;
}

// True as soon as one row has text for the column; an empty list gives false.
bool reasonColumnShown(const LockList& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const LockRow& row) { return !reasonColumnText(row).empty(); });
}

// Collects one line for each condition that holds, in a fixed order: the outcome or reason, the
// empty user-lock remark, the holders, and why Remove keeps the row. Several can apply to one row,
// and none gives empty text.
std::string rowReasons(const LockList& rows, std::size_t row) {
    if (row >= rows.size()) return {};
    const LockRow& r = rows[row];
    std::vector<std::string> lines;
    if (r.mark == Mark::Failed) {
        lines.push_back(r.reason.empty() ? "Not removed" : "Not removed: " + escapeText(shownReason(r)));
    }
    if (r.mark == Mark::Unread) {
        // The listing's reason says "could not be read: ..." itself.
        const bool saysSo = r.reason.rfind("could not be read", 0) == 0;
        // Keeps the phrase from appearing twice: "could not be read: denied" is only capitalised,
        // while a bare "denied" gets the phrase put in front. Both end as "Could not be read:
        // denied".
        lines.push_back(r.reason.empty() ? std::string("Could not be read")
                        : saysSo         ? capitalised(escapeText(r.reason))
                                         : "Could not be read: " + escapeText(r.reason));
    } else if (r.mark != Mark::Failed && !r.reason.empty()) {
        lines.push_back(capitalised(escapeText(r.reason)));  // why a found row lacks its time, ...
    }
    // A leftover under a private name is not called so, whatever name it had.
    if (r.isUserLock() && !r.leftoverOf && r.kind == LockKind::UserLockWithoutPath) {
        lines.emplace_back("empty user-lock file");
    }
    // A row that failed as in use names its holders in its reason already.
    if (r.heldBy && !r.heldBy->holders.empty() && !(r.mark == Mark::Failed && r.reason == kReasonInUse)) {
        lines.push_back("In use by " + escapeText(heldByText(*r.heldBy)));
    }
    // The same two conditions make markPicture choose Unchecked, so this line explains that
    // picture and appears with no other.
    if (const std::string* why = useUnknownReason(r); why != nullptr && r.mark == Mark::Found) {
        lines.push_back("Kept by Remove: " + escapeText(*why));
    }
    return joinedLines(lines);
}

// One picture for each mark, except that Found splits in two: a row whose use cannot be determined
// shows Unchecked. Code that counts or words rows should ask here and not look at the mark, or it
// would count such rows as removable.
MarkPicture markPicture(const LockRow& row) {
    switch (row.mark) {
    case Mark::Found: return useUnknownReason(row) == nullptr ? MarkPicture::Found : MarkPicture::Unchecked;
    case Mark::Removed: return MarkPicture::Removed;
    case Mark::Failed: return MarkPicture::Failed;
    case Mark::DirLock: return MarkPicture::DirLock;
    case Mark::Unread: return MarkPicture::Unread;
    case Mark::InUse: return MarkPicture::InUse;
    }
    return MarkPicture::None;
}

// None has no text, and rowToolTip relies on that to leave the line out.
std::string pictureText(MarkPicture picture) {
    switch (picture) {
    case MarkPicture::Found: return "Lock file found";
    case MarkPicture::Removed: return "Removed";
    case MarkPicture::Failed: return "Removal failed";
    case MarkPicture::DirLock: return "Directory lock, never removed";
    case MarkPicture::Unread: return "Could not be read, never removed";
    case MarkPicture::InUse: return "In use, not removed";
    case MarkPicture::Unchecked: return "Whether it is in use cannot be checked, not removed";
    case MarkPicture::None:
    case MarkPicture::Count: break;
    }
    return {};
}

// Goes through a row that has nothing but the mark set, so the wording stays in one place. Found
// is worded as for a row whose other fields have their defaults.
std::string markText(Mark mark) {
    LockRow row;
    row.mark = mark;
    return pictureText(markPicture(row));
}

// Puts the path first, then the meaning of the picture, then the reasons, which may take several
// lines themselves.
std::string rowToolTip(const LockList& rows, std::size_t row) {
    if (row >= rows.size()) return {};
    std::vector<std::string> lines{escapeText(rows[row].file)};  // the placeholder: its text
    if (std::string meaning = pictureText(markPicture(rows[row])); !meaning.empty()) {
        lines.push_back(std::move(meaning));
    }
    if (std::string why = rowReasons(rows, row); !why.empty()) lines.push_back(std::move(why));
    return joinedLines(lines);
}

std::string columnHeaderToolTip(Column column) {
    if (column != Column::Mark) return {};
    // A legend with one line for each picture markPicture can give a lock file; a new picture
    // needs a line here as well as in pictureText.
    return "The state of each lock file:\n"
           "green check: found, may be removed\n"
           "blue figure: in use (open in a program when last looked), kept by Remove\n"
           "orange figure: whether it is in use cannot be checked, kept by Remove\n"
           "dustbin: removed\n"
           "red sign: removal failed, tried again by the next Remove\n"
           "yellow folder: directory lock, never removed\n"
           "grey question mark: could not be read, never removed\n"
           "Click to sort by it.";
}

namespace {

// Shared by copyText and canCopy, so that Copy is offered exactly when it would copy something.
// The bounds test has to stand before the access.
bool copiable(const LockList& rows, std::size_t i) { return i < rows.size() && !rows[i].file.empty(); }

}  // namespace

// One path to a line, in the order of the selection, with no line break at the end. The paths are
// not escaped, so that they can be pasted as real file names.
std::string copyText(const LockList& rows, const std::vector<std::size_t>& selected) {
    std::string text;
    // Follows the first path written rather than the first position, so skipped rows leave no
    // empty line.
    bool first = true;
    for (const std::size_t i : selected) {
        if (!copiable(rows, i)) continue;
        if (!first) text += '\n';
        text += rows[i].file;
        first = false;
    }
    return text;
}

bool canCopy(const LockList& rows, const std::vector<std::size_t>& selected) {
    return std::any_of(selected.begin(), selected.end(), [&](std::size_t i) { return copiable(rows, i); });
}

// Keeps the trailing separator, so "/b" gives "/" and not empty text. Only the given separator
// counts here, unlike in below, and a path without one gives empty text.
std::string containingFolder(const LockList& rows, std::size_t row, char separator) {
    if (row >= rows.size() || rows[row].file.empty()) return {};
    const std::string& file = rows[row].file;
    const auto at = file.rfind(separator);
    return at == std::string::npos ? std::string() : file.substr(0, at + 1);
}

std::string statusText(const SessionStatus& status, const LockList& rows, std::string_view groupSeparator) {
    // Work in flight is tested before listed, or the very first listing would show an empty line
    // while it runs.
    if (status.activity == Activity::Listing) return "Listing " + escapeText(status.listedRoot) + " ...";
    if (status.activity == Activity::Removing)
        return "Removing lock files in " + escapeText(status.listedRoot) + " ...";
    if (!status.listed) return {};

    std::string text = escapeText(status.listedRoot);
    if (status.otherEntryChosen) text += " (listed before; List shows the entry chosen above)";
    text += ": ";
    const auto count = [&rows](MarkPicture picture) {
        return static_cast<std::size_t>(
            std::count_if(rows.begin(), rows.end(), [picture](const LockRow& r) { return markPicture(r) == picture; }));
    };
    // Rows without a picture are messages rather than lock files, so they do not count.
    const std::size_t found = rows.size() - count(MarkPicture::None);
    // Says that there are none only after a listing that ran to its end; one that was cancelled or
    // failed reads "0 lock files" and gets its explanation below.
    if (found == 0 && !status.listingCancelled && !status.listingFailed) {
        text += "no lock files found";
    } else {
        text += counted(found, "lock file", "lock files", groupSeparator);
        // Every row in one of these, so that the parts add up to the lock files.
        static constexpr struct {
            MarkPicture picture;
            const char* one;
            const char* many;
        } kParts[] = {
            {MarkPicture::Found, "may be removed", "may be removed"},
            {MarkPicture::InUse, "in use", "in use"},
            {MarkPicture::Unchecked, "kept: its use cannot be checked", "kept: their use cannot be checked"},
            {MarkPicture::Removed, "removed", "removed"},
            {MarkPicture::Failed, "not removed", "not removed"},
            {MarkPicture::DirLock, "directory lock kept", "directory locks kept"},
            {MarkPicture::Unread, "not read", "not read"},
        };
        std::vector<std::string> parts;
        for (const auto& part : kParts) {
            // Parts that count nothing are left out. Two removable rows and one in use read "3
            // lock files (2 may be removed, 1 in use)".
            if (const std::size_t n = count(part.picture); n > 0) {
                parts.push_back(counted(n, part.one, part.many, groupSeparator));
            }
        }
        for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " (" : ", ") + parts[i];
        if (!parts.empty()) text += ")";
    }
    if (status.listingCancelled) {
        text += ". Listing cancelled: the list shows the lock files found until then";
    } else if (status.listingFailed) {
        text += ". The listing ended with an error: the list shows the lock files found until then";
    }
    // Independent of how the listing ended, so it can follow either sentence above.
    if (const std::size_t n = status.unreadDirectories.size(); n > 0) {
        text += ". " + counted(n, "directory", "directories", groupSeparator) +
                " could not be read: the list may be incomplete";
    }
    if (status.removalCancelled) text += ". Removal cancelled";
    if (!status.holdersNote.empty()) {
        std::string note = escapeText(status.holdersNote);
        if (note.back() == '.') note.pop_back();  // the line has no full stop of its own
        text += ". " + note;
    }
    return text;
}

// Splits the rows in scope into those Remove will try and those it keeps, and names both numbers.
// Rows that are neither tried nor of a kind in kKept, such as those already removed, are left out
// of both.
std::string removalQuestion(const LockList& rows, const std::vector<std::size_t>& scope, std::string_view root,
                            std::string_view groupSeparator) {
    std::size_t toRemove = 0;
    // Why the others are kept, in the order the status line counts them.
    static constexpr struct {
        MarkPicture picture;
        const char* one;
        const char* many;
    } kKept[] = {
        {MarkPicture::InUse, "in use", "in use"},
        {MarkPicture::Unchecked, "whose use cannot be checked", "whose use cannot be checked"},
        {MarkPicture::DirLock, "directory lock", "directory locks"},
        {MarkPicture::Unread, "not read", "not read"},
    };
    // Runs parallel to kKept, index for index; the braces start each count at zero.
    std::array<std::size_t, std::size(kKept)> kept{};
    for (const std::size_t i : scope) {
        if (i >= rows.size()) continue;
        // Asks the rule that Remove and Remove All are enabled by, so the number matches what the
        // user was offered. A tried row must not go on to the kept counts.
        if (willBeTried(rows[i])) {
            ++toRemove;
            continue;
        }
        const MarkPicture picture = markPicture(rows[i]);
        for (std::size_t k = 0; k < std::size(kKept); ++k) {
            if (kKept[k].picture == picture) ++kept[k];
        }
    }
    std::string text = "Remove " + counted(toRemove, "lock file", "lock files", groupSeparator) + " in " +
                       escapeText(std::string(root)) + "?";
    std::vector<std::string> parts;
    std::size_t keptTotal = 0;
    for (std::size_t k = 0; k < std::size(kKept); ++k) {
        if (kept[k] == 0) continue;
        keptTotal += kept[k];
        parts.push_back(counted(kept[k], kKept[k].one, kKept[k].many, groupSeparator));
    }
    // With two rows in use and one directory lock this reads "3 are kept: 2 in use, 1 directory
    // lock."
    if (keptTotal > 0) {
        text += "\n\n" + groupDigits(keptTotal, groupSeparator) + (keptTotal == 1 ? " is" : " are") + " kept: ";
        for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
        text += ".";
    }
    // The menu's captions without the "&" that marks their keys.
    const auto plain = [](std::string caption) {
        std::erase(caption, '&');
        return caption;
    };
    // Built from the menu's own captions, so the hint still names the right item when a caption
    // changes.
    return text + "\n\n(" + plain(form::kToolsMenuCaption) + " > " + plain(form::kAskBeforeRemovingCaption) +
           " turns this question off.)";
}

std::string statusToolTip(const SessionStatus& status, const LockList& rows, std::string_view groupSeparator) {
    std::string tip = statusText(status, rows, groupSeparator);
    // While work runs the status line speaks of that work, so the directories of the earlier
    // listing are not added to it.
    if (status.activity != Activity::Idle || status.unreadDirectories.empty()) return tip;
    tip += "\n\nCould not be read:";
    const std::size_t n = status.unreadDirectories.size();
    // Stops at the limit to keep the tooltip a bounded size however many directories failed.
    for (std::size_t i = 0; i < n && i < kUnreadDirectoriesListed; ++i) {
        const UnreadDirectory& dir = status.unreadDirectories[i];
        // Appended piece by piece: "\n" + std::string&& makes mingw's GCC 12 warn of an
        // overlapping copy that cannot happen (-Wrestrict), which -Werror turns into an error.
        tip += '\n';
        tip += escapeText(dir.path);
        tip += " (";
        tip += escapeText(dir.message);
        tip += ')';
    }
    // The condition also keeps the unsigned subtraction from wrapping. Two directories over the
    // limit give "and 2 more".
    if (n > kUnreadDirectoriesListed) {
        tip += "\nand ";
        tip += groupDigits(n - kUnreadDirectoriesListed, groupSeparator);
        tip += " more";
    }
    return tip;
}

// Any activity but Removing gets the listing's wording, so the caller has to pass the kind of work
// the counts belong to.
std::string progressText(const ProgressCounts& counts, std::string_view groupSeparator) {
    if (counts.activity == Activity::Removing) {
        return "Removing lock files in " + escapeText(counts.root) +
               "\n\nLock files tried: " + groupDigits(counts.rowsTried, groupSeparator) + " of " +
               groupDigits(counts.rowsToTry, groupSeparator);
    }
    return "Listing " + escapeText(counts.root) +
           "\n\nDirectories read: " + groupDigits(counts.directoriesRead, groupSeparator) +
           "\nLock files found: " + groupDigits(counts.lockFilesFound, groupSeparator);
}

ProgressBar progressBar(const ProgressCounts& counts) {
    // A listing cannot know its total in advance, so it gets the default bar without counts.
    if (counts.activity != Activity::Removing) return {};
    // The position is capped at the total, so the bar cannot run past its end.
    return ProgressBar{std::min(counts.rowsTried, counts.rowsToTry), counts.rowsToTry};
}

}  // namespace vardentil
