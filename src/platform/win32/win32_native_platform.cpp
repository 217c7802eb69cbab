#include "platform/native_platform.h"
#include "platform/win32/win32_platform.h"

namespace vardentil {

std::unique_ptr<Platform> makeNativePlatform() { return std::make_unique<Win32Platform>(); }

// Windows limits handles per process only far beyond what a listing uses.
void raiseOpenFileLimit() {}

}  // namespace vardentil
