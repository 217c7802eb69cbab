#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vardentil {

// Runs `testparm -s --suppress-prompt [configFile]` and returns what it wrote to standard
// output: the Samba configuration as the server reads it. nullopt when testparm is not
// installed, fails, or has not finished within `timeout` (it is then killed). Blocks the
// calling thread for at most about `timeout`.
std::optional<std::string> runTestparm(const std::string& configFile, std::chrono::milliseconds timeout);

// The shares in the output of `testparm -s --suppress-prompt` (smb.conf syntax, as testparm
// normalises it): every section with a `path`, except [global] and the special sections
// [homes], [printers] and [print$], whose paths are templates or spools rather than data.
// Order as in the output. Comment lines (# and ;) and lines before the first section are
// ignored.
std::vector<SharedFolder> parseTestparmOutput(std::string_view text);

}  // namespace vardentil
