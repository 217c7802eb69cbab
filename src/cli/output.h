#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "discovery/lock_list.h"
#include "platform/platform.h"
#include "text/escape_text.h"

namespace vardentil::cli {

const char* stateWord(int mark);

// A header and one aligned line per row; a REASON column after the others when some row
// has a reason.
void printRowsPlain(const LockList& rows, std::ostream& out);
// One JSON array of {"mark", "file", "netFilePath", "modified", "reason"}; a missing text, an
// empty Modified text and an empty reason are null; invalid UTF-8 becomes U+FFFD.
void printRowsJson(const LockList& rows, std::ostream& out);

const char* driveTypeWord(DriveType type);
void printDrivesPlain(const std::vector<Drive>& drives, bool withNumbers, std::ostream& out);
void printDrivesJson(const std::vector<Drive>& drives, std::ostream& out);

}  // namespace vardentil::cli
