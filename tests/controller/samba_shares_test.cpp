/*
 * Feeds testparm-style texts to ParseTestparmOutput and compares the shares it returns, in input
 * order, with the name and path pairs of the case. The cases fix which sections count: [global]
 * and the special sections give nothing even with a path, and neither does a section whose path is
 * missing or empty. Parameter names match whatever their case and underscores, so "pa_th" counts
 * but "pathname" does not.
 */
#include <gtest/gtest.h>

#include "controller/samba_shares.h"

namespace vardentil {
namespace {

struct ParseCase {
    const char* name;
    const char* text;
    // Empty when the text must yield no share.
    std::vector<std::pair<std::string, std::string>> shares;
};

// gtest finds this overload through the argument's namespace and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class TestparmOutput : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TestparmOutput, YieldsTheSharesWithAPath) {
    std::vector<std::pair<std::string, std::string>> got;
    // Plain pairs let one EXPECT_EQ check count, order, names and paths.
    for (const SambaShare& s : ParseTestparmOutput(GetParam().text)) got.emplace_back(s.name, s.path);
    EXPECT_EQ(got, GetParam().shares);
}

INSTANTIATE_TEST_SUITE_P(
    Samba, TestparmOutput,
    ::testing::Values(
        ParseCase{"Empty", "", {}},
        ParseCase{"GlobalOnly", "# Global parameters\n[global]\n\tworkgroup = TEST\n\tpath = /nowhere\n", {}},
        ParseCase{"SpecialSectionsSkipped",
                  "[homes]\n\tpath = /home/%S\n[printers]\n\tpath = /var/spool/samba\n"
                  "[print$]\n\tpath = /var/lib/samba/printers\n[PRINTERS]\n\tpath = /x\n",
                  {}},
        ParseCase{"SharesInOrder",
                  "[global]\n\tworkgroup = TEST\n\n\n[Paradox Data]\n\tpath = /srv/paradox data\n\tread only = No\n"
                  "\n\n[acct]\n\tpath = /srv/acct\n",
                  {{"Paradox Data", "/srv/paradox data"}, {"acct", "/srv/acct"}}},
        ParseCase{"SectionWithoutPath", "[ipc]\n\tcomment = x\n[data]\n\tpath = /d\n", {{"data", "/d"}}},
        ParseCase{"ParameterSpellings",
                  "[a]\nPath=/a\n[b]\n  pa_th =  /b  \n[c]\n\tpathname = /no\n",
                  {{"a", "/a"}, {"b", "/b"}}},
        ParseCase{"CommentsAndCarriageReturns", "; comment\r\n[d]\r\n# path = /no\r\n\tpath = /d\r\n", {{"d", "/d"}}},
        ParseCase{"EmptyPathSkipped", "[e]\n\tpath =\n", {}},
        ParseCase{"ParametersBeforeAnySection", "path = /no\n[f]\npath = /f\n", {{"f", "/f"}}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vardentil
