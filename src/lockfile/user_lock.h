#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace vardentil {

// Offsets of what is read from a user-lock file (PDOXUSRS.LCK).
inline constexpr std::size_t kDirLockMarker0Offset = 0;    // '#' in a directory lock
inline constexpr std::size_t kDirLockMarker3Offset = 3;    // 0x02 in a directory lock
inline constexpr std::size_t kDirLockMarker268Offset = 268;  // 0x01 in a directory lock
inline constexpr std::size_t kNetPathOffset = 110;
inline constexpr std::size_t kNetPathMaxLength = 255;
// Bytes a temporary copy needs to answer both questions.
inline constexpr std::size_t kUserLockBytesRead = kNetPathOffset + kNetPathMaxLength;

// True when the user-lock file at `path` is a directory lock. False when the file does not
// exist (or is not a regular file). Raises Error("Cannot open file ...") when its temporary
// copy cannot be opened.
bool IsDirLock(Platform& platform, const std::string& path);

// Replaces `text` with the network file path recorded in the user-lock file at `path`,
// decoded from the writer's ANSI code page to UTF-8
// (Platform::ansiText). Leaves `text` as it is when the file does not exist.
// Raises like IsDirLock.
void GetNetFilePath(Platform& platform, const std::string& path, std::string& text);

}  // namespace vardentil
