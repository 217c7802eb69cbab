#pragma once

#include <string>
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

// A setting as a line of a share's section: "oplocks = Yes".
std::string settingLine(const ShareSetting& setting);

}  // namespace vardentil
