/*
 * Checks the sort state, the row comparison and the permutations that reorder a listing, first on
 * hand-made lists and then through a session as header clicks do. A click changes the state's
 * column or direction, the rows are compared under that state, and rows that compare equal keep
 * their present order in both directions. Because of this, the result of a click depends on the
 * order shown before it, and the steps of a test cannot be rearranged freely. A new listing brings
 * back scan order but leaves the sort state as it was.
 */
#include <gtest/gtest.h>

#include "controller/sorting.h"
#include "session_fixture.h"

namespace vardentil {
namespace {

using test::addLockFiles;
using test::dosTime;
using test::kScanFiles;

using test::rowWithTexts;

// Reduces a list to its file texts, which the tests use as row labels when they compare orders.
std::vector<std::string> files(const LockList& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.file);
    return out;
}

TEST(SortState, ClicksFlipTheSameColumnAndStartOthersAscending) {
    struct Step {
        Column click;
        Column column;
        bool ascending;
    };
    // The state starts as Mark, descending, so the very first click on Mark counts as a repeat and
    // flips it to ascending. The last step returns to Mark, which was left descending, and starts
    // ascending again: no direction is remembered for a column that was left.
    const Step steps[] = {{Column::Mark, Column::Mark, true}, {Column::Mark, Column::Mark, false},
                          {Column::File, Column::File, true}, {Column::File, Column::File, false},
                          {Column::File, Column::File, true}, {Column::Modified, Column::Modified, true},
                          {Column::Mark, Column::Mark, true}};
    SortState s;
    EXPECT_EQ(s.column, Column::Mark);
    EXPECT_FALSE(s.ascending);
    for (const auto& step : steps) {
        s.columnClick(step.click);
        EXPECT_EQ(s.column, step.column);
        EXPECT_EQ(s.ascending, step.ascending) << "after click " << columnIndex(step.click);
    }
}

TEST(Sorting, FileColumnIsByteWiseWithUpperCaseFirst) {
    // The folder alone is a prefix of the others and so comes first. After it the deciding bytes
    // are B (0x42), a (0x61) and 0xC3. The last must compare as an unsigned byte, since as a
    // negative char it would come before the letters.
    LockList list = {rowWithTexts(Mark::Found, {"c:\\DATA\\a\\PARADOX.LCK"}),
                     rowWithTexts(Mark::Found, {"c:\\DATA\\B\\PARADOX.LCK"}),
                     rowWithTexts(Mark::Found, {"c:\\DATA\\\xC3\xA9\\PARADOX.LCK"}),
                     rowWithTexts(Mark::Found, {"c:\\DATA\\"})};
    SortState s;
    s.columnClick(Column::File);
    sortRows(s, list);
    EXPECT_EQ(files(list), (std::vector<std::string>{"c:\\DATA\\", "c:\\DATA\\B\\PARADOX.LCK",
                                                     "c:\\DATA\\a\\PARADOX.LCK", "c:\\DATA\\\xC3\xA9\\PARADOX.LCK"}));
    s.columnClick(Column::File);
    sortRows(s, list);
    EXPECT_EQ(files(list).front(), "c:\\DATA\\\xC3\xA9\\PARADOX.LCK");
    EXPECT_EQ(files(list).back(), "c:\\DATA\\");
}

TEST(Sorting, MarkColumnGroupsBySignedMark) {
    // The expected order implies Found < Removed < Failed < DirLock. Rows f and g share a mark and
    // keep their list order.
    LockList list = {rowWithTexts(Mark::DirLock, {"d"}), rowWithTexts(Mark::Removed, {"r"}),
                     rowWithTexts(Mark::Found, {"f"}), rowWithTexts(Mark::Failed, {"x"}),
                     rowWithTexts(Mark::Found, {"g"})};
    SortState s;
    s.columnClick(Column::Mark);  // first click on the mark column: ascending
    sortRows(s, list);
    EXPECT_EQ(files(list), (std::vector<std::string>{"f", "g", "r", "x", "d"}));
}

TEST(Sorting, MissingTextComparesAsEmptyText) {
    // This row is given only its file text, so it has no net path to compare. It must count as
    // less than "N/A", and as equal to itself.
    const LockRow incomplete = rowWithTexts(Mark::Found, {"c:\\A\\PDOXUSRS.LCK"});
    const LockRow complete = rowWithTexts(Mark::Found, {"c:\\A\\PARADOX.LCK", "N/A", "01/02/2025"});
    SortState s;
    s.columnClick(Column::NetFilePath);
    EXPECT_EQ(compareRows(s, incomplete, complete), -1);
    EXPECT_EQ(compareRows(s, complete, incomplete), 1);
    EXPECT_EQ(compareRows(s, incomplete, incomplete), 0);
    // The second click makes the order descending, which changes the sign that compareRows
    // returns; callers need not apply the direction themselves.
    s.columnClick(Column::NetFilePath);
    EXPECT_EQ(compareRows(s, incomplete, complete), 1);
}

// Packed DOS date and time: year since 1980 in the top seven bits.
DosDateTime dosDate(unsigned year, unsigned month, unsigned day) {
    // The month takes four bits from bit 21 and the day five from bit 16; the lower half, the
    // time, stays zero for midnight. For 1 January 2004 this is (24 << 25) | (1 << 21) | (1 <<
    // 16). The year must be 1980 or later, as the unsigned subtraction would wrap.
    return DosDateTime{((year - 1980) << 25) | (month << 21) | (day << 16)};
}

TEST(Sorting, ModifiedSortsByTimeNotText) {
    // In the C locale the year has two digits: "01/01/81" sorts after "01/01/04" as text.
    auto timed = [](const char* file, const char* text, std::optional<DosDateTime> time) {
        LockRow r = rowWithTexts(Mark::Found, {file, "N/A", text});
        r.modified = time;
        return r;
    };
    // The labels in the first column name the rows; two share a date and two have no time, so that
    // both kinds of tie are covered.
    LockList list = {timed("2004", "01/01/04", dosDate(2004, 1, 1)), timed("none", "", std::nullopt),
                     timed("1981", "01/01/81", dosDate(1981, 1, 1)), timed("2004b", "01/01/04", dosDate(2004, 1, 1)),
                     timed("cut", "", std::nullopt)};
    SortState s;
    s.columnClick(Column::Modified);
    sortRows(s, list);
    // Rows without a time first, ties in list order.
    EXPECT_EQ(files(list), (std::vector<std::string>{"none", "cut", "1981", "2004", "2004b"}));
    s.columnClick(Column::Modified);
    sortRows(s, list);
    // Not the ascending order read backwards: 2004 still precedes 2004b, and none still precedes
    // cut, because ties keep their order when the direction changes.
    EXPECT_EQ(files(list), (std::vector<std::string>{"2004", "2004b", "1981", "none", "cut"}));
}

TEST(Sorting, PermutationNamesTheOldPositionOfEachShownRow) {
    const LockList list = {rowWithTexts(Mark::Found, {"c"}), rowWithTexts(Mark::Found, {"a"}),
                           rowWithTexts(Mark::Found, {"b"}), rowWithTexts(Mark::Found, {"a"})};
    SortState s;
    s.columnClick(Column::File);
    // Entry i is the old index of the row that is shown at i. The two "a" rows come from 1 and 3,
    // "b" from 2 and "c" from 0; the equal rows keep their order, so 1 precedes 3.
    EXPECT_EQ(sortPermutation(s, list), (std::vector<std::size_t>{1, 3, 2, 0}));
    LockList sorted = list;
    // Applying the permutation to a copy must give the sorted list, which ties the two functions
    // to the same meaning of an index.
    applyPermutation(sortPermutation(s, list), sorted);
    EXPECT_EQ(files(sorted), (std::vector<std::string>{"a", "a", "b", "c"}));
    EXPECT_TRUE(sortPermutation(s, {}).empty());
}

// ---- Sorting the session's rows, as a header click does.

class SessionSorting : public test::SessionTest {};

TEST_F(SessionSorting, NothingFoundSortsWithoutEffect) {
    LockSession& session = open();
    driver().list();
    for (const Column column : {Column::Mark, Column::File, Column::NetFilePath, Column::Modified}) {
        // An empty permutation means that no row moved, and the placeholder stays the one shown
        // row.
        EXPECT_TRUE(session.sortByColumn(column).empty());
        EXPECT_TRUE(session.nothingFound());
        EXPECT_EQ(session.shownRowCount(), 1u);
    }
}

TEST_F(SessionSorting, StateMachineAndPermutation) {
    platform.addDirectory("c:\\DATA");
    platform.addDirectory("c:\\DATA\\a");
    platform.addDirectory("c:\\DATA\\B");
    platform.addDirectory("c:\\DATA\\c");
    platform.addFile("c:\\DATA\\PARADOX.NET");  // 14/03/2025 09:26:52
    platform.addFile("c:\\DATA\\a\\PARADOX.LCK", {}, dosTime(2024, 5, 1, 10, 0, 0));
    platform.addFile("c:\\DATA\\B\\PARADOX.LCK", {}, dosTime(2023, 12, 31, 23, 59, 58));
    platform.addFile("c:\\DATA\\c\\PDOXUSRS.LCK", testing::dirLockBytes(), dosTime(1981, 6, 15));
    // The removal of this file will fail, which gives b a mark between the removed files and the
    // directory lock in the later steps.
    platform.setInUse("c:\\DATA\\B\\PARADOX.LCK", true);
    platform.setDateTimeFormats("%d/%m/%y", "%H:%M:%S");  // two-digit years, as the C locale writes them
    const std::string net = "c:\\DATA\\PARADOX.NET", a = "c:\\DATA\\a\\PARADOX.LCK", b = "c:\\DATA\\B\\PARADOX.LCK",
                      c = "c:\\DATA\\c\\PDOXUSRS.LCK";
    LockSession& session = open();
    driver().list();
    ASSERT_EQ(files(), (std::vector<std::string>{net, a, b, c}));
    // The initial state names Mark, descending, although the rows are still in scan order.
    EXPECT_EQ(session.sortState().column, Column::Mark);
    EXPECT_FALSE(session.sortState().ascending);

    struct Step {
        const char* what;
        std::optional<Column> header;  // nullopt: Remove All instead of a click
        std::vector<std::string> order;
        // Relative to the order before this click, not to scan order: the first click turns net,
        // a, b, c into b, net, a, c, hence 2, 0, 1, 3. Not checked for the Remove All step.
        std::vector<std::size_t> permutation;
        Column column;
        bool ascending;
    };
    const Step steps[] = {
        {"first click on File sorts ascending by bytes",
         Column::File,
         {b, net, a, c},
         {2, 0, 1, 3},
         Column::File,
         true},
        {"second click on File sorts descending", Column::File, {c, a, net, b}, {3, 2, 1, 0}, Column::File, false},
        {"Modified sorts by time, 1981 first", Column::Modified, {c, b, a, net}, {0, 3, 1, 2}, Column::Modified, true},
        {"Remove All keeps the order", std::nullopt, {c, b, a, net}, {}, Column::Modified, true},
        // Marks: c 3, b 2 (in use), a 1, net 1.
        {"mark column groups by mark, ascending", Column::Mark, {a, net, b, c}, {2, 3, 1, 0}, Column::Mark, true},
        {"mark column again, descending", Column::Mark, {c, b, a, net}, {3, 2, 0, 1}, Column::Mark, false},
    };
    // Each step starts from the order the one before left behind. Remove All changes the marks
    // while the rows are sorted by Modified, and they move only at the next click on the mark
    // column.
    for (const Step& step : steps) {
        if (!step.header) {
            ASSERT_TRUE(session.startRemoveAll());
            driver().finish();
        } else {
            EXPECT_EQ(session.sortByColumn(*step.header), step.permutation) << step.what;
        }
        EXPECT_EQ(files(), step.order) << step.what;
        EXPECT_EQ(session.sortState().column, step.column) << step.what;
        EXPECT_EQ(session.sortState().ascending, step.ascending) << step.what;
    }
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::DirLock, Mark::Failed, Mark::Removed, Mark::Removed}));
    // Negative means shown earlier under the current direction, not a smaller mark.
    EXPECT_EQ(compareRows(session.sortState(), session.rows()[0], session.rows()[1]), -1);  // descending: c before b
}

