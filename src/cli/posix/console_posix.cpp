/*
 * Supplies the POSIX side of the command line: locale, arguments, terminal checks, replacing a
 * file in one step, and interrupts. The first interrupt only records its signal and sets the
 * cancel flags of the scan and the removal, so that running work can wind down. A second one ends
 * the process at once. InterruptGuard publishes the two progress objects to the handler through
 * atomics, so both must outlive it.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>

#include "cli/console.h"

namespace vardentil::cli {

// A program starts in the "C" locale; the empty name takes the one set in the environment.
ConsoleSession::ConsoleSession() { std::setlocale(LC_ALL, ""); }

ConsoleSession::~ConsoleSession() = default;

std::vector<std::string> utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::string deniedDirectoriesHint() { return ::geteuid() == 0 ? std::string() : "run as root to list them"; }

// Writes a temporary file and renames it over the path, so readers see the old or the new content,
// never a part. Returns an empty string on success, else the system's error text.
std::string replaceFile(const std::string& path, const std::string& text) {
    const std::size_t slash = path.rfind('/');
    // The temporary file stays in the target's directory because rename cannot cross file systems:
    // "out/a.txt" uses "out/.a.txt.XXXXXX".
    const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(directory.size());
    std::string temporary = directory + "." + name + ".XXXXXX";
    // mkstemp opens it exclusively (O_EXCL), so a link planted under the name is not followed.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return std::strerror(errno);
    // Takes the error as a value, since close and unlink may change errno.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return std::string(std::strerror(error));
    };
    // mkstemp makes it 0600; readers such as the node exporter run as another user.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask can only be read by setting it, hence the two calls above. With 022 the mode
    // becomes 0644.
    if (::fchmod(fd, 0666 & ~mask) != 0) return fail(errno);
    // write may take only part of the text, so the loop continues from what is done.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that the new name does not reach the disk ahead of its
    // content.
    if (::fsync(fd) != 0) return fail(errno);
    // fail is not used from here on: the descriptor must not be closed twice.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::strerror(error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::strerror(error);
    }
    return {};
}

// stat follows symbolic links, so a link to a directory counts as one. Any failure, including a
// denied lookup, reads as Missing.
PathKind pathKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other;
}

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<ScanProgress*> interruptedListing{nullptr};
std::atomic<RemovalProgress*> interruptedRemoval{nullptr};
volatile sig_atomic_t firstInterrupt = 0;

void onInterrupt(int signal) {
    if (firstInterrupt != 0) {
        // Asked twice: end now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    firstInterrupt = signal;
    if (ScanProgress* progress = interruptedListing.load()) progress->cancelRequested.store(true);
    if (RemovalProgress* removal = interruptedRemoval.load()) removal->cancelRequested.store(true);
}

}  // namespace

InterruptGuard::InterruptGuard(ScanProgress& progress, RemovalProgress& removal) {
    static_assert(std::atomic<ScanProgress*>::is_always_lock_free &&
                      std::atomic<RemovalProgress*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
                  "used from a signal handler");
    // The pointers are stored before the handlers are installed, so the first signal already finds
    // them.
    interruptedListing.store(&progress);
    interruptedRemoval.store(&removal);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a question waiting for an answer on the terminal returns, and is not
    // answered.
    action.sa_flags = 0;
    for (const int signal : kInterrupts) {
        struct sigaction previous {};
        // An interrupt the caller chose to ignore (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

InterruptGuard::~InterruptGuard() {
    // Resets only signals that still have this handler, and does so before the pointers are
    // cleared.
    for (const int signal : kInterrupts) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == onInterrupt) ::signal(signal, SIG_DFL);
    }
    interruptedListing.store(nullptr);
    interruptedRemoval.store(nullptr);
}

// Ends by the recorded signal with its default action, so the parent process sees a death by
// signal, not an ordinary exit. Does nothing when no interrupt came.
void InterruptGuard::endAsInterrupted() {
    const int signal = firstInterrupt;
    if (signal == 0) return;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace vardentil::cli
