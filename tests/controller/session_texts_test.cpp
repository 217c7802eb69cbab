/*
 * Checks the texts a window shows for a listing: cells, tooltips, copied paths, the status line,
 * the removal question and the legend of marks. The Rows tests put files into the in-memory
 * platform, open a session, list, and then read the texts from the rows found. The Texts tests
 * need no session: they build rows with chosen marks and call the text functions directly. Rows
 * are addressed by their index in the list, so the tests that use a session check the row count
 * before relying on an index.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "controller/lock_session.h"
#include "controller/session_texts.h"
#include "removal/removal.h"
#include "session_fixture.h"

namespace vardentil {
namespace {

// Adds nothing to the session fixture; its name groups the tests that need a session.
class Rows : public test::SessionTest {};

// ---- Rows as shown.

TEST_F(Rows, NamesThatAreNoUtf8AreShownEscapedAndTheRightFileIsRemoved) {
    // A lone byte F6 is not valid UTF-8, while C3 B6 is the UTF-8 form of the same letter. The two
    // folders therefore look alike to a reader but have different names in bytes, and the platform
    // must keep them apart.
    platform.addDirectory("c:\\K\xf6ln");
    platform.addFile("c:\\K\xf6ln\\PARADOX.LCK");
    platform.addDirectory("c:\\K\xc3\xb6ln");
    platform.addFile("c:\\K\xc3\xb6ln\\PARADOX.LCK");
    LockSession& session = open();
    driver().list();
    ASSERT_EQ(session.rows().size(), 2u);
    // Only the cell escapes the bad byte, as the four characters \xf6. The copied text and the
    // containing folder below keep the raw byte, because they must still name the real file.
    EXPECT_EQ(cellText(platform, session.rows(), 0, Column::File), "c:\\K\\xf6ln\\PARADOX.LCK");
    EXPECT_EQ(cellText(platform, session.rows(), 1, Column::File), "c:\\K\xc3\xb6ln\\PARADOX.LCK");
    // A line each, without a line break after the last: one path pastes as a path.
    EXPECT_EQ(copyText(session.rows(), {0, 1}), "c:\\K\xf6ln\\PARADOX.LCK\nc:\\K\xc3\xb6ln\\PARADOX.LCK");
    EXPECT_EQ(copyText(session.rows(), {1}), "c:\\K\xc3\xb6ln\\PARADOX.LCK");
    EXPECT_EQ(containingFolder(session.rows(), 0, '\\'), "c:\\K\xf6ln\\");
    EXPECT_TRUE(canCopy(session.rows(), {1}));
    EXPECT_FALSE(canCopy(session.rows(), {}));
    EXPECT_FALSE(canCopy(session.rows(), {2}));  // no such row
    // Removal goes by row index and so by the raw path; a path taken from the escaped cell text
    // would name no file.
    ASSERT_TRUE(session.startRemove({0}));
    driver().finish();
    EXPECT_FALSE(platform.exists("c:\\K\xf6ln\\PARADOX.LCK"));
    EXPECT_TRUE(platform.exists("c:\\K\xc3\xb6ln\\PARADOX.LCK"));
}

TEST_F(Rows, TheNothingFoundRowGivesNothingToCopy) {
    LockSession& session = open();
    driver().list();
    ASSERT_TRUE(session.nothingFound());
    // The placeholder counts as a shown row, so index 0 can be selected, yet there must be nothing
    // to copy from it.
    ASSERT_EQ(session.shownRowCount(), 1u);
    EXPECT_FALSE(canCopy(session.rows(), {0}));
    EXPECT_EQ(copyText(session.rows(), {0}), "");
}

TEST_F(Rows, ToolTipsSayWhatTheMarkDoesNot) {
    platform.addFile("c:\\PDOXUSRS.LCK", "");  // empty
    platform.addDirectory("c:\\A");
    platform.addFile("c:\\A\\pdoxusrs.lck", std::string(10, '\0'));  // short, lower case
    platform.addDirectory("c:\\B");
    // This file has a readable net path, so its row has no reason to give, in contrast to the
    // empty and the ten-byte file.
    platform.addFile("c:\\B\\PDOXUSRS.LCK", testing::netPathBytes("\\\\S\\D\\"));
    LockSession& session = open();
    driver().list();
    ASSERT_EQ(session.rows().size(), 3u);
    EXPECT_EQ(cellText(platform, session.rows(), 0, Column::NetFilePath), "");  // the text the reader returns
    EXPECT_EQ(reasons(0), "empty user-lock file");
    EXPECT_EQ(reasons(1), "empty user-lock file");
    EXPECT_EQ(reasons(2), "");
    EXPECT_EQ(cellText(platform, session.rows(), 2, Column::NetFilePath), "\\\\S\\D\\");
    EXPECT_EQ(cellText(platform, session.rows(), 2, Column::Mark), "");
    // Row 9 is past the three rows: the answer is an empty text, not a failure.
    EXPECT_EQ(cellText(platform, session.rows(), 9, Column::File), "");
}

TEST_F(Rows, UnreadRowsGiveTheirReason) {
    SessionOptions options;
    // The list hook takes the place of the scan and hands over one finished row, so its mark and
    // reason are exactly those set here.
    options.list = [](Platform&, LockList& list, const std::string&, const ScanOptions&) {
        LockRow row = test::rowWithTexts(Mark::Unread, {"c:\\PDOXUSRS.LCK", "", ""});
        row.reason = "permission denied";
        list = {row};
        return true;
    };
    LockSession& session = open(options);
    driver().list();
    EXPECT_EQ(reasons(0), "Could not be read: permission denied");
    EXPECT_FALSE(isRemovable(session.rows()[0]));
    // The only row is unread and so not removable, which leaves no work to start. Nothing is in
    // flight afterwards, so no finish() is needed.
    EXPECT_FALSE(session.startRemoveAll());
    EXPECT_EQ(status(), "c:\\: 1 lock file (1 not read)");
}

// Every row with a reason shows it, once: an unread row's reason already says that it could
// not be read, a found row without a time says why its Modified is empty, and a file that an
// interrupted removal left says so.
TEST_F(Rows, EveryReasonIsShownOnce) {
    platform.addFile("c:\\PDOXUSRS.LCK", testing::netPathBytes("\\\\S\\D\\"));
    // The listing has to copy a user-lock file to read it, so a failed copy turns the row into an
    // unread one that carries this error text.
    platform.failCopies("c:\\PDOXUSRS.LCK", "Permission denied");
    // The missing time makes the Modified cell empty, and the row's reason must explain that.
    platform.addFile("c:\\PARADOX.NET", "", std::nullopt);
    // The tooltip takes the name of the file being removed, PARADOX.LCK, out of the middle of this
    // leftover's name.
    platform.addFile("c:\\.vardentil-PARADOX.LCK-4711-0-93421");
    LockSession& session = open();
    driver().list();
    ASSERT_EQ(session.rows().size(), 3u);
    EXPECT_EQ(
        tip(2),
        "c:\\.vardentil-PARADOX.LCK-4711-0-93421\nLock file found\nLeft by an interrupted removal of PARADOX.LCK");
    EXPECT_EQ(reasons(0), "Could not be read: Permission denied");
    EXPECT_EQ(tip(0), "c:\\PDOXUSRS.LCK\nCould not be read, never removed\nCould not be read: Permission denied");
    EXPECT_EQ(cellText(platform, session.rows(), 1, Column::Modified), "");
    EXPECT_EQ(reasons(1),
              "No Modified time: the file is dated before 1980 or after 2107, which a DOS date cannot hold");
}

TEST(Texts, TheStatusLineCountsEveryRowWithGroupedDigits) {
    // Five of the 1234 rows get another mark below, one of each kind, which leaves 1234 - 5 = 1229
    // that may be removed. A failed row is counted as not removed here, not among the 1229.
    LockList rows(1234, test::rowWithTexts(Mark::Found, {"c:\\PARADOX.LCK", "", ""}));
    rows[0].mark = Mark::DirLock;
    rows[1].mark = Mark::Removed;
    rows[2].mark = Mark::Failed;
    rows[3].mark = Mark::Unread;
    rows[4].mark = Mark::InUse;
    SessionStatus status;
    status.listed = true;
    status.listedRoot = "c:\\";
    EXPECT_EQ(statusText(status, rows, ","),
              "c:\\: 1,234 lock files (1,229 may be removed, 1 in use, 1 removed, 1 not removed, 1 directory lock "
              "kept, 1 not read)");
    // Without the separator argument the digits are not grouped.
    EXPECT_EQ(statusText(status, rows),
              "c:\\: 1234 lock files (1229 may be removed, 1 in use, 1 removed, 1 not removed, 1 directory lock "
              "kept, 1 not read)");
    // A listing's end is not known: its bar is busy.
    ProgressCounts listing;
    listing.activity = Activity::Listing;
    // A maximum of zero is how the bar is told that no end is known.
    EXPECT_EQ(progressBar(listing).maximum, 0u);
}

// The File column shows the path below the listed folder, whatever separator and trailing
// separator the folder has; a path elsewhere, and the placeholder, whole.
TEST(Texts, TheFileCellShowsThePathBelowTheListedFolder) {
    const struct {
        const char* file;
        const char* root;
        const char* shown;
    } cases[] = {
        {"c:\\DATA\\SALES\\PARADOX.LCK", "c:\\", "DATA\\SALES\\PARADOX.LCK"},
        {"c:\\DATA\\SALES\\PARADOX.LCK", "c:\\DATA\\", "SALES\\PARADOX.LCK"},
        {"c:\\DATA\\SALES\\PARADOX.LCK", "c:\\DATA", "SALES\\PARADOX.LCK"},
        {"c:\\DATA\\PARADOX.LCK", "c:\\DATA\\", "PARADOX.LCK"},
        {"c:\\DATAX\\PARADOX.LCK", "c:\\DATA", "c:\\DATAX\\PARADOX.LCK"},  // not below it
        {"/srv/Paradox Data/SALES/PARADOX.LCK", "/srv/Paradox Data/", "SALES/PARADOX.LCK"},
        {"/srv/data/PARADOX.LCK", "/", "srv/data/PARADOX.LCK"},
        {"/srv/data/K\xf6ln/PARADOX.LCK", "/srv/data", "K\\xf6ln/PARADOX.LCK"},  // escaped as ever
        {"\\\\server\\share\\DATA\\PARADOX.LCK", "\\\\server\\share\\", "DATA\\PARADOX.LCK"},
        {"c:\\DATA\\PARADOX.LCK", "", "c:\\DATA\\PARADOX.LCK"},
    };
    MemoryPlatform platform;
    for (const auto& c : cases) {
        // One row is enough, since the cell depends only on its own path and the root passed in.
        // The root "c:\DATA" must match a whole folder name: it shortens "c:\DATA\SALES\..." but
        // leaves "c:\DATAX\..." alone, although both begin with the same bytes.
        const LockList rows{test::rowWithTexts(Mark::Found, {c.file, "N/A", ""})};
        EXPECT_EQ(cellText(platform, rows, 0, Column::File, c.root), c.shown) << c.file << " below " << c.root;
    }
}

// The question before a removal counts what is removed and what is kept, and why.
TEST(Texts, TheRemovalQuestionCountsWhatIsRemovedAndWhatIsKept) {
    // Of the 1203 rows, five are kept (one in use, two directory locks, one unread, one whose use
    // is unknown) and one is already gone, so 1203 - 5 - 1 = 1197 are to be removed.
    LockList rows(1203, test::rowWithTexts(Mark::Found, {"c:\\PARADOX.LCK", "", ""}));
    rows[0].mark = Mark::InUse;
    rows[1].mark = Mark::DirLock;
    rows[2].mark = Mark::DirLock;
    rows[3].mark = Mark::Unread;
    // The mark stays Found; the unknown use alone is what keeps this row.
    rows[4].use = UseAnswer{FileUse::Unknown, kReasonCannotCheck};
    rows[5].mark = Mark::Removed;  // gone: neither removed again nor kept
    rows[6].mark = Mark::Failed;   // tried again
    std::vector<std::size_t> all(rows.size());
    // Selects every row, as Remove All would.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const std::string hint = "\n\n(Tools > Ask Before Removing turns this question off.)";
    EXPECT_EQ(removalQuestion(rows, all, "c:\\", ","),
              "Remove 1,197 lock files in c:\\?\n\n5 are kept: 1 in use, 1 whose use cannot be checked, 2 "
              "directory locks, 1 not read." +
                  hint);
    // With nothing kept, the sentence about kept files is left out, and a count of one takes the
    // singular.
    EXPECT_EQ(removalQuestion(rows, {6}, "c:\\"), "Remove 1 lock file in c:\\?" + hint);
    // Row 0 is in use and kept, row 7 is an ordinary found row, so each count is one.
    EXPECT_EQ(removalQuestion(rows, {0, 7}, "c:\\"), "Remove 1 lock file in c:\\?\n\n1 is kept: 1 in use." + hint);
}

// The legend of the pictures is a line each, not one line across the screen.
TEST(Texts, TheStateLegendIsALineForEachPicture) {
    const std::string legend = columnHeaderToolTip(Column::Mark);
    std::size_t lines = 1;
    std::size_t longest = 0;
    std::size_t start = 0;
    // Walks the legend line by line. The last line may lack a line break, in which case its end is
    // the end of the text; start then moves past the end and stops the loop. A line break at the
    // very end does not count as one more line.
    for (std::size_t end = legend.find('\n'); start < legend.size(); end = legend.find('\n', start)) {
        if (end == std::string::npos) end = legend.size();
        longest = std::max(longest, end - start);
        start = end + 1;
        if (start < legend.size()) ++lines;
    }
    // A lower bound only: the legend may have further lines, but fewer would mean that pictures
    // share one.
    EXPECT_GE(lines, static_cast<std::size_t>(MarkPicture::Count));
    EXPECT_LE(longest, 80u) << legend;
    for (const char* picture : {"green check", "blue figure", "orange figure", "dustbin", "red sign", "yellow folder",
                                "grey question mark"}) {
        EXPECT_NE(legend.find(picture), std::string::npos) << picture;
    }
}

TEST(Texts, MarkTexts) {
    EXPECT_EQ(markText(Mark::Found), "Lock file found");
    EXPECT_EQ(markText(Mark::Removed), "Removed");
    EXPECT_EQ(markText(Mark::Failed), "Removal failed");
    EXPECT_EQ(markText(Mark::DirLock), "Directory lock, never removed");
    EXPECT_EQ(markText(Mark::Unread), "Could not be read, never removed");
    // Of these two columns only the one with pictures needs a legend; the File header must give no
    // tooltip.
    EXPECT_FALSE(columnHeaderToolTip(Column::Mark).empty());
    EXPECT_TRUE(columnHeaderToolTip(Column::File).empty());
}

}  // namespace
}  // namespace vardentil
