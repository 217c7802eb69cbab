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

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, NeutralisesWhatATerminalWouldObey) { EXPECT_EQ(escapeText(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Output, Escaping,
    ::testing::Values(EscapeCase{"PlainAscii", "/srv/DATA/PARADOX.LCK", "/srv/DATA/PARADOX.LCK"},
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
                      EscapeCase{"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardentil
