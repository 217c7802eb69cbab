// A busy share's clients, for a lock file: two threads open it read-only every 0 to 3 ms and
// hold it for about 20 microseconds, as database clients look at their lock file, while a
// third creates it again (O_CREAT | O_EXCL) whenever it is missing, as a client starting up
// does. Runs for SECONDS, then prints what the clients saw:
//
//   busy_share FILE SECONDS
//
//   opens          opens that found the file
//   missing        opens that found no file under the name
//   created        files the third thread created
//   deleted        opens that got a file which was deleted while they held it (its link
//                  count 0 when they let go)
//   privateName    opens that got a file which had a private name (.vardentil-...) when
//                  they let go: the file had been moved away while they held it
//
// bench/busy_removal.sh runs it beside vardentil-cli remove; see bench/README.md.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Counts {
    std::atomic<long> opens{0};
    std::atomic<long> missing{0};
    std::atomic<long> created{0};
    std::atomic<long> deleted{0};
    std::atomic<long> privateName{0};
};

// The name the descriptor's file has now, as /proc shows it.
std::string currentName(int fd) {
    std::array<char, 4096> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return {};
    const std::string path(target.data(), static_cast<std::size_t>(n));
    return path.substr(path.rfind('/') + 1);
}

void openAndHold(const std::string& file, Clock::time_point end, Counts& counts, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 3000);
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        // A blocking open, as a client makes it: it waits while a lease on the file is broken.
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) counts.missing.fetch_add(1);
            continue;
        }
        counts.opens.fetch_add(1);
        const auto until = Clock::now() + std::chrono::microseconds(20);
        while (Clock::now() < until) {
        }
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_nlink == 0) counts.deleted.fetch_add(1);
        if (currentName(fd).rfind(".vardentil-", 0) == 0) counts.privateName.fetch_add(1);
        close(fd);
    }
}

void createWhenMissing(const std::string& file, Clock::time_point end, Counts& counts) {
    while (Clock::now() < end) {
        const int fd = open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            counts.created.fetch_add(1);
            (void)!write(fd, "lock", 4);
            close(fd);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: busy_share FILE SECONDS\n");
        return 2;
    }
    const std::string file = argv[1];
    const auto end = Clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    Counts counts;
    std::thread first(openAndHold, file, end, std::ref(counts), 1u);
    std::thread second(openAndHold, file, end, std::ref(counts), 2u);
    std::thread creator(createWhenMissing, file, end, std::ref(counts));
    first.join();
    second.join();
    creator.join();
    std::printf("opens %ld\nmissing %ld\ncreated %ld\ndeleted %ld\nprivateName %ld\n", counts.opens.load(),
                counts.missing.load(), counts.created.load(), counts.deleted.load(), counts.privateName.load());
    return 0;
}
