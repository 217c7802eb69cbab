// `vardentil-cli check` in process, on the in-memory platform: exit codes, the JSON object and
// the plain report.

#include "cli/check_command.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>

#include "support/lock_bytes.h"
#include "testing/memory_platform.h"

namespace vardentil::cli {
namespace {

// The report with every run of white space as one space: wrapped sentences read whole.
std::string unwrapped(const std::string& text) { return std::regex_replace(text, std::regex(R"(\s+)"), " "); }

// Each test gets its own MemoryPlatform with the folders of SetUp, so nothing one test adds
// reaches another. A test adds files, holders or server settings, calls check, and then looks at
// the exit code, out and err.
class CheckCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs.addDirectory("c:\\DATA");
        fs.addDirectory("c:\\DATA\\SUB");
        fs.addDirectory("c:\\CLEAN");
        // Two empty lists and a note: there are no share settings to judge, and the note is
        // expected both in the plain report and in each share entry of the JSON.
        fs.setServerConfigurations({true, {}, {}, "No Samba server (smbd) is running on this machine."});
    }

    ExitCode check(std::vector<std::string> dirs, bool json = false) {
        // Emptied first, so that a second call within one test would see only its own output.
        out.str({});
        err.str({});
        CheckCommandOptions options;
        options.dirs = std::move(dirs);
        options.json = json;
        return runCheckCommand(fs, options, out, err);
    }

    // parse throws on anything after the first JSON value, so using it also checks that the output
    // is one object and nothing else.
    nlohmann::json json() const { return nlohmann::json::parse(out.str()); }

    MemoryPlatform fs;
    std::ostringstream out, err;
};

