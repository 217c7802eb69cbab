/*
 * Builds packed DOS times and a platform with four drives for tests.
 */
#pragma once

#include <string>

#include "support/lock_bytes.h"
#include "testing/memory_platform.h"

namespace vardentil::test {

inline DosDateTime dosTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                           unsigned second) {
    // Seconds are kept in steps of two, so 53 / 2 = 26 reads back as 52. The year must lie between
    // 1980 and 2107; an earlier one wraps around.
    return DosDateTime{((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
                       (second / 2)};
}

// Drives a: removable, c: fixed (current), d: CD-ROM and f: network.
inline void addFourDrives(MemoryPlatform& platform) {
    platform.addDrive("a:\\", DriveType::Removable);
    platform.addDrive("c:\\", DriveType::Fixed, "SYSTEM");
    platform.addDrive("d:\\", DriveType::CdRom, "CDROM");
    platform.addDrive("f:\\", DriveType::Remote, "//server/data");
    platform.setCurrentDrive("c:\\");
}

}  // namespace vardentil::test
