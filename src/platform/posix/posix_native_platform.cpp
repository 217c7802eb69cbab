#include <cstdlib>

#include "platform/native_platform.h"

#include <sys/resource.h>

#include "platform/posix/posix_platform.h"

namespace vardentil {

std::unique_ptr<Platform> makeNativePlatform() {
    PosixPlatform::Options options;
    // The Samba configuration smbstatus reads, for a server that does not use the system's
    // (and for the tests' own server).
    if (const char* conf = std::getenv("VARDENTIL_SMB_CONF"); conf != nullptr && conf[0] != '\0') {
        options.smbConfig = conf;
    }
    return std::make_unique<PosixPlatform>(std::move(options));
}

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the limit as it was, which the walk copes with
}

}  // namespace vardentil
