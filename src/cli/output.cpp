/*
 * Turns lock rows, their holders and the drives into text: aligned tables to read and JSON for
 * programs. The table printers work in two passes, building and measuring the cells first and
 * writing them second, because a column's width depends on the whole list. The JSON printers store
 * the text as it is and leave escaping to the dump. Times come in as seconds since 1970, and the
 * table's form is cut from the ISO local text, so both share one range check.
 */
#include "cli/output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <span>
#include <vector>

#include "removal/holders.h"

namespace vardentil::cli {

namespace {

// Pads by display width, not bytes, so that names outside ASCII line up. Text wider than the
// column is returned whole; the comparison also keeps the unsigned subtraction from wrapping.
std::string padded(const std::string& escaped, std::size_t width) {
    const std::size_t w = displayWidth(escaped);
    return escaped + std::string(width > w ? width - w : 0, ' ');
}

// The NET FILE PATH cell: the path a user-lock file records, DIRLOCK for a directory lock, N/A
// for the names that record none; empty where a user-lock file records none or was not read.
std::string netFilePathCell(const LockRow& row) {
    switch (row.kind) {
    case LockKind::Plain: return "N/A";
    case LockKind::DirLock: return "DIRLOCK";
    case LockKind::UserLockWithPath: return escapeText(row.netPath.value_or(std::string()));
    case LockKind::NotRead:
    case LockKind::UserLockWithoutPath:
    case LockKind::Unread: break;
    }
    return {};
}

}  // namespace

// The words serve both as the STATE cells and as the keys of the JSON summary, so changing one
// changes both outputs.
const char* markWord(Mark mark) {
    switch (mark) {
    case Mark::Found: return "found";
    case Mark::Removed: return "removed";
    case Mark::Failed: return "failed";
    case Mark::DirLock: return "dirlock";
    case Mark::Unread: return "unread";
    case Mark::InUse: return "in-use";
    }
    return "";
}

std::string messageText(std::string sentence) {
    // Without a space, colon or comma the search gives npos, and min turns that into the whole
    // length.
    const std::size_t wordEnd = std::min(sentence.find_first_of(" :,"), sentence.size());
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto isLower = [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; };
    // Only a capital followed by nothing but lower-case letters or apostrophes is lowered: "The
    // open files" becomes "the open files", while "SMB" fails at M and "I/O" at the slash. A
    // one-letter word such as "A" leaves nothing to test and is lowered too.
    if (wordEnd > 0 && isUpper(sentence[0]) &&
        std::all_of(sentence.begin() + 1, sentence.begin() + static_cast<std::ptrdiff_t>(wordEnd), isLower)) {
        sentence[0] = static_cast<char>(sentence[0] - 'A' + 'a');
    }
    // One full stop goes; a text ending in two or more, such as an ellipsis, keeps them.
    if (sentence.ends_with('.') && !sentence.ends_with("..")) sentence.pop_back();
    return sentence;
}

// Reason has no heading here because the table prints its own REASON and HELD BY instead.
const char* columnHeading(Column column) {
    switch (column) {
    case Column::Mark: return "STATE";
    case Column::File: return "FILE";
    case Column::NetFilePath: return "NET FILE PATH";
    case Column::Modified: return "MODIFIED";
    case Column::Reason:  // the windows' column; printed here as REASON and HELD BY
    case Column::Count: break;
    }
    return "";
}

void printRowsPlain(const LockList& rows, std::ostream& out, bool holders, std::span<const std::string> roots) {
    // The REASON column only when some row has one, HELD BY only when some row has holders;
    // the file last, so that a long path pads no other row.
    const bool withReason =
        std::any_of(rows.begin(), rows.end(), [](const LockRow& row) { return !shownReason(row).empty(); });
    const bool withHolders =
        holders && std::any_of(rows.begin(), rows.end(), [](const LockRow& row) { return !holdersShown(row).empty(); });
    // The order of these headings must match the order in which the loop below fills each line,
    // including the two conditional columns, since cells and widths are paired by index.
    std::vector<std::string> header{columnHeading(Column::Mark), columnHeading(Column::Modified),
                                    columnHeading(Column::NetFilePath)};
    if (withReason) header.emplace_back("REASON");
    if (withHolders) header.emplace_back("HELD BY");
    header.emplace_back(columnHeading(Column::File));
    const std::size_t columns = header.size();
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size());
    std::vector<std::size_t> widths(columns);
    // Headings are plain ASCII, so their byte count is their width.
    for (std::size_t c = 0; c < columns; ++c) widths[c] = header[c].size();
    for (const auto& row : rows) {
        std::vector<std::string> line;
        line.reserve(columns);
        line.emplace_back(markWord(row.mark));
        line.push_back(row.modifiedSeconds ? localTableTime(*row.modifiedSeconds) : std::string());
        line.push_back(netFilePathCell(row));
        if (withReason) line.push_back(escapeText(shownReason(row)));
        if (withHolders) line.push_back(escapeText(holdersShown(row)));
        line.push_back(escapeText(row.file));
        // Measured on the escaped text, which is what gets printed; the raw text could have
        // another width.
        for (std::size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], displayWidth(line[c]));
        cells.push_back(std::move(line));
    }
    // Pads every column but the last and puts two spaces between them. Trailing spaces, left when
    // the last cell is empty, are removed. It reads the widths by reference, so it may run only
    // once all rows are measured.
    auto print = [&](const std::vector<std::string>& line) {
        std::string text;
        for (std::size_t c = 0; c + 1 < columns; ++c) text += padded(line[c], widths[c]) + "  ";
        text += line[columns - 1];
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << '\n';
    };
    if (!roots.empty()) {
        std::string listed;
        for (const std::string& root : roots) listed += (listed.empty() ? "" : ", ") + escapeText(root);
        out << "Lock files below " << listed << '\n';
    }
    print(header);
    for (const auto& line : cells) print(line);
    // The header is printed even for an empty list, with this line in place of rows.
    if (rows.empty()) out << "No lock files found\n";
}

