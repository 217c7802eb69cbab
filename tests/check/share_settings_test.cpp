// What a Samba share's locking and caching settings mean for Paradox tables.

#include "check/share_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace vardentil {
namespace {

// One file name tried against one pattern list. The name field becomes the tail of the test's
// name, so it must be unique and made of letters and digits.
struct NameListCase {
    const char* name;
    const char* list;
    const char* file;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure;
// without it the struct would be shown as raw bytes.
void PrintTo(const NameListCase& c, std::ostream* os) { *os << c.name; }

class NameList : public ::testing::TestWithParam<NameListCase> {};

TEST_P(NameList, MatchesAsSambaDoes) {
    EXPECT_EQ(nameListMatches(GetParam().list, GetParam().file), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Samba, NameList,
                         ::testing::Values(NameListCase{"Empty", "", "CUSTOMER.DB", false},
                                           NameListCase{"Extension", "/*.DB/", "CUSTOMER.DB", true},
                                           NameListCase{"IgnoresCase", "/*.db/", "Customer.DB", true},
                                           NameListCase{"SecondPattern", "/*.PX/*.LCK/", "PDOXUSRS.LCK", true},
                                           NameListCase{"NoPatternMatches", "/*.PX/*.LCK/", "PDOXUSRS.NET", false},
                                           NameListCase{"QuestionMarkIsOneCharacter", "/*.X?\?/", "CUSTOMER.XG0", true},
                                           NameListCase{"QuestionMarkNeedsACharacter", "/*.X?\?/", "CUSTOMER.X0",
                                                        false},
                                           NameListCase{"WholeName", "/PDOXUSRS.NET/", "pdoxusrs.net", true},
                                           NameListCase{"NoLeadingSlash", "*.SEM/", "A.SEM", true},
                                           NameListCase{"StarInTheMiddle", "/PDOX*.NET/", "PDOXUSRS.NET", true},
                                           NameListCase{"PatternIsWholeNotPart", "/*.DB/", "CUSTOMER.DBX", false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ParadoxVetoList, CoversEverySampleName) {
    // Ties the two constants together: a sample name added without a pattern that covers it fails
    // here, and the failure prints that name.
    for (const std::string_view name : kParadoxSampleNames) {
        EXPECT_TRUE(nameListMatches(kParadoxVetoOplockFiles, name)) << name;
    }
}

// [global] as testparm --verbose prints it: every default.
ConfigSection defaults() {
    // A parameter that a case changes through globalSets must have an entry here. The test
    // replaces values and adds none, so a name missing from this list would be passed over
    // silently.
    return {"global",
            {{"kernel oplocks", "No"},
             {"level2 oplocks", "Yes"},
             {"locking", "Yes"},
             {"oplocks", "Yes"},
             {"posix locking", "Yes"},
             {"smb2 leases", "Yes"},
             {"strict locking", "Auto"},
             {"veto oplock files", ""}}};
}

// shareSets are added to the share's own section, globalSets replace values in the defaults. risky
// and fixLines are compared as vectors, so their order counts too; empty fixLines also stand for a
// share that is not at risk.
struct ShareCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> shareSets;
    std::vector<std::pair<std::string, std::string>> globalSets;
    std::vector<std::string> risky;  // the settings marked as a risk
    std::vector<std::string> fixLines;
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class ShareSettings : public ::testing::TestWithParam<ShareCase> {};

TEST_P(ShareSettings, NameTheRisksAndTheLinesThatFixThem) {
    ConfigSection global = defaults();
    for (const auto& [name, value] : GetParam().globalSets) {
        for (auto& parameter : global.parameters) {
            if (parameter.first == name) parameter.second = value;
        }
    }
    ConfigSection share{"data", {{"path", "/srv/data"}}};
    for (const auto& set : GetParam().shareSets) share.parameters.push_back(set);
    const ShareCheck check = checkShare(global, share, "/etc/samba/smb.conf");
    EXPECT_EQ(check.name, "data");
    EXPECT_EQ(check.path, "/srv/data");
    ASSERT_EQ(check.settings.size(), 8u);
    std::vector<std::string> risky;
    for (const ShareSetting& s : check.settings) {
        // The marks are gathered in the order of check.settings, which is the order a case must
        // list them in. A setting without a risk needs its meaning text as well.
        if (s.risk) risky.push_back(s.name);
        EXPECT_FALSE(s.meaning.empty()) << s.name;
    }
    EXPECT_EQ(risky, GetParam().risky);
    EXPECT_EQ(check.fixLines, GetParam().fixLines);
    EXPECT_EQ(check.atRisk(), !GetParam().fixLines.empty());
}

// Marks and fix lines do not pair up one to one. With the defaults, smb2 leases is marked but gets
// no line of its own; with kernel oplocks on, level2 oplocks is unmarked but its line is still
// given. Turning oplocks off, in the share or in global, clears all three marks, and so does a
// veto list that covers the Paradox files; one with just DB, LCK and NET patterns clears none.
INSTANTIATE_TEST_SUITE_P(
    Samba, ShareSettings,
    ::testing::Values(
        ShareCase{
            "Defaults", {}, {}, {"oplocks", "level2 oplocks", "smb2 leases"}, {"oplocks = no", "level2 oplocks = no"}},
        ShareCase{"OplocksOffForTheShare", {{"oplocks", "No"}}, {}, {}, {}},
        ShareCase{"OplocksOffEverywhere", {}, {{"oplocks", "No"}}, {}, {}},
        ShareCase{"Level2AlreadyOff", {{"level2 oplocks", "No"}}, {}, {"oplocks", "smb2 leases"}, {"oplocks = no"}},
        ShareCase{"KernelOplocksGrantNoLevel2NorLeases",
                  {{"kernel oplocks", "Yes"}},
                  {},
                  {"oplocks"},
                  {"oplocks = no", "level2 oplocks = no"}},
        ShareCase{"VetoCoveringParadox", {{"veto oplock files", kParadoxVetoOplockFiles}}, {}, {}, {}},
        ShareCase{"VetoLeavingIndexesOut",
                  {{"veto oplock files", "/*.DB/*.LCK/*.NET/"}},
                  {},
                  {"oplocks", "level2 oplocks", "smb2 leases"},
                  {"oplocks = no", "level2 oplocks = no"}},
        ShareCase{"LockingOff", {{"oplocks", "No"}, {"locking", "No"}}, {}, {"locking"}, {"locking = yes"}},
        ShareCase{"PosixLockingOffInGlobal",
                  {{"oplocks", "No"}},
                  {{"posix locking", "No"}},
                  {"posix locking"},
                  {"posix locking = yes"}},
        ShareCase{"StrictLockingOffIsAcceptable", {{"oplocks", "No"}, {"strict locking", "No"}}, {}, {}, {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ShareSettingsValues, ComeFromTheShareElseFromGlobal) {
    ConfigSection share{"data", {{"path", "/srv/data"}, {"oplocks", "No"}}};
    const ShareCheck check = checkShare(defaults(), share, {});
    // operator[] gives an empty value and false for a setting that is absent, so a missing name
    // shows up as a failed comparison.
    std::map<std::string, std::pair<std::string, bool>> values;
    for (const ShareSetting& s : check.settings) values[s.name] = {s.value, s.setForShare};
    EXPECT_EQ(values["oplocks"], std::make_pair(std::string("No"), true));
    EXPECT_EQ(values["strict locking"], std::make_pair(std::string("Auto"), false));
    EXPECT_EQ(check.settings[0].name, "oplocks");
    EXPECT_EQ(check.settings[7].name, "veto oplock files");
}

TEST(ConfigSections, ParseTestparmOutput) {
    // The input has a comment line, an empty value, and spaces in a section name and a path. find
    // ignores case and returns null for a parameter the section lacks, so an empty value stays
    // distinct from an absent one.
    const auto sections = parseConfigSections(
        "# Global parameters\n[global]\n\tlocking = Yes\n\tveto oplock files = \n\n\n[Paradox Data]\n"
        "\tpath = /srv/paradox data\n\toplocks = No\n");
    ASSERT_EQ(sections.size(), 2u);
    ASSERT_NE(sections[0].find("veto oplock files"), nullptr);
    EXPECT_EQ(*sections[0].find("veto oplock files"), "");
    EXPECT_EQ(sections[1].name, "Paradox Data");
    ASSERT_NE(sections[1].find("Oplocks"), nullptr);
    EXPECT_EQ(*sections[1].find("Oplocks"), "No");
    EXPECT_EQ(sections[1].find("locking"), nullptr);
    // global is not a share, so one of the two sections is left.
    EXPECT_EQ(shareSections(sections).size(), 1u);
}

}  // namespace
}  // namespace vardentil
