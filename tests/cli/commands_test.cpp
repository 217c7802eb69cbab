#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "cli/commands.h"
#include "cli/output.h"
#include "discovery/scan.h"
#include "support/lock_bytes.h"
#include "testing/memory_platform.h"

namespace vardentil::cli {
namespace {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs.addDrive("f:\\", DriveType::Remote, "\\\\SERVER\\DATA");
        fs.addDrive("a:\\", DriveType::Removable);
        fs.addDrive("r:\\", DriveType::Ram);
        fs.addDirectory("f:\\DATA");
        fs.addFile("f:\\DATA\\PARADOX.LCK");
        fs.addFile("f:\\DATA\\PDOXUSRS.LCK", testing::dirLockBytes());
        fs.addFile("f:\\DATA\\PARADOX.NET");
    }

    int remove(RemoveOptions options, bool interactive, const std::string& answer = {}) {
        std::istringstream in(answer);
        out.str({});
        err.str({});
        Console console{in, out, err, interactive};
        return runRemove(fs, options, console);
    }

    nlohmann::json json() const { return nlohmann::json::parse(out.str()); }

    MemoryPlatform fs;
    std::ostringstream out, err;
};

TEST_F(CommandTest, ListPrintsAlignedTableWithStateWords) {
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", false, 1}, out, err), kExitOk);
    const std::string expected =
        "STATE    FILE                  NET FILE PATH  MODIFIED\n"
        "found    f:\\DATA\\PARADOX.LCK   N/A            14/03/2025 09:26:52\n"
        "dirlock  f:\\DATA\\PDOXUSRS.LCK  DIRLOCK        14/03/2025 09:26:52\n"
        "found    f:\\DATA\\PARADOX.NET   N/A            14/03/2025 09:26:52\n";
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(err.str(), "");
}

TEST_F(CommandTest, ListJsonHasOneObjectPerRowAndNullsForMissingTexts) {
    ASSERT_EQ(runList(fs, ListOptions{"c:", true, 1}, out, err), kExitOk);
    const auto rows = json();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["mark"], -1);
    EXPECT_EQ(rows[0]["file"], "No lock files found");
    EXPECT_TRUE(rows[0]["netFilePath"].is_null());
    EXPECT_TRUE(rows[0]["modified"].is_null());
}

TEST_F(CommandTest, ListJsonStaysValidForInvalidUtf8AndControlCharacters) {
    fs.addFile("f:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\x1b]0;x\x07"));
    fs.addDirectory("f:\\bad\xFF\n");
    fs.addFile("f:\\bad\xFF\n\\PARADOX.LCK");
    ASSERT_EQ(runList(fs, ListOptions{"f:\\", true, 1}, out, err), kExitOk);
    const auto rows = json();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1]["netFilePath"], "\x1b]0;x\x07");
    EXPECT_EQ(rows[3]["file"], "f:\\bad\xEF\xBF\xBD\n\\PARADOX.LCK");
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
}

TEST_F(CommandTest, ListingErrorPrintsRowsSoFarAndExitsOne) {
    fs.setCopyFails(true);
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", true, 1}, out, err), kExitFailure);
    EXPECT_EQ(err.str(),
              "vardentil-cli: Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of f:\\DATA\\PDOXUSRS.LCK): "
              "disk full\n");
    const auto rows = json();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["mark"], 4);
    EXPECT_EQ(rows[1]["netFilePath"], "");
    EXPECT_EQ(rows[1]["modified"], "14/03/2025 09:26:52");
}

