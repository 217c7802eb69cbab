/*
 * Asks the platform for its drives and keeps, in the platform's order, those that are fixed,
 * remote or RAM disks.
 */
#include "controller/drives.h"

#include <algorithm>

namespace vardentil {

bool IsOfferedDrive(DriveType type) {
    return type == DriveType::Fixed || type == DriveType::Remote || type == DriveType::Ram;
}

std::vector<Drive> OfferedDrives(Platform& platform) {
    std::vector<Drive> drives = platform.drives();
    std::erase_if(drives, [](const Drive& d) { return !IsOfferedDrive(d.type); });
    return drives;
}

}  // namespace vardentil
