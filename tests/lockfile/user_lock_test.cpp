/*
 * Checks how the bytes of a lock file are read: whether they mark a directory lock, which network
 * path they hold, and how much of the file is fetched to learn both. Table cases build raw
 * contents and hand them to the two decoders as spans. BytesCopy plays the temporary copy, so that
 * the one bounded read which feeds both decoders can be counted. The end of the file covers the
 * step from Windows-1252 bytes to UTF-8.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "lockfile/user_lock.h"
#include "platform/ansi_text.h"
#include "support/lock_bytes.h"

namespace vardentil {
namespace {

using testing::userLockBytes;

// The span borrows the string's storage, so the string must outlive it.
std::span<const unsigned char> bytesOf(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string textOf(std::span<const unsigned char> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct DirLockCase {
    const char* name;
    std::string content;
    bool dirLock;
};

// GoogleTest finds PrintTo by argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const DirLockCase& c, std::ostream* os) { *os << c.name; }

class DirLockDetection : public ::testing::TestWithParam<DirLockCase> {};

TEST_P(DirLockDetection, ReadsTheThreeMarkers) {
    EXPECT_EQ(isDirLock(bytesOf(GetParam().content)), GetParam().dirLock);
}

// The markers are 0x23 at offset 0, 0x02 at 3 and 0x01 at 268, so 269 bytes is the shortest
// content that can pass. The case of 268 bytes stops one short of the last marker.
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
                      DirLockCase{"Copy365Bytes", userLockBytes(365, 0x23, 0x02, 0x01), true}),
    [](const auto& p) { return std::string(p.param.name); });

struct NetPathCase {
    const char* name;
    std::string content;
    std::string expected;
};

void PrintTo(const NetPathCase& c, std::ostream* os) { *os << c.name; }

class NetFilePath : public ::testing::TestWithParam<NetPathCase> {};

TEST_P(NetFilePath, ReadsUpToTheFirstNulFromOffset110) {
    EXPECT_EQ(textOf(netFilePathOf(bytesOf(GetParam().content))), GetParam().expected);
}

// The path field ends at 110 + 255 = 365, where TAIL begins. No NUL parts the two, so only the
// length limit can keep TAIL out of the result.
std::string with255PathBytes() {
    std::string bytes(110, '\0');
    bytes += std::string(255, 'P') + "TAIL";
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    UserLock, NetFilePath,
    ::testing::Values(NetPathCase{"PathThenNul", userLockBytes(400, 0, 0, 0, "F:\\NETDIR\\"), "F:\\NETDIR\\"},
                      NetPathCase{"Empty", "", ""}, NetPathCase{"EndsAt110", std::string(110, 'x'), ""},
                      NetPathCase{"NoNulWithin255Bytes", with255PathBytes(), std::string(255, 'P')},
                      NetPathCase{"ShortWithoutNul", std::string(110, 'x') + "AB", "AB"},
                      NetPathCase{"ControlCharactersKept", std::string(110, 'x') + "A\x1b[2J" + '\0', "A\x1b[2J"}),
    [](const auto& p) { return std::string(p.param.name); });

// A copy that holds the given bytes and counts how much was asked of it.
class BytesCopy final : public TempCopy {
public:
    explicit BytesCopy(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t read(std::uint64_t offset, void* buffer, std::size_t size) override {
        ++reads;
        // An offset at or past the end gives 0 bytes. The check also keeps the subtraction below
        // from wrapping round.
        if (offset >= bytes_.size()) return 0;
        const auto at = static_cast<std::size_t>(offset);
        const std::size_t n = std::min(size, bytes_.size() - at);
        std::memcpy(buffer, bytes_.data() + at, n);
        return n;
    }
    const std::string& name() const override { return name_; }
    int reads = 0;

private:
    std::string bytes_;
    std::string name_ = "copy";
};

// One read of one 365-byte copy answers both questions.
TEST(UserLock, OneCopyOf365BytesServesBothTests) {
    // 365 is offset 110 plus the longest path of 255 bytes, which also takes in the marker at 268.
    EXPECT_EQ(kUserLockBytesRead, 365u);
    BytesCopy dirLock(userLockBytes(1000, 0x23, 0x02, 0x01, "\\\\S\\D\\"));
    const UserLockBytes a = readUserLockBytes(dirLock);
    EXPECT_EQ(dirLock.reads, 1);
    EXPECT_EQ(a.size, 365u);
    EXPECT_TRUE(isDirLock(a.view()));
    EXPECT_EQ(textOf(netFilePathOf(a.view())), "\\\\S\\D\\");

    BytesCopy shortFile("#\x01\x02");
    const UserLockBytes b = readUserLockBytes(shortFile);
    EXPECT_EQ(b.size, 3u);
    EXPECT_FALSE(isDirLock(b.view()));
    EXPECT_TRUE(netFilePathOf(b.view()).empty());
}

TEST(Windows1252, DecodesToUtf8) {
    // 0x80 becomes U+20AC and 0x9F becomes U+0178, while 0x81, which has no character of its own,
    // passes through as U+0081. From 0xA0 on, byte and code point agree: 0xE9 gives C3 A9.
    const unsigned char bytes[] = {'A', 0x80, 0x81, 0x9F, 0xA0, 0xE9, 0xFF};
    EXPECT_EQ(windows1252ToUtf8(bytes), "A\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xA9\xC3\xBF");
}

}  // namespace
}  // namespace vardentil
