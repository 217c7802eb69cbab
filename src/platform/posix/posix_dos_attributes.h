#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos_attributes.h"

namespace vardentil {

// Reads whether a directory is hidden or system by the DOS attributes that Samba, Wine,
// ntfs-3g or the kernel SMB client keep in its extended attributes, asking the sources that
// its file system uses. Safe to use from several threads at once.
class DosAttributeReader {
public:
    // `fsType` as mountinfo names it; empty: unknown, every source is asked.
    explicit DosAttributeReader(std::string_view fsType);

    // Whether any source is worth asking on this file system.
    bool asks() const { return !sources_.empty(); }

    // kAttrHidden and kAttrSystem as the open directory's attributes have them; 0 when it has
    // none, or a damaged value (as Samba reads one). A source the file system refuses (ENOTSUP)
    // is not asked again.
    std::uint32_t hiddenOrSystem(int fd);

private:
    std::vector<DosAttributeSource> sources_;         // extended attributes to ask, in order
    std::array<std::atomic<bool>, 3> unsupported_{};  // per source: the file system refuses it
};

}  // namespace vardentil
