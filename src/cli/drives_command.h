#pragma once

#include <iosfwd>

#include "cli/exit_code.h"
#include "platform/platform.h"

namespace CLI {  // NOLINT(readability-identifier-naming): CLI11's namespace, declared here, not named
class App;
}

// `vardentil-cli drives`: the drives the window offers, or with --all every mount.

namespace vardentil::cli {

struct DrivesOptions {
    bool all = false;
    bool json = false;
};

// Adds the `drives` subcommand and its options to `app`, parsed into `options`.
CLI::App* addDrivesCommand(CLI::App& app, DrivesOptions& options);

// Prints the drives (a table, or one JSON array) to `out`; returns the exit code.
ExitCode runDrives(Platform& platform, const DrivesOptions& options, std::ostream& out);

}  // namespace vardentil::cli
