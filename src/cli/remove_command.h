#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "cli/list_command.h"
#include "platform/platform.h"
#include "removal/removal.h"

namespace CLI {  // NOLINT(readability-identifier-naming): CLI11's namespace, declared here, not named
class App;
}

// `vardentil-cli remove --all|--file PATH [DIR...]`: lists each DIR, shows what will be removed
// and kept, asks, removes, and shows every row's outcome.

namespace vardentil::cli {

struct RemoveOptions {
    ListOptions list;
    bool all = false;
    // The rows to remove, as the user types their paths: absolute, or relative to the current
    // directory. Every one must name a listed lock file.
    std::vector<std::string> files;
    bool yes = false;
    bool dryRun = false;  // show what would be removed and kept; remove nothing
    bool quiet = false;   // print only the rows kept or failed, and errors
    // Optional: lets a signal handler stop the removal between two files. The rows not tried
    // are then printed as such, and the run exits ExitCode::Incomplete.
    RemovalProgress* progress = nullptr;
};

// How the remove command talks to the person running it.
struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool interactive;  // standard input is a terminal
};

// Adds the `remove` subcommand and its options to `app`, parsed into `options`.
CLI::App* addRemoveCommand(CLI::App& app, RemoveOptions& options);

// The command line's own check beyond the parser: remove needs --all or --file. False, said on
// `err`, when it has neither.
bool removeHasRows(const RemoveOptions& options, std::ostream& err);

ExitCode runRemove(Platform& platform, const RemoveOptions& options, Console& console);

}  // namespace vardentil::cli
