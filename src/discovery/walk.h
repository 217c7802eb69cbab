#pragma once

#include <string>

namespace vardentil {

// Adds the separator to `path` unless it already ends with one.
std::string withTrailingSeparator(std::string path, char separator);

}  // namespace vardentil
