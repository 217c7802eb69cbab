#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#ifdef _WIN32
#include "platform/win32_platform.h"
#include "platform/win32_text.h"
#else
#include "platform/posix_platform.h"
#endif

namespace {

using namespace vardentil;

#ifdef _WIN32
using NativePlatform = Win32Platform;

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(utf8ToAnsi(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A console, not merely a character device: _isatty also says yes for NUL.
bool stdinIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// The arguments as UTF-8, the text the core works in (the C runtime's argv is in the ANSI
// code page, which cannot hold every file name).
std::vector<std::string> utf8Arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    for (int i = 0; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(n > 0 ? static_cast<std::size_t>(n - 1) : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    LocalFree(wide);
    return args;
}

// Output is UTF-8; a console is switched to show it as such for the run and switched back.
class Utf8Console {
public:
    Utf8Console() : previous_(GetConsoleOutputCP()) {
        if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console() {
        if (previous_ != 0) SetConsoleOutputCP(previous_);
    }
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    UINT previous_;
};
#else
using NativePlatform = PosixPlatform;

bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool stdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }
#endif

void addListOptions(CLI::App& command, cli::ListOptions& options) {
    command.add_flag("--json", options.json, "Print one JSON array instead of a table");
    command.add_option("--jobs", options.jobs, "Directory reads in flight (1: one at a time; default: by drive type)")
        ->check(CLI::Range(1, 256));
    command.add_option("DIR", options.dir, "Directory to search (default: the root of the current directory's drive)")
        ->check(CLI::Validator(
            [](std::string& dir) { return isDirectory(dir) ? std::string() : "Directory does not exist: " + dir; },
            "DIR"));
}

// Removal refuses a path that leads through a symbolic link (a directory swapped for a link
// after the listing must not redirect a deletion). A start directory the user names through
// a link is therefore listed under the link-free path it reaches, so that every listed lock
// file can be removed; links below the start are never followed either way.
void resolveLinkedStart([[maybe_unused]] std::string& dir) {
#ifndef _WIN32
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
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
#ifdef _WIN32
    const Utf8Console console;
    std::vector<std::string> arguments = utf8Arguments(argc, argv);
    std::vector<const char*> argumentPointers;
    for (const std::string& a : arguments) argumentPointers.push_back(a.c_str());
    argc = static_cast<int>(argumentPointers.size());
    const char* const* args = argumentPointers.data();
#else
    const char* const* args = argv;
#endif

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
        std::cerr << "vardentil-cli: " << e.what() << " (see --help)\n";
        return cli::kExitUsage;
    }

    resolveLinkedStart(listOptions.dir);
    resolveLinkedStart(removeOptions.list.dir);
    NativePlatform platform;
    if (list->parsed()) return cli::runList(platform, listOptions, std::cout, std::cerr);
    if (drives->parsed()) return cli::runDrives(platform, drivesOptions, std::cout);
    cli::Console prompt{std::cin, std::cout, std::cerr, stdinIsTerminal()};
    return cli::runRemove(platform, removeOptions, prompt);
}
