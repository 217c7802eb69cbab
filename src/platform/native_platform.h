#pragma once

#include <memory>

#include "platform/platform.h"

namespace vardentil {

// The platform services of the system the program was built for (chosen by the build).
std::unique_ptr<Platform> makeNativePlatform();

}  // namespace vardentil
