// The open files of a busy file server: PROCESSES processes that each hold DESCRIPTORS regular
// files open (a Samba server with a few hundred clients has as many: every smbd holds its
// client's files and its databases), until SECONDS have passed or this program is ended
// (SIGTERM, SIGINT). The files are POOL empty files in DIR, made first; process i
// holds files i*DESCRIPTORS to i*DESCRIPTORS+DESCRIPTORS-1, counted modulo POOL, so that several
// processes share each file as server processes share their databases.
//
//   hold_files DIR PROCESSES DESCRIPTORS [SECONDS] [POOL]     # defaults: 3600 s, 10000 files
//
// Prints "holding N descriptors in P processes" once every process holds its files. The
// processes end with this program, however it ends (PR_SET_PDEATHSIG), so no load stays behind.
// bench/holders.sh runs it (LOAD=1); see bench/README.md.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: hold_files DIR PROCESSES DESCRIPTORS [SECONDS] [POOL]\n");
    std::exit(2);
}

long number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) usage();
    return value;
}

std::string fileName(const std::string& dir, long index) { return dir + "/held-" + std::to_string(index); }

// One holding process: opens its files, says so on `ready`, and waits for its parent to end.
[[noreturn]] void hold(const std::string& dir, long first, long count, long pool, int ready, pid_t parent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
    for (long k = 0; k < count; ++k) {
        if (open(fileName(dir, (first + k) % pool).c_str(), O_RDONLY | O_CLOEXEC) < 0) _exit(1);
    }
    const char c = 'r';
    if (write(ready, &c, 1) != 1) _exit(1);
    close(ready);
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6) usage();
    const std::string dir = argv[1];
    const long processes = number(argv[2]);
    const long descriptors = number(argv[3]);
    const long seconds = argc > 4 ? number(argv[4]) : 3600;
    const long pool = argc > 5 ? number(argv[5]) : 10000;
    if (descriptors > pool) usage();

    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < static_cast<rlim_t>(descriptors + 16)) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, static_cast<rlim_t>(descriptors + 16));
        setrlimit(RLIMIT_NOFILE, &files);
    }
    for (long i = 0; i < pool; ++i) {
        const int fd = open(fileName(dir, i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "hold_files: %s: %s\n", fileName(dir, i).c_str(), std::strerror(errno));
            return 1;
        }
        close(fd);
    }

    struct sigaction stop {};
    stop.sa_handler = requestStop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGALRM, &stop, nullptr);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return 1;
    const pid_t self = getpid();
    std::vector<pid_t> children;
    for (long i = 0; i < processes; ++i) {
        const pid_t pid = fork();
        if (pid < 0) {
            std::fprintf(stderr, "hold_files: fork: %s\n", std::strerror(errno));
            break;
        }
        if (pid == 0) {
            close(ready[0]);
            hold(dir, i * descriptors, descriptors, pool, ready[1], self);
        }
        children.push_back(pid);
    }
    close(ready[1]);
    long holding = 0;
    char c = 0;
    while (holding < static_cast<long>(children.size()) && read(ready[0], &c, 1) == 1) ++holding;
    close(ready[0]);
    std::printf("holding %ld descriptors in %ld processes\n", holding * descriptors, holding);
    std::fflush(stdout);

    // The signals that end it are blocked except while it waits, so none comes between the
    // check and the wait.
    sigset_t ending;
    sigset_t waiting;
    sigemptyset(&ending);
    for (const int s : {SIGTERM, SIGINT, SIGALRM}) sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &waiting);
    alarm(static_cast<unsigned>(seconds));
    while (!stopRequested) sigsuspend(&waiting);
    for (const pid_t pid : children) kill(pid, SIGKILL);
    for (const pid_t pid : children) waitpid(pid, nullptr, 0);
    return holding == processes ? 0 : 1;
}
