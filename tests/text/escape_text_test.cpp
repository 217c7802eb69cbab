#include "text/escape_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vardentil {
namespace {

struct EscapeCase {
    const char* name;
    std::string input;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EscapeCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, NeutralisesWhatATerminalWouldObey) { EXPECT_EQ(escapeText(GetParam().input), GetParam().expected); }

// The last argument makes each case's name part of the test name, so names must be unique and hold
// only letters, digits and underscores. In "TruncatedSequence" two bytes of a three-byte character
// are left, and each is escaped on its own.
INSTANTIATE_TEST_SUITE_P(
    Output, Escaping,
    ::testing::Values(
        EscapeCase{"PlainAscii", "/srv/DATA/PARADOX.LCK", "/srv/DATA/PARADOX.LCK"},
        EscapeCase{"EscapeSequence", "a\x1b[2Jb", "a\\x1b[2Jb"},
        EscapeCase{"NewlineAndTab", "a\nb\tc", "a\\x0ab\\x09c"}, EscapeCase{"Delete", "a\x7f", "a\\x7f"},
        EscapeCase{"C1ControlAsUtf8",
                   "a\xC2\x9B"
                   "b",
                   "a\\u009bb"},
        EscapeCase{"ValidUtf8Kept", "B\xC3\x84R \xE2\x82\xAC", "B\xC3\x84R \xE2\x82\xAC"},
        EscapeCase{"InvalidByte",
                   "a\xFF"
                   "b",
                   "a\\xffb"},
        EscapeCase{"TruncatedSequence", "a\xE2\x82", "a\\xe2\\x82"},
        EscapeCase{"OverlongSlash", "\xC0\xAF", "\\xc0\\xaf"},
        EscapeCase{"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        // A name written backwards behind a right-to-left override shows as another.
        EscapeCase{"RightToLeftOverride", "KCL.\xE2\x80\xAEXODARAP", "KCL.\\u202eXODARAP"},
        EscapeCase{"EmbeddingsAndPop", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
                   "\\u202a\\u202b\\u202c\\u202d"},
        EscapeCase{"Isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
        EscapeCase{"ZeroWidthAndDirectionMarks", "a\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x80\x8E\xE2\x80\x8F",
                   "a\\u200b\\u200c\\u200d\\u200e\\u200f"},
        EscapeCase{"ArabicLetterMark",
                   "a\xD8\x9C"
                   "b",
                   "a\\u061cb"},
        EscapeCase{"ByteOrderMark", "\xEF\xBB\xBFPARADOX.LCK", "\\ufeffPARADOX.LCK"},
        // They break a line in a terminal or a widget, as a line feed does.
        EscapeCase{"LineAndParagraphSeparators", "DATA\xE2\x80\xA8PARADOX.LCK\xE2\x80\xA9",
                   "DATA\\u2028PARADOX.LCK\\u2029"},
        EscapeCase{"HyphenationPointKept",
                   "a\xE2\x80\xA7"
                   "b",
                   "a\xE2\x80\xA7"
                   "b"},
        // Their neighbours are ordinary text: a hyphen, a narrow no-break space.
        EscapeCase{"NeighboursKept", "\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA0", "\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA0"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardentil
