#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iostream>

#include "cli/commands.h"
#include "cli/output.h"
#include "platform/posix_platform.h"

namespace {

using namespace vardentil;

void addListOptions(CLI::App& command, cli::ListOptions& options) {
    command.add_flag("--json", options.json, "Print one JSON array instead of a table");
    command.add_option("--jobs", options.jobs, "Directory reads in flight (1: one at a time; default: by drive type)")
        ->check(CLI::Range(1, 256));
    command.add_option("DIR", options.dir, "Directory to search (default: the root of the current directory's drive)")
        ->check(CLI::ExistingDirectory);
}

// Removal refuses a path that leads through a symbolic link (a directory swapped for a link
// after the listing must not redirect a deletion). A start directory the user names through
// a link is therefore listed under the link-free path it reaches, so that every listed lock
// file can be removed; links below the start are never followed either way.
void resolveLinkedStart(std::string& dir) {
    if (dir.empty()) return;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = syscall(SYS_openat2, AT_FDCWD, dir.c_str(), &how, sizeof how);
    if (fd >= 0) {
        close(static_cast<int>(fd));
        return;
    }
    if (errno != ELOOP) return;  // missing or unreadable: the listing says what it finds
    char* resolved = realpath(dir.c_str(), nullptr);
    if (resolved == nullptr) return;
    std::cerr << "vardentil-cli: " << cli::escapeForTerminal(dir) << " leads through a symbolic link; listing "
              << cli::escapeForTerminal(resolved) << " instead\n";
    dir = resolved;
    std::free(resolved);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");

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

    try {
        app.parse(argc, argv);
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
        std::cerr << "vardentil-cli: " << e.what() << " (see --help)\n";
        return cli::kExitUsage;
    }

    resolveLinkedStart(listOptions.dir);
    resolveLinkedStart(removeOptions.list.dir);
    PosixPlatform platform;
    if (list->parsed()) return cli::runList(platform, listOptions, std::cout, std::cerr);
    if (drives->parsed()) return cli::runDrives(platform, drivesOptions, std::cout);
    cli::Console console{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1};
    return cli::runRemove(platform, removeOptions, console);
}
