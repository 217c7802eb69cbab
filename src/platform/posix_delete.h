#pragma once

#include <string>

namespace vardentil {

// Deletes the file or link at `path` unless another process has it open; never follows a
// link, in the last component or in any directory above it. True when this call deleted it.
bool deleteUnlessInUse(const std::string& path);

}  // namespace vardentil
