/*
 * Appends a missing separator; an empty path becomes the separator alone.
 */
#include "platform/paths.h"

namespace vardentil {

std::string withTrailingSeparator(std::string path, char separator) {
    if (path.empty() || path.back() != separator) path.push_back(separator);
    return path;
}

}  // namespace vardentil