TEST_F(SessionSorting, ANewListingKeepsTheSortStateAndShowsScanOrder) {
    addLockFiles(platform);
    LockSession& session = open();
    driver().list();
    EXPECT_FALSE(session.sortIndicator());  // found order
    // The first click selects File, ascending; the second turns it to descending, the state that
    // the new listing must keep.
    session.sortByColumn(Column::File);
    session.sortByColumn(Column::File);
    EXPECT_EQ(files(), (std::vector<std::string>{kScanFiles[2], kScanFiles[3], kScanFiles[1], kScanFiles[0]}));
    ASSERT_TRUE(session.sortIndicator());
    EXPECT_EQ(session.sortIndicator()->column, Column::File);
    driver().list();
    EXPECT_EQ(files(), kScanFiles);
    EXPECT_FALSE(session.sortIndicator());  // the header shows no arrow over rows in found order
    EXPECT_EQ(session.sortState().column, Column::File);
    EXPECT_FALSE(session.sortState().ascending);
    // File is still the sort column, so this click flips the kept direction to ascending, even
    // though the rows were in scan order just before.
    session.sortByColumn(Column::File);
    EXPECT_TRUE(session.sortState().ascending);
}

TEST_F(SessionSorting, RemovalAfterASortFollowsTheShownOrder) {
    addLockFiles(platform);
    LockSession& session = open();
    driver().list();
    session.sortByColumn(Column::File);
    session.sortByColumn(Column::File);  // File, descending: 2, 3, 1, 0
    // The indices are positions in the shown order: with scan files 2, 3, 1, 0 on show, rows 1 and
    // 3 are scan files 3 and 0. They are deleted in that order, and row 2, not selected, stays
    // Found.
    ASSERT_TRUE(session.startRemove({1, 3}));
    driver().finish();
    EXPECT_EQ(platform.deleteCalls(), (std::vector<std::string>{kScanFiles[3], kScanFiles[0]}));
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::DirLock, Mark::Removed, Mark::Found, Mark::Removed}));
}

}  // namespace
}  // namespace vardentil
