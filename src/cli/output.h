#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "discovery/lock_list.h"
#include "platform/platform.h"

namespace vardentil::cli {

// The text with control characters (C0, DEL, C1) and bytes that are not valid UTF-8 written
// as \xNN (or \u00NN for a C1 code point), so no file name or lock-file content can send
// escape sequences to a terminal.
std::string escapeForTerminal(std::string_view text);

// Number of terminal columns that escaped text takes (one per code point).
std::size_t displayWidth(std::string_view escaped);

const char* stateWord(int mark);

// A header and one aligned line per row; a REASON column when a row has a reason.
void printRowsPlain(const LockList& rows, std::ostream& out);
// One JSON array of {"mark", "file", "netFilePath", "modified", "reason"}; a missing text, an
// empty Modified text and an empty reason are null; invalid UTF-8 becomes U+FFFD.
void printRowsJson(const LockList& rows, std::ostream& out);

const char* driveTypeWord(DriveType type);
void printDrivesPlain(const std::vector<Drive>& drives, bool withNumbers, std::ostream& out);
void printDrivesJson(const std::vector<Drive>& drives, std::ostream& out);

}  // namespace vardentil::cli
