#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "discovery/lock_list.h"
#include "platform/platform.h"
#include "text/escape_text.h"

namespace vardentil::cli {

// The word of a mark in the STATE column; empty for the placeholder.
const char* markWord(Mark mark);
// A column's heading in the table.
const char* columnHeading(Column column);

// A sentence written to stand alone ("The open files of some processes could not be read.") as
// the rest of a message after "vardentil-cli: ": a first word that is merely capitalised begins
// in lower case (one in capitals or with other capitals inside, such as "SMB" or "I/O", stays),
// and the final full stop goes.
std::string messageText(std::string sentence);

// Lock files below ROOT, ... (when `roots` are given), then a header and one aligned line per
// row: STATE, MODIFIED (ISO 8601 local time whatever the locale, empty where there is none),
// NET FILE PATH, a REASON column when some row has a reason, with `holders` a HELD BY column
// when some row has holders, and FILE last, so that a long path pads nothing.
void printRowsPlain(const LockList& rows, std::ostream& out, bool holders = false,
                    std::span<const std::string> roots = {});

// Seconds since 1970 as local time in the table's form: "2026-12-16 13:27:22"; empty outside
// the years 0 to 9999.
std::string localTableTime(std::int64_t seconds);
// A directory a listing could not read, or the listing that an error ended (its root).
struct ListingErrorText {
    std::string path;
    std::string reason;
};

// What a JSON listing says beside its rows.
struct ListingFacts {
    std::vector<std::string> roots;  // the directories listed, in order
    bool complete = true;
    std::vector<ListingErrorText> errors;
};

// One JSON object, version 2 (doc/vardentil-cli.schema.json): {"version": 2, "roots",
// "complete", "errors": [{"path", "reason"}], "summary": {state word: count, for every state},
// "rows"}, each row {"state", "mark", "file", "name" (which of the five, null where not known),
// "netFilePath" (the path a user lock records, else null), "directoryLock", "modified" (ISO
// 8601 local time with its UTC offset, null where there is none), "reason", "leftoverOf" (the
// lock-file name of a file an interrupted removal left under a private name, "" where not
// known; else null), "heldBy" (an array of {"pid", "command", "user", "client", "clientUser",
// "since"}, null fields where unknown, "since" in UTC; null for a row not looked up) and
// "heldByComplete" (false when processes may be missing; null when not looked up)}. Invalid
// UTF-8 becomes U+FFFD.
void printRowsJson(const LockList& rows, const ListingFacts& facts, std::ostream& out);

// Seconds since 1970 as an ISO 8601 local time with its offset: "2026-12-16T13:27:22+01:00";
// empty for a time outside the years 0 to 9999 or one the system cannot convert.
std::string localIsoText(std::int64_t seconds);

// Seconds since 1970 as an ISO 8601 time in UTC: "2026-12-16T08:01:00Z".
std::string utcText(std::int64_t seconds);

// One holder as JSON: {"pid", "command", "user", "client", "clientUser", "since"}, null where
// unknown, "since" as utcText gives it.
nlohmann::ordered_json holderJson(const Holder& holder);

const char* driveTypeWord(DriveType type);
void printDrivesPlain(const std::vector<Drive>& drives, bool withNumbers, std::ostream& out);
void printDrivesJson(const std::vector<Drive>& drives, std::ostream& out);

}  // namespace vardentil::cli
