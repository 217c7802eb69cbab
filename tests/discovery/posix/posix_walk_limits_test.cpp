// The walk under the system's limits on Linux: threads that cannot be started.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "discovery/scan.h"
#include "support/file_holder.h"
#include "support/row_texts.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

// A system that refuses new threads (a pids limit, a container's pids.max): the walk carries
// on with the threads it has, and gives the same rows. RLIMIT_NPROC binds only users without
// CAP_SYS_RESOURCE, so the child drops to nobody first.
TEST(ParallelWalk, ThreadsThatCannotStartAreDoneWithout) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody in a child";
    MemoryPlatform fs;
    for (int d = 0; d < 8; ++d) fs.addDirectory("c:\\D" + std::to_string(d));
    for (int i = 0; i < 40; ++i) {
        const std::string dir = "c:\\D" + std::to_string(i % 8) + "\\E" + std::to_string(i);
        fs.addDirectory(dir);
        fs.addFile(dir + "\\PARADOX.LCK");
    }
    LockList expected;
    listLockFiles(fs, expected, "c:\\", ScanOptions{nullptr, 1});
    ASSERT_EQ(expected.size(), 40u);
    for (const rlim_t processes : {rlim_t{1}, rlim_t{3}}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const rlimit limit{processes, processes};
            if (!testing::becomeNobody() || ::setrlimit(RLIMIT_NPROC, &limit) != 0) ::_exit(3);
            // The limit must really bind: with nothing else running as nobody, a limit of one
            // refuses every thread.
            if (processes == 1) {
                try {
                    std::thread([] {}).join();
                    ::_exit(4);
                } catch (const std::system_error&) {
                }
            }
            LockList rows;
            try {
                listLockFiles(fs, rows, "c:\\", ScanOptions{nullptr, 8});
            } catch (...) {
                ::_exit(5);
            }
            if (rows.size() != expected.size()) ::_exit(6);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (test::rowTexts(rows[i]) != test::rowTexts(expected[i])) ::_exit(7);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
        if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "other processes run as nobody; the limit does not bind";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "limit " << processes;
    }
}

}  // namespace
}  // namespace vardentil
