/*
 * Implements the console helpers for POSIX systems: process locale, argument copying, the terminal
 * test, and path checks that follow symbolic links.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

#include "cli/console.h"
#include "cli/output.h"
#include "platform/posix_paths.h"

namespace vardentil::cli {

ConsoleSession::ConsoleSession() { std::setlocale(LC_ALL, ""); }

ConsoleSession::~ConsoleSession() = default;

// Copies the bytes unconverted, program name included, so the result is UTF-8 only if the
// arguments already were.
std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

bool isDirectory(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a directory counts; a failed stat gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void resolveLinkedStart(std::string& dir, std::ostream& err) {
    if (dir.empty()) return;
    const Fd fd(openDirectoryNoSymlinks(dir));
    if (fd.valid() || (errno != ELOOP && errno != ENOTDIR)) return;  // missing or unreadable: the listing tells
    // Given a null buffer, realpath allocates the result, which must be freed once copied into
    // dir.
    char* resolved = ::realpath(dir.c_str(), nullptr);
    if (resolved == nullptr) return;
    err << "vardentil-cli: " << escapeText(dir) << " leads through a symbolic link; listing "
        << escapeText(resolved) << " instead\n";
    dir = resolved;
    std::free(resolved);
}

}  // namespace vardentil::cli
