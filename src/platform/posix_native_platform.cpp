#include "platform/native_platform.h"
#include "platform/posix_platform.h"

namespace vardentil {

std::unique_ptr<Platform> makeNativePlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace vardentil
