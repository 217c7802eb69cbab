// The user-lock reader over the in-memory platform, and over a real file through the POSIX
// platform, which must agree with it.

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lockfile/user_lock.h"
#include "testing/memory_platform.h"
#include "platform/posix_platform.h"
#include "utf8.h"

using namespace vardentil;

namespace {

// A directory of this process for the real lock file and the reader's temporary copies.
std::string& workDirectory() {
    static std::string dir;
    return dir;
}

void removeWorkDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory(), ignored);
}

bool isEmpty(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) std::abort();
    bool empty = true;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") empty = false;
    }
    ::closedir(d);
    return empty;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where it can be: every run writes a file and two copies of it.
    char pattern[] = "/dev/shm/vardentil-fuzz-XXXXXX";
    char fallback[] = "/tmp/vardentil-fuzz-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) {
        workDirectory() = made;
    } else if (const char* madeInTmp = ::mkdtemp(fallback)) {
        workDirectory() = madeInTmp;
    } else {
        std::abort();
    }
    workDirectory() = pattern;
    std::filesystem::create_directory(workDirectory() + "/temp");
    ::setenv("TMPDIR", (workDirectory() + "/temp").c_str(), 1);  // where PosixPlatform copies to
    std::atexit(removeWorkDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);

    MemoryPlatform memory;
    memory.addFile("c:\\PDOXUSRS.LCK", content);
    const bool memoryDirLock = IsDirLock(memory, "c:\\PDOXUSRS.LCK");
    std::string memoryPath = "unchanged";
    GetNetFilePath(memory, "c:\\PDOXUSRS.LCK", memoryPath);
    if (!memory.liveTempCopies().empty()) std::abort();

    const std::string file = workDirectory() + "/PDOXUSRS.LCK";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    PosixPlatform posix;
    const bool posixDirLock = IsDirLock(posix, file);
    std::string posixPath = "unchanged";
    GetNetFilePath(posix, file, posixPath);
    if (!isEmpty(workDirectory() + "/temp")) std::abort();  // every copy was deleted

    if (memoryDirLock != posixDirLock || memoryPath != posixPath) std::abort();
    if (!fuzz::isStrictUtf8(memoryPath)) std::abort();  // decoded from the writer's code page
    return 0;
}
