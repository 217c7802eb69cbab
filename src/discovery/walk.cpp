/*
 * Lists the directories below a start path by running the breadth-first walk with a visitor that
 * collects paths, so parents come before their children.
 */
#include "discovery/walk.h"

#include "discovery/walk_engine.h"

namespace vardentil {

std::string withTrailingSeparator(std::string path, char separator) {
    // An empty path becomes the separator alone; testing empty() first keeps back() off an empty
    // string.
    if (path.empty() || path.back() != separator) path.push_back(separator);
    return path;
}

TGetSubdirsArray GetSubdirs(Platform& platform, std::string start) {
    start = withTrailingSeparator(std::move(start), platform.separator());
    TGetSubdirsArray result;
    bool first = true;
    WalkOptions options;
    options.everyDirectoryMatters = true;
    walkBreadthFirst(platform, start, options, [&](const VisitedDirectory& dir) {
        if (!first) result.push_back(dir.path);  // the start directory is not part of the result
        first = false;
    });
    return result;
}

}  // namespace vardentil
