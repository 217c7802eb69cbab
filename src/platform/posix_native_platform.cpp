#include <cstdlib>

#include "platform/native_platform.h"
#include "platform/posix_platform.h"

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

}  // namespace vardentil
