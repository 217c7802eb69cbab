#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "discovery/scan_progress.h"
#include "removal/removal.h"

namespace vardentil::cli {

// What the command line needs of the system it runs on; one implementation per system,
// chosen by the build.

// Sets the process up for a run (locale, console code page) and undoes what needs undoing
// when destroyed.
class ConsoleSession {
public:
    ConsoleSession();
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

private:
    // The console's output code page before the run (Windows); unused elsewhere.
    [[maybe_unused]] unsigned previousCodePage_ = 0;
};

// The program's arguments as UTF-8, the text the core works in.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Standard input is a terminal (a console on Windows; the NUL device is none).
bool stdinIsTerminal();

// How to see directories that could not be opened for lack of permission ("run as root to
// list them"); empty when the program has every right already.
std::string deniedDirectoriesHint();

// Replaces the file at `path` with `text` as one step: writes a new file beside it under
// another name (one that does not end as `path` does, so a reader that picks files by their
// ending passes it over), with the mode a new file gets, and renames it over `path`. A reader
// sees the old file or the new one, never a part. Returns the system's message when it cannot;
// nothing is left behind then.
std::string replaceFile(const std::string& path, const std::string& text);

enum class PathKind { Missing, Directory, Other };

// What `path` names, following links.
PathKind pathKind(const std::string& path);

// While it lives, an interrupt (SIGINT, SIGTERM, SIGHUP on Linux) asks the listing of
// `progress` and the removal of `removal` to stop instead of ending the program at once, so
// that the listing cleans up after itself and the removal finishes the file at hand (which
// never stays under a private name) and says what it did; a second interrupt ends the program
// at once. endAsInterrupted() then ends the program as the first interrupt would have (a shell
// shows 130 for SIGINT, 143 for SIGTERM). Where interrupts cannot leave anything behind
// (Windows: the temporary copies are deleted when their handles close, and a file is deleted
// through its handle in one step), it does nothing.
class InterruptGuard {
public:
    InterruptGuard(ScanProgress& progress, RemovalProgress& removal);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // Returns when no interrupt came.
    void endAsInterrupted();
};

}  // namespace vardentil::cli
