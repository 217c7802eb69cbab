#include "platform/dos_attributes.h"

namespace vardentil {

const char* dosAttributeName(DosAttributeSource source) {
    switch (source) {
        case DosAttributeSource::SambaText: return "user.DOSATTRIB";
        case DosAttributeSource::CifsLe32: return "user.cifs.dosattrib";
        case DosAttributeSource::NtfsLe32: return "system.ntfs_attrib";
    }
    return "";
}

std::vector<DosAttributeSource> dosAttributeSourcesFor(std::string_view fsType) {
    using enum DosAttributeSource;
    if (fsType.empty()) return {SambaText, CifsLe32, NtfsLe32};
    if (fsType == "cifs" || fsType == "smb3") return {CifsLe32, SambaText};
    if (fsType == "fuseblk" || fsType == "ntfs" || fsType == "ntfs3") return {NtfsLe32, SambaText};
    return {SambaText};
}

namespace {

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::uint32_t> decodeText(std::span<const unsigned char> value) {
    if (value.size() < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) {
        return std::nullopt;
    }
    std::uint32_t bits = 0;
    std::size_t i = 2;
    for (; i < value.size() && value[i] != 0; ++i) {
        const int digit = hexDigit(value[i]);
        if (digit < 0 || i - 2 >= 8) return std::nullopt;
        bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    if (i == 2) return std::nullopt;  // "0x" without digits
    return bits;
}

}  // namespace

std::optional<std::uint32_t> decodeDosAttributes(DosAttributeSource source,
                                                 std::span<const unsigned char> value) {
    if (source == DosAttributeSource::SambaText) return decodeText(value);
    if (value.size() != 4) return std::nullopt;
    return static_cast<std::uint32_t>(value[0]) | (static_cast<std::uint32_t>(value[1]) << 8) |
           (static_cast<std::uint32_t>(value[2]) << 16) | (static_cast<std::uint32_t>(value[3]) << 24);
}

}  // namespace vardentil