std::string localTableTime(std::int64_t seconds) {
    // "2026-12-16T13:27:22+01:00" without the offset, a space for the T.
    std::string text = localIsoText(seconds);
    // A time that localIsoText could not express arrives as an empty string and is passed on as
    // such.
    if (text.size() < 19) return text;
    // The first 19 characters are the date and time, "2026-12-16T13:27:22", with the T at index
    // 10.
    text.resize(19);
    text[10] = ' ';
    return text;
}

std::string utcText(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    // floor rounds towards the past, so times before 1970 keep a positive clock: -1 falls on day
    // -1 and gives 1969-12-31T23:59:59Z. Truncation would give day 0 and a negative time of day.
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss<std::chrono::seconds> clock(time - day);
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer.data();
}

namespace {

// Keeps the key in the object with null as its value, so that a reader finds the same keys whether
// or not the value is known.
template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// ordered_json writes keys in the order they are first assigned, so the order of these lines is
// the order in the output.
nlohmann::ordered_json holderJson(const Holder& holder) {
    nlohmann::ordered_json item;
    item["pid"] = orNull(holder.pid);
    item["command"] = orNull(holder.command);
    item["user"] = orNull(holder.user);
    item["client"] = orNull(holder.client);
    item["clientUser"] = orNull(holder.clientUser);
    item["since"] = holder.since ? nlohmann::ordered_json(utcText(*holder.since)) : nlohmann::ordered_json(nullptr);
    // A plain string rather than an optional: here empty is what becomes null.
    item["clientUnknown"] = holder.clientUnknown.empty() ? nlohmann::ordered_json(nullptr)
                                                         : nlohmann::ordered_json(holder.clientUnknown);
    return item;
}

std::string localIsoText(std::int64_t seconds) {
    using namespace std::chrono;
    const auto time = static_cast<std::time_t>(seconds);
    // The command line prints on one thread.
    const std::tm* t = std::localtime(&time);
    // tm_year counts from 1900, so these bounds are the years 0 to 9999, which fit the four digits
    // of the format.
    if (t == nullptr || t->tm_year < -1900 || t->tm_year > 9999 - 1900) return {};
    // localtime returns a pointer to storage that a later call may overwrite, so the fields are
    // copied.
    const std::tm local = *t;
    // The offset is what the local fields say beyond the UTC seconds.
    const sys_days day{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
    // Reads the local fields as if they were UTC. For 13:27:22 at one hour ahead of UTC, the
    // result is 3600 more than the input.
    const std::int64_t localSeconds = day.time_since_epoch().count() * 86400LL + local.tm_hour * 3600LL +
                                      local.tm_min * 60LL + local.tm_sec;
    // In minutes: 3600 seconds give 60, printed as +01:00; -12600 give -210, printed as -03:30.
    // The sign is split off first so that the division and the remainder below work on a positive
    // number.
    const std::int64_t offset = (localSeconds - seconds) / 60;
    const std::int64_t magnitude = offset < 0 ? -offset : offset;
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
    return buffer.data();
}

void printRowsJson(const LockList& rows, const ListingFacts& facts, std::ostream& out) {
    // Sets the order of the summary's keys, and gives each of these states a count of 0 even when
    // no row has it.
    constexpr Mark kMarkOrder[] = {Mark::Found, Mark::InUse, Mark::DirLock, Mark::Unread, Mark::Removed, Mark::Failed};
    nlohmann::ordered_json summary = nlohmann::ordered_json::object();
    for (const Mark mark : kMarkOrder) summary[markWord(mark)] = 0;
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& row : rows) {
        // Relies on the zero stored above: for a mark that is not in kMarkOrder the entry would be
        // null and get<int> would throw. A new mark that rows can carry has to be added there.
        summary[markWord(row.mark)] = summary[markWord(row.mark)].get<int>() + 1;
        nlohmann::ordered_json item;
        item["state"] = markWord(row.mark);
        item["mark"] = markNumber(row.mark);
        item["file"] = row.file;
        // The index is checked against the table before use; a missing or out-of-range one gives
        // null.
        item["name"] = row.nameIndex && *row.nameIndex < kLockFileNames.size()
                           ? nlohmann::ordered_json(std::string(kLockFileNames[*row.nameIndex]))
                           : nlohmann::ordered_json(nullptr);
        const std::string* netPath = row.isUserLock() ? row.recordedNetPath() : nullptr;
        item["netFilePath"] = netPath != nullptr ? nlohmann::ordered_json(*netPath) : nlohmann::ordered_json(nullptr);
        item["directoryLock"] = row.isDirLock();
        // A time the DOS form cannot hold is one the table and the windows show none of either.
        const std::string modified = row.modifiedSeconds && row.modified ? localIsoText(*row.modifiedSeconds)
                                                                         : std::string();
        item["modified"] = modified.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(modified);
        const std::string reason = shownReason(row);
        item["reason"] = reason.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(reason);
        item["leftoverOf"] = orNull(row.leftoverOf);
        // Stays null when the holders were not looked up. A lookup that found nobody gives an
        // empty array instead, so the two cases can be told apart.
        nlohmann::ordered_json heldBy = nullptr;
        if (row.heldBy) {
            heldBy = nlohmann::ordered_json::array();
            for (const Holder& holder : row.heldBy->holders) heldBy.push_back(holderJson(holder));
        }
        item["heldBy"] = std::move(heldBy);
        item["heldByComplete"] = row.heldBy ? nlohmann::ordered_json(row.heldBy->complete)
                                            : nlohmann::ordered_json(nullptr);
        array.push_back(std::move(item));
    }
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    // A braced list of string and value pairs becomes a JSON object, so each error is one object
    // in the array.
    for (const ListingErrorText& e : facts.errors) errors.push_back({{"path", e.path}, {"reason", e.reason}});
    nlohmann::ordered_json document;
    document["version"] = 2;
    document["roots"] = facts.roots;
    document["complete"] = facts.complete;
    document["errors"] = std::move(errors);
    document["summary"] = std::move(summary);
    document["rows"] = std::move(array);
    // File names can hold bytes that are not UTF-8, and the default error handler would throw on
    // them; replace keeps the listing going. The false leaves characters outside ASCII unescaped.
    out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

const char* driveTypeWord(DriveType type) {
    switch (type) {
    case DriveType::Unknown: return "unknown";
    case DriveType::NoRootDir: return "no-root";
    case DriveType::Removable: return "removable";
    case DriveType::Fixed: return "fixed";
    case DriveType::Remote: return "remote";
    case DriveType::CdRom: return "cdrom";
    case DriveType::Ram: return "ram";
    }
    // Reached only by a value outside the enumerators, which reads the same as Unknown.
    return "unknown";
}

namespace {

// What is mounted there where the platform mounts (a device, a share), else the volume label.
std::string driveLabel(const Drive& d) { return d.source.empty() ? d.label : d.source; }

}  // namespace

void printDrivesPlain(const std::vector<Drive>& drives, bool withNumbers, std::ostream& out) {
    // Both widths start at 4, the length of the headings ROOT and TYPE.
    std::size_t rootWidth = 4;
    std::size_t typeWidth = 4;
    std::vector<std::pair<std::string, std::string>> cells;
    for (const auto& d : drives) {
        std::string type = driveTypeWord(d.type);
        if (withNumbers) type = std::to_string(static_cast<int>(d.type)) + " " + type;
        cells.emplace_back(escapeText(d.root), type);
        rootWidth = std::max(rootWidth, displayWidth(cells.back().first));
        // The type cell is ASCII, so its size is its width; the root needs displayWidth.
        typeWidth = std::max(typeWidth, type.size());
    }
    out << padded("ROOT", rootWidth) << "  " << padded("TYPE", typeWidth) << "  LABEL\n";
    // cells has one entry per drive in the same order, so one index serves both.
    for (std::size_t i = 0; i < drives.size(); ++i) {
        std::string line = padded(cells[i].first, rootWidth) + "  " + padded(cells[i].second, typeWidth) + "  " +
                           escapeText(driveLabel(drives[i]));
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

void printDrivesJson(const std::vector<Drive>& drives, std::ostream& out) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& d : drives) {
        // The type goes out as the enumerator's number, so renumbering DriveType would change this
        // output.
        array.push_back({{"root", d.root}, {"label", driveLabel(d)}, {"type", static_cast<int>(d.type)}});
    }
    out << array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace vardentil::cli
