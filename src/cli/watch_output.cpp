/*
 * Words a watch event in two forms: text for people and one JSON object per event. The text is
 * split by isFileEvent: eventLine answers for lock-file events and eventNotice for the rest, each
 * giving an empty string for the other's kinds, so the result itself tells a caller which stream
 * has something to say. The helpers in the unnamed namespace supply the wording, and nothing here
 * keeps state between calls. Paths and reasons in the text go through escapeText, whereas the JSON
 * takes the raw strings and leaves quoting to the library's dump.
 */
#include "cli/watch_output.h"

#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "removal/holders.h"
#include "text/escape_text.h"

namespace vardentil::cli {

namespace {

using Json = nlohmann::ordered_json;

// The JSON "event" value, and for lock-file events also the second column of eventLine, so
// changing a word changes both outputs. The empty string is left for a value outside the named
// kinds.
const char* eventName(WatchEventKind kind) {
    switch (kind) {
    case WatchEventKind::Listed: return "listed";
    case WatchEventKind::Unread: return "unread";
    case WatchEventKind::NotFollowed: return "not-followed";
    case WatchEventKind::Stale: return "stale";
    case WatchEventKind::Removed: return "removed";
    case WatchEventKind::Kept: return "kept";
    }
    return "";
}

const char* causeName(ListingCause cause) {
    switch (cause) {
    case ListingCause::Start: return "start";
    case ListingCause::Reload: return "reload";
    case ListingCause::LostChanges: return "lost-changes";
    }
    return "";
}

bool isFileEvent(WatchEventKind kind) {
    return kind == WatchEventKind::Stale || kind == WatchEventKind::Removed || kind == WatchEventKind::Kept;
}

// What kind of lock file a row is, in a word: its name, or DIRLOCK for a directory lock.
std::string kindText(const LockRow& row) {
    // Tested before the name, so a directory lock reads DIRLOCK whatever its file is called and
    // never gets the "(unread)" suffix. Without a name index the text is "?".
    if (row.isDirLock()) return "DIRLOCK";
    std::string name = row.nameIndex ? std::string(kLockFileNames[*row.nameIndex]) : std::string("?");
    if (row.mark == Mark::Unread) name += " (unread)";
    return name;
}

// Counts bytes and only ever lengthens: a text longer than `width` comes back whole and pushes the
// columns after it to the right.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

// What a line says after the file, in parentheses: the reason it was kept, who held it last.
std::string details(const WatchEvent& event) {
    std::string text = event.reason;
    // The caveat replaces the event's own reason, because a stale verdict reached without
    // searching every process must say so.
    if (event.kind == WatchEventKind::Stale && !event.certain) {
        text = "no holder seen, but not every process could be searched";
    }
    // Appended to whatever text is there, so an uncertain stale event can read "no holder seen,
    // ...; last held by ...". A removed file's line leaves the last holder out, though its JSON
    // still lists it.
    if (event.lastHeldBy != nullptr && !event.lastHeldBy->holders.empty() && event.kind != WatchEventKind::Removed) {
        if (!text.empty()) text += "; ";
        text += "last held by " + heldByText(*event.lastHeldBy, false);
    }
    return text;
}

Json timeJson(std::optional<std::int64_t> seconds) {
    // Both an unset time and one that localIsoText gives back empty become null, so a reader never
    // meets an empty string as a time.
    if (!seconds) return nullptr;
    const std::string text = localIsoText(*seconds);
    return text.empty() ? Json(nullptr) : Json(text);
}

}  // namespace

std::string eventLine(const WatchEvent& event) {
    if (!isFileEvent(event.kind) || event.row == nullptr) return {};
    // 7 is the length of "removed", the longest lock-file event name: "stale" gets two spaces of
    // padding plus the two between columns. 12 leaves PARADOX.LCK (11) one space; "PARADOX.LCK
    // (unread)" overflows it.
    std::string line = localTableTime(event.time) + "  " + padded(eventName(event.kind), 7) + "  " +
                       padded(kindText(*event.row), 12) + "  " + escapeText(event.row->file);
    if (const std::string more = details(event); !more.empty()) line += "  (" + escapeText(more) + ")";
    return line;
}

std::string eventNotice(const WatchEvent& event, const std::string& root, const std::string& watch) {
    const std::string prefix = "vardentil-cli: ";
    switch (event.kind) {
    case WatchEventKind::Listed: {
        std::string text = prefix;
        switch (event.cause) {
        case ListingCause::Start: text += "watching " + escapeText(root) + " with " + escapeText(watch); break;
        case ListingCause::Reload: text += "listed " + escapeText(root) + " again, as asked"; break;
        case ListingCause::LostChanges:
            text += "the kernel lost changes below " + escapeText(root) + "; listed it again";
            break;
        }
        // Shared by the three causes. One lock file and two unread directories end the sentence
        // with ": 1 lock file; incomplete: 2 directories could not be read".
        text += ": " + std::to_string(event.lockFiles) + (event.lockFiles == 1 ? " lock file" : " lock files");
        if (event.unreadDirectories > 0) {
            text += "; incomplete: " + std::to_string(event.unreadDirectories) +
                    (event.unreadDirectories == 1 ? " directory" : " directories") + " could not be read";
        }
        return text;
    }
    case WatchEventKind::Unread:
        return prefix + "cannot read " + escapeText(event.path) + ": " + escapeText(event.reason);
    case WatchEventKind::NotFollowed: return prefix + escapeText(event.reason);
    case WatchEventKind::Stale:
    case WatchEventKind::Removed:
    case WatchEventKind::Kept: break;
    }
    return {};
}

std::string eventJson(const WatchEvent& event, const std::string& root, const std::string& mechanism,
                      const std::string& watch) {
    // The ordered JSON type keeps keys as inserted, so each object starts with event, time and
    // root, and the order of the assignments below is the order printed.
    Json object{{"event", eventName(event.kind)}, {"time", localIsoText(event.time)}, {"root", root}};
    switch (event.kind) {
    case WatchEventKind::Listed:
        object["cause"] = causeName(event.cause);
        object["mechanism"] = mechanism;
        object["watch"] = watch;
        object["lockFiles"] = event.lockFiles;
        object["unreadDirectories"] = event.unreadDirectories;
        object["complete"] = event.unreadDirectories == 0;
        break;
    case WatchEventKind::Unread:
    case WatchEventKind::NotFollowed:
        object["path"] = event.path;
        object["reason"] = event.reason;
        break;
    case WatchEventKind::Stale:
    case WatchEventKind::Removed:
    case WatchEventKind::Kept: {
        // The event must carry its row for these three kinds; eventLine instead answers a missing
        // row with an empty string.
        const LockRow& row = *event.row;
        object["file"] = row.file;
        // Unlike kindText, this gives the name for a directory lock too, with directoryLock
        // telling the two apart, and null rather than "?" when there is no name index.
        object["name"] = row.nameIndex ? Json(std::string(kLockFileNames[*row.nameIndex])) : Json(nullptr);
        object["directoryLock"] = row.isDirLock();
        // A user-lock file's path, empty where it records none or could not be read; null for
        // a directory lock, the other names and a file never opened.
        const std::string* netPath = row.recordedNetPath();
        object["netFilePath"] = !row.isUserLock() || row.isDirLock() || row.kind == LockKind::NotRead
                                    ? Json(nullptr)
                                    : Json(netPath != nullptr ? *netPath : std::string());
        object["modified"] = timeJson(row.modifiedSeconds);
        object["closed"] = timeJson(event.closedAt);
        // Null means the event carries no record of holders; an empty array means there is a
        // record but it lists nobody.
        Json holders = nullptr;
        if (event.lastHeldBy != nullptr) {
            holders = Json::array();
            for (const Holder& holder : event.lastHeldBy->holders) holders.push_back(holderJson(holder));
        }
        object["lastHeldBy"] = std::move(holders);
        object["heldByComplete"] = event.certain;
        object["reason"] = event.reason.empty() ? Json(nullptr) : Json(event.reason);
        break;
    }
    }
    // Indent -1 keeps the object on one line, as JSON Lines needs, and false leaves non-ASCII text
    // as UTF-8. With the replace handler a file name of invalid bytes still yields output; the
    // default handler would throw.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Dumped with the same settings as eventJson so the closing line parses like the others. "stopped"
// has no WatchEventKind, which is why its name is written here.
std::string stoppedJson(std::int64_t time, std::uint64_t staleSeen, std::uint64_t removed) {
    const Json object{{"event", "stopped"},
                      {"time", localIsoText(time)},
                      {"staleSeen", staleSeen},
                      {"removed", removed}};
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vardentil::cli
