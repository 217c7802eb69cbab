#pragma once

#include <cstddef>
#include <string>

namespace vardentil::testing {

// Content of a user-lock file: the three directory-lock markers as given, and `netPath`
// written at offset 110, then a NUL; `size` bytes in all.
inline std::string userLockBytes(std::size_t size, unsigned char at0, unsigned char at3, unsigned char at268,
                                 const std::string& netPath = {}) {
    std::string bytes(size, '\x7F');
    if (size > 0) bytes[0] = static_cast<char>(at0);
    if (size > 3) bytes[3] = static_cast<char>(at3);
    if (size > 268) bytes[268] = static_cast<char>(at268);
    for (std::size_t i = 0; i < netPath.size() && 110 + i < size; ++i) bytes[110 + i] = netPath[i];
    if (110 + netPath.size() < size) bytes[110 + netPath.size()] = '\0';
    return bytes;
}

inline std::string dirLockBytes() { return userLockBytes(300, 0x23, 0x02, 0x01); }

inline std::string netPathBytes(const std::string& netPath) { return userLockBytes(400, 0x00, 0x00, 0x00, netPath); }

}  // namespace vardentil::testing
