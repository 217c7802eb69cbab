#pragma once

#include <span>
#include <string>

namespace vardentil {

// Windows-1252 bytes to UTF-8. The five bytes that code page leaves undefined map to the
// C1 control characters of the same value.
std::string windows1252ToUtf8(std::span<const unsigned char> bytes);

}  // namespace vardentil
