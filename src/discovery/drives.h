#pragma once

#include <vector>

#include "platform/platform.h"

namespace vardentil {

// The one rule for which drives the window's drive list and `vardentil-cli drives` offer:
// fixed, remote and RAM drives. Removable media, CD-ROMs, unknown kinds and roots that are
// gone are left out.
bool isOfferedDrive(DriveType type);

// The platform's drives that isOfferedDrive keeps, in the platform's order.
std::vector<Drive> offeredDrives(Platform& platform);

}  // namespace vardentil
