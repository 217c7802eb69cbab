#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vardentil {

// The extended attributes in which Linux tools keep a file's DOS attribute bits.
enum class DosAttributeSource : std::uint8_t {
    SambaDosAttrib,  // user.DOSATTRIB (Samba, ksmbd, Wine): text, or a binary NDR structure
    CifsLe32,        // user.cifs.dosattrib (kernel SMB client): 4 bytes, little-endian
    NtfsLe32,        // system.ntfs_attrib (ntfs-3g, ntfs3): 4 bytes, little-endian
};

// The extended-attribute name of a source.
const char* dosAttributeName(DosAttributeSource source);

// The sources worth asking on a filesystem type, in the order to ask them, so that one
// call normally answers: the filesystem's own attribute first (cifs/smb3, ntfs), then
// user.DOSATTRIB. An empty (unknown) type gets all three.
std::vector<DosAttributeSource> dosAttributeSourcesFor(std::string_view fsType);

// The attribute bits a value of `source` holds; nullopt for a malformed value, or one that
// says its attribute word is not valid. The 4-byte forms need exactly 4 bytes.
//
// SambaDosAttrib comes in two forms. Wine and early Samba 3 releases write text: "0x" or "0X"
// and 1 to 8 hex digits, then a NUL (Wine writes none) that ends the value. Later Samba
// releases, every Samba 4 among them, and ksmbd write the binary structure xattr_DOSATTRIB of
// Samba's librpc/idl/xattr.idl, versions 1 to 5 (see dos_attributes.cpp); versions 1 to 3
// repeat the attributes as text in front. Only the structure counts then, and a truncated or
// otherwise malformed one holds no attributes, as for Samba itself.
std::optional<std::uint32_t> decodeDosAttributes(DosAttributeSource source, std::span<const unsigned char> value);

}  // namespace vardentil
