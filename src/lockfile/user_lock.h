#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "platform/platform.h"

namespace vardentil {

// Offsets of what is read from a user-lock file (PDOXUSRS.LCK).
inline constexpr std::size_t kDirLockMarker0Offset = 0;      // '#' in a directory lock
inline constexpr std::size_t kDirLockMarker3Offset = 3;      // 0x02 in a directory lock
inline constexpr std::size_t kDirLockMarker268Offset = 268;  // 0x01 in a directory lock
inline constexpr std::size_t kNetPathOffset = 110;
inline constexpr std::size_t kNetPathMaxLength = 255;
// Bytes one temporary copy needs to answer both questions.
inline constexpr std::size_t kUserLockBytesRead = kNetPathOffset + kNetPathMaxLength;

// The first bytes of a user-lock file, as far as the file has them.
struct UserLockBytes {
    std::array<unsigned char, kUserLockBytesRead> bytes{};
    std::size_t size = 0;

    std::span<const unsigned char> view() const { return {bytes.data(), size}; }
};

// Reads the bytes the tests below look at from a temporary copy of a user-lock file.
UserLockBytes readUserLockBytes(TempCopy& copy);

// True when the bytes begin a directory lock: '#' at 0, 0x02 at 3 and 0x01 at 268. A file
// too short to hold a marker is no directory lock.
bool isDirLock(std::span<const unsigned char> bytes);

// The network file path recorded in a user-lock file: the bytes from offset 110 up to the
// first NUL, at most 255, in the writer's ANSI code page (Platform::ansiText decodes them).
// Empty for a file that ends before.
std::span<const unsigned char> netFilePathOf(std::span<const unsigned char> bytes);

}  // namespace vardentil
