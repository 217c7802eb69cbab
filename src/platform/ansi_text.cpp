/*
 * Converts Windows-1252 text to UTF-8 byte by byte: 0x80 to 0x9F go through the table, other bytes
 * already equal their code points, and appendUtf8 encodes the result.
 */
#include "platform/ansi_text.h"

#include <array>

namespace vardentil {

namespace {

// Code points of 0x80..0x9F in Windows-1252; the five undefined bytes keep their C1 value.
// clang-format off
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
// clang-format on

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // 0xE9 becomes C3 A9: the top bits go in the lead byte, the low six in the continuation
        // byte.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // Three bytes suffice because table entries are 16-bit: 0x20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string windows1252ToUtf8(std::span<const unsigned char> bytes) {
    std::string out;
    // A lower bound: each input byte yields one to three output bytes.
    out.reserve(bytes.size());
    for (unsigned char b : bytes) {
        appendUtf8(out, (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : char32_t{b});
    }
    return out;
}

}  // namespace vardentil
