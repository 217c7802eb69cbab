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

// Exit codes of `check`: 0 (kExitOk) nothing found; 1 findings; 2 (kExitUsage) a usage error;
// 3 (kExitIncomplete) some finding could not be made (see the errors), or the output could not
// be written.
inline constexpr int kCheckExitFindings = 1;

struct CheckCommandOptions {
    std::vector<std::string> dirs;  // empty: the current directory
    bool json = false;
    unsigned jobs = 0;                                       // 0: chosen by drive type
    std::chrono::seconds olderThan{std::chrono::hours(24)};  // a lock file nobody holds is stale after
    ScanProgress* progress = nullptr;                        // optional: lets a signal handler cancel
};

// Adds --jobs, the directory reads in flight (1 to 256; 0, its default, chooses by drive type),
// as list, remove and check take it.
void addJobsOption(CLI::App& command, unsigned& jobs);

// Adds the `check` subcommand and its options to `app`, parsed into `options`.
CLI::App* addCheckCommand(CLI::App& app, CheckCommandOptions& options);

// Runs the check and prints its findings (plain, or one JSON object), the findings it could
// not make on `err`; returns the exit code.
int runCheckCommand(Platform& platform, const CheckCommandOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vardentil::cli
