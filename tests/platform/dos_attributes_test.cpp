/*
 * Checks how DOS attribute bits are decoded from the extended attributes that Samba, the CIFS
 * client and NTFS drivers use. The Samba value may be hex text or a versioned binary blob, and the
 * other two are four little-endian bytes; whatever does not fit its form must give nullopt rather
 * than a guess. Tables cover good values, damaged ones and cuts at nearly every length. The last
 * tests fix the attribute names and the order in which sources are tried for a filesystem.
 */
#include "platform/dos_attributes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/dosattrib_samples.h"

namespace vardentil {
namespace {

// Takes a std::string because its length counts embedded NULs, which many of these values contain.
std::optional<std::uint32_t> decode(DosAttributeSource source, const std::string& bytes) {
    return decodeDosAttributes(source,
                               std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                              bytes.size()));
}

TEST(DosAttributes, DosAttribTextTable) {
    using namespace std::string_literals;
    // The value is a std::string built with the s suffix; a plain C string would end at its first
    // NUL and make several cases alike.
    struct Case {
        std::string value;
        std::optional<std::uint32_t> bits;
    };
    // Accepted text is 0x or 0X with hex digits up to the end or up to one final NUL. 0xFFFFFFFF
    // is the largest value that fits; the case with nine digits must be refused, not cut to 32
    // bits.
    const Case cases[] = {
        {"0x22\0"s, 0x22},  // Samba 3: the text and its NUL
        {"0x2"s, 0x2},      // Wine: no NUL
        {"0x6\0"s, 0x6},
        {"0X26\0"s, 0x26},
        {"0xa\0"s, 0xA},
        {"0xFFFFFFFF\0"s, 0xFFFFFFFFu},
        {"0x00000004"s, 0x4},
        {"0x0\0"s, 0x0},
        {""s, std::nullopt},
        {"\0"s, std::nullopt},
        {"0"s, std::nullopt},
        {"0x"s, std::nullopt},
        {"0x\0"s, std::nullopt},
        {"22\0"s, std::nullopt},
        {"x22\0"s, std::nullopt},
        {"0x2g\0"s, std::nullopt},
        {"0x 2\0"s, std::nullopt},
        {"0x123456789\0"s, std::nullopt},  // more than 32 bits
        {"\x22\0\0\0"s, std::nullopt},     // the 4-byte form is no text
        // After the NUL comes binary data, which must then be a whole blob.
        {"0x22\0\0"s, std::nullopt},
        {"0x22\0\0\x05\0\x05\0\0\0\x11\0\0\0"s, std::nullopt},
        {"0x22\0 trailing text"s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(DosAttributeSource::SambaDosAttrib, c.value), c.bits) << c.value;
    }
}

TEST(DosAttributes, DosAttribBlobTable) {
    struct Case {
        const char* name;
        std::string_view hex;
        std::optional<std::uint32_t> bits;
    };
    // A blob can be whole and still give nullopt: where it says that its attributes are not valid,
    // the bits must not be reported, whatever they hold.
    const Case cases[] = {
        {"Samba 4.17 hidden directory", testing::kSamba417HiddenDir, 0x12},
        {"Samba 4.17 system directory", testing::kSamba417SystemDir, 0x14},
        {"Samba 4.17 hidden system directory", testing::kSamba417HiddenSystemDir, 0x16},
        {"Samba 4.17 archive directory", testing::kSamba417ArchiveDir, 0x30},
        {"Samba 4.17 hidden file", testing::kSamba417HiddenFile, 0x22},
        {"version 1", testing::kSambaV1HiddenDir, 0x12},
        {"version 2", testing::kSambaV2HiddenSystemDir, 0x16},
        {"version 3", testing::kSambaV3SystemDir, 0x14},
        {"version 3 attributes not valid", testing::kSambaV3AttributesNotValid, std::nullopt},
        {"version 4", testing::kSambaV4HiddenDir, 0x12},
        {"version 5 attributes not valid", testing::kSambaV5AttributesNotValid, std::nullopt},
        {"ksmbd version 4", testing::kKsmbdV4HiddenSystemDir, 0x16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(DosAttributeSource::SambaDosAttrib, testing::fromHex(c.hex)), c.bits) << c.name;
    }
}

TEST(DosAttributes, DamagedBlobsHoldNoAttributes) {
    using testing::fromHex;
    const std::string v5 = fromHex(testing::kSamba417HiddenDir);
    // Returns a copy of the good blob with one byte replaced, so each case differs from a
    // decodable value in that byte alone.
    auto with = [&](std::size_t at, char byte) {
        std::string s = v5;
        s[at] = byte;
        return s;
    };
    struct Case {
        const char* name;
        std::string value;
        std::optional<std::uint32_t> bits;
    };
    // In this blob the version starts at offset 2 and the level at offset 4, and the two must
    // agree: setting byte 4 to 4 leaves version 5 with level 4, which is refused. Byte 1 is
    // padding, so changing it still gives 0x12.
    const Case cases[] = {
        {"version 0", with(2, 0), std::nullopt},
        {"version 6", with(2, 6), std::nullopt},
        {"version 0xFFFF", with(3, '\xff'), std::nullopt},
        {"level unlike the version", with(4, 4), std::nullopt},
        {"level 0x0105", with(5, 1), std::nullopt},
        {"padding bytes are not checked", with(1, 'x'), 0x12},
        {"bytes after the structure are ignored", v5 + std::string(40, '\xee'), 0x12},
        {"version 2 without a NUL after its name", fromHex(testing::kSambaV2HiddenSystemDir).substr(0, 68), 0x16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(DosAttributeSource::SambaDosAttrib, c.value), c.bits) << c.name;
    }
    // Every truncation of every blob.
    for (const std::string_view hex :
         {testing::kSamba417HiddenDir, testing::kSambaV1HiddenDir, testing::kSambaV2HiddenSystemDir,
          testing::kSambaV3SystemDir, testing::kSambaV4HiddenDir, testing::kKsmbdV4HiddenSystemDir}) {
        const std::string blob = fromHex(hex);
        // Cuts within the text or right after its NUL leave a text form (see the text table);
        // version 2 ends with a name, of which one byte is enough.
        const std::size_t first = blob[0] == '0' ? blob.find('\0') + 2 : 0;
        // The end is not tried itself: the whole blob does decode, and so does version 2 from 65
        // bytes on.
        const std::size_t end = hex == testing::kSambaV2HiddenSystemDir ? 65 : blob.size();
        for (std::size_t n = first; n < end; ++n) {
            EXPECT_EQ(decode(DosAttributeSource::SambaDosAttrib, blob.substr(0, n)), std::nullopt)
                << hex << " cut to " << n;
        }
    }
}

TEST(DosAttributes, LittleEndianTable) {
    using namespace std::string_literals;
    // Both sources share one format, the lowest byte first: 04 01 00 80 is 0x80000104. The length
    // must be exactly four, so 0, 1, 3 and 5 bytes are refused.
    for (const auto source : {DosAttributeSource::CifsLe32, DosAttributeSource::NtfsLe32}) {
        EXPECT_EQ(decode(source, "\x02\0\0\0"s), 0x02u);
        EXPECT_EQ(decode(source, "\x26\0\0\0"s), 0x26u);
        EXPECT_EQ(decode(source, "\x04\x01\0\x80"s), 0x80000104u);
        EXPECT_EQ(decode(source, ""s), std::nullopt);
        EXPECT_EQ(decode(source, "\x02"s), std::nullopt);
        EXPECT_EQ(decode(source, "\x02\0\0"s), std::nullopt);
        EXPECT_EQ(decode(source, "\x02\0\0\0\0"s), std::nullopt);
    }
}

TEST(DosAttributes, Names) {
    // These are the keys under which the values are stored on disk or served by the driver, so
    // another spelling would find nothing.
    EXPECT_STREQ(dosAttributeName(DosAttributeSource::SambaDosAttrib), "user.DOSATTRIB");
    EXPECT_STREQ(dosAttributeName(DosAttributeSource::CifsLe32), "user.cifs.dosattrib");
    EXPECT_STREQ(dosAttributeName(DosAttributeSource::NtfsLe32), "system.ntfs_attrib");
}

TEST(DosAttributes, SourcesByFilesystem) {
    using enum DosAttributeSource;
    using List = std::vector<DosAttributeSource>;
    EXPECT_EQ(dosAttributeSourcesFor("ext4"), List{SambaDosAttrib});
    EXPECT_EQ(dosAttributeSourcesFor("tmpfs"), List{SambaDosAttrib});
    // The comparison includes the order, with the filesystem's own source ahead of Samba's. The
    // outer parentheses are needed because the preprocessor would split the macro argument at the
    // comma inside the braces.
    EXPECT_EQ(dosAttributeSourcesFor("cifs"), (List{CifsLe32, SambaDosAttrib}));
    EXPECT_EQ(dosAttributeSourcesFor("smb3"), (List{CifsLe32, SambaDosAttrib}));
    EXPECT_EQ(dosAttributeSourcesFor("fuseblk"), (List{NtfsLe32, SambaDosAttrib}));
    EXPECT_EQ(dosAttributeSourcesFor("ntfs"), (List{NtfsLe32, SambaDosAttrib}));
    EXPECT_EQ(dosAttributeSourcesFor("ntfs3"), (List{NtfsLe32, SambaDosAttrib}));
    // When the filesystem type is empty, all three sources are listed, Samba's first.
    EXPECT_EQ(dosAttributeSourcesFor(""), (List{SambaDosAttrib, CifsLe32, NtfsLe32}));
}

}  // namespace
}  // namespace vardentil
