#include <gtest/gtest.h>

#include "lockfile/user_lock.h"
#include "platform/ansi_text.h"
#include "platform/error.h"
#include "testing/memory_platform.h"
#include "support/lock_bytes.h"

namespace vardentil {
namespace {

using testing::userLockBytes;

struct DirLockCase {
    const char* name;
    std::string content;
    bool dirLock;
};

void PrintTo(const DirLockCase& c, std::ostream* os) { *os << c.name; }

class DirLockDetection : public ::testing::TestWithParam<DirLockCase> {};

TEST_P(DirLockDetection, ReadsTheThreeMarkers) {
    MemoryPlatform fs;
    fs.addFile("c:\\PDOXUSRS.LCK", GetParam().content);
    EXPECT_EQ(IsDirLock(fs, "c:\\PDOXUSRS.LCK"), GetParam().dirLock);
    EXPECT_TRUE(fs.liveTempCopies().empty());
}

INSTANTIATE_TEST_SUITE_P(
    UserLock, DirLockDetection,
    ::testing::Values(DirLockCase{"AllThreeMarkers269Bytes", userLockBytes(269, 0x23, 0x02, 0x01), true},
                      DirLockCase{"WrongByteAt3", userLockBytes(269, 0x23, 0x03, 0x01), false},
                      DirLockCase{"WrongByteAt0", userLockBytes(269, 0x24, 0x02, 0x01), false},
                      DirLockCase{"WrongByteAt268", userLockBytes(269, 0x23, 0x02, 0x00), false},
                      DirLockCase{"Empty", "", false},
                      DirLockCase{"TwoBytesBeginningWithHash", std::string("#\x02", 2), false},
                      DirLockCase{"FourBytes", userLockBytes(4, 0x23, 0x02, 0x01), false},
                      DirLockCase{"EndsJustBefore268", userLockBytes(268, 0x23, 0x02, 0x01), false},
                      DirLockCase{"Huge", userLockBytes(1 << 20, 0x23, 0x02, 0x01), true}),
    [](const auto& p) { return std::string(p.param.name); });

struct NetPathCase {
    const char* name;
    std::string content;
    std::string expected;
};

void PrintTo(const NetPathCase& c, std::ostream* os) { *os << c.name; }

class NetFilePath : public ::testing::TestWithParam<NetPathCase> {};

TEST_P(NetFilePath, ReadsUpToTheFirstNulFromOffset110) {
    MemoryPlatform fs;
    fs.addFile("c:\\PDOXUSRS.LCK", GetParam().content);
    std::string text = "unchanged";
    GetNetFilePath(fs, "c:\\PDOXUSRS.LCK", text);
    EXPECT_EQ(text, GetParam().expected);
    EXPECT_TRUE(fs.liveTempCopies().empty());
}

std::string with255PathBytes() {
    std::string bytes(110, '\0');
    bytes += std::string(255, 'P') + "TAIL";
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    UserLock, NetFilePath,
    ::testing::Values(NetPathCase{"PathThenNul", userLockBytes(400, 0, 0, 0, "F:\\NETDIR\\"), "F:\\NETDIR\\"},
                      NetPathCase{"Empty", "", ""},
                      NetPathCase{"EndsAt110", std::string(110, 'x'), ""},
                      NetPathCase{"NoNulWithin255Bytes", with255PathBytes(), std::string(255, 'P')},
                      NetPathCase{"ShortWithoutNul", std::string(110, 'x') + "AB", "AB"},
                      NetPathCase{"ControlCharactersKept", std::string(110, 'x') + "A\x1b[2J" + '\0', "A\x1b[2J"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(UserLock, MissingFileIsNoDirLockAndKeepsTheText) {
    MemoryPlatform fs;
    EXPECT_FALSE(IsDirLock(fs, "c:\\GONE\\PDOXUSRS.LCK"));
    std::string text = "c:\\GONE\\PDOXUSRS.LCK";
    GetNetFilePath(fs, "c:\\GONE\\PDOXUSRS.LCK", text);
    EXPECT_EQ(text, "c:\\GONE\\PDOXUSRS.LCK");
}

TEST(UserLock, CopyFailureRaisesCannotOpenFile) {
    MemoryPlatform fs;
    fs.addFile("c:\\PDOXUSRS.LCK", "x");
    fs.setCopyFails(true);
    EXPECT_THROW(IsDirLock(fs, "c:\\PDOXUSRS.LCK"), Error);
    std::string text = "kept";
    EXPECT_THROW(GetNetFilePath(fs, "c:\\PDOXUSRS.LCK", text), Error);
    EXPECT_EQ(text, "kept");
}

TEST(Windows1252, DecodesToUtf8) {
    const unsigned char bytes[] = {'A', 0x80, 0x81, 0x9F, 0xA0, 0xE9, 0xFF};
    EXPECT_EQ(windows1252ToUtf8(bytes), "A\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xA9\xC3\xBF");
}

}  // namespace
}  // namespace vardentil
