#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/output.h"
#include "cli/service.h"
#include "cli/watch_command.h"
#include "discovery/lock_list.h"
#include "discovery/scan_progress.h"
#include "platform/native_platform.h"

namespace {

using namespace vardentil;

constexpr std::array<const char*, 5> kCommands{"list", "drives", "remove", "check", "watch"};

constexpr char kExitStatus[] =
    "Exit status:\n"
    "  0  the listing was complete and every lock file that may be removed was removed\n"
    "     (or there was nothing to do)\n"
    "  1  some lock files were kept: in use, unread, or their removal failed; or the\n"
    "     question was answered no\n"
    "  2  usage error, including a --file that names no listed lock file (nothing removed)\n"
    "  3  the listing is incomplete, or output could not be written\n"
    "watch: 0 stopped by SIGTERM or SIGINT, 2 usage error, 3 the changes cannot be followed\n"
    "  (the message says why) or output could not be written\n";

// The number of single-character edits between a and b.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The message for a first argument that is no command, naming the nearest one.
std::string unknownCommand(const std::string& word) {
    const char* nearest = kCommands[0];
    for (const char* command : kCommands) {
        if (editDistance(word, command) < editDistance(word, nearest)) nearest = command;
    }
    std::string text = "unknown command '" + escapeText(word) + "'";
    if (editDistance(word, nearest) <= 2) return text + "; did you mean '" + nearest + "'?";
    return text + " (commands: list, drives, remove, check, watch)";
}

void addListOptions(CLI::App& command, cli::ListOptions& options) {
    command.add_flag("--json", options.json, "Print one JSON object instead of a table");
    CLI::Option* holders =
        command.add_flag("--holders", options.holders,
                         "Show who holds each lock file open: processes, and for smbd the SMB client (HELD BY)");
    CLI::Option* noHolders = command.add_flag("--no-holders", options.noHolders,
                                              "Do not look up which lock files are open: no row is shown in-use");
    holders->excludes(noHolders);
    cli::addJobsOption(command, options.jobs);
    command
        .add_option_function<std::string>(
            "--older-than", [&options](const std::string& text) { options.olderThan = cli::parseDuration(text); },
            "Only lock files not modified within DURATION (30m, 2h, 1d; s, m, h or d)")
        ->type_name("DURATION")
        ->check(CLI::Validator(
            [](std::string& text) {
                if (cli::parseDuration(text)) return std::string();
                return "wants a duration such as 30m, 2h or 1d, not '" + escapeText(text) + "'";
            },
            "", "DURATION"));
    command.add_option("DIR", options.dirs, "Directories to search, in turn (default: the current directory)")
        ->type_name("")
        ->check(CLI::Validator(
            [](std::string& dir) {
                switch (cli::pathKind(dir)) {
                case cli::PathKind::Directory: return std::string();
                case cli::PathKind::Other: return "not a directory: " + escapeText(dir);
                case cli::PathKind::Missing: break;
                }
                return "no such directory: " + escapeText(dir);
            },
            "", "DIR"));
}

// Standard output, for as long as this lives, through a stream buffer that passes everything
// on to its own and keeps the system's reason for the first write that failed: by the time the
// run ends and says so, errno has long been overwritten.
class KeptStandardOutput final : public std::streambuf {
public:
    KeptStandardOutput() : target_(std::cout.rdbuf(this)) {}
    ~KeptStandardOutput() override { std::cout.rdbuf(target_); }
    KeptStandardOutput(const KeptStandardOutput&) = delete;
    KeptStandardOutput& operator=(const KeptStandardOutput&) = delete;
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        errno = 0;
        const int_type put = target_->sputc(traits_type::to_char_type(c));
        if (traits_type::eq_int_type(put, traits_type::eof())) keep();
        return put;
    }
    std::streamsize xsputn(const char* text, std::streamsize size) override {
        errno = 0;
        const std::streamsize put = target_->sputn(text, size);
        if (put < size) keep();
        return put;
    }
    int sync() override {
        errno = 0;
        const int synced = target_->pubsync();
        if (synced != 0) keep();
        return synced;
    }

private:
    void keep() {
        if (error_ == 0) error_ = errno;
    }
    std::streambuf* target_;
    int error_ = 0;
};

