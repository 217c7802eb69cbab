#include <gtest/gtest.h>

#include "controller/lock_session.h"
#include "controller/session_texts.h"
#include "removal/removal.h"
#include "session_fixture.h"

namespace vardentil {
namespace {

class Rows : public test::SessionTest {};

// ---- Rows as shown.

TEST_F(Rows, NamesThatAreNoUtf8AreShownEscapedAndTheRightFileIsRemoved) {
    platform.addDirectory("c:\\K\xf6ln");
    platform.addFile("c:\\K\xf6ln\\PARADOX.LCK");
    platform.addDirectory("c:\\K\xc3\xb6ln");
    platform.addFile("c:\\K\xc3\xb6ln\\PARADOX.LCK");
    LockSession& session = open();
    driver().list();
    ASSERT_EQ(session.rows().size(), 2u);
    EXPECT_EQ(cellText(session.rows(), 0, Column::File), "c:\\K\\xf6ln\\PARADOX.LCK");
    EXPECT_EQ(cellText(session.rows(), 1, Column::File), "c:\\K\xc3\xb6ln\\PARADOX.LCK");
    EXPECT_EQ(copyText(session.rows(), {0, 1}), "c:\\K\xf6ln\\PARADOX.LCK\nc:\\K\xc3\xb6ln\\PARADOX.LCK\n");
    EXPECT_EQ(containingFolder(session.rows(), 0, '\\'), "c:\\K\xf6ln\\");
    EXPECT_TRUE(canCopy(session.rows(), {1}));
    EXPECT_FALSE(canCopy(session.rows(), {}));
    EXPECT_FALSE(canCopy(session.rows(), {2}));  // no such row
    ASSERT_TRUE(session.startRemove({0}));
    driver().finish();
    EXPECT_FALSE(platform.exists("c:\\K\xf6ln\\PARADOX.LCK"));
    EXPECT_TRUE(platform.exists("c:\\K\xc3\xb6ln\\PARADOX.LCK"));
}

TEST_F(Rows, ThePlaceholderGivesNothingToCopy) {
    LockSession& session = open();
    driver().list();
    ASSERT_EQ(session.rows().size(), 1u);
    ASSERT_TRUE(session.rows()[0].isPlaceholder());
    EXPECT_FALSE(canCopy(session.rows(), {0}));
    EXPECT_EQ(copyText(session.rows(), {0}), "");
}

TEST_F(Rows, ToolTipsSayWhatTheMarkDoesNot) {
    platform.addFile("c:\\PDOXUSRS.LCK", "");  // empty
    platform.addDirectory("c:\\A");
    platform.addFile("c:\\A\\pdoxusrs.lck", std::string(10, '\0'));  // short, lower case
    platform.addDirectory("c:\\B");
    platform.addFile("c:\\B\\PDOXUSRS.LCK", testing::netPathBytes("\\\\S\\D\\"));
    LockSession& session = open();
    driver().list();
    ASSERT_EQ(session.rows().size(), 3u);
    EXPECT_EQ(cellText(session.rows(), 0, Column::NetFilePath), "");  // the text the reader returns
    EXPECT_EQ(rowTip(0), "empty user-lock file");
    EXPECT_EQ(rowTip(1), "empty user-lock file");
    EXPECT_EQ(rowTip(2), "");
    EXPECT_EQ(cellText(session.rows(), 2, Column::NetFilePath), "\\\\S\\D\\");
    EXPECT_EQ(cellText(session.rows(), 2, Column::State), "");
    EXPECT_EQ(cellText(session.rows(), 9, Column::File), "");
}

TEST_F(Rows, UnreadRowsGiveTheirReason) {
    SessionOptions options;
    options.list = [](Platform&, LockList& list, const std::string&, const ScanOptions&) {
        LockRow row = test::rowWithTexts(Mark::Unread, {"c:\\PDOXUSRS.LCK", "", ""});
        row.reason = "permission denied";
        list = {row};
        return true;
    };
    LockSession& session = open(options);
    driver().list();
    EXPECT_EQ(rowTip(0), "Could not be read: permission denied");
    EXPECT_FALSE(isRemovable(session.rows()[0]));
    EXPECT_FALSE(session.startRemoveAll());
    EXPECT_EQ(status(), "c:\\: 1 lock file (1 not read)");
}

// Every row with a reason shows it, once: an unread row's reason already says that it could
// not be read, a found row without a time says why its Modified is empty, and a file that an
// interrupted removal left says so.
TEST_F(Rows, EveryReasonIsShownOnce) {
    platform.addFile("c:\\PDOXUSRS.LCK", testing::netPathBytes("\\\\S\\D\\"));
    platform.failCopies("c:\\PDOXUSRS.LCK", "Permission denied");
    platform.addFile("c:\\PARADOX.NET", "", std::nullopt);
    platform.addFile("c:\\.vardentil-PARADOX.LCK-4711-0-93421");
    LockSession& session = open();
    driver().list();
    ASSERT_EQ(session.rows().size(), 3u);
    EXPECT_EQ(stateTip(2), "Lock file found\nLeft by an interrupted removal of PARADOX.LCK");
    EXPECT_EQ(rowTip(0), "Could not be read: Permission denied");
    EXPECT_EQ(stateTip(0), "Could not be read, never removed\nCould not be read: Permission denied");
    EXPECT_EQ(cellText(session.rows(), 1, Column::Modified), "");
    EXPECT_EQ(rowTip(1), "No Modified time: the file is dated before 1980 or after 2107, which a DOS date cannot hold");
}

TEST(Texts, TheStatusLineCountsEveryRowWithGroupedDigits) {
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
    EXPECT_EQ(statusText(status, rows),
              "c:\\: 1234 lock files (1229 may be removed, 1 in use, 1 removed, 1 not removed, 1 directory lock "
              "kept, 1 not read)");
    // A listing's end is not known: its bar is busy.
    ProgressCounts listing;
    listing.activity = Activity::Listing;
    EXPECT_EQ(progressBar(listing).maximum, 0u);
}

TEST(Texts, MarkTexts) {
    EXPECT_EQ(markText(Mark::Found), "Lock file found");
    EXPECT_EQ(markText(Mark::Removed), "Removed");
    EXPECT_EQ(markText(Mark::Failed), "Removal failed");
    EXPECT_EQ(markText(Mark::DirLock), "Directory lock, never removed");
    EXPECT_EQ(markText(Mark::Unread), "Could not be read, never removed");
    EXPECT_EQ(markText(Mark::Placeholder), "");
    EXPECT_FALSE(columnHeaderToolTip(Column::State).empty());
    EXPECT_TRUE(columnHeaderToolTip(Column::File).empty());
}

}  // namespace
}  // namespace vardentil
