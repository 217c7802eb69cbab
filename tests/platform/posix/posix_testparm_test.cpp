/*
 * Checks how the text that testparm prints becomes a list of shares, first on fixed samples and
 * then with the program itself. The parameterized suite hands each sample to parseTestparmOutput
 * and compares names and paths in order. The last two tests run testparm through runTestparm, on a
 * configuration written to a temporary directory and on one that does not exist, and are skipped
 * where the program is not installed.
 */
#include "platform/posix/posix_testparm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "support/temp_dir.h"

namespace vardentil {
namespace {

struct ParseCase {
    const char* name;
    const char* text;
    std::vector<std::pair<std::string, std::string>> shares;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class TestparmOutput : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TestparmOutput, YieldsTheSharesWithAPath) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const SharedFolder& s : parseTestparmOutput(GetParam().text)) got.emplace_back(s.name, s.path);
    EXPECT_EQ(got, GetParam().shares);
}

// Parameter names match whatever their case or underscores, so Path and pa_th are both the path,
// while pathname is not. Section names ignore case as well: [PRINTERS] is skipped like [printers].
// A path before the first section belongs to no share.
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

// Looks in one fixed place and does not search PATH.
bool testparmInstalled() { return ::access("/usr/bin/testparm", X_OK) == 0; }

TEST(Testparm, SharesOfARealConfigurationAsTestparmWritesIt) {
    if (!testparmInstalled()) GTEST_SKIP() << "testparm is not installed (Debian: samba-common-bin)";
    testing::TempDir dir;
    const std::string conf = dir.path() + "/smb.conf";
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before testparm opens the file.
    std::ofstream(conf) << "[global]\n   workgroup = TEST\n   path = /nowhere\n"
                           "[homes]\n   browseable = no\n"
                           "[printers]\n   path = /var/spool/samba\n   printable = yes\n"
                           "[print$]\n   path = /var/lib/samba/printers\n"
                           "[Paradox Data]\n   path = /srv/paradox data\n   read only = no\n"
                           "[acct]\n   Path = /srv/acct\n"
                           "[nopath]\n   comment = no path here\n";
    const std::optional<std::string> output = runTestparm(conf, std::chrono::seconds(20));
    ASSERT_TRUE(output.has_value());
    std::vector<std::pair<std::string, std::string>> got;
    for (const SharedFolder& s : parseTestparmOutput(*output)) got.emplace_back(s.name, s.path);
    // Only two of the seven sections remain: [global] and the special ones are left out although
    // some have a path, and [nopath] has none.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"Paradox Data", "/srv/paradox data"},
                                                                     {"acct", "/srv/acct"}}));
}

TEST(Testparm, AMissingConfigurationIsNoOutput) {
    if (!testparmInstalled()) GTEST_SKIP() << "testparm is not installed (Debian: samba-common-bin)";
    testing::TempDir dir;
    // A failed run gives an empty optional, not an empty text that would parse as a configuration
    // without shares.
    EXPECT_FALSE(runTestparm(dir.path() + "/missing.conf", std::chrono::seconds(20)).has_value());
}

}  // namespace
}  // namespace vardentil