TEST_F(CommandTest, UnreadRowsShowTheirStateAndReason) {
    fs.failCopies("f:\\DATA\\PDOXUSRS.LCK", "Permission denied");
    fs.addFile("f:\\DATA\\$PALMEM$", {}, std::nullopt);
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", false, 1}, out, err), kExitOk);
    const std::string expected =
        "STATE   FILE                  NET FILE PATH  MODIFIED             REASON\n"
        "found   f:\\DATA\\PARADOX.LCK   N/A            14/03/2025 09:26:52\n"
        "unread  f:\\DATA\\PDOXUSRS.LCK                 14/03/2025 09:26:52  could not be read: Permission denied\n"
        "found   f:\\DATA\\PARADOX.NET   N/A            14/03/2025 09:26:52\n"
        "found   f:\\DATA\\$PALMEM$      N/A                                 no Modified time: the file is dated "
        "before "
        "1980 or after 2107, which a DOS date cannot hold\n";
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(err.str(), "");

    out.str({});
    ASSERT_EQ(runList(fs, ListOptions{"f:\\", true, 1}, out, err), kExitOk);
    const auto rows = json();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1]["mark"], 4);
    EXPECT_EQ(rows[1]["reason"], "could not be read: Permission denied");
    EXPECT_TRUE(rows[0]["reason"].is_null());
    EXPECT_TRUE(rows[3]["modified"].is_null());  // a time outside the DOS range
    EXPECT_EQ(rows[3]["reason"], kNoTimeReason);
    EXPECT_EQ(rows[3]["netFilePath"], "N/A");
}

TEST_F(CommandTest, IncompleteListingWarnsPerDirectoryAndExitsOne) {
    fs.addDirectory("f:\\BAD\x1b");
    fs.failReads("f:\\BAD\x1b\\", ReadResult::Failed, "Input/output error");
    fs.addDirectory("f:\\FULL");
    fs.failReads("f:\\FULL\\", ReadResult::TryLater, "Too many open files");
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", true, 4}, out, err), kExitFailure);
    EXPECT_EQ(err.str(),
              "vardentil-cli: cannot read f:\\BAD\\x1b\\: Input/output error\n"
              "vardentil-cli: cannot read f:\\FULL\\: Too many open files\n");
    EXPECT_EQ(json().size(), 3u);

    // Removal still removes what was found, and says that the listing was incomplete.
    RemoveOptions options{{"f:\\", true, 1}, true, {}, true};
    EXPECT_EQ(remove(options, false), kExitFailure);
    EXPECT_EQ(fs.deleteCalls().size(), 2u);
}

TEST_F(CommandTest, WithoutDirAndWithoutACurrentDirectoryNothingIsListed) {
    fs.setCurrentDrive("");  // the current directory was deleted
    EXPECT_EQ(runList(fs, ListOptions{"", false, 1}, out, err), kExitUsage);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("current directory cannot be resolved"), std::string::npos) << err.str();
    RemoveOptions options{{"", false, 1}, true, {}, true};
    EXPECT_EQ(remove(options, false), kExitUsage);
    EXPECT_TRUE(fs.deleteCalls().empty());
}

TEST_F(CommandTest, UnreadRowsAreNeverRemoved) {
    fs.failCopies("f:\\DATA\\PDOXUSRS.LCK", "Permission denied");
    RemoveOptions all{{"f:\\", true, 1}, true, {}, true};
    EXPECT_EQ(remove(all, false), kExitOk);
    EXPECT_EQ(fs.deleteCalls(), (std::vector<std::string>{"f:\\DATA\\PARADOX.LCK", "f:\\DATA\\PARADOX.NET"}));
    EXPECT_EQ(json()[1]["mark"], 4);
    EXPECT_TRUE(fs.exists("f:\\DATA\\PDOXUSRS.LCK"));

    RemoveOptions named = all;
    named.all = false;
    named.files = {"f:\\DATA\\PDOXUSRS.LCK"};
    EXPECT_EQ(remove(named, false), kExitOk);
    EXPECT_EQ(fs.deleteCalls().size(), 2u);
    EXPECT_TRUE(fs.exists("f:\\DATA\\PDOXUSRS.LCK"));
}

// An interrupt during the listing of `remove` removes nothing, not even what was found.
TEST_F(CommandTest, InterruptedListingRemovesNothing) {
    ScanProgress progress;
    fs.addDirectory("f:\\LATER");
    fs.onRead([&](const std::string& dir) {
        if (dir == "f:\\LATER\\") progress.cancelRequested = true;
    });
    RemoveOptions options{{"f:\\", true, 1, &progress}, true, {}, true};
    EXPECT_EQ(remove(options, false), kExitFailure);
    EXPECT_EQ(err.str(), "vardentil-cli: listing interrupted\n");
    EXPECT_TRUE(fs.deleteCalls().empty());
}

