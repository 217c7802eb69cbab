#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace vardentil::cli {

// How a run of vardentil-cli ends. Each value keeps one meaning across the commands; what it
// means for each command is that command's exit table (exitTable below), which its --help
// prints and the manual's EXIT STATUS repeats.
enum class ExitCode : int {
    // Nothing is left to report: the listing was complete and every lock file that may be removed
    // was removed, nothing was found, or the command was stopped on request.
    Ok = 0,
    // Something needs a look: lock files were kept (in use, unread, failed), or a declined prompt.
    Kept = 1,
    // The command line was wrong; nothing was done.
    Usage = 2,
    // The answer is incomplete (a directory could not be read, a listing or removal was
    // interrupted, the changes cannot be followed), or output could not be written.
    Incomplete = 3,
};

// The exit code of a run that two outcomes apply to: the worse one. Incomplete wins over Usage,
// which wins over Kept, which wins over Ok (the values are in that order), so that an output that
// could not be written is never hidden behind another code.
constexpr ExitCode worst(ExitCode a, ExitCode b) { return static_cast<int>(a) >= static_cast<int>(b) ? a : b; }

// The number, as a shell shows it.
std::ostream& operator<<(std::ostream& out, ExitCode code);

// One row of a command's exit table.
struct ExitMeaning {
    ExitCode code;
    std::string_view meaning;
};

// The exit table of `command`, as its --help prints it: "Exit status of COMMAND:" and one row
// per code, the meaning wrapped below itself. The manual's EXIT STATUS has the same rows.
std::string exitTableText(std::string_view command, std::span<const ExitMeaning> table);

}  // namespace vardentil::cli