// The watch command on this system: the kernel's notification, the clock, the signals and the
// service manager.
class SystemWatchControl final : public cli::WatchControl {
public:
    SystemWatchControl() : signals_(progress_) {}
    ChangeWatchStart makeWatch(std::span<const std::string> roots, const ChangeWatchOptions& options) override {
        return makeNativeChangeWatch(roots, kLockFileNames, options);
    }
    WatchClock& clock() override { return clock_; }
    bool stopRequested() override { return signals_.stopRequested(); }
    bool takeReloadRequest() override { return signals_.takeReloadRequest(); }
    void wakeOnRequest(ChangeWatch* watch) override { signals_.wakeOnRequest(watch); }
    void notify(const std::string& assignments) override { cli::notifyServiceManager(assignments); }
    std::string replaceFile(const std::string& path, const std::string& text) override {
        return cli::replaceFile(path, text);
    }
    ScanProgress& progress() override { return progress_; }

private:
    ScanProgress progress_;
    cli::WatchSignals signals_;
    SystemWatchClock clock_;
};

// Says on standard error when standard output could not be written, with the reason of the
// first write that failed, and whether standard error itself could be: either makes the run's
// exit kExitIncomplete.
bool outputWritten(const KeptStandardOutput& output) {
    std::cout.flush();
    bool written = true;
    if (!std::cout) {
        const int error = output.error();
        std::cerr << "vardentil-cli: cannot write to standard output"
                  << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
        written = false;
    }
    std::cerr.flush();
    return written && static_cast<bool>(std::cerr);
}

