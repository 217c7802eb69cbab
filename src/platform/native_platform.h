#pragma once

#include <memory>

#include "platform/platform.h"

namespace vardentil {

// The platform services of the system the program was built for (chosen by the build).
std::unique_ptr<Platform> makeNativePlatform();

// Lets this process open as many files at once as the system allows it (the soft limit raised
// to the hard one), so that a listing with many reads in flight does not run short. Where the
// system has no such limit, nothing happens.
void raiseOpenFileLimit();

}  // namespace vardentil
