#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vardentil {

// Runs `testparm -s --suppress-prompt [configFile]` and returns what it wrote to standard
// output: the Samba configuration as the server reads it. nullopt when testparm is not
// installed, fails, or has not finished within `timeout` (it is then killed). Blocks the
// calling thread for at most about `timeout`.
std::optional<std::string> RunTestparm(const std::string& configFile, std::chrono::milliseconds timeout);

}  // namespace vardentil
