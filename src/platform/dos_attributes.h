#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vardentil {

// The extended attributes in which Linux tools keep a file's DOS attribute bits.
enum class DosAttributeSource : std::uint8_t {
    SambaText,  // user.DOSATTRIB (Samba, Wine): NUL-terminated text "0x" + hex digits first
    CifsLe32,   // user.cifs.dosattrib (kernel SMB client): 4 bytes, little-endian
    NtfsLe32,   // system.ntfs_attrib (ntfs-3g, ntfs3): 4 bytes, little-endian
};

// The extended-attribute name of a source.
const char* dosAttributeName(DosAttributeSource source);

// The sources worth asking on a filesystem type, in the order to ask them, so that one
// call normally answers: the filesystem's own attribute first (cifs/smb3, ntfs), then
// user.DOSATTRIB. An empty (unknown) type gets all three.
std::vector<DosAttributeSource> dosAttributeSourcesFor(std::string_view fsType);

// The attribute bits a value of `source` holds; nullopt for a malformed value. SambaText:
// "0x" or "0X", 1 to 8 hex digits, then a NUL or the end of the value (Samba puts binary
// data after the NUL; Wine writes no NUL). The 4-byte forms need exactly 4 bytes.
std::optional<std::uint32_t> decodeDosAttributes(DosAttributeSource source,
                                                 std::span<const unsigned char> value);

}  // namespace vardentil