TEST_F(CommandTest, DrivesKeepsFixedRemoteAndRamUnlessAll) {
    EXPECT_EQ(runDrives(fs, DrivesOptions{false, true}, out), kExitOk);
    std::vector<std::string> roots;
    for (const auto& d : json()) roots.push_back(d["root"]);
    EXPECT_EQ(roots, (std::vector<std::string>{"c:\\", "f:\\", "r:\\"}));
    out.str({});
    runDrives(fs, DrivesOptions{true, true}, out);
    EXPECT_EQ(json().size(), 4u);
    EXPECT_EQ(json()[2]["type"], 2);
}

TEST_F(CommandTest, RemoveAllWithYesRemovesEligibleRows) {
    RemoveOptions options{{"f:\\", true, 1}, true, {}, true};
    EXPECT_EQ(remove(options, false), kExitOk);
    const auto rows = json();
    EXPECT_EQ(rows[0]["mark"], 1);
    EXPECT_EQ(rows[1]["mark"], 3);
    EXPECT_EQ(rows[2]["mark"], 1);
    EXPECT_FALSE(fs.exists("f:\\DATA\\PARADOX.LCK"));
    EXPECT_TRUE(fs.exists("f:\\DATA\\PDOXUSRS.LCK"));
}

TEST_F(CommandTest, RemoveWithoutTerminalOrYesRemovesNothingAndExitsTwo) {
    RemoveOptions options{{"f:\\", false, 1}, true, {}, false};
    EXPECT_EQ(remove(options, false), kExitUsage);
    EXPECT_NE(err.str().find("--yes"), std::string::npos);
    EXPECT_TRUE(fs.deleteCalls().empty());
}

TEST_F(CommandTest, RemoveAsksOnATerminalAndHonoursTheAnswer) {
    RemoveOptions options{{"f:\\", true, 1}, true, {}, false};
    EXPECT_EQ(remove(options, true, "n\n"), kExitOk);
    EXPECT_NE(err.str().find("Remove 2 lock files? [y/N]"), std::string::npos);
    EXPECT_TRUE(fs.deleteCalls().empty());
    EXPECT_EQ(remove(options, true, "y\n"), kExitOk);
    EXPECT_EQ(fs.deleteCalls().size(), 2u);
}

TEST_F(CommandTest, RemoveFileSelectsMatchingRowsAndReportsUnknownPaths) {
    RemoveOptions options{{"f:\\", true, 1}, false, {}, true};
    options.files = {"f:\\DATA\\PARADOX.NET", "f:\\DATA\\NOPE"};
    EXPECT_EQ(remove(options, false), kExitOk);
    EXPECT_EQ(err.str(), "vardentil-cli: not a listed lock file: f:\\DATA\\NOPE\n");
    EXPECT_EQ(fs.deleteCalls(), std::vector<std::string>{"f:\\DATA\\PARADOX.NET"});
    const auto rows = json();
    EXPECT_EQ(rows[0]["mark"], 0);
    EXPECT_EQ(rows[2]["mark"], 1);
}

// The table shows a name that is no UTF-8 escaped; that form names the file too.
TEST_F(CommandTest, RemoveFileTakesThePathAsTheTablePrintsIt) {
    fs.addDirectory("f:\\bad\xFF\xE2\x80\xAE");
    fs.addFile("f:\\bad\xFF\xE2\x80\xAE\\PARADOX.LCK");
    RemoveOptions options{{"f:\\", false, 1}, false, {}, true};
    ASSERT_EQ(runList(fs, options.list, out, err), kExitOk);
    const std::string shown = "f:\\bad\\xff\\u202e\\PARADOX.LCK";
    ASSERT_NE(out.str().find(shown), std::string::npos) << out.str();

    options.files = {shown};
    options.list.json = true;
    EXPECT_EQ(remove(options, false), kExitOk) << err.str();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(fs.deleteCalls(), std::vector<std::string>{"f:\\bad\xFF\xE2\x80\xAE\\PARADOX.LCK"});
    EXPECT_EQ(json()[3]["mark"], 1);
}

TEST_F(CommandTest, RemoveExitsOneWhenARowFails) {
    fs.setInUse("f:\\DATA\\PARADOX.LCK", true);
    RemoveOptions options{{"f:\\", true, 1}, true, {}, true};
    EXPECT_EQ(remove(options, false), kExitFailure);
    EXPECT_EQ(json()[0]["mark"], 2);
    EXPECT_TRUE(fs.exists("f:\\DATA\\PARADOX.LCK"));
}