int run(int argc, char** argv) {
    const cli::ConsoleSession session;
    const KeptStandardOutput output;
    const std::vector<std::string> arguments = cli::utf8Arguments(argc, argv);
    std::vector<const char*> argumentPointers;
    for (const std::string& a : arguments) argumentPointers.push_back(a.c_str());
    argc = static_cast<int>(argumentPointers.size());
    const char* const* args = argumentPointers.data();

    if (argc > 1 && args[1][0] != '-' &&
        std::none_of(kCommands.begin(), kCommands.end(), [&](const char* c) { return std::strcmp(c, args[1]) == 0; })) {
        std::cerr << "vardentil-cli: " << unknownCommand(args[1]) << " (see --help)\n";
        return cli::kExitUsage;
    }

    CLI::App app{"Finds the lock files that Paradox and the BDE leave behind, and removes them.", "vardentil-cli"};
    app.set_version_flag("-V,--version", "vardentil-cli " VARDENTIL_VERSION);
    app.require_subcommand(1);
    app.footer(kExitStatus);

    cli::ListOptions listOptions;
    CLI::App* list = app.add_subcommand("list", "List the lock files below each DIR");
    addListOptions(*list, listOptions);
    list->add_flag("--prometheus", listOptions.prometheus,
                   "Print the metrics of each DIR in the Prometheus text format (node exporter's textfile collector)")
        ->excludes(list->get_option("--json"));
    std::string outputFile;
    list->add_option("--output", outputFile,
                     "Write to FILE instead of standard output: a new file beside it, then renamed over it")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [](std::string& file) {
                // An empty name would quietly mean standard output; '-' says so.
                return file.empty() ? std::string("wants a file name, or - for standard output") : std::string();
            },
            ""));  // no description: help names the value FILE alone

    cli::DrivesOptions drivesOptions;
    CLI::App* drives = app.add_subcommand("drives", "List the drives the window offers (fixed, remote, RAM)");
    drives->add_flag("--all", drivesOptions.all, "Show every mount with its type number");
    drives->add_flag("--json", drivesOptions.json, "Print one JSON array instead of a table");

    cli::RemoveOptions removeOptions;
    CLI::App* remove = app.add_subcommand(
        "remove", "List each DIR, show what will be removed and kept, then remove and show every row's outcome");
    addListOptions(*remove, removeOptions.list);
    CLI::Option* all = remove->add_flag("--all", removeOptions.all, "Remove every lock file that may be removed");
    CLI::Option* file =
        remove
            ->add_option("--file", removeOptions.files,
                         "Remove this listed lock file, absolute or relative to the current directory (repeatable; "
                         "every one must be listed)")
            ->type_name("PATH")
            ->allow_extra_args(false);
    all->excludes(file);
    remove->add_flag("--yes,-y", removeOptions.yes, "Do not ask for confirmation");
    remove->add_flag("--dry-run,-n", removeOptions.dryRun,
                     "Show what would be removed and kept, remove nothing, and exit as the removal would");
    remove->add_flag("--quiet,-q", removeOptions.quiet,
                     "Print only the lock files kept or failed, and errors: nothing on a clean run");

    cli::CheckCommandOptions checkOptions;
    CLI::App* check = cli::addCheckCommand(app, checkOptions);

    cli::WatchOptions watchOptions;
    CLI::App* watch = cli::addWatchCommand(app, watchOptions);

    try {
        app.parse(argc, args);
        // "-" is standard output, as for most tools that write a file.
        if (outputFile == "-") outputFile.clear();
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // What the parser quotes of the arguments is escaped already where it matters (DIR);
        // the rest of its text is the parser's own.
        std::cerr << "vardentil-cli: " << cli::messageText(e.what()) << " (see --help)\n";
        return cli::kExitUsage;
    }
    if (remove->parsed() && !removeOptions.all && removeOptions.files.empty()) {
        std::cerr << "vardentil-cli: remove needs --all or --file PATH (see --help)\n";
        return cli::kExitUsage;
    }

    raiseOpenFileLimit();
    const std::unique_ptr<Platform> platform = makeNativePlatform();
    int code = cli::kExitOk;
    if (drives->parsed()) {
        code = cli::runDrives(*platform, drivesOptions, std::cout);
        return outputWritten(output) ? code : cli::kExitIncomplete;
    }

    if (watch->parsed()) {
        SystemWatchControl control;
        code = cli::runWatch(*platform, watchOptions, control, std::cout, std::cerr);
        return outputWritten(output) ? code : cli::kExitIncomplete;
    }

    ScanProgress progress;
    RemovalProgress removal;
    cli::InterruptGuard interrupts(progress, removal);
    listOptions.progress = &progress;
    removeOptions.list.progress = &progress;
    removeOptions.progress = &removal;
    listOptions.deniedHint = cli::deniedDirectoriesHint();
    removeOptions.list.deniedHint = listOptions.deniedHint;
    checkOptions.progress = &progress;
    if (check->parsed()) {
        code = cli::runCheckCommand(*platform, checkOptions, std::cout, std::cerr);
    } else if (list->parsed() && outputFile.empty()) {
        code = cli::runList(*platform, listOptions, std::cout, std::cerr);
    } else if (list->parsed()) {
        // Written whole once the listing is done, also when it is incomplete (the metrics say so).
        std::ostringstream text;
        code = cli::runList(*platform, listOptions, text, std::cerr);
        if (const std::string error = cli::replaceFile(outputFile, text.str()); !error.empty()) {
            std::cerr << "vardentil-cli: cannot write " << escapeText(outputFile) << ": " << error << '\n';
            code = cli::kExitIncomplete;
        }
    } else {
        cli::Console prompt{std::cin, std::cout, std::cerr, cli::stdinIsTerminal()};
        code = cli::runRemove(*platform, removeOptions, prompt);
    }
    // After whatever was removed: a failed write is said, and the exit says the output is not
    // to be trusted.
    if (!outputWritten(output)) code = cli::kExitIncomplete;
    interrupts.endAsInterrupted();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "vardentil-cli: " << escapeText(e.what()) << '\n';
        return cli::kExitIncomplete;
    }
}
