#pragma once

#include <string>

#include "platform/memory_platform.h"

namespace vardentil::test {

inline DosDateTime dosTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                           unsigned second) {
    return DosDateTime{((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
                       (second / 2)};
}

// A user-lock file that is a directory lock: '#' at 0, 0x02 at 3, 0x01 at 268.
inline std::string dirLockContent() {
    std::string bytes(300, '\0');
    bytes[0] = '#';
    bytes[3] = '\x02';
    bytes[268] = '\x01';
    return bytes;
}

// A user-lock file recording `netPath` at byte 110.
inline std::string userLockContent(const std::string& netPath) {
    std::string bytes(400, '\0');
    bytes.replace(110, netPath.size(), netPath);
    return bytes;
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
