#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/check.h"

// The words of each finding, for the command line and the windows alike: a title, what it
// means for Paradox, and what to change. Plain UTF-8; what came from disk is not escaped here.

namespace vardentil {

// One line that names the finding: "Share [data] lets clients cache Paradox files".
std::string findingTitle(const Finding& finding);

// What the finding means for Paradox tables, in a few sentences.
std::string findingMeaning(const Finding& finding);

// What to change, in a few sentences. For a share, the lines to add follow separately
// (ShareCheck::fixLines); the advice names the section and the file they go in.
std::string findingAdvice(const Finding& finding);

// A setting as a line of a share's section: "oplocks = Yes", and "veto oplock files =" for an
// empty value.
std::string settingLine(const ShareSetting& setting);

// A count with its noun: "1 stale lock file", "2 stale lock files".
std::string countText(std::size_t count, std::string_view one, std::string_view many);

// Writes a file's time (seconds since 1970 UTC) for the user.
using TimeText = std::function<std::string(std::int64_t)>;

// What the finding is about, a line each: the share's path and settings, the network paths
// with their files ("  " before each file), the files with their times, who holds a directory
// lock. Without the title, the meaning and the advice.
std::vector<std::string> findingDetails(const Finding& finding, const TimeText& timeText);

// The share's section with the lines that take its risks away ("[data]", "    oplocks = no"),
// to follow the advice; empty for other findings.
std::vector<std::string> findingFixLines(const Finding& finding);

// What the check learned of the shares holding one checked directory, a line each: "on share
// [data] (/etc/samba/smb.conf): its settings are fine for Paradox", or why there is none.
std::vector<std::string> shareLines(const RootShares& shares);

// A finding that could not be made, as a line: "directory-lock in /srv/data/: Whether ...".
std::string notCheckedLine(const CheckError& error);

// "No findings." / "2 findings; the check is incomplete (see \"Not checked\")."
std::string checkSummary(const CheckReport& report);

// The whole report for people, as `vardentil-cli check` prints it and the windows show it: the
// checked directories and their shares, each finding with what it is about, what it means and
// what to do, what could not be checked, and the summary. Lines of at most 100 columns where
// the words allow; what came from disk is escaped (escapeText).
std::string checkReportText(const CheckReport& report, const TimeText& timeText);

}  // namespace vardentil
