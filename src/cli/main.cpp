#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output.h"
#include "discovery/scan_progress.h"
#include "platform/native_platform.h"

namespace {

using namespace vardentil;

void addListOptions(CLI::App& command, cli::ListOptions& options) {
    command.add_flag("--json", options.json, "Print one JSON array instead of a table");
    command.add_flag("--holders", options.holders,
                     "Show who holds each lock file open: processes, and for smbd the SMB client (HELD BY)");
    command.add_option("--jobs", options.jobs, "Directory reads in flight (1: one at a time; default: by drive type)")
        ->check(CLI::Range(1, 256));
    command.add_option("DIR", options.dir, "Directory to search (default: the root of the current directory's drive)")
        ->check(CLI::Validator(
            [](std::string& dir) {
                switch (cli::pathKind(dir)) {
                case cli::PathKind::Directory: return std::string();
                case cli::PathKind::Other: return "not a directory: " + escapeText(dir);
                case cli::PathKind::Missing: break;
                }
                return "no such directory: " + escapeText(dir);
            },
            "DIR"));
}

int run(int argc, char** argv) {
    const cli::ConsoleSession session;
    const std::vector<std::string> arguments = cli::utf8Arguments(argc, argv);
    std::vector<const char*> argumentPointers;
    for (const std::string& a : arguments) argumentPointers.push_back(a.c_str());
    argc = static_cast<int>(argumentPointers.size());
    const char* const* args = argumentPointers.data();

    CLI::App app{"Finds the lock files that Paradox and the BDE leave behind, and removes them.", "vardentil-cli"};
    app.set_version_flag("--version", "vardentil-cli " VARDENTIL_VERSION);
    app.require_subcommand(1);

    cli::ListOptions listOptions;
    CLI::App* list = app.add_subcommand("list", "List the lock files below DIR");
    addListOptions(*list, listOptions);

    cli::DrivesOptions drivesOptions;
    CLI::App* drives = app.add_subcommand("drives", "List the drives the window offers (fixed, remote, RAM)");
    drives->add_flag("--all", drivesOptions.all, "Show every mount with its type number");
    drives->add_flag("--json", drivesOptions.json, "Print one JSON array instead of a table");

    cli::RemoveOptions removeOptions;
    CLI::App* remove = app.add_subcommand("remove", "List DIR, then remove lock files and show every row's outcome");
    addListOptions(*remove, removeOptions.list);
    CLI::Option* all = remove->add_flag("--all", removeOptions.all, "Remove every lock file that may be removed");
    CLI::Option* file = remove->add_option("--file", removeOptions.files, "Remove this listed lock file (repeatable)")
                            ->allow_extra_args(false);
    all->excludes(file);
    remove->add_flag("--yes,-y", removeOptions.yes, "Do not ask for confirmation");

    cli::CheckCommandOptions checkOptions;
    CLI::App* check = cli::addCheckCommand(app, checkOptions);

    try {
        app.parse(argc, args);
        if (remove->parsed() && !removeOptions.all && removeOptions.files.empty()) {
            throw CLI::RequiredError("remove needs --all or --file PATH");
        }
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // What the parser quotes of the arguments is escaped already where it matters (DIR);
        // the rest of its text is the parser's own.
        std::cerr << "vardentil-cli: " << e.what() << " (see --help)\n";
        return cli::kExitUsage;
    }

    raiseOpenFileLimit();
    const std::unique_ptr<Platform> platform = makeNativePlatform();
    cli::resolveLinkedStart(*platform, listOptions.dir, std::cerr);
    cli::resolveLinkedStart(*platform, removeOptions.list.dir, std::cerr);
    if (drives->parsed()) return cli::runDrives(*platform, drivesOptions, std::cout);

    ScanProgress progress;
    cli::InterruptGuard interrupts(progress);
    listOptions.progress = &progress;
    removeOptions.list.progress = &progress;
    int code = cli::kExitOk;
    checkOptions.progress = &progress;
    if (check->parsed()) {
        code = cli::runCheckCommand(*platform, checkOptions, std::cout, std::cerr);
    } else if (list->parsed()) {
        code = cli::runList(*platform, listOptions, std::cout, std::cerr);
    } else {
        cli::Console prompt{std::cin, std::cout, std::cerr, cli::stdinIsTerminal()};
        code = cli::runRemove(*platform, removeOptions, prompt);
    }
    std::cout.flush();
    interrupts.endAsInterrupted();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vardentil-cli: " << escapeText(e.what()) << '\n';
        return cli::kExitFailure;
    }
}
