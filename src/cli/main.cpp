#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "cli/console.h"
#include "cli/drives_command.h"
#include "cli/exit_code.h"
#include "cli/list_command.h"
#include "cli/output.h"
#include "cli/remove_command.h"
#include "cli/service.h"
#include "cli/watch_command.h"
#include "discovery/lock_list.h"
#include "discovery/scan_progress.h"
#include "platform/native_platform.h"

namespace {

using namespace vardentil;
using cli::ExitCode;

constexpr std::array<const char*, 5> kCommands{"list", "drives", "remove", "check", "watch"};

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
// exit ExitCode::Incomplete.
ExitCode outputWritten(const KeptStandardOutput& output) {
    std::cout.flush();
    bool written = true;
    if (!std::cout) {
        const int error = output.error();
        std::cerr << "vardentil-cli: cannot write to standard output"
                  << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
        written = false;
    }
    std::cerr.flush();
    return written && static_cast<bool>(std::cerr) ? ExitCode::Ok : ExitCode::Incomplete;
}

// A first argument that is no command (nor an option) is refused before the parser, which would
// only call it unexpected, with the command that was probably meant.
std::optional<ExitCode> refuseUnknownCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[1].starts_with('-') ||
        std::find(kCommands.begin(), kCommands.end(), arguments[1]) != kCommands.end()) {
        return std::nullopt;
    }
    std::cerr << "vardentil-cli: " << unknownCommand(arguments[1]) << " (see --help)\n";
    return ExitCode::Usage;
}

// The command line: the parser, each command's options, and which command was given.
class CommandLine {
public:
    CommandLine() {
        app_.set_version_flag("-V,--version", "vardentil-cli " VARDENTIL_VERSION);
        app_.require_subcommand(1);
        list_ = cli::addListCommand(app_, listOptions);
        drives_ = cli::addDrivesCommand(app_, drivesOptions);
        remove_ = cli::addRemoveCommand(app_, removeOptions);
        check_ = cli::addCheckCommand(app_, checkOptions);
        watch_ = cli::addWatchCommand(app_, watchOptions);
        // Each command's own table, in the order they are listed.
        std::string footer;
        for (const CLI::App* command : {list_, drives_, remove_, check_, watch_}) {
            footer += (footer.empty() ? "" : "\n") + command->get_footer();
        }
        app_.footer(footer);
    }
    // The options point into this: it stays where it was made.
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Parses the arguments into the options. An exit code when the run ends here: help or the
    // version was printed, or the command line is wrong (said on standard error).
    std::optional<ExitCode> parse(const std::vector<std::string>& arguments) {
        std::vector<const char*> pointers;
        for (const std::string& a : arguments) pointers.push_back(a.c_str());
        try {
            app_.parse(static_cast<int>(pointers.size()), pointers.data());
        } catch (const CLI::CallForHelp& e) {
            app_.exit(e);
            return ExitCode::Ok;
        } catch (const CLI::CallForAllHelp& e) {
            app_.exit(e);
            return ExitCode::Ok;
        } catch (const CLI::CallForVersion& e) {
            app_.exit(e);
            return ExitCode::Ok;
        } catch (const CLI::ParseError& e) {
            // What the parser quotes of the arguments is escaped already where it matters (DIR);
            // the rest of its text is the parser's own.
            std::cerr << "vardentil-cli: " << cli::messageText(e.what()) << " (see --help)\n";
            return ExitCode::Usage;
        }
        if (remove_->parsed() && !cli::removeHasRows(removeOptions, std::cerr)) return ExitCode::Usage;
        return std::nullopt;
    }

    bool listGiven() const { return list_->parsed(); }
    bool drivesGiven() const { return drives_->parsed(); }
    bool checkGiven() const { return check_->parsed(); }
    bool watchGiven() const { return watch_->parsed(); }

    cli::ListOptions listOptions;
    cli::DrivesOptions drivesOptions;
    cli::RemoveOptions removeOptions;
    cli::CheckCommandOptions checkOptions;
    cli::WatchOptions watchOptions;

private:
    CLI::App app_{"Finds the lock files that Paradox and the BDE leave behind, and removes them.", "vardentil-cli"};
    CLI::App* list_ = nullptr;
    CLI::App* drives_ = nullptr;
    CLI::App* remove_ = nullptr;
    CLI::App* check_ = nullptr;
    CLI::App* watch_ = nullptr;
};

// list, remove and check: they list, so an interrupt cancels the listing (and stops a removal
// between two files) and the run then ends as the interrupt asked.
ExitCode runListingCommand(Platform& platform, CommandLine& line, const KeptStandardOutput& output) {
    ScanProgress progress;
    RemovalProgress removal;
    cli::InterruptGuard interrupts(progress, removal);
    line.listOptions.progress = &progress;
    line.removeOptions.list.progress = &progress;
    line.removeOptions.progress = &removal;
    line.listOptions.deniedHint = cli::deniedDirectoriesHint();
    line.removeOptions.list.deniedHint = line.listOptions.deniedHint;
    line.checkOptions.progress = &progress;
    ExitCode code = ExitCode::Ok;
    if (line.checkGiven()) {
        code = cli::runCheckCommand(platform, line.checkOptions, std::cout, std::cerr);
    } else if (line.listGiven()) {
        code = cli::runList(platform, line.listOptions, std::cout, std::cerr);
    } else {
        cli::Console prompt{std::cin, std::cout, std::cerr, cli::stdinIsTerminal()};
        code = cli::runRemove(platform, line.removeOptions, prompt);
    }
    // After whatever was removed: a failed write is said, and the exit says the output is not
    // to be trusted.
    code = worst(code, outputWritten(output));
    interrupts.endAsInterrupted();
    return code;
}

ExitCode run(int argc, char** argv) {
    const cli::ConsoleSession session;
    const KeptStandardOutput output;
    const std::vector<std::string> arguments = cli::utf8Arguments(argc, argv);
    if (const std::optional<ExitCode> refused = refuseUnknownCommand(arguments)) return *refused;
    CommandLine line;
    if (const std::optional<ExitCode> parsed = line.parse(arguments)) return *parsed;

    raiseOpenFileLimit();
    const std::unique_ptr<Platform> platform = makeNativePlatform();
    if (line.drivesGiven()) {
        const ExitCode code = cli::runDrives(*platform, line.drivesOptions, std::cout);
        return worst(code, outputWritten(output));
    }
    if (line.watchGiven()) {
        SystemWatchControl control;
        const ExitCode code = cli::runWatch(*platform, line.watchOptions, control, std::cout, std::cerr);
        return worst(code, outputWritten(output));
    }
    return runListingCommand(*platform, line, output);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return static_cast<int>(run(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "vardentil-cli: " << escapeText(e.what()) << '\n';
        return static_cast<int>(ExitCode::Incomplete);
    }
}
