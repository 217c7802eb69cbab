/*
 * Decodes the start of a user-lock file: one read fills a fixed buffer, and the marker test and
 * path extraction work on the bytes obtained.
 */
#include "lockfile/user_lock.h"

#include <algorithm>

namespace vardentil {

namespace {

std::optional<unsigned char> byteAt(std::span<const unsigned char> bytes, std::size_t offset) {
    // nullopt equals no marker value, so a short file fails the comparison in isDirLock.
    if (offset >= bytes.size()) return std::nullopt;
    return bytes[offset];
}

}  // namespace

UserLockBytes readUserLockBytes(TempCopy& copy) {
    UserLockBytes result;
    result.size = copy.read(0, result.bytes.data(), result.bytes.size());
    return result;
}

bool isDirLock(std::span<const unsigned char> bytes) {
    return byteAt(bytes, kDirLockMarker0Offset) == 0x23 && byteAt(bytes, kDirLockMarker3Offset) == 0x02 &&
           byteAt(bytes, kDirLockMarker268Offset) == 0x01;
}

std::span<const unsigned char> netFilePathOf(std::span<const unsigned char> bytes) {
    // Also keeps the subtraction below from wrapping; 200 bytes leave a window of min(255, 90) =
    // 90.
    if (bytes.size() <= kNetPathOffset) return {};
    bytes = bytes.subspan(kNetPathOffset, std::min(kNetPathMaxLength, bytes.size() - kNetPathOffset));
    std::size_t length = 0;
    while (length < bytes.size() && bytes[length] != 0) ++length;
    // Points into the caller's bytes, which must outlive it; without a NUL it is the whole window.
    return bytes.first(length);
}

}  // namespace vardentil
