// The mountinfo parser and the decisions made on what it parses.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/mountinfo.h"

using namespace vardentil;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (decodeMountInfoEscapes(text).size() > size) std::abort();  // an escape never grows
    const auto mounts = parseMountInfo(text);
    for (const auto& m : mounts) {
        // What the parser promises about every mount it returns.
        if (m.mountPoint.empty() || m.mountPoint[0] != '/' || m.fsType.empty()) std::abort();
        if (m.mountPoint.size() > 1 && m.mountPoint.back() == '/') std::abort();
        if (!pathIsAtOrBelow(m.mountPoint, "/") || !pathIsAtOrBelow(m.mountPoint, m.mountPoint)) std::abort();
        const MountInfo* holder = mountHolding(mounts, m.mountPoint);
        if (holder == nullptr || holder->mountPoint != m.mountPoint) std::abort();
        classifyMount(m, [](const MountInfo&) { return false; });
        if (driveRootOf(m.mountPoint).back() != '/') std::abort();
    }
    const auto top = topMounts(mounts);
    if (top.size() > mounts.size()) std::abort();
    return 0;
}
