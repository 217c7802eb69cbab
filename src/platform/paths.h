#pragma once

// Rules for paths as text, the same on every platform: the separator is the platform's.

#include <string>

namespace vardentil {

// Adds the separator to `path` unless it already ends with one.
std::string withTrailingSeparator(std::string path, char separator);

}  // namespace vardentil
