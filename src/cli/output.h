#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "discovery/lock_list.h"
#include "platform/platform.h"
#include "text/escape_text.h"

namespace vardentil::cli {

// The word of a mark in the STATE column; empty for the placeholder.
const char* stateWord(Mark mark);
// A column's heading in the table.
const char* columnHeading(Column column);

// A header and one aligned line per row ("No lock files found" for none); a REASON column
// after the others when some row has a reason (naming the holders of a row that failed as in
// use, once known), and with `holders` a HELD BY column last when some row has holders.
void printRowsPlain(const LockList& rows, std::ostream& out, bool holders = false);
// One JSON array of {"mark", "file", "netFilePath", "modified", "reason", "leftoverOf" (the
// lock-file name of a file that an interrupted removal left under a private name, "" where it
// is not known; null for every other row)}, and with
// `holders` also "heldBy" (an array of {"pid", "command", "user", "client", "clientUser",
// "since"}, null fields where unknown, "since" in UTC as "2026-12-16T08:01:00Z"; null for a
// row not looked up) and "heldByComplete" (false when processes may be missing). A missing
// text, an empty Modified text and an empty reason are null; invalid UTF-8 becomes U+FFFD.
void printRowsJson(const LockList& rows, std::ostream& out, bool holders = false);

// Seconds since 1970 as an ISO 8601 time in UTC: "2026-12-16T08:01:00Z".
std::string utcText(std::int64_t seconds);

const char* driveTypeWord(DriveType type);
void printDrivesPlain(const std::vector<Drive>& drives, bool withNumbers, std::ostream& out);
void printDrivesJson(const std::vector<Drive>& drives, std::ostream& out);

}  // namespace vardentil::cli