// A REASON column appears only when some row has a reason; JSON rows always carry "reason".
TEST_F(CommandTest, RemoveShowsWhyEachFailedRowFailed) {
    RemoveOptions options{{"f:\\", false, 1}, true, {}, true};
    EXPECT_EQ(remove(options, false), kExitOk);
    EXPECT_EQ(out.str().find("REASON"), std::string::npos) << out.str();

    fs.addFile("f:\\DATA\\PARADOX.LCK");
    fs.addFile("f:\\DATA\\PARADOX.NET");
    fs.setInUse("f:\\DATA\\PARADOX.LCK", true);
    fs.setDeleteRefused("f:\\DATA\\PARADOX.NET", "read-only file system\x1b[2J");
    EXPECT_EQ(remove(options, false), kExitFailure);
    const std::string expected =
        "STATE    FILE                  NET FILE PATH  MODIFIED             REASON\n"
        "failed   f:\\DATA\\PARADOX.LCK   N/A            14/03/2025 09:26:52  in use\n"
        "dirlock  f:\\DATA\\PDOXUSRS.LCK  DIRLOCK        14/03/2025 09:26:52\n"
        "failed   f:\\DATA\\PARADOX.NET   N/A            14/03/2025 09:26:52  read-only file system\\x1b[2J\n";
    EXPECT_EQ(out.str(), expected);

    options.list.json = true;
    EXPECT_EQ(remove(options, false), kExitFailure);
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
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", false, 1}, out, err), kExitOk);
    EXPECT_EQ(err.str(), "");

    RemoveOptions options{{"f:\\", true, 1}, true, {}, true};
    EXPECT_EQ(remove(options, false), kExitOk);
    EXPECT_EQ(err.str(), "vardentil-cli: Not running as root: some lock files cannot be checked.\n");

    EXPECT_EQ(remove(options, true, "n\n"), kExitOk);  // nothing left to remove: nothing to say
    EXPECT_EQ(err.str(), "");
}

// ---- Who holds a lock file (--holders).

Holder smbdFor(const char* client, const char* user) {
    return Holder{2896, "smbd", "root", client, user, 1797404460, "08:01"};  // 2026-12-16T07:01:00Z
}

class HoldersCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        fs.onFindHolders([this](std::span<const FileId>) { ++lookups; });
    }
    int lookups = 0;
};

