/*
 * Answers questions about a process by reading its entries under /proc. The text entries go
 * through readProcFile, which caps their size, and each function then picks its value out of the
 * text; the program's path is read as a link instead. Nothing is kept between calls, so two
 * answers about one pid come from two moments.
 */
#include "platform/posix/posix_processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/posix/posix_paths.h"

namespace vardentil {

namespace {

std::string procPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

// The start of a /proc file, at most `limit` bytes; nullopt when it cannot be read.
std::optional<std::string> readProcFile(pid_t pid, const char* entry, std::size_t limit) {
    const Fd fd(::open(procPath(pid, entry).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return std::nullopt;
    std::string text;
    std::array<char, 4096> buffer;
    // Reads on until the end or the limit, since one read may give less than the whole; an error
    // on the way drops what was read so far.
    while (text.size() < limit) {
        const ssize_t n = ::read(fd.get(), buffer.data(), std::min(buffer.size(), limit - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

std::optional<std::string> processCommand(pid_t pid) {
    auto comm = readProcFile(pid, "comm", 64);
    // The kernel ends the name with a newline, which would spoil comparisons such as the one with
    // "smbd" in claimsToBeSmbd.
    if (comm && !comm->empty() && comm->back() == '\n') comm->pop_back();
    return comm;
}

std::optional<ProcessUids> processUids(pid_t pid) {
    const auto status = readProcFile(pid, "status", 4096);
    if (!status) return std::nullopt;
    const std::size_t at = status->find("\nUid:");
    if (at == std::string::npos) return std::nullopt;
    // "Uid:\t995\t995\t0\t995": real, effective, saved, file system.
    std::array<uid_t, 4> ids{};
    const char* text = status->c_str() + at + 5;
    for (uid_t& id : ids) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 10);
        // Fewer than four ids give nullopt, not ids left at 0, which would read as root.
        if (end == text) return std::nullopt;
        id = static_cast<uid_t>(value);
        text = end;
    }
    return ProcessUids{ids[0], ids[1], ids[2], ids[3]};
}

std::optional<uid_t> processRealUid(pid_t pid) {
    const auto uids = processUids(pid);
    if (!uids) return std::nullopt;
    return uids->real;
}

std::optional<pid_t> processParent(pid_t pid) {
    const auto status = readProcFile(pid, "status", 4096);
    if (!status) return std::nullopt;
    const std::size_t at = status->find("\nPPid:");
    if (at == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const long parent = std::strtol(status->c_str() + at + 6, &end, 10);
    if (end == status->c_str() + at + 6) return std::nullopt;
    return static_cast<pid_t>(parent);
}

std::optional<std::string> processExecutable(pid_t pid) {
    std::array<char, 4096> buffer;
    const ssize_t n = ::readlink(procPath(pid, "exe").c_str(), buffer.data(), buffer.size());
    // readlink cuts a long path without an error, so a full buffer may hold only part of it and
    // counts as no answer.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::optional<std::vector<std::string>> processArguments(pid_t pid) {
    // Far more than any daemon's command line; a longer one is cut.
    const auto text = readProcFile(pid, "cmdline", 64 * 1024);
    if (!text) return std::nullopt;
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // NUL bytes end the arguments, so an empty one is kept, and a last one without its NUL runs to
    // the end of the text. An empty file gives an empty list, not nullopt.
    while (start < text->size()) {
        std::size_t end = text->find('\0', start);
        if (end == std::string::npos) end = text->size();
        arguments.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

}  // namespace vardentil
