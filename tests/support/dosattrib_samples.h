#pragma once

// user.DOSATTRIB values as SMB servers wrote them, in the hex form that
// `getfattr -n user.DOSATTRIB -e hex` prints.

#include <stdexcept>
#include <string>
#include <string_view>

namespace vardentil::testing {

// Written by Debian's smbd 4.17.12 when smbclient 4.17.12 ran `setmode NAME +h` (and +s, +hs,
// +a) on a directory, and `setmode NAME +h` on a file: version 5, valid flags 0x11 (attributes
// and creation time), the attribute word, the creation time.
inline constexpr std::string_view kSamba417HiddenDir = "00000500050000001100000012000000eba4a3d3288ddd01";
inline constexpr std::string_view kSamba417SystemDir = "00000500050000001100000014000000e1f8a3d3288ddd01";
inline constexpr std::string_view kSamba417HiddenSystemDir = "000005000500000011000000160000004344a4d3288ddd01";
inline constexpr std::string_view kSamba417ArchiveDir = "000005000500000011000000300000008f68a4d3288ddd01";
inline constexpr std::string_view kSamba417HiddenFile = "000005000500000011000000220000001ed842d7288ddd01";

// The layouts older servers wrote, marshalled by Samba 4.17.12's own NDR code
// (python3-samba: samba.ndr.ndr_pack of a samba.dcerpc.xattr.DOSATTRIB): versions 1 to 3
// begin with the attributes as text, which Samba 3.x and 4.0 to 4.8 wrote alongside.
inline constexpr std::string_view kSambaV1HiddenDir =  // "0x12", version 1
    "307831320000010001000000120000000000000000000000000000000000000000000000eba4a3d3288ddd01eba4a3d3288ddd01";
inline constexpr std::string_view kSambaV2HiddenSystemDir =  // "0x16", version 2 with the name "DATA"
    "30783136000002000200000000000000160000000000000000000000000000000000000000000000eba4a3d3288ddd01"
    "000000000000000000000000000000004441544100";
inline constexpr std::string_view kSambaV3SystemDir =  // "0x14", version 3, valid flags 0x11
    "30783134000003000300000011000000140000000000000000000000000000000000000000000000eba4a3d3288ddd01"
    "0000000000000000";
inline constexpr std::string_view kSambaV3AttributesNotValid =  // valid flags 0x10: creation time only
    "000003000300000010000000120000000000000000000000000000000000000000000000eba4a3d3288ddd01"
    "0000000000000000";
inline constexpr std::string_view kSambaV4HiddenDir =  // version 4, valid flags 0x11
    "000004000400000011000000120000000000000000000000eba4a3d3288ddd01";
inline constexpr std::string_view kSambaV5AttributesNotValid =  // version 5, valid flags 0x10
    "00000500050000001000000012000000eba4a3d3288ddd01";

// ksmbd (the kernel's SMB server, fs/smb/server) cannot run here; this is what its encoder
// (ndr_encode_dos_attr in fs/smb/server/ndr.c, struct xattr_dos_attrib in xattr.h) writes for
// a hidden and system directory: an empty string padded to 2, version 4 as a 16-bit and again
// as a 32-bit word, valid flags 0x51 (attributes, creation time, itime), the attribute word,
// the itime and the creation time.
inline constexpr std::string_view kKsmbdV4HiddenSystemDir =
    "0000040004000000510000001600000000c8e6d3288ddd0100c8e6d3288ddd01";

inline std::string fromHex(std::string_view hex) {
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::invalid_argument("not a hex digit");
    };
    if (hex.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    }
    return bytes;
}

}  // namespace vardentil::testing
