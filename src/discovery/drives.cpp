/*
 * Asks the platform for its drives on each call and filters them by type alone.
 */
#include "discovery/drives.h"

#include <algorithm>

namespace vardentil {

bool isOfferedDrive(DriveType type) {
    // A DriveType not named here is left out.
    return type == DriveType::Fixed || type == DriveType::Remote || type == DriveType::Ram;
}

std::vector<Drive> offeredDrives(Platform& platform) {
    std::vector<Drive> drives = platform.drives();
    std::erase_if(drives, [](const Drive& d) { return !isOfferedDrive(d.type); });
    return drives;
}

}  // namespace vardentil
