#include "lockfile/user_lock.h"

#include <array>

namespace vardentil {

namespace {

// Bytes IsDirLock needs: up to and including the marker at 268.
constexpr std::size_t kDirLockBytesRead = kDirLockMarker268Offset + 1;

}  // namespace

bool IsDirLock(Platform& platform, const std::string& path) {
    if (!platform.fileExists(path)) return false;
    const auto copy = platform.copyToTemp(path, kDirLockBytesRead);
    // A read past the end leaves the holder as it was, so a short file fails the next test.
    unsigned char holder = 0x01;
    copy->read(kDirLockMarker0Offset, &holder, 1);
    if (holder != 0x23) return false;
    copy->read(kDirLockMarker3Offset, &holder, 1);
    if (holder != 0x02) return false;
    copy->read(kDirLockMarker268Offset, &holder, 1);
    return holder == 0x01;
}

void GetNetFilePath(Platform& platform, const std::string& path, std::string& text) {
    if (!platform.fileExists(path)) return;
    std::array<unsigned char, kNetPathMaxLength> buffer{};
    std::size_t count = 0;
    {
        const auto copy = platform.copyToTemp(path, kUserLockBytesRead);
        count = copy->read(kNetPathOffset, buffer.data(), buffer.size());
    }
    std::size_t length = 0;
    while (length < count && buffer[length] != 0) ++length;
    text = platform.ansiText(std::span<const unsigned char>(buffer.data(), length));
}

}  // namespace vardentil
