#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vardentil {

using TGetSubdirsArray = std::vector<std::string>;

// Every directory below `start`, at every depth, breadth-first in listing order, as paths
// ending with the separator. Hidden and system directories, links, and directories of other
// drives are neither listed nor entered. Directories that cannot be read are passed over.
// `start` itself is not in the result; a missing trailing separator is added.
TGetSubdirsArray GetSubdirs(Platform& platform, std::string start);

// Adds the separator to `path` unless it already ends with one.
std::string withTrailingSeparator(std::string path, char separator);

}  // namespace vardentil
