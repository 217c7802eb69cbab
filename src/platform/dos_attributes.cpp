#include "platform/dos_attributes.h"

namespace vardentil {

const char* dosAttributeName(DosAttributeSource source) {
    switch (source) {
    case DosAttributeSource::SambaDosAttrib: return "user.DOSATTRIB";
    case DosAttributeSource::CifsLe32: return "user.cifs.dosattrib";
    case DosAttributeSource::NtfsLe32: return "system.ntfs_attrib";
    }
    return "";
}

std::vector<DosAttributeSource> dosAttributeSourcesFor(std::string_view fsType) {
    using enum DosAttributeSource;
    if (fsType.empty()) return {SambaDosAttrib, CifsLe32, NtfsLe32};
    if (fsType == "cifs" || fsType == "smb3") return {CifsLe32, SambaDosAttrib};
    if (fsType == "fuseblk" || fsType == "ntfs" || fsType == "ntfs3") return {NtfsLe32, SambaDosAttrib};
    return {SambaDosAttrib};
}

namespace {

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x" and 1 to 8 hex digits, nothing else.
std::optional<std::uint32_t> decodeText(std::span<const unsigned char> text) {
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return std::nullopt;
    }
    std::uint32_t bits = 0;
    for (const unsigned char c : text.subspan(2)) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    return bits;
}

std::uint32_t littleEndian(std::span<const unsigned char> bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
    return value;
}

std::size_t alignUp(std::size_t offset, std::size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// The binary user.DOSATTRIB is xattr_DOSATTRIB as Samba's NDR marshalling lays it out
// (librpc/idl/xattr.idl; the leading text and the version are handled by hand in
// librpc/ndr/ndr_xattr.c). ksmbd's encoder (fs/smb/server/ndr.c) writes the same bytes for its
// version 4. Numbers are little-endian, each aligned to its size (at most 4; the 64-bit times
// and sizes are aligned to 4) counted from the start of the value:
//   the text, ending with a NUL    empty from version 4 on
//   uint16 version                 1 to 5
//   uint16 level                   the discriminant of the union that follows: the version again
//   the version's structure, aligned to 4:
//     1  attributes, EA size, size, allocation size, creation time, change time
//     2  flags (which say nothing about validity), attributes, EA size, sizes and times
//        (52 bytes in all), then a NUL-terminated name
//     3  valid flags, attributes, EA size, size, allocation size, creation time, change time
//     4  valid flags, attributes, itime, creation time
//     5  valid flags, attributes, creation time
// Bit 0x1 of the valid flags says that the attributes are valid. Bytes after the structure
// are ignored, as Samba ignores them. Unlike Samba, the name of version 2 (an old format that
// Samba now only reads) is not checked for valid UTF-8.
struct DosInfoLayout {
    std::size_t attributesAt;  // offset in the structure
    std::size_t size;          // bytes the structure needs at least
    bool validFlags;           // begins with the valid flags
};

std::optional<DosInfoLayout> dosInfoLayout(std::uint16_t version) {
    switch (version) {
    case 1: return DosInfoLayout{0, 40, false};
    case 2: return DosInfoLayout{4, 53, false};  // at least one byte of the name
    case 3: return DosInfoLayout{4, 44, true};
    case 4: return DosInfoLayout{4, 24, true};
    case 5: return DosInfoLayout{4, 16, true};
    default: return std::nullopt;
    }
}

constexpr std::uint32_t kDosInfoAttributesValid = 0x1;

// `afterText`: the offset just past the text's NUL.
std::optional<std::uint32_t> decodeBlob(std::span<const unsigned char> value, std::size_t afterText) {
    const std::size_t versionAt = alignUp(afterText, 2);
    if (versionAt + 4 > value.size()) return std::nullopt;
    const auto version = static_cast<std::uint16_t>(littleEndian(value, versionAt, 2));
    if (littleEndian(value, versionAt + 2, 2) != version) return std::nullopt;
    const auto layout = dosInfoLayout(version);
    const std::size_t infoAt = alignUp(versionAt + 4, 4);
    if (!layout || infoAt > value.size() || value.size() - infoAt < layout->size) return std::nullopt;
    if (layout->validFlags && (littleEndian(value, infoAt, 4) & kDosInfoAttributesValid) == 0) {
        return std::nullopt;
    }
    return littleEndian(value, infoAt + layout->attributesAt, 4);
}

std::optional<std::uint32_t> decodeDosAttrib(std::span<const unsigned char> value) {
    std::size_t nul = 0;
    for (; nul < value.size() && value[nul] != 0; ++nul) {
        if (value[nul] >= 0x80) return std::nullopt;  // Samba reads the text as 7-bit ASCII
    }
    if (nul + 1 >= value.size()) return decodeText(value.first(nul));
    return decodeBlob(value, nul + 1);
}

}  // namespace

std::optional<std::uint32_t> decodeDosAttributes(DosAttributeSource source, std::span<const unsigned char> value) {
    if (source == DosAttributeSource::SambaDosAttrib) return decodeDosAttrib(value);
    if (value.size() != 4) return std::nullopt;
    return littleEndian(value, 0, 4);
}

}  // namespace vardentil
