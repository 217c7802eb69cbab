#include "controller/session_texts.h"

#include <algorithm>

#include "removal/holders.h"
#include "text/escape_text.h"

namespace vardentil {

namespace {

std::string groupDigits(std::uint64_t value, std::string_view separator) {
    std::string digits = std::to_string(value);
    if (separator.empty()) return digits;
    std::string out;
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) {
        out.append(separator);
        out.append(digits, i, 3);
    }
    return out;
}

std::string counted(std::size_t n, const char* one, const char* many, std::string_view separator) {
    return groupDigits(n, separator) + " " + (n == 1 ? one : many);
}

// A reason as the first words of a tooltip line.
std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace

std::string cellText(const LockList& rows, std::size_t row, Column column) {
    if (row >= rows.size()) return {};
    if (column == Column::Status) return escapeText(rowStatus(rows[row]));
    const std::string* text = rows[row].text(column);
    return text != nullptr ? escapeText(*text) : std::string();
}

std::string rowStatus(const LockRow& row) {
    std::string status = shownReason(row);
    // shownReason names the holders of a row that failed as in use.
    const bool named = row.mark == Mark::Failed && row.reason == kReasonInUse;
    if (row.heldBy && !row.heldBy->holders.empty() && !named) {
        if (!status.empty()) status += "; ";
        status += "in use by " + heldByText(*row.heldBy, false);
    }
    return status;
}

bool statusColumnShown(const LockList& rows) {
    return std::any_of(rows.begin(), rows.end(), [](const LockRow& row) { return !rowStatus(row).empty(); });
}

std::string rowToolTip(const LockList& rows, std::size_t row) {
    if (row >= rows.size()) return {};
    const LockRow& r = rows[row];
    std::vector<std::string> lines;
    if (r.mark == Mark::Failed) {
        lines.push_back(r.reason.empty() ? "Not removed" : "Not removed: " + escapeText(shownReason(r)));
    }
    if (r.mark == Mark::Unread) {
        // The listing's reason says "could not be read: ..." itself.
        const bool saysSo = r.reason.rfind("could not be read", 0) == 0;
        lines.push_back(r.reason.empty() ? std::string("Could not be read")
                        : saysSo         ? capitalised(escapeText(r.reason))
                                         : "Could not be read: " + escapeText(r.reason));
    } else if (r.mark != Mark::Failed && !r.reason.empty()) {
        lines.push_back(capitalised(escapeText(r.reason)));  // why a found row lacks its time, ...
    }
    // A leftover under a private name is not called so, whatever name it had.
    if (r.isUserLock() && !r.leftoverOf && r.mark != Mark::DirLock && r.mark != Mark::Unread && r.netFilePath &&
        r.netFilePath->empty()) {
        lines.emplace_back("empty user-lock file");
    }
    // A row that failed as in use names its holders in its reason already.
    if (r.heldBy && !r.heldBy->holders.empty() && !(r.mark == Mark::Failed && r.reason == kReasonInUse)) {
        lines.push_back("In use by " + escapeText(heldByText(*r.heldBy)));
    }
    return joinedLines(lines);
}

std::string markText(Mark mark) {
    switch (mark) {
    case Mark::Found: return "Lock file found";
    case Mark::Removed: return "Removed";
    case Mark::Failed: return "Removal failed";
    case Mark::DirLock: return "Directory lock, never removed";
    case Mark::Unread: return "Could not be read, never removed";
    case Mark::InUse: return "In use, not removed";
    case Mark::Placeholder: break;
    }
    return {};
}

std::string stateToolTip(const LockList& rows, std::size_t row) {
    if (row >= rows.size()) return {};
    std::vector<std::string> lines;
    if (std::string meaning = markText(rows[row].mark); !meaning.empty()) lines.push_back(std::move(meaning));
    if (std::string why = rowToolTip(rows, row); !why.empty()) lines.push_back(std::move(why));
    return joinedLines(lines);
}

std::string columnHeaderToolTip(Column column) {
    if (column != Column::State) return {};
    return "State: found (green check), in use (blue figure: open in a program when last looked, kept by "
           "Remove), removed (dustbin), removal failed (red sign), directory lock (yellow folder, never "
           "removed), not read (grey question mark, never removed). Click to sort by it.";
}

namespace {

bool copiable(const LockList& rows, std::size_t i) {
    return i < rows.size() && !rows[i].isPlaceholder() && !rows[i].file.empty();
}

}  // namespace

std::string copyText(const LockList& rows, const std::vector<std::size_t>& selected) {
    std::string text;
    for (const std::size_t i : selected) {
        if (copiable(rows, i)) text += rows[i].file + "\n";
    }
    return text;
}

bool canCopy(const LockList& rows, const std::vector<std::size_t>& selected) {
    return std::any_of(selected.begin(), selected.end(), [&](std::size_t i) { return copiable(rows, i); });
}

std::string containingFolder(const LockList& rows, std::size_t row, char separator) {
    if (row >= rows.size() || rows[row].isPlaceholder() || rows[row].file.empty()) return {};
    const std::string& file = rows[row].file;
    const auto at = file.rfind(separator);
    return at == std::string::npos ? std::string() : file.substr(0, at + 1);
}

std::string statusText(const SessionStatus& status, const LockList& rows, std::string_view groupSeparator) {
    if (status.activity == Activity::Listing) return "Listing " + escapeText(status.listedRoot) + " ...";
    if (status.activity == Activity::Removing)
        return "Removing lock files in " + escapeText(status.listedRoot) + " ...";
    if (!status.listed) return {};

    std::string text = escapeText(status.listedRoot);
    if (status.otherEntryChosen) text += " (listed before; List shows the entry chosen above)";
    text += ": ";
    const auto count = [&rows](Mark mark) {
        return static_cast<std::size_t>(
            std::count_if(rows.begin(), rows.end(), [mark](const LockRow& r) { return r.mark == mark; }));
    };
    const std::size_t found = rows.size() - count(Mark::Placeholder);
    if (found == 0 && !status.listingCancelled && !status.listingFailed) {
        text += "no lock files found";
    } else {
        text += counted(found, "lock file", "lock files", groupSeparator);
        // Every row in one of these, so that the parts add up to the lock files.
        static constexpr struct {
            Mark mark;
            const char* one;
            const char* many;
        } kParts[] = {
            {Mark::Found, "may be removed", "may be removed"},
            {Mark::InUse, "in use", "in use"},
            {Mark::Removed, "removed", "removed"},
            {Mark::Failed, "not removed", "not removed"},
            {Mark::DirLock, "directory lock kept", "directory locks kept"},
            {Mark::Unread, "not read", "not read"},
        };
        std::vector<std::string> parts;
        for (const auto& part : kParts) {
            if (const std::size_t n = count(part.mark); n > 0) {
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
    if (const std::size_t n = status.unreadDirectories.size(); n > 0) {
        text += ". " + counted(n, "directory", "directories", groupSeparator) +
                " could not be read: the list may be incomplete";
    }
    if (status.removalCancelled) text += ". Removal cancelled";
    return text;
}

std::string statusToolTip(const SessionStatus& status, const LockList& rows, std::string_view groupSeparator) {
    std::string tip = statusText(status, rows, groupSeparator);
    if (status.activity != Activity::Idle || status.unreadDirectories.empty()) return tip;
    tip += "\n\nCould not be read:";
    const std::size_t n = status.unreadDirectories.size();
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
    if (n > kUnreadDirectoriesListed) {
        tip += "\nand ";
        tip += groupDigits(n - kUnreadDirectoriesListed, groupSeparator);
        tip += " more";
    }
    return tip;
}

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
    if (counts.activity != Activity::Removing) return {};
    return ProgressBar{std::min(counts.rowsTried, counts.rowsToTry), counts.rowsToTry};
}

}  // namespace vardentil
