#pragma once

// The drives and lock files that the controller's and both windows' tests list, and a gate
// that holds a listing at one directory.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/lock_bytes.h"
#include "testing/memory_platform.h"

namespace vardentil::test {

inline DosDateTime dosTime(unsigned year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                           unsigned second = 0) {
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

// c:\DATA holds a plain lock file and a user lock; c:\DATA\SALES a directory lock and a
// net file. Rows in scan order: kScanFiles.
inline void addLockFiles(MemoryPlatform& platform) {
    platform.addDirectory("c:\\DATA");
    platform.addDirectory("c:\\DATA\\SALES");
    platform.addFile("c:\\DATA\\PARADOX.LCK");
    platform.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\PDOXDATA\\"));
    platform.addFile("c:\\DATA\\SALES\\PARADOX.NET", {}, dosTime(2024, 1, 2));
    platform.addFile("c:\\DATA\\SALES\\PDOXUSRS.LCK", testing::dirLockBytes());
}
inline const std::vector<std::string> kScanFiles{"c:\\DATA\\PARADOX.LCK", "c:\\DATA\\PDOXUSRS.LCK",
                                                 "c:\\DATA\\SALES\\PDOXUSRS.LCK", "c:\\DATA\\SALES\\PARADOX.NET"};
// ... as a window's File column shows them when c:\ was listed: the path below it.
inline const std::vector<std::string> kScanShown{"DATA\\PARADOX.LCK", "DATA\\PDOXUSRS.LCK", "DATA\\SALES\\PDOXUSRS.LCK",
                                                 "DATA\\SALES\\PARADOX.NET"};

// Blocks directory reads of one path until released, so that a test can look at the session
// or the window while a listing runs. Gives up after ten seconds so that a fault cannot hang
// the run.
class ReadGate {
public:
    ReadGate(MemoryPlatform& platform, std::string blockedDir) {
        platform.onRead([this, dir = std::move(blockedDir)](const std::string& path) {
            if (path != dir) return;
            reached_.store(true);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!released_.load() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;
    ~ReadGate() { release(); }

    void release() { released_.store(true); }
    // Waits until the listing reached the gate.
    bool waitReached() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!reached_.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return reached_.load();
    }

private:
    std::atomic<bool> released_{false};
    std::atomic<bool> reached_{false};
};

}  // namespace vardentil::test
