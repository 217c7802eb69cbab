#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/scan_progress.h"
#include "platform/platform.h"

namespace CLI {  // NOLINT(readability-identifier-naming): CLI11's namespace, declared here, not named
class App;
}

// `vardentil-cli check [DIR...]`: why lock files keep going stale below DIR.

namespace vardentil::cli {

// Exit codes of `check`: 0 (kExitOk) nothing found; 2 (kExitUsage) a usage error.
inline constexpr int kCheckExitFindings = 1;
// Some finding could not be made (see the errors), or the output could not be written.
inline constexpr int kCheckExitIncomplete = 3;

struct CheckCommandOptions {
    std::vector<std::string> dirs;  // empty: the current directory
    bool json = false;
    unsigned jobs = 0;                                       // 0: chosen by drive type
    std::chrono::seconds olderThan{std::chrono::hours(24)};  // a lock file nobody holds is stale after
    ScanProgress* progress = nullptr;                        // optional: lets a signal handler cancel
};

// A duration as a user types it: a whole number followed by s, m, h or d ("30m", "2h", "1d");
// nullopt for anything else.
std::optional<std::chrono::seconds> parseDuration(std::string_view text);

// Adds the `check` subcommand and its options to `app`, parsed into `options`.
CLI::App* addCheckCommand(CLI::App& app, CheckCommandOptions& options);

// Runs the check and prints its findings (plain, or one JSON object), the findings it could
// not make on `err`; returns the exit code.
int runCheckCommand(Platform& platform, const CheckCommandOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vardentil::cli
