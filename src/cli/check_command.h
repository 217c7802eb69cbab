#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/exit_code.h"
#include "discovery/scan_progress.h"
#include "platform/platform.h"

namespace CLI {  // NOLINT(readability-identifier-naming): CLI11's namespace, declared here, not named
class App;
}

// `vardentil-cli check [DIR...]`: why lock files keep going stale below DIR.

namespace vardentil::cli {

// What `check` exits with when it has findings: the "needs a look" of the other commands.
inline constexpr ExitCode kCheckExitFindings = ExitCode::Kept;

struct CheckCommandOptions {
    std::vector<std::string> dirs;  // empty: the current directory
    bool json = false;
    unsigned jobs = 0;                                       // 0: chosen by drive type
    std::chrono::seconds olderThan{std::chrono::hours(24)};  // a lock file nobody holds is stale after
    ScanProgress* progress = nullptr;                        // optional: lets a signal handler cancel
};

// Adds the `check` subcommand and its options to `app`, parsed into `options`.
CLI::App* addCheckCommand(CLI::App& app, CheckCommandOptions& options);

// Runs the check and prints its findings (plain, or one JSON object), the findings it could
// not make on `err`; returns the exit code.
ExitCode runCheckCommand(Platform& platform, const CheckCommandOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vardentil::cli