TEST_F(HoldersCommandTest, ListAddsAHeldByColumnOnlyWhenAsked) {
    fs.setHolders("f:\\DATA\\PARADOX.NET",
                  {smbdFor("192.168.1.20", "bob"), Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", false, 1}, out, err), kExitOk);
    EXPECT_EQ(lookups, 0);  // nothing is looked up without --holders
    EXPECT_EQ(out.str().find("HELD BY"), std::string::npos) << out.str();

    out.str({});
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", false, 1, nullptr, true}, out, err), kExitOk);
    EXPECT_EQ(lookups, 1);  // once for all lock files
    EXPECT_EQ(out.str(),
              "STATE    FILE                  NET FILE PATH  MODIFIED             HELD BY\n"
              "found    f:\\DATA\\PARADOX.LCK   N/A            14/03/2025 09:26:52\n"
              "dirlock  f:\\DATA\\PDOXUSRS.LCK  DIRLOCK        14/03/2025 09:26:52\n"
              "in-use   f:\\DATA\\PARADOX.NET   N/A            14/03/2025 09:26:52  smbd[2896] for 192.168.1.20 (bob) "
              "since 08:01, pdoxwin[3001] (alice)\n");
    EXPECT_EQ(err.str(), "");

    // Nobody holds anything: no column.
    fs.setHolders("f:\\DATA\\PARADOX.NET", {});
    out.str({});
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", false, 1, nullptr, true}, out, err), kExitOk);
    EXPECT_EQ(out.str().find("HELD BY"), std::string::npos) << out.str();
}

TEST_F(HoldersCommandTest, ListJsonGivesEachRowItsHolders) {
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", true, 1}, out, err), kExitOk);
    for (const auto& row : json()) EXPECT_FALSE(row.contains("heldBy")) << row;

    fs.setHolders("f:\\DATA\\PARADOX.NET", {smbdFor("192.168.1.20", "bob"), Holder{3001, {}, {}, {}, {}, {}, {}}});
    out.str({});
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", true, 1, nullptr, true}, out, err), kExitOk);
    const auto rows = json();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["heldBy"], nlohmann::json::array());
    EXPECT_EQ(rows[0]["heldByComplete"], true);
    EXPECT_EQ(rows[2]["heldBy"], nlohmann::json::parse(R"([
        {"pid": 2896, "command": "smbd", "user": "root", "client": "192.168.1.20", "clientUser": "bob",
         "since": "2026-12-16T07:01:00Z"},
        {"pid": 3001, "command": null, "user": null, "client": null, "clientUser": null, "since": null}])"));

    // The placeholder has no file to look up.
    fs.removeEntry("f:\\DATA\\PARADOX.LCK");
    fs.removeEntry("f:\\DATA\\PDOXUSRS.LCK");
    fs.removeEntry("f:\\DATA\\PARADOX.NET");
    out.str({});
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", true, 1, nullptr, true}, out, err), kExitOk);
    EXPECT_TRUE(json()[0]["heldBy"].is_null());
    EXPECT_TRUE(json()[0]["heldByComplete"].is_null());
}

TEST_F(HoldersCommandTest, RemoveNamesTheHoldersOfWhatStayedInUse) {
    fs.setInUse("f:\\DATA\\PARADOX.NET", true);
    fs.setHolders("f:\\DATA\\PARADOX.NET", {smbdFor("192.168.1.20", "bob")});
    fs.setHolders("f:\\DATA\\PARADOX.LCK", {Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});  // gone by then
    RemoveOptions options{{"f:\\", false, 1, nullptr, true}, true, {}, true};
    EXPECT_EQ(remove(options, false), kExitFailure);
    EXPECT_EQ(lookups, 1);  // after the removal, for the rows still there
    EXPECT_EQ(out.str(),
              "STATE    FILE                  NET FILE PATH  MODIFIED             REASON                               "
              "        "
              "HELD BY\n"
              "removed  f:\\DATA\\PARADOX.LCK   N/A            14/03/2025 09:26:52\n"
              "dirlock  f:\\DATA\\PDOXUSRS.LCK  DIRLOCK        14/03/2025 09:26:52\n"
              "failed   f:\\DATA\\PARADOX.NET   N/A            14/03/2025 09:26:52  in use by smbd[2896] for "
              "192.168.1.20 (bob)  "
              "smbd[2896] for 192.168.1.20 (bob) since 08:01\n");

    fs.setHolderSearch(false, "Other users' processes could not be searched.");
    options.list.json = true;
    EXPECT_EQ(remove(options, false), kExitFailure);
    const auto rows = json();
    EXPECT_EQ(rows[1]["reason"], "in use by smbd[2896] for 192.168.1.20 (bob) (others may be hidden)");
    EXPECT_EQ(rows[1]["heldBy"][0]["client"], "192.168.1.20");
    EXPECT_EQ(rows[1]["heldByComplete"], false);
    EXPECT_EQ(err.str(), "vardentil-cli: Other users' processes could not be searched.\n");
}

TEST_F(HoldersCommandTest, APlatformThatCannotTellSaysSo) {
    fs.setHolderSearch(true, {}, false);
    EXPECT_EQ(runList(fs, ListOptions{"f:\\", true, 1, nullptr, true}, out, err), kExitOk);
    for (const auto& row : json()) EXPECT_TRUE(row["heldBy"].is_null()) << row;
    EXPECT_EQ(err.str(), "vardentil-cli: --holders: this system cannot tell yet who holds a file\n");
}

TEST(UtcText, Iso8601InUtc) {
    EXPECT_EQ(utcText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(utcText(1797404460), "2026-12-16T07:01:00Z");
    EXPECT_EQ(utcText(951868799), "2000-02-29T23:59:59Z");
    EXPECT_EQ(utcText(-1), "1969-12-31T23:59:59Z");
}

}  // namespace
}  // namespace vardentil::cli