TEST_F(CheckCommandTest, NothingFoundExitsZeroAndSaysSo) {
    EXPECT_EQ(check({"c:\\CLEAN"}), ExitCode::Ok) << out.str();
    // The folder was given without a closing backslash; the report adds it.
    EXPECT_NE(out.str().find("Checked c:\\CLEAN\\\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("No Samba server (smbd) is running on this machine."), std::string::npos);
    EXPECT_NE(out.str().find("No findings.\n"), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), "");
}

TEST_F(CheckCommandTest, FindingsExitOneWithTheirMeaningAndAdvice) {
    fs.addFile("c:\\DATA\\PDOXUSRS.NET");
    fs.addFile("c:\\DATA\\SUB\\PDOXUSRS.NET");
    fs.addFile("c:\\DATA\\SUB\\PDOXUSRS.LCK", testing::dirLockBytes());
    // Only the two NET files get holders. The lock file in SUB has none, which is why its finding
    // says that nobody holds it.
    fs.setHolders("c:\\DATA\\PDOXUSRS.NET", {Holder{1, "pdoxwin", "alice", {}, {}, {}, {}}});
    fs.setHolders("c:\\DATA\\SUB\\PDOXUSRS.NET", {Holder{1, "pdoxwin", "alice", {}, {}, {}, {}}});
    EXPECT_EQ(check({"c:\\DATA"}), kCheckExitFindings);
    const std::string text = out.str();
    EXPECT_NE(text.find("1. 2 PDOXUSRS.NET files below c:\\DATA\\  [net-files]"), std::string::npos) << text;
    EXPECT_NE(text.find("2. Directory lock in c:\\DATA\\SUB\\ (nobody holds it: possibly stale)  [directory-lock]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("What it means:"), std::string::npos);
    // This sentence may be broken across lines at any space, so it is sought in the unwrapped
    // text. The other searches use the raw text, because their spacing and line ends are part of
    // what is checked.
    EXPECT_NE(unwrapped(text).find("Vardentil never removes a directory lock."), std::string::npos) << text;
    // The two NET files count as one finding and the directory lock as the other; a further
    // finding about either would change this total.
    EXPECT_NE(text.find("2 findings.\n"), std::string::npos) << text;
}

// Many findings of one kind (a directory lock in each of many folders) say what they mean and
// what to do once; each later one points back to the first.
TEST_F(CheckCommandTest, TheSameMeaningAndAdviceAreWrittenOnce) {
    for (const char* dir : {"c:\\DATA\\A", "c:\\DATA\\B", "c:\\DATA\\C"}) {
        fs.addDirectory(dir);
        fs.addFile(std::string(dir) + "\\PDOXUSRS.LCK", testing::dirLockBytes());
    }
    EXPECT_EQ(check({"c:\\DATA"}), kCheckExitFindings);
    const std::string text = out.str();
    const auto count = [&text](const std::string& what) {
        std::size_t n = 0;
        // Moves on by one character after each hit, so it would count overlapping matches too; the
        // texts sought here cannot overlap themselves.
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    // Three locks make three findings: the first carries the full text and the other two the line
    // that points back to it, 1 + 2 = 3. That line does not add to the first two counts, since
    // neither heading occurs in it with its colon and line end.
    EXPECT_EQ(count("What it means:\n"), 1u) << text;
    EXPECT_EQ(count("What to do:\n"), 1u) << text;
    EXPECT_EQ(count("   What it means and what to do: as for 1.\n"), 2u) << text;
    EXPECT_NE(text.find("3. Directory lock in c:\\DATA\\C\\"), std::string::npos) << text;
}

TEST_F(CheckCommandTest, AFindingThatCannotBeMadeExitsThreeAndSaysWhy) {
    fs.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::dirLockBytes());
    // The refusal's reason makes it unknown whether the lock is held. The lock must then appear
    // under "Not checked" with that reason, and the exit code must be Incomplete, not Ok, though
    // nothing was found.
    fs.setDeleteRefused("c:\\DATA\\PDOXUSRS.LCK", kReasonCannotCheck);
    EXPECT_EQ(check({"c:\\DATA"}), ExitCode::Incomplete);
    EXPECT_NE(out.str().find("Not checked:\n  directory-lock in c:\\DATA\\: Whether 1 directory lock is held is "
                             "not known: Cannot check whether it is in use (run as root or as the file's owner).\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("the check is incomplete"), std::string::npos);
}

TEST_F(CheckCommandTest, ADirectoryThatIsNoneIsAUsageError) {
    EXPECT_EQ(check({"c:\\MISSING"}), ExitCode::Usage);
    EXPECT_NE(err.str().find("cannot resolve c:\\MISSING"), std::string::npos) << err.str();
    // A usage error goes to err alone, so a program that reads the output gets no partial report.
    EXPECT_EQ(out.str(), "");
}

TEST_F(CheckCommandTest, AnOutputThatCannotBeWrittenExitsThree) {
    std::ostringstream broken;
    // With badbit set beforehand, every write to the stream fails. The folder is the one that
    // otherwise exits Ok, so the code can only come from the output.
    broken.setstate(std::ios::badbit);
    CheckCommandOptions options;
    options.dirs = {"c:\\CLEAN"};
    EXPECT_EQ(runCheckCommand(fs, options, broken, err), ExitCode::Incomplete);
    EXPECT_NE(err.str().find("cannot write"), std::string::npos);
}

TEST_F(CheckCommandTest, JsonIsOneVersionTwoObject) {
    fs.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SRV\\NET"));
    fs.addFile("c:\\DATA\\SUB\\PDOXUSRS.LCK", testing::netPathBytes("F:\\NET"));
    // Both lock files are held, which leaves PARADOX.LCK in the other folder as the only file
    // nobody holds.
    fs.setHolders("c:\\DATA\\PDOXUSRS.LCK", {Holder{1, "pdoxwin", "alice", {}, {}, {}, {}}});
    fs.setHolders("c:\\DATA\\SUB\\PDOXUSRS.LCK", {Holder{1, "pdoxwin", "alice", {}, {}, {}, {}}});
    fs.addFile("c:\\CLEAN\\PARADOX.LCK");  // old and held by nobody: stale
    ASSERT_EQ(check({"c:\\DATA", "c:\\CLEAN"}, true), kCheckExitFindings) << err.str();
    const auto j = json();
    EXPECT_EQ(j["version"], 2);
    EXPECT_EQ(j["roots"], nlohmann::json::array({"c:\\DATA\\", "c:\\CLEAN\\"}));
    EXPECT_EQ(j["complete"], true);
    EXPECT_EQ(j["errors"], nlohmann::json::array());
    // The sizes are asserted before indexing because operator[] on a const json array past its end
    // is undefined; the test has to stop here instead. There is one share entry for each root, so
    // two.
    ASSERT_EQ(j["shares"].size(), 2u);
    EXPECT_EQ(j["shares"][0]["note"], "No Samba server (smbd) is running on this machine.");
    ASSERT_EQ(j["findings"].size(), 2u) << j.dump(2);
    const auto& paths = j["findings"][0];
    EXPECT_EQ(paths["kind"], "network-paths");
    EXPECT_EQ(paths["root"], "c:\\DATA\\");
    // Two lock files that name different network directories make one finding with a group for
    // each path, not two findings.
    ASSERT_EQ(paths["groups"].size(), 2u);
    EXPECT_EQ(paths["groups"][0]["path"], "\\\\SRV\\NET");
    EXPECT_EQ(paths["groups"][0]["files"][0]["file"], "c:\\DATA\\PDOXUSRS.LCK");
    EXPECT_TRUE(paths["meaning"].is_string());
    EXPECT_TRUE(paths["advice"].is_string());
    const auto& stale = j["findings"][1];
    EXPECT_EQ(stale["kind"], "stale-lock-files");
    EXPECT_EQ(stale["directory"], "c:\\CLEAN\\");
    EXPECT_EQ(stale["count"], 1);
    const std::string modified = stale["files"][0]["modified"];
    // The offset from UTC is optional in the pattern: the time may stand alone or end in something
    // like +01:00.
    EXPECT_TRUE(std::regex_match(modified, std::regex(R"(2025-03-14T09:26:52([+-]\d\d:\d\d)?)"))) << modified;
}

TEST_F(CheckCommandTest, JsonNamesTheFindingsNotMade) {
    fs.addFile("c:\\DATA\\PARADOX.LCK");
    fs.setDeleteRefused("c:\\DATA\\PARADOX.LCK", kReasonCannotCheck);
    // Here the third member holds an error, so the share settings cannot be judged. That error
    // belongs to no folder, hence its null path below, while the refused lock file gives the
    // second error, with its folder.
    fs.setServerConfigurations({true, {}, {"Cannot read /etc/samba/smb.conf: testparm failed: exit status 1."}, {}});
    ASSERT_EQ(check({"c:\\DATA"}, true), ExitCode::Incomplete);
    const auto j = json();
    EXPECT_EQ(j["complete"], false);
    ASSERT_EQ(j["errors"].size(), 2u) << j.dump(2);
    EXPECT_EQ(j["errors"][0]["finding"], "share-settings");
    EXPECT_TRUE(j["errors"][0]["path"].is_null());
    EXPECT_EQ(j["errors"][1]["finding"], "stale-lock-files");
    EXPECT_EQ(j["errors"][1]["path"], "c:\\DATA\\");
}

TEST_F(CheckCommandTest, ARiskyShareGetsTheLinesThatFixIt) {
    // The [data] section has only a path, so the risky values reach the share from [global]. The
    // folder checked is SUB, below that path: a share counts for a folder anywhere inside it.
    fs.setServerConfigurations({true,
                                {{"/etc/samba/smb.conf",
                                  "[global]\n\toplocks = Yes\n\tlevel2 oplocks = Yes\n\tsmb2 leases = Yes\n"
                                  "\tkernel oplocks = No\n\tlocking = Yes\n\tposix locking = Yes\n"
                                  "\tstrict locking = Auto\n\tveto oplock files = \n[data]\n\tpath = c:\\DATA\n"}},
                                {},
                                {}});
    EXPECT_EQ(check({"c:\\DATA\\SUB"}), kCheckExitFindings);
    const std::string text = out.str();
    EXPECT_NE(text.find("on share [data] (/etc/samba/smb.conf): settings at risk"), std::string::npos) << text;
    // Of the eight settings in [global], just these three are named in the heading.
    EXPECT_NE(text.find("Share [data] puts Paradox tables at risk: oplocks = Yes, level2 oplocks = Yes, smb2 "
                        "leases = Yes  [share-settings]"),
              std::string::npos)
        << text;
    // The advice repeats the section name above the new values, with their indentation, so that
    // the lines can be copied as a block.
    EXPECT_NE(text.find("       [data]\n           oplocks = no\n           level2 oplocks = no\n"), std::string::npos)
        << text;
    EXPECT_NE(unwrapped(text).find("veto oplock files = /*.DB/"), std::string::npos) << text;
    // The empty global value is said, with no gap after its "=".
    EXPECT_NE(text.find("\n        veto oplock files = (empty, not set for the share): "), std::string::npos) << text;
    EXPECT_EQ(text.find("=  "), std::string::npos) << text;
}

}  // namespace
}  // namespace vardentil::cli
