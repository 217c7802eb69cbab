/*
 * Registers the drives subcommand with the parser and carries it out. Parsing fills the caller's
 * DrivesOptions through references, so that object must outlive the parser; the run then takes its
 * source from --all and its printer from --json.
 */
#include "cli/drives_command.h"

#include <CLI/CLI.hpp>

#include <vector>

#include "cli/output.h"
#include "discovery/drives.h"

namespace vardentil::cli {

namespace {

// runDrives itself returns only Ok: Usage comes from parsing, and Incomplete from the flush of
// standard output after the run.
constexpr ExitMeaning kDrivesExits[] = {
    {ExitCode::Ok, "the drives were listed"},
    {ExitCode::Usage, "usage error: an unknown option"},
    {ExitCode::Incomplete, "the output could not be written"},
};

}  // namespace

CLI::App* addDrivesCommand(CLI::App& app, DrivesOptions& options) {
    CLI::App* drives = app.add_subcommand("drives", "List the drives the window offers (fixed, remote, RAM)");
    drives->add_flag("--all", options.all, "Show every mount with its type number");
    drives->add_flag("--json", options.json, "Print one JSON array instead of a table");
    drives->footer(exitTableText("drives", kDrivesExits));
    return drives;
}

ExitCode runDrives(Platform& platform, const DrivesOptions& options, std::ostream& out) {
    // Without --all: the drives the window offers.
    const std::vector<Drive> drives = options.all ? platform.drives() : offeredDrives(platform);
    if (options.json) {
        printDrivesJson(drives, out);
    } else {
        printDrivesPlain(drives, options.all, out);
    }
    return ExitCode::Ok;
}

}  // namespace vardentil::cli
