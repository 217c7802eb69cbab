#include "controller/session_texts.h"

#include <algorithm>

#include "discovery/scan.h"
#include "platform/ascii_case.h"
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

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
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

std::string cellText(const LockList& rows, std::size_t row, int column) {
    if (row >= rows.size() || column <= kColumnState || column >= kColumnCount) return {};
    const std::string* text = rows[row].text(static_cast<std::size_t>(column - kColumnFile));
    return text != nullptr ? escapeText(*text) : std::string();
}

std::string rowToolTip(const LockList& rows, std::size_t row, char separator) {
    if (row >= rows.size()) return {};
    const LockRow& r = rows[row];
    std::vector<std::string> lines;
    if (r.mark == kMarkFailed) {
        lines.push_back(r.reason.empty() ? "Not removed" : "Not removed: " + escapeText(shownReason(r)));
    }
    if (r.mark == kMarkUnread) {
        // The listing's reason says "could not be read: ..." itself.
        const bool saysSo = r.reason.rfind("could not be read", 0) == 0;
        lines.push_back(r.reason.empty() ? std::string("Could not be read")
                        : saysSo         ? capitalised(escapeText(r.reason))
                                         : "Could not be read: " + escapeText(r.reason));
    } else if (r.mark != kMarkFailed && !r.reason.empty()) {
        lines.push_back(capitalised(escapeText(r.reason)));  // why a found row lacks its time, ...
    }
    const std::string* file = r.text(kTextFile);
    const std::string* net = r.text(kTextNetFilePath);
    if (r.mark != kMarkPlaceholder && r.mark != kMarkDirLock && r.mark != kMarkUnread && file != nullptr &&
        net != nullptr && net->empty()) {
        const std::string_view name = std::string_view(*file).substr(file->rfind(separator) + 1);
        if (equalsIgnoreAsciiCase(name, kLockFileNames[kUserLockNameIndex])) lines.emplace_back("empty user-lock file");
    }
    // A row that failed as in use names its holders in its reason already.
    if (r.heldBy && !r.heldBy->holders.empty() && !(r.mark == kMarkFailed && r.reason == kReasonInUse)) {
        lines.push_back("In use by " + escapeText(heldByText(*r.heldBy)));
    }
    return joinedLines(lines);
}

std::string markText(int mark) {
    switch (mark) {
    case kMarkFound: return "Lock file found";
    case kMarkRemoved: return "Removed";
    case kMarkFailed: return "Removal failed";
    case kMarkDirLock: return "Directory lock, never removed";
    case kMarkUnread: return "Could not be read, never removed";
    default: return {};
    }
}

std::string stateToolTip(const LockList& rows, std::size_t row, char separator) {
    if (row >= rows.size()) return {};
    std::vector<std::string> lines;
    if (std::string meaning = markText(rows[row].mark); !meaning.empty()) lines.push_back(std::move(meaning));
    if (std::string why = rowToolTip(rows, row, separator); !why.empty()) lines.push_back(std::move(why));
    return joinedLines(lines);
}

std::string columnHeaderToolTip(int column) {
    if (column != kColumnState) return {};
    return "State: found (green check), removed (dustbin), removal failed (red sign), directory lock "
           "(yellow folder, never removed), not read (grey question mark, never removed). "
           "Click to sort by it.";
}

std::string copyText(const LockList& rows, const std::vector<std::size_t>& selected) {
    std::string text;
    for (const std::size_t i : selected) {
        if (i >= rows.size() || rows[i].mark == kMarkPlaceholder || rows[i].texts.empty()) continue;
        text += escapeText(rows[i].file()) + "\n";
    }
    return text;
}

std::string containingFolder(const LockList& rows, std::size_t row, char separator) {
    if (row >= rows.size() || rows[row].mark == kMarkPlaceholder || rows[row].texts.empty()) return {};
    const std::string& file = rows[row].file();
    const auto at = file.rfind(separator);
    return at == std::string::npos ? std::string() : file.substr(0, at + 1);
}

std::string statusText(const SessionStatus& status, const LockList& rows) {
    if (status.activity == Activity::Listing) return "Listing " + escapeText(status.listedRoot) + " ...";
    if (status.activity == Activity::Removing)
        return "Removing lock files in " + escapeText(status.listedRoot) + " ...";
    if (!status.listed) return {};

    std::string text = escapeText(status.listedRoot);
    if (status.otherEntryChosen) text += " (listed before; List shows the entry chosen above)";
    text += ": ";
    const auto count = [&rows](int mark) {
        return static_cast<std::size_t>(
            std::count_if(rows.begin(), rows.end(), [mark](const LockRow& r) { return r.mark == mark; }));
    };
    const std::size_t found = rows.size() - count(kMarkPlaceholder);
    if (found == 0 && !status.listingCancelled && !status.listingFailed) {
        text += "no lock files found";
    } else {
        text += counted(found, "lock file", "lock files");
        std::vector<std::string> parts;
        if (const std::size_t n = count(kMarkRemoved); n > 0) parts.push_back(std::to_string(n) + " removed");
        if (const std::size_t n = count(kMarkFailed); n > 0) parts.push_back(std::to_string(n) + " not removed");
        if (const std::size_t n = count(kMarkUnread); n > 0) parts.push_back(std::to_string(n) + " not read");
        for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " (" : ", ") + parts[i];
        if (!parts.empty()) text += ")";
    }
    if (status.listingCancelled) {
        text += ". Listing cancelled: the list shows the lock files found until then";
    } else if (status.listingFailed) {
        text += ". The listing ended with an error: the list shows the lock files found until then";
    } else if (status.unreadDirectories > 0) {
        text += ". Some directories could not be read (" + std::to_string(status.unreadDirectories) +
                "): the list may be incomplete";
    }
    if (status.removalCancelled) text += ". Removal cancelled";
    return text;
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

}  // namespace vardentil
