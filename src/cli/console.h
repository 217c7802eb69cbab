#pragma once

#include <ostream>
#include <string>
#include <vector>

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
    unsigned previousCodePage_ = 0;
};

// The program's arguments as UTF-8, the text the core works in.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Standard input is a terminal (a console on Windows; the NUL device is none).
bool stdinIsTerminal();

// `path` names an existing directory, following links.
bool isDirectory(const std::string& path);

// Removal refuses a path that leads through a symbolic link below the listing's start, and a
// start directory named through a link is listed under the link-free path it reaches, so that
// every listed lock file stays removable. Says so on `err` when it changes `dir`.
void resolveLinkedStart(std::string& dir, std::ostream& err);

}  // namespace vardentil::cli
