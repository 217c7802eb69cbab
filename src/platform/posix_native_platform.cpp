#include "platform/native_platform.h"

#include <sys/resource.h>

#include "platform/posix_platform.h"

namespace vardentil {

std::unique_ptr<Platform> makeNativePlatform() { return std::make_unique<PosixPlatform>(); }

void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the limit as it was, which the walk copes with
}

}  // namespace vardentil
