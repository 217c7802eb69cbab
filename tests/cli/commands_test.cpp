/*
 * Drives the list, remove and drives commands inside the test process against an in-memory
 * platform, and checks their tables, JSON, warnings and exit codes. The fixture puts three lock
 * files on a drive f:, and a test then rigs failures, times or holders before it runs a command.
 * Output goes to two string streams: remove() empties them before each run, while a direct runList
 * call adds to what is there. The platform records its delete calls and holder searches for the
 * whole test, so counts add up over several runs.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli/drives_command.h"
#include "cli/list_command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/prometheus_output.h"
#include "cli/remove_command.h"
#include "discovery/scan.h"
#include "support/lock_bytes.h"
#include "support/marks.h"
#include "testing/memory_platform.h"

namespace vardentil::cli {
namespace {

// progress is a borrowed pointer and must outlive the run. Options without a parameter here, such
// as now, olderThan and noHolders, keep their defaults until a test sets them.
ListOptions listOptions(std::vector<std::string> dirs, bool json, unsigned jobs, ScanProgress* progress = nullptr,
                        bool holders = false) {
    ListOptions options;
    options.dirs = std::move(dirs);
    options.json = json;
    options.jobs = jobs;
    options.progress = progress;
    options.holders = holders;
    return options;
}

RemoveOptions removeOptions(ListOptions list, bool all, std::vector<std::string> files, bool yes) {
    RemoveOptions options;
    options.list = std::move(list);
    options.all = all;
    options.files = std::move(files);
    options.yes = yes;
    return options;
}

class CommandTest : public ::testing::Test {
protected:
    // PDOXUSRS.LCK carries directory-lock bytes, so of the three files two can be removed and one
    // must stay; the counts in the removal tests follow from that. a: and r: serve the drives
    // command and the tests with several start directories.
    void SetUp() override {
        fs.addDrive("f:\\", DriveType::Remote, "\\\\SERVER\\DATA");
        fs.addDrive("a:\\", DriveType::Removable);
        fs.addDrive("r:\\", DriveType::Ram);
        fs.addDirectory("f:\\DATA");
        fs.addFile("f:\\DATA\\PARADOX.LCK");
        fs.addFile("f:\\DATA\\PDOXUSRS.LCK", testing::dirLockBytes());
        fs.addFile("f:\\DATA\\PARADOX.NET");
    }

    // answer is what the user types at the question, and interactive stands for a terminal being
    // there. Both streams are emptied first, so a check after this call sees the output of this
    // run alone.
    ExitCode remove(RemoveOptions options, bool interactive, const std::string& answer = {}) {
        std::istringstream in(answer);
        out.str({});
        err.str({});
        Console console{in, out, err, interactive};
        return runRemove(fs, options, console);
    }

    // Parses all of standard output, so a second listing printed without emptying out first would
    // make two documents and a parse error.
    nlohmann::json document() const { return nlohmann::json::parse(out.str()); }
    nlohmann::json json() const { return document().at("rows"); }

    MemoryPlatform fs;
    std::ostringstream out, err;
};

TEST_F(CommandTest, ListPrintsAlignedTableWithStateWords) {
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, false, 1), out, err), ExitCode::Ok);
    // Columns are as wide as their widest entry plus two spaces: STATE takes nine characters here
    // because of dirlock. The order of rows, with PARADOX.NET after PDOXUSRS.LCK, is not
    // alphabetical, and later tests rely on it when they index rows.
    const std::string expected =
        "Lock files below f:\\\n"
        "STATE    MODIFIED             NET FILE PATH  FILE\n"
        "found    2025-03-14 09:26:52  N/A            f:\\DATA\\PARADOX.LCK\n"
        "dirlock  2025-03-14 09:26:52  DIRLOCK        f:\\DATA\\PDOXUSRS.LCK\n"
        "found    2025-03-14 09:26:52  N/A            f:\\DATA\\PARADOX.NET\n";
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(err.str(), "");
}

TEST_F(CommandTest, ListJsonOfNothingFoundHasNoRows) {
    ASSERT_EQ(runList(fs, listOptions({"c:"}, true, 1), out, err), ExitCode::Ok);
    EXPECT_EQ(json().size(), 0u) << out.str();
}

TEST_F(CommandTest, ListJsonStaysValidForInvalidUtf8AndControlCharacters) {
    // Replaces the file's bytes, so there are still three files here and the new directory brings
    // the fourth row.
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\x1b]0;x\x07"));
    fs.addDirectory("f:\\bad\xFF\n");
    fs.addFile("f:\\bad\xFF\n\\PARADOX.LCK");
    ASSERT_EQ(runList(fs, listOptions({"f:\\"}, true, 1), out, err), ExitCode::Ok);
    const auto rows = json();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1]["netFilePath"], "\x1b]0;x\x07");
    // The byte FF is not valid UTF-8 and comes out as U+FFFD, while the newline survives as a JSON
    // escape. A raw escape character could steer the terminal, so none may reach standard output.
    EXPECT_EQ(rows[3]["file"], "f:\\bad\xEF\xBF\xBD\n\\PARADOX.LCK");
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
}

TEST_F(CommandTest, ListingErrorPrintsRowsSoFarAndExitsOne) {
    // Without a temporary copy the listing cannot go on: it ends at PDOXUSRS.LCK, which stays as
    // an unread row, and PARADOX.NET is not reached, hence two rows. With failCopies, used further
    // down, one file that cannot be read leaves the others listed.
    fs.setCopyFails(true);
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, true, 1), out, err), ExitCode::Incomplete);
    EXPECT_EQ(err.str(),
              "vardentil-cli: Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of f:\\DATA\\PDOXUSRS.LCK): "
              "disk full\n");
    const auto rows = json();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(testing::markOf(rows[1]), Mark::Unread);
    EXPECT_TRUE(rows[1]["netFilePath"].is_null());
    EXPECT_EQ(rows[1]["modified"], localIsoText(1741944412));  // 2025-03-14 09:26:52 in the memory file system
    const auto listing = document();
    EXPECT_EQ(listing["complete"], false);
    // The error is filed under the start directory, and the reason names the file.
    EXPECT_EQ(listing["errors"], nlohmann::json::parse(R"([{"path": "f:\\", "reason":
        "Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of f:\\DATA\\PDOXUSRS.LCK): disk full"}])"));
}

// Version 2: one object that says what was listed, whether all of it, what could not be read,
// how many rows are in each state, and the rows with named fields instead of display words.
TEST_F(CommandTest, ListJsonIsOneObjectOfVersionTwo) {
    // LOCKED cannot be opened, PDOXUSRS.NET gets no time, and PARADOX.NET is held open.
    // PARADOX.LCK and PDOXUSRS.NET then count as found, which with one row in use and one
    // directory lock adds up to the four rows.
    fs.addDirectory("f:\\LOCKED");
    fs.setUnreadable("f:\\LOCKED\\");
    fs.addFile("f:\\DATA\\PDOXUSRS.NET", {}, std::nullopt);
    fs.setHolders("f:\\DATA\\PARADOX.NET", {Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, true, 1), out, err), ExitCode::Incomplete);
    const auto listing = document();
    EXPECT_EQ(listing["version"], 2);
    EXPECT_EQ(listing["roots"], nlohmann::json::array({"f:\\"}));
    EXPECT_EQ(listing["complete"], false);
    EXPECT_EQ(listing["errors"], nlohmann::json::parse(R"([{"path": "f:\\LOCKED\\", "reason": "permission denied"}])"));
    EXPECT_EQ(listing["summary"],
              nlohmann::json::parse(
                  R"({"found": 2, "in-use": 1, "dirlock": 1, "unread": 0, "removed": 0, "failed": 0})"));
    const auto& rows = listing["rows"];
    ASSERT_EQ(rows.size(), 4u);
    // Compares the whole object, so a field added, renamed or dropped fails here. What the table
    // shows as N/A is null in JSON.
    EXPECT_EQ(rows[0], nlohmann::json::parse(R"({"state": "found", "mark": 0, "file": "f:\\DATA\\PARADOX.LCK",
        "name": "PARADOX.LCK", "netFilePath": null, "directoryLock": false, "modified": ")" +
                                             localIsoText(1741944412) + R"(", "reason": null, "leftoverOf": null,
        "heldBy": null, "heldByComplete": null})"));
    EXPECT_EQ(rows[1]["state"], "dirlock");
    EXPECT_EQ(rows[1]["directoryLock"], true);
    // DIRLOCK is a display word; JSON says it through directoryLock and leaves the path null.
    EXPECT_TRUE(rows[1]["netFilePath"].is_null());
    EXPECT_EQ(rows[2]["state"], "in-use");
    EXPECT_EQ(testing::markOf(rows[2]), Mark::InUse);
    EXPECT_TRUE(rows[2]["heldBy"].is_null());  // who holds it only with --holders
    EXPECT_EQ(rows[3]["name"], "PDOXUSRS.NET");
    EXPECT_TRUE(rows[3]["modified"].is_null());

    out.str({});
    // Starting at f:\DATA leaves LOCKED outside the search, so this listing is complete.
    ListOptions without = listOptions({"f:\\DATA"}, true, 1);
    without.noHolders = true;
    EXPECT_EQ(runList(fs, without, out, err), ExitCode::Ok);
    for (const auto& row : json()) EXPECT_TRUE(row["heldBy"].is_null()) << row;  // not looked up
    EXPECT_EQ(document()["complete"], true);
    EXPECT_EQ(document()["errors"], nlohmann::json::array());
}

TEST(LocalIsoText, HasItsOffset) {
    // The offset depends on the time zone of the machine, so the test checks the shape alone: 10
    // characters of date, a T, 8 of time, then a sign, two digits, a colon and two digits make 25.
    const std::string text = localIsoText(1797404460);
    ASSERT_EQ(text.size(), 25u) << text;
    EXPECT_TRUE(text[19] == '+' || text[19] == '-') << text;
    EXPECT_EQ(text[10], 'T');
    EXPECT_EQ(text[22], ':');
}

TEST_F(CommandTest, UnreadRowsShowTheirStateAndReason) {
    // One unreadable file costs its own row and not the listing, so the exit code stays Ok and the
    // rows after it are there.
    fs.failCopies("f:\\DATA\\PDOXUSRS.LCK", "Permission denied");
    fs.addFile("f:\\DATA\\$PALMEM$", {}, std::nullopt);
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, false, 1), out, err), ExitCode::Ok);
    // A reason in any row brings the REASON column, padded to the long text in the last row. The
    // unread row leaves its net file path blank, so that it is not taken for the N/A of a found
    // row.
    const std::string expected =
        "Lock files below f:\\\n"
        "STATE   MODIFIED             NET FILE PATH  REASON"
        "                                                                                       FILE\n"
        "found   2025-03-14 09:26:52  N/A           "
        "                                                                                              "
        "f:\\DATA\\PARADOX.LCK\n"
        "unread  2025-03-14 09:26:52                 could not be read: Permission denied"
        "                                                         f:\\DATA\\PDOXUSRS.LCK\n"
        "found   2025-03-14 09:26:52  N/A           "
        "                                                                                              "
        "f:\\DATA\\PARADOX.NET\n"
        "found                        N/A            no Modified time: the file is dated before 1980 or after 2107, "
        "which a DOS date cannot hold  f:\\DATA\\$PALMEM$\n";
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(err.str(), "");

    out.str({});
    ASSERT_EQ(runList(fs, listOptions({"f:\\"}, true, 1), out, err), ExitCode::Ok);
    const auto rows = json();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(testing::markOf(rows[1]), Mark::Unread);
    EXPECT_EQ(rows[1]["reason"], "could not be read: Permission denied");
    EXPECT_TRUE(rows[0]["reason"].is_null());
    EXPECT_TRUE(rows[3]["modified"].is_null());  // a time outside the DOS range
    EXPECT_EQ(rows[3]["reason"], kNoTimeReason);
    EXPECT_TRUE(rows[3]["netFilePath"].is_null());
}

TEST_F(CommandTest, IncompleteListingWarnsPerDirectoryAndExitsThree) {
    // The directory name ends in an escape character, which the warning must print as \x1b. Failed
    // and TryLater both end up as one warning line, and the closing line counts the two together.
    fs.addDirectory("f:\\BAD\x1b");
    fs.failReads("f:\\BAD\x1b\\", ReadResult::Failed, "Input/output error");
    fs.addDirectory("f:\\FULL");
    fs.failReads("f:\\FULL\\", ReadResult::TryLater, "Too many open files");
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, true, 4), out, err), ExitCode::Incomplete);
    EXPECT_EQ(err.str(),
              "vardentil-cli: cannot read f:\\BAD\\x1b\\: Input/output error\n"
              "vardentil-cli: cannot read f:\\FULL\\: Too many open files\n"
              "vardentil-cli: the listing is incomplete: 2 directories could not be read\n");
    EXPECT_EQ(json().size(), 3u);

    // Removal still removes what was found, and says that the listing was incomplete.
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, true, 1), true, {}, true);
    EXPECT_EQ(remove(options, false), ExitCode::Incomplete);
    EXPECT_EQ(fs.deleteCalls().size(), 2u);
}

// --prometheus: the metrics of each DIR on its own, an unreadable directory counted against
// the DIR it lies below only.
TEST_F(CommandTest, PrometheusMetricsArePerDirAndSayWhichIsIncomplete) {
    fs.addDirectory("r:\\TMP");
    fs.addFile("r:\\TMP\\PDOXUSRS.NET");
    fs.addDirectory("f:\\DATA\\BAD");
    fs.failReads("f:\\DATA\\BAD\\", ReadResult::Failed, "Input/output error");
    ListOptions options = listOptions({"r:\\", "f:\\DATA"}, false, 1);
    options.prometheus = true;
    EXPECT_EQ(runList(fs, options, out, err), ExitCode::Incomplete);
    const std::string text = out.str();
    for (const std::string& line : {std::string(R"(vardentil_lock_files{root="r:\\",lock_state="found"} 1)"),
                                    std::string(R"(vardentil_lock_files{root="f:\\DATA\\",lock_state="found"} 2)"),
                                    std::string(R"(vardentil_lock_files{root="f:\\DATA\\",lock_state="dirlock"} 1)"),
                                    std::string(R"(vardentil_listing_complete{root="r:\\"} 1)"),
                                    std::string(R"(vardentil_listing_complete{root="f:\\DATA\\"} 0)"),
                                    std::string(R"(vardentil_unreadable_directories{root="f:\\DATA\\"} 1)")}) {
        // The newline ends the value, so an expected 1 does not match a 10.
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\nin:\n" << text;
    }

    // The label names each DIR as JSON's "roots" do, so that the two can be matched.
    options.prometheus = false;
    options.json = true;
    out.str({});
    EXPECT_EQ(runList(fs, options, out, err), ExitCode::Incomplete);
    const nlohmann::json roots = document()["roots"];
    // The JSON root goes through the label's own escaping before the search, so a miss means that
    // the two outputs name the root differently.
    for (const auto& root : roots) {
        const std::string label = "{root=\"" + prometheusLabelValue(root) + "\"}";
        EXPECT_NE(text.find("vardentil_listing_complete" + label), std::string::npos) << label << "\nin:\n" << text;
    }
}

// Each DIR is listed in turn, into one list.
TEST_F(CommandTest, SeveralDirsAreListedInTurn) {
    fs.addDirectory("r:\\TMP");
    fs.addFile("r:\\TMP\\PDOXUSRS.NET");
    ASSERT_EQ(runList(fs, listOptions({"r:\\", "f:\\DATA"}, true, 1), out, err), ExitCode::Ok) << err.str();
    std::vector<std::string> files;
    for (const auto& row : json()) files.push_back(row["file"]);
    EXPECT_EQ(files, (std::vector<std::string>{"r:\\TMP\\PDOXUSRS.NET", "f:\\DATA\\PARADOX.LCK",
                                               "f:\\DATA\\PDOXUSRS.LCK", "f:\\DATA\\PARADOX.NET"}));

    RemoveOptions options = removeOptions(listOptions({"r:\\", "f:\\DATA"}, false, 1), true, {}, true);
    EXPECT_EQ(remove(options, false), ExitCode::Ok);
    // Deletes follow the order of the list, r: before f:, with the directory lock left out.
    EXPECT_EQ(fs.deleteCalls(),
              (std::vector<std::string>{"r:\\TMP\\PDOXUSRS.NET", "f:\\DATA\\PARADOX.LCK", "f:\\DATA\\PARADOX.NET"}));
}

// Directories that may not be opened make the listing incomplete: the first few are named,
// the rest counted, and the hint says how to see them. Removal still removes what was found.
TEST_F(CommandTest, DirectoriesWithoutPermissionAreNamedThenCounted) {
    for (int i = 1; i <= 7; ++i) {
        // Not "f:\\LOCKED" + std::to_string(i): mingw's GCC 12 warns of an overlapping copy there.
        std::string dir = "f:\\LOCKED";
        dir += std::to_string(i);
        fs.addDirectory(dir);
        fs.setUnreadable(dir + "\\");
    }
    ListOptions options = listOptions({"f:\\"}, false, 1);
    // Five directories are named, the other two are counted, and the closing line gives the total
    // of seven. The hint is put in brackets after that total.
    options.deniedHint = "run as root to list them";
    EXPECT_EQ(runList(fs, options, out, err), ExitCode::Incomplete);
    EXPECT_EQ(err.str(),
              "vardentil-cli: cannot read f:\\LOCKED1\\: permission denied\n"
              "vardentil-cli: cannot read f:\\LOCKED2\\: permission denied\n"
              "vardentil-cli: cannot read f:\\LOCKED3\\: permission denied\n"
              "vardentil-cli: cannot read f:\\LOCKED4\\: permission denied\n"
              "vardentil-cli: cannot read f:\\LOCKED5\\: permission denied\n"
              "vardentil-cli: and 2 more directories that could not be read\n"
              "vardentil-cli: the listing is incomplete: 7 directories could not be read (run as root to list them)\n");
    EXPECT_NE(out.str().find("f:\\DATA\\PARADOX.LCK"), std::string::npos);

    RemoveOptions all = removeOptions(options, true, {}, true);
    // Unreadable directories do not hold up a removal: the two files found go, and the exit code
    // still says Incomplete.
    EXPECT_EQ(remove(all, false), ExitCode::Incomplete);
    EXPECT_EQ(fs.deleteCalls().size(), 2u);
}

// A start directory that may not be opened is an error, not an empty listing.
TEST_F(CommandTest, ADirThatCannotBeOpenedIsAnError) {
    fs.setUnreadable("f:\\DATA\\");
    EXPECT_EQ(runList(fs, listOptions({"f:\\DATA"}, true, 1), out, err), ExitCode::Incomplete);
    EXPECT_NE(err.str().find("cannot read f:\\DATA\\: permission denied"), std::string::npos) << err.str();
    // JSON is still printed, so a reader gets a valid document with no rows next to the error.
    EXPECT_EQ(json().size(), 0u);
}

TEST(ParseDuration, WholeNumbersWithAUnit) {
    // The result is in seconds: 30m is 30 * 60 = 1800. Zero is accepted, while a missing number or
    // unit, a fraction, a sign or an unknown unit gives no value. The last text has twenty digits,
    // more than 64 bits can hold here, and must be refused instead of wrapping round.
    EXPECT_EQ(parseDuration("30m"), 1800);
    EXPECT_EQ(parseDuration("2h"), 7200);
    EXPECT_EQ(parseDuration("1d"), 86400);
    EXPECT_EQ(parseDuration("45s"), 45);
    EXPECT_EQ(parseDuration("0m"), 0);
    for (const char* bad : {"", "m", "30", "1.5h", "-1h", "1w", "h1", "99999999999999999999d"}) {
        EXPECT_EQ(parseDuration(bad), std::nullopt) << bad;
    }
}

// --older-than counts back from now by the file's own modification time.
TEST_F(CommandTest, OlderThanLeavesOutLockFilesModifiedSince) {
    constexpr std::int64_t kListed = 1741944412;  // 2025-03-14 09:26:52, the files' time
    // Packed DOS date and time: years since 1980 from bit 25, month from bit 21, day from bit 16,
    // hour from bit 11. So 45, 3, 14 and 12 give 2025-03-14 12:00.
    fs.addFile("f:\\DATA\\PDOXUSRS.NET", {}, DosDateTime{(45u << 25) | (3u << 21) | (14u << 16) | (12u << 11)});
    ListOptions options = listOptions({"f:\\"}, true, 1);
    options.now = kListed + 3 * 3600;  // three hours later: PDOXUSRS.NET, at 12:00, is 27 minutes old
    options.olderThan = 3600;
    ASSERT_EQ(runList(fs, options, out, err), ExitCode::Ok);
    EXPECT_EQ(json().size(), 3u);
    EXPECT_EQ(out.str().find("PDOXUSRS.NET"), std::string::npos) << out.str();

    RemoveOptions remover = removeOptions(options, true, {}, true);
    // At four hours nothing is old enough, since the fixture's files are three hours old. Having
    // nothing to remove is a success, so the exit code is Ok.
    remover.list.olderThan = 4 * 3600;
    EXPECT_EQ(remove(remover, false), ExitCode::Ok);
    EXPECT_TRUE(fs.deleteCalls().empty());
    // 1800 seconds let the three-hour-old files go, but PDOXUSRS.NET is 1612 seconds old and
    // stays.
    remover.list.olderThan = 1800;
    EXPECT_EQ(remove(remover, false), ExitCode::Ok);
    EXPECT_EQ(fs.deleteCalls().size(), 2u);
    EXPECT_TRUE(fs.exists("f:\\DATA\\PDOXUSRS.NET"));
}

// A dry run shows what would be removed and kept, removes nothing, and exits as the removal
// would.
TEST_F(CommandTest, DryRunRemovesNothingAndExitsAsTheRemovalWould) {
    // yes is false and there is no terminal, which would stop a real removal; a dry run needs
    // neither.
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, false, 1), true, {}, false);
    options.dryRun = true;
    EXPECT_EQ(remove(options, false), ExitCode::Ok);
    // The one to keep is the directory lock. It does not change the exit code, while a file in use
    // does: that is why the second run gives Kept.
    EXPECT_EQ(err.str(), "vardentil-cli: dry run, nothing removed: 2 lock files to remove, 1 to keep\n");
    EXPECT_NE(out.str().find("found    2025-03-14 09:26:52  N/A            f:\\DATA\\PARADOX.LCK"), std::string::npos)
        << out.str();
    fs.setHolders("f:\\DATA\\PARADOX.NET", {Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});
    EXPECT_EQ(remove(options, false), ExitCode::Kept);
    EXPECT_NE(out.str().find("in-use   2025-03-14 09:26:52  N/A            f:\\DATA\\PARADOX.NET"), std::string::npos)
        << out.str();
    EXPECT_TRUE(fs.deleteCalls().empty());
}

// --quiet, for cron: nothing on a clean run; otherwise only the rows kept or failed.
TEST_F(CommandTest, QuietPrintsOnlyWhatWasKept) {
    // The notice is set to show that quiet holds it back: err stays empty below.
    fs.setRemovalNotice("Not running as root: some lock files cannot be checked.");
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, false, 1), true, {}, true);
    options.quiet = true;
    fs.setHolders("f:\\DATA\\PARADOX.NET", {Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});
    EXPECT_EQ(remove(options, false), ExitCode::Kept);
    // The removed file and the directory lock are both missing from this table, although the
    // directory lock was kept too.
    EXPECT_EQ(out.str(),
              "Lock files below f:\\\n"
              "STATE   MODIFIED             NET FILE PATH  FILE\n"
              "in-use  2025-03-14 09:26:52  N/A            f:\\DATA\\PARADOX.NET\n");
    EXPECT_EQ(err.str(), "");
    // The second run finds PARADOX.NET free and deletes it, so the two runs together make two
    // delete calls.
    fs.setHolders("f:\\DATA\\PARADOX.NET", {});
    EXPECT_EQ(remove(options, false), ExitCode::Ok);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(fs.deleteCalls().size(), 2u);
}

TEST_F(CommandTest, WithoutDirAndWithoutACurrentDirectoryNothingIsListed) {
    // With no DIR given the current directory is the start, so without one there is nowhere to
    // begin. Both commands treat this as a usage error and not as an empty listing.
    fs.setCurrentDrive("");  // the current directory was deleted
    EXPECT_EQ(runList(fs, listOptions({}, false, 1), out, err), ExitCode::Usage);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("current directory cannot be resolved"), std::string::npos) << err.str();
    RemoveOptions options = removeOptions(listOptions({}, false, 1), true, {}, true);
    EXPECT_EQ(remove(options, false), ExitCode::Usage);
    EXPECT_TRUE(fs.deleteCalls().empty());
}

TEST_F(CommandTest, UnreadRowsAreNeverRemoved) {
    fs.failCopies("f:\\DATA\\PDOXUSRS.LCK", "Permission denied");
    RemoveOptions all = removeOptions(listOptions({"f:\\"}, true, 1), true, {}, true);
    EXPECT_EQ(remove(all, false), ExitCode::Kept);  // not known to be a directory lock: kept
    EXPECT_EQ(fs.deleteCalls(), (std::vector<std::string>{"f:\\DATA\\PARADOX.LCK", "f:\\DATA\\PARADOX.NET"}));
    EXPECT_EQ(testing::markOf(json()[1]), Mark::Unread);
    EXPECT_TRUE(fs.exists("f:\\DATA\\PDOXUSRS.LCK"));

    RemoveOptions named = all;
    named.all = false;
    // Naming the file outright does not lift the protection: the count below stays at the two
    // calls of the first run.
    named.files = {"f:\\DATA\\PDOXUSRS.LCK"};
    EXPECT_EQ(remove(named, false), ExitCode::Kept);
    EXPECT_EQ(fs.deleteCalls().size(), 2u);
    EXPECT_TRUE(fs.exists("f:\\DATA\\PDOXUSRS.LCK"));
}

// An interrupt during the listing of `remove` removes nothing, not even what was found.
TEST_F(CommandTest, InterruptedListingRemovesNothing) {
    ScanProgress progress;
    fs.addDirectory("f:\\LATER");
    // The flag is raised while f:\LATER is read, after the files in DATA have been found. The
    // removal must drop them: unlike an unreadable directory, a cancelled listing ends the whole
    // run.
    fs.onRead([&](const std::string& dir) {
        if (dir == "f:\\LATER\\") progress.cancelRequested = true;
    });
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, true, 1, &progress), true, {}, true);
    EXPECT_EQ(remove(options, false), ExitCode::Incomplete);
    EXPECT_EQ(err.str(), "vardentil-cli: listing interrupted\n");
    EXPECT_TRUE(fs.deleteCalls().empty());
}

TEST_F(CommandTest, DrivesKeepsFixedRemoteAndRamUnlessAll) {
    // The first option is all, the second json. Drives come in the order the platform has them,
    // not by letter: with all, the removable a: stands third, and its type is 2 as in Windows'
    // GetDriveType.
    EXPECT_EQ(runDrives(fs, DrivesOptions{false, true}, out), ExitCode::Ok);
    std::vector<std::string> roots;
    for (const auto& d : document()) roots.push_back(d["root"]);
    EXPECT_EQ(roots, (std::vector<std::string>{"c:\\", "f:\\", "r:\\"}));
    out.str({});
    runDrives(fs, DrivesOptions{true, true}, out);
    EXPECT_EQ(document().size(), 4u);
    EXPECT_EQ(document()[2]["type"], 2);
}

TEST_F(CommandTest, RemoveAllWithYesRemovesEligibleRows) {
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, true, 1), true, {}, true);
    EXPECT_EQ(remove(options, false), ExitCode::Ok);
    const auto rows = json();
    EXPECT_EQ(testing::markOf(rows[0]), Mark::Removed);
    EXPECT_EQ(testing::markOf(rows[1]), Mark::DirLock);
    EXPECT_EQ(testing::markOf(rows[2]), Mark::Removed);
    EXPECT_FALSE(fs.exists("f:\\DATA\\PARADOX.LCK"));
    EXPECT_TRUE(fs.exists("f:\\DATA\\PDOXUSRS.LCK"));
}

TEST_F(CommandTest, RemoveWithoutTerminalOrYesRemovesNothingAndExitsTwo) {
    // With no terminal and no --yes there is nobody to ask, so the command must refuse, and its
    // message names the option to give.
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, false, 1), true, {}, false);
    EXPECT_EQ(remove(options, false), ExitCode::Usage);
    EXPECT_NE(err.str().find("--yes"), std::string::npos);
    EXPECT_TRUE(fs.deleteCalls().empty());
}

TEST_F(CommandTest, RemoveAsksOnATerminalAndHonoursTheAnswer) {
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, true, 1), true, {}, false);
    EXPECT_EQ(remove(options, true, "n\n"), ExitCode::Kept);  // declined: the lock files are kept
    // The question ends without a newline, since the user's Enter supplies it on a terminal; here
    // the next message follows on the same line. It goes to standard error, which keeps the JSON
    // on standard output whole.
    EXPECT_EQ(err.str(), "Remove 2 lock files and keep 1? [y/N] vardentil-cli: nothing removed\n");
    // The rows come before the question.
    EXPECT_EQ(json().size(), 3u);
    EXPECT_TRUE(fs.deleteCalls().empty());
    EXPECT_EQ(remove(options, true, "y\n"), ExitCode::Ok);
    EXPECT_EQ(fs.deleteCalls().size(), 2u);
}

// With --file, the question shows the rows it names and nothing else: those to remove and those
// kept among them, as its counts say; so does every later table of the run.
TEST_F(CommandTest, RemoveFileShowsOnlyTheChosenRows) {
    // These two are listed but not named, and must show up neither in the tables nor in the
    // counts.
    fs.addDirectory("f:\\STOCK");
    fs.addFile("f:\\STOCK\\PARADOX.LCK");
    fs.addFile("f:\\STOCK\\PARADOX.NET");
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, false, 1), false, {}, false);
    options.files = {"f:\\DATA\\PARADOX.LCK", "f:\\DATA\\PDOXUSRS.LCK"};
    const std::string chosen =
        "Lock files below f:\\\n"
        "STATE    MODIFIED             NET FILE PATH  FILE\n"
        "found    2025-03-14 09:26:52  N/A            f:\\DATA\\PARADOX.LCK\n"
        "dirlock  2025-03-14 09:26:52  DIRLOCK        f:\\DATA\\PDOXUSRS.LCK\n";
    EXPECT_EQ(remove(options, true, "n\n"), ExitCode::Kept);
    EXPECT_EQ(out.str(), chosen);
    // One to remove and one to keep, counted from the two chosen rows; a single file gets the
    // singular.
    EXPECT_EQ(err.str(), "Remove 1 lock file and keep 1? [y/N] vardentil-cli: nothing removed\n");

    // A dry run prints the chosen rows once and asks nothing, even on a terminal: an unanswered
    // question would have given Kept.
    options.dryRun = true;
    EXPECT_EQ(remove(options, true), ExitCode::Ok);
    EXPECT_EQ(out.str(), chosen);

    options.dryRun = false;
    EXPECT_EQ(remove(options, true, "y\n"), ExitCode::Ok);
    const std::string outcome =
        "Lock files below f:\\\n"
        "STATE    MODIFIED             NET FILE PATH  FILE\n"
        "removed  2025-03-14 09:26:52  N/A            f:\\DATA\\PARADOX.LCK\n"
        "dirlock  2025-03-14 09:26:52  DIRLOCK        f:\\DATA\\PDOXUSRS.LCK\n";
    // The first table comes with the question, the second shows the outcome.
    EXPECT_EQ(out.str(), chosen + outcome);
    EXPECT_EQ(fs.deleteCalls(), std::vector<std::string>{"f:\\DATA\\PARADOX.LCK"});
}

// Every --file must name a listed lock file; one that does not is a usage error, and nothing
// is removed, not even the files the others name.
TEST_F(CommandTest, RemoveFileSelectsMatchingRowsAndRefusesUnknownPaths) {
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, true, 1), false, {}, true);
    // The second path is checked before anything is deleted, so the valid first one is not removed
    // either. No table is printed for a refused choice, which leaves out empty.
    options.files = {"f:\\DATA\\PARADOX.NET", "f:\\DATA\\NOPE"};
    EXPECT_EQ(remove(options, false), ExitCode::Usage);
    EXPECT_EQ(err.str(), "vardentil-cli: not a listed lock file: f:\\DATA\\NOPE\nvardentil-cli: nothing removed\n");
    EXPECT_TRUE(fs.deleteCalls().empty());
    EXPECT_EQ(out.str(), "");

    options.files = {"f:\\DATA\\PARADOX.NET"};
    EXPECT_EQ(remove(options, false), ExitCode::Ok);
    EXPECT_EQ(fs.deleteCalls(), std::vector<std::string>{"f:\\DATA\\PARADOX.NET"});
    const auto rows = json();
    ASSERT_EQ(rows.size(), 1u) << "only the row named";
    EXPECT_EQ(rows[0]["file"], "f:\\DATA\\PARADOX.NET");
    EXPECT_EQ(testing::markOf(rows[0]), Mark::Removed);
}

// The table shows a name that is no UTF-8 escaped; that form names the file too.
TEST_F(CommandTest, RemoveFileTakesThePathAsTheTablePrintsIt) {
    fs.addDirectory("f:\\bad\xFF\xE2\x80\xAE");
    fs.addFile("f:\\bad\xFF\xE2\x80\xAE\\PARADOX.LCK");
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, false, 1), false, {}, true);
    ASSERT_EQ(runList(fs, options.list, out, err), ExitCode::Ok);
    const std::string shown = "f:\\bad\\xff\\u202e\\PARADOX.LCK";
    ASSERT_NE(out.str().find(shown), std::string::npos) << out.str();

    options.files = {shown};
    options.list.json = true;
    EXPECT_EQ(remove(options, false), ExitCode::Ok) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(fs.deleteCalls(), std::vector<std::string>{"f:\\bad\xFF\xE2\x80\xAE\\PARADOX.LCK"});
    ASSERT_EQ(json().size(), 1u);
    EXPECT_EQ(testing::markOf(json()[0]), Mark::Removed);
}

TEST_F(CommandTest, RemoveExitsOneWhenARowFails) {
    // setInUse does not show up in the holder search, so the row counts as found and its removal
    // is tried and fails. setHolders would have made it in-use beforehand and kept it without a
    // try.
    fs.setInUse("f:\\DATA\\PARADOX.LCK", true);
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, true, 1), true, {}, true);
    EXPECT_EQ(remove(options, false), ExitCode::Kept);
    EXPECT_EQ(testing::markOf(json()[0]), Mark::Failed);
    EXPECT_TRUE(fs.exists("f:\\DATA\\PARADOX.LCK"));
}

// A REASON column appears only when some row has a reason; JSON rows always carry "reason".
TEST_F(CommandTest, RemoveShowsWhyEachFailedRowFailed) {
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, false, 1), true, {}, true);
    EXPECT_EQ(remove(options, false), ExitCode::Ok);
    EXPECT_EQ(out.str().find("REASON"), std::string::npos) << out.str();

    // The first run deleted both files, so they are put back for the second.
    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\DATA\\PARADOX.NET");
    fs.setInUse("f:\\DATA\\PARADOX.LCK", true);
    // The reason ends in a terminal control sequence. The table must print its escape character as
    // \x1b, while JSON gives the same text back after parsing.
    fs.setDeleteRefused("f:\\DATA\\PARADOX.NET", "read-only file system\x1b[2J");
    EXPECT_EQ(remove(options, false), ExitCode::Kept);
    const std::string expected =
        "Lock files below f:\\\n"
        "STATE    MODIFIED             NET FILE PATH  REASON                        FILE\n"
        "failed   2025-03-14 09:26:52  N/A            in use                        f:\\DATA\\PARADOX.LCK\n"
        "dirlock  2025-03-14 09:26:52  DIRLOCK                                      f:\\DATA\\PDOXUSRS.LCK\n"
        "failed   2025-03-14 09:26:52  N/A            read-only file system\\x1b[2J  f:\\DATA\\PARADOX.NET\n";
    EXPECT_EQ(out.str(), expected);

    options.list.json = true;
    EXPECT_EQ(remove(options, false), ExitCode::Kept);
    const auto rows = json();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["reason"], "in use");
    EXPECT_TRUE(rows[1]["reason"].is_null());
    EXPECT_EQ(rows[2]["reason"], "read-only file system\x1b[2J");
}

// What the platform says about the limits of its checks comes once, on standard error,
// before a removal, and never with a listing.
TEST_F(CommandTest, RemovalNoticeComesOnceBeforeRemoving) {
    fs.setRemovalNotice("Not running as root: some lock files cannot be checked.");
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, false, 1), out, err), ExitCode::Ok);
    EXPECT_EQ(err.str(), "");

    RemoveOptions options = removeOptions(listOptions({"f:\\"}, true, 1), true, {}, true);
    EXPECT_EQ(remove(options, false), ExitCode::Ok);
    // The platform's sentence is printed by the message rules tested below: lower-case first
    // letter, no full stop.
    EXPECT_EQ(err.str(), "vardentil-cli: not running as root: some lock files cannot be checked\n");

    EXPECT_EQ(remove(options, true, "n\n"), ExitCode::Ok);  // nothing left to remove: nothing to say
    EXPECT_EQ(err.str(), "");
}

// ---- Who holds a lock file (--holders).

Holder smbdFor(const char* client, const char* user) {
    // The time is given twice: the number is what JSON prints in UTC, the text 08:01 is what the
    // table shows, so the two can differ by the zone.
    return Holder{2896, "smbd", "root", client, user, 1797404460, "08:01"};  // 2026-12-16T07:01:00Z
}

class HoldersCommandTest : public CommandTest {
protected:
    void SetUp() override {
        // This override replaces the base fixture's, so it has to call it; otherwise the drives
        // and lock files would be missing.
        CommandTest::SetUp();
        fs.onSearchHolders([this](std::span<const FileId>) { ++lookups; });
    }
    // Counts holder searches, not files: one search takes a whole span of file ids.
    int lookups = 0;
};

// Every listing asks which files are open and shows such a row in-use; --holders adds who,
// clients included, from one more search for the files in use; --no-holders asks nothing.
TEST_F(HoldersCommandTest, ListShowsInUseAndAddsAHeldByColumnOnlyWhenAsked) {
    fs.setHolders("f:\\DATA\\PARADOX.NET",
                  {smbdFor("192.168.1.20", "bob"), Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, false, 1), out, err), ExitCode::Ok);
    EXPECT_EQ(lookups, 1);
    // A plain listing asks just whether files are open. Finding the clients behind a server
    // process is left out unless names are wanted.
    EXPECT_FALSE(fs.holderSearches().back().clients);
    EXPECT_EQ(out.str(),
              "Lock files below f:\\\n"
              "STATE    MODIFIED             NET FILE PATH  FILE\n"
              "found    2025-03-14 09:26:52  N/A            f:\\DATA\\PARADOX.LCK\n"
              "dirlock  2025-03-14 09:26:52  DIRLOCK        f:\\DATA\\PDOXUSRS.LCK\n"
              "in-use   2025-03-14 09:26:52  N/A            f:\\DATA\\PARADOX.NET\n");

    out.str({});
    ListOptions without = listOptions({"f:\\"}, false, 1);
    without.noHolders = true;
    EXPECT_EQ(runList(fs, without, out, err), ExitCode::Ok);
    EXPECT_EQ(lookups, 1);  // not searched
    EXPECT_NE(out.str().find("found    2025-03-14 09:26:52  N/A            f:\\DATA\\PARADOX.NET"), std::string::npos)
        << out.str();

    out.str({});
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, false, 1, nullptr, true), out, err), ExitCode::Ok);
    EXPECT_EQ(lookups, 3);  // once for all lock files, once for the names of the one in use
    EXPECT_TRUE(fs.holderSearches().back().clients);
    // Holders share one cell, parted by a comma. For smbd the name in brackets is the client's
    // user, not root, while a local program shows its own user.
    EXPECT_EQ(out.str(),
              "Lock files below f:\\\n"
              "STATE    MODIFIED             NET FILE PATH  HELD BY                                                    "
              "           FILE\n"
              "found    2025-03-14 09:26:52  N/A                                                                       "
              "           f:\\DATA\\PARADOX.LCK\n"
              "dirlock  2025-03-14 09:26:52  DIRLOCK                                                                   "
              "           f:\\DATA\\PDOXUSRS.LCK\n"
              "in-use   2025-03-14 09:26:52  N/A            smbd[2896] for 192.168.1.20 (bob) since 08:01, "
              "pdoxwin[3001] (alice)  f:\\DATA\\PARADOX.NET\n");
    EXPECT_EQ(err.str(), "");

    // Nobody holds anything: no column.
    fs.setHolders("f:\\DATA\\PARADOX.NET", {});
    out.str({});
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, false, 1, nullptr, true), out, err), ExitCode::Ok);
    EXPECT_EQ(out.str().find("HELD BY"), std::string::npos) << out.str();
}

TEST_F(HoldersCommandTest, ListJsonGivesEachRowItsHolders) {
    // An empty array means that the search was made and found nobody; null means that nobody
    // asked. Readers of the JSON must keep the two apart.
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, true, 1, nullptr, true), out, err), ExitCode::Ok);
    for (const auto& row : json()) EXPECT_EQ(row["heldBy"], nlohmann::json::array()) << row;  // nobody, as looked up
    out.str({});
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, true, 1), out, err), ExitCode::Ok);
    for (const auto& row : json()) EXPECT_TRUE(row["heldBy"].is_null()) << row;  // not asked

    // The second holder has a pid alone; its unknown fields must come out as null and not as empty
    // strings.
    fs.setHolders("f:\\DATA\\PARADOX.NET", {smbdFor("192.168.1.20", "bob"), Holder{3001, {}, {}, {}, {}, {}, {}}});
    out.str({});
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, true, 1, nullptr, true), out, err), ExitCode::Ok);
    const auto rows = json();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["heldBy"], nlohmann::json::array());
    EXPECT_EQ(rows[0]["heldByComplete"], true);
    EXPECT_EQ(rows[2]["heldBy"], nlohmann::json::parse(R"([
        {"pid": 2896, "command": "smbd", "user": "root", "client": "192.168.1.20", "clientUser": "bob",
         "since": "2026-12-16T07:01:00Z", "clientUnknown": null},
        {"pid": 3001, "command": null, "user": null, "client": null, "clientUser": null, "since": null,
         "clientUnknown": null}])"));
}

// A row in use is kept without a try and counted as kept; one opened after the search fails
// as in use. Either makes the exit 1.
TEST_F(HoldersCommandTest, RemoveKeepsWhatIsInUse) {
    fs.setHolders("f:\\DATA\\PARADOX.NET", {smbdFor("192.168.1.20", "bob")});
    RemoveOptions options = removeOptions(listOptions({"f:\\"}, false, 1, nullptr, true), true, {}, true);
    EXPECT_EQ(remove(options, false), ExitCode::Kept);
    EXPECT_EQ(lookups, 2);  // whether each is open, then who holds the one that is
    EXPECT_EQ(fs.deleteCalls(), std::vector<std::string>{"f:\\DATA\\PARADOX.LCK"});
    EXPECT_EQ(out.str(),
              "Lock files below f:\\\n"
              "STATE    MODIFIED             NET FILE PATH  HELD BY                                        FILE\n"
              "removed  2025-03-14 09:26:52  N/A                                                           "
              "f:\\DATA\\PARADOX.LCK\n"
              "dirlock  2025-03-14 09:26:52  DIRLOCK                                                       "
              "f:\\DATA\\PDOXUSRS.LCK\n"
              "in-use   2025-03-14 09:26:52  N/A            smbd[2896] for 192.168.1.20 (bob) since 08:01  "
              "f:\\DATA\\PARADOX.NET\n");

    fs.setHolders("f:\\DATA\\PARADOX.NET", {});
    fs.setInUse("f:\\DATA\\PARADOX.NET", true);  // open, but hidden from the search
    // The search misses the open file and admits to being incomplete, so the delete is tried and
    // fails. The reason then speaks of a hidden process instead of a plain in use.
    fs.setHolderSearch(false, "Other users' processes could not be searched.");
    options.list.json = true;
    EXPECT_EQ(remove(options, false), ExitCode::Kept);
    const auto rows = json();
    // PARADOX.LCK went in the first run, so row 0 is now the directory lock and row 1 PARADOX.NET.
    EXPECT_EQ(testing::markOf(rows[1]), Mark::Failed);
    EXPECT_EQ(rows[1]["reason"], "in use by a process hidden from this user");
    EXPECT_EQ(rows[1]["heldByComplete"], false);
    EXPECT_EQ(err.str(), "vardentil-cli: other users' processes could not be searched\n");
}

// Without --holders an answer that could not see every process must not pass for an all-clear:
// a file another user's program holds would list as found. A plain listing says so once, unless
// there is no found row it could be wrong about. (A row whose use could not be told at all
// says so itself, in its reason.)
TEST_F(HoldersCommandTest, AnIncompleteSearchSaysFoundMayBeInUse) {
    fs.setHolderSearch(false, "Other users' processes could not be searched.");
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, false, 1), out, err), ExitCode::Ok);
    EXPECT_EQ(err.str(),
              "vardentil-cli: a file listed as found may still be in use: other users' processes could not be "
              "searched\n");
    err.str({});
    out.str({});
    // The warning belongs to the plain table; with the same incomplete search, JSON output leaves
    // standard error empty.
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, true, 1), out, err), ExitCode::Ok);
    EXPECT_EQ(err.str(), "");

    fs.setHolders("f:\\DATA\\PARADOX.LCK", {Holder{3001, {}, {}, {}, {}, {}, {}}});
    fs.setHolders("f:\\DATA\\PARADOX.NET", {Holder{3002, {}, {}, {}, {}, {}, {}}});
    err.str({});
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, false, 1), out, err), ExitCode::Ok);
    EXPECT_EQ(err.str(), "") << "nothing is listed as found";

    fs.setHolders("f:\\DATA\\PARADOX.LCK", {});
    // The warning needs both a found row and an incomplete search: PARADOX.LCK is found again, but
    // the search now saw everything.
    fs.setHolderSearch(true, {});
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, false, 1), out, err), ExitCode::Ok);
    EXPECT_EQ(err.str(), "") << "a complete search";
}

TEST_F(HoldersCommandTest, APlatformThatCannotTellSaysSo) {
    // The last argument says that the platform cannot look up holders. heldBy must then be null,
    // as an empty array would claim that nobody holds the files; the listing itself still
    // succeeds.
    fs.setHolderSearch(true, {}, false);
    EXPECT_EQ(runList(fs, listOptions({"f:\\"}, true, 1, nullptr, true), out, err), ExitCode::Ok);
    for (const auto& row : json()) EXPECT_TRUE(row["heldBy"].is_null()) << row;
    EXPECT_EQ(err.str(), "vardentil-cli: --holders: this system cannot tell yet who holds a file\n");
}

// The platform's sentences read as the rest of a message after "vardentil-cli: ".
TEST(MessageText, BeginsInLowerCaseWithoutAFullStop) {
    // The first letter is lowered unless it belongs to a name or abbreviation: the A before a
    // space and the O of Other change, while SMB, I/O and PDOXUSRS.LCK keep theirs. One full stop
    // is dropped at the very end; dots inside the text stay.
    const struct {
        const char* sentence;
        const char* message;
    } cases[] = {
        {"The open files of some processes could not be read, so holders may be missing.",
         "the open files of some processes could not be read, so holders may be missing"},
        {"Other users' processes could not be searched (run as root to see them).",
         "other users' processes could not be searched (run as root to see them)"},
        {"A subcommand is required", "a subcommand is required"},
        {"Not running as root: a lock file is removed only when... Other lock files stay.",
         "not running as root: a lock file is removed only when... Other lock files stay"},
        // Names and capitals stay as they are.
        {"SMB clients are not shown.", "SMB clients are not shown"},
        {"I/O error", "I/O error"},
        {"PDOXUSRS.LCK could not be read", "PDOXUSRS.LCK could not be read"},
        {"--jobs: wants a number", "--jobs: wants a number"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(messageText(c.sentence), c.message) << c.sentence;
}

TEST(UtcText, Iso8601InUtc) {
    // 951868799 is the last second of the leap day in 2000, a century year that does have one. -1
    // needs days rounded down, not towards zero, to land on the last second of 1969.
    EXPECT_EQ(utcText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utcText(1797404460), "2026-12-16T07:01:00Z");
    EXPECT_EQ(utcText(951868799), "2000-02-29T23:59:59Z");
    EXPECT_EQ(utcText(-1), "1969-12-31T23:59:59Z");
}

}  // namespace
}  // namespace vardentil::cli
