#pragma once

#include <atomic>
#include <cstdint>

namespace vardentil {

// Shared with a listing running on another thread: counts for a progress display, and a
// request to stop. A stopped listing raises Cancelled.
struct ScanProgress {
    std::atomic<std::uint64_t> directoriesRead{0};
    std::atomic<std::uint64_t> lockFilesFound{0};
    std::atomic<bool> cancelRequested{false};
};

}  // namespace vardentil
