#include "platform/dos_attributes.h"

#include <gtest/gtest.h>

#include <string>

namespace vardentil {
namespace {

std::optional<std::uint32_t> decode(DosAttributeSource source, const std::string& bytes) {
    return decodeDosAttributes(source, std::span<const unsigned char>(
                                           reinterpret_cast<const unsigned char*>(bytes.data()),
                                           bytes.size()));
}

TEST(DosAttributes, SambaTextTable) {
    using namespace std::string_literals;
    struct Case {
        std::string value;
        std::optional<std::uint32_t> bits;
    };
    const Case cases[] = {
        {"0x22\0"s, 0x22},
        {"0x22\0\x03\0\x04\0\0\0\x22\0\0\0 binary NDR data"s, 0x22},  // Samba: text, NUL, blob
        {"0x2"s, 0x2},                                                   // Wine: no NUL
        {"0x6\0"s, 0x6},
        {"0X26\0"s, 0x26},
        {"0xa\0"s, 0xA},
        {"0xFFFFFFFF\0"s, 0xFFFFFFFFu},
        {"0x00000004"s, 0x4},
        {"0x0\0"s, 0x0},
        {""s, std::nullopt},
        {"0"s, std::nullopt},
        {"0x"s, std::nullopt},
        {"0x\0"s, std::nullopt},
        {"22\0"s, std::nullopt},
        {"x22\0"s, std::nullopt},
        {"0x2g\0"s, std::nullopt},
        {"0x 2\0"s, std::nullopt},
        {"0x123456789\0"s, std::nullopt},  // more than 32 bits
        {"\x22\0\0\0"s, std::nullopt},    // the 4-byte form is no text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(DosAttributeSource::SambaText, c.value), c.bits) << c.value;
    }
}

TEST(DosAttributes, LittleEndianTable) {
    using namespace std::string_literals;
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
    EXPECT_STREQ(dosAttributeName(DosAttributeSource::SambaText), "user.DOSATTRIB");
    EXPECT_STREQ(dosAttributeName(DosAttributeSource::CifsLe32), "user.cifs.dosattrib");
    EXPECT_STREQ(dosAttributeName(DosAttributeSource::NtfsLe32), "system.ntfs_attrib");
}

TEST(DosAttributes, SourcesByFilesystem) {
    using enum DosAttributeSource;
    using List = std::vector<DosAttributeSource>;
    EXPECT_EQ(dosAttributeSourcesFor("ext4"), List{SambaText});
    EXPECT_EQ(dosAttributeSourcesFor("tmpfs"), List{SambaText});
    EXPECT_EQ(dosAttributeSourcesFor("cifs"), (List{CifsLe32, SambaText}));
    EXPECT_EQ(dosAttributeSourcesFor("smb3"), (List{CifsLe32, SambaText}));
    EXPECT_EQ(dosAttributeSourcesFor("fuseblk"), (List{NtfsLe32, SambaText}));
    EXPECT_EQ(dosAttributeSourcesFor("ntfs"), (List{NtfsLe32, SambaText}));
    EXPECT_EQ(dosAttributeSourcesFor("ntfs3"), (List{NtfsLe32, SambaText}));
    EXPECT_EQ(dosAttributeSourcesFor(""), (List{SambaText, CifsLe32, NtfsLe32}));
}

}  // namespace
}  // namespace vardentil
