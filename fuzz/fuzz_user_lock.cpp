// The user-lock reader: its byte tests over the input, and the row a listing makes of a
// PDOXUSRS.LCK holding the input, on the in-memory platform and on a real file through the
// POSIX platform, which must agree with them.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "discovery/scan.h"
#include "lockfile/user_lock.h"
#include "platform/posix/posix_platform.h"
#include "testing/memory_platform.h"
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
    // In memory where it can be: every run writes a file and a copy of it.
    char pattern[] = "/dev/shm/vardentil-fuzz-XXXXXX";
    char fallback[] = "/tmp/vardentil-fuzz-XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) {
        workDirectory() = made;
    } else if (const char* madeInTmp = ::mkdtemp(fallback)) {
        workDirectory() = madeInTmp;
    } else {
        std::abort();
    }
    std::filesystem::create_directory(workDirectory() + "/temp");
    ::setenv("TMPDIR", (workDirectory() + "/temp").c_str(), 1);  // where PosixPlatform copies to
    std::atexit(removeWorkDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    // What the listing reads: the first bytes, as far as the file has them.
    const std::span<const unsigned char> bytes(data, std::min(size, kUserLockBytesRead));
    const bool dirLock = isDirLock(bytes);

    MemoryPlatform memory;
    memory.addFile("c:\\PDOXUSRS.LCK", content);
    LockList memoryRows;
    listLockFiles(memory, memoryRows, "c:\\", ScanOptions{nullptr, 1});
    if (!memory.liveTempCopies().empty()) std::abort();

    const std::string file = workDirectory() + "/PDOXUSRS.LCK";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    PosixPlatform posix;
    LockList posixRows;
    listLockFiles(posix, posixRows, workDirectory(), ScanOptions{nullptr, 1});
    if (!isEmpty(workDirectory() + "/temp")) std::abort();  // no copy ever shows there

    if (memoryRows.size() != 1 || posixRows.size() != 1) std::abort();
    const LockRow& a = memoryRows[0];
    const LockRow& b = posixRows[0];
    if (a.mark != b.mark || a.mark != (dirLock ? Mark::DirLock : Mark::Found)) std::abort();
    if (a.kind != b.kind || a.netPath != b.netPath) std::abort();
    const std::string netPath = a.netPath.value_or(std::string());
    if (!dirLock && netPath != memory.ansiText(netFilePathOf(bytes))) std::abort();
    if (!fuzz::isStrictUtf8(netPath)) std::abort();  // decoded from the writer's code page
    return 0;
}
