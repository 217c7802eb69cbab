#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace vardentil::test {

// Reads the directory `dir` (ending with the separator) of a tree opened at `dir` and runs
// `look` on it while it is open; the result of the read.
inline ReadResult inspectDirectory(Platform& platform, const std::string& dir,
                                   const std::function<void(OpenDirectory&)>& look) {
    struct Sink final : EntrySink {
        explicit Sink(const std::function<void(OpenDirectory&)>& f) : look(f) {}
        void entry(const DirEntry&) override {}
        void inspect(OpenDirectory& open) override { look(open); }
        const std::function<void(OpenDirectory&)>& look;
    } sink(look);
    return platform.openTree(dir)->read(dir, sink);
}

}  // namespace vardentil::test
