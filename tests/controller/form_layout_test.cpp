/*
 * Checks the arithmetic that places the form's controls, list columns and windows, without opening
 * a window. The functions take plain lengths and places and return new ones, so each expectation
 * can be worked out by hand. Where a Scale is passed, it converts the lengths of the form as
 * drawn; the tests use one that keeps them and one that doubles them.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "controller/form_layout.h"

namespace vardentil::form {
namespace {

int same(int length) { return length; }
int doubled(int length) { return 2 * length; }

TEST(FormLayout, AtTheFirstSizeTheFormIsAsDrawn) {
    // The doubled scale reveals a length that was left unscaled, which the first scale would hide.
    for (const Scale& scale : {Scale(same), Scale(doubled)}) {
        const FormPlaces at = placeControls(scale(kWidth), scale(kHeight), 0, scale);
        const auto scaled = [&](Place p) { return Place{scale(p.x), scale(p.y), scale(p.width), scale(p.height)}; };
        EXPECT_EQ(at.driveBar, scaled(kDriveBar));
        EXPECT_EQ(at.driveList, scaled(kDriveList));
        EXPECT_EQ(at.listAutomatically, scaled(kListAutomatically));
        EXPECT_EQ(at.lockList, scaled(kLockList));
        EXPECT_EQ(at.buttonBar, scaled(kButtonBar));
        EXPECT_EQ(at.listButton, scaled(kListButton));
        EXPECT_EQ(at.removeButton, scaled(kRemoveButton));
        EXPECT_EQ(at.removeAllButton, scaled(kRemoveAllButton));
        EXPECT_EQ(at.exitButton, scaled(kExitButton));
    }
}

TEST(FormLayout, SmallerThanTheFirstSizeKeepsTheFirstPlaces) {
    const FormPlaces first = placeControls(kWidth, kHeight, 0, same);
    // A window below the first size is treated as if it had that size, so controls are cut off at
    // the edge and do not overlap.
    const FormPlaces smaller = placeControls(kWidth - 100, kHeight - 50, 0, same);
    EXPECT_EQ(smaller.lockList, first.lockList);
    EXPECT_EQ(smaller.exitButton, first.exitButton);
    EXPECT_EQ(smaller.buttonBar, first.buttonBar);
}

TEST(FormLayout, TheListTakesTheRoomAndTheButtonsFollowTheEdges) {
    const FormPlaces at = placeControls(kWidth + 300, kHeight + 200, 0, same);
    EXPECT_EQ(at.lockList, (Place{kLockList.x, kLockList.y, kLockList.width + 300, kLockList.height + 200}));
    EXPECT_EQ(at.driveBar.width, kDriveBar.width + 300);
    // The bar moves down by 200 while the List button below keeps its place, so button places
    // count from the bar and not from the window.
    EXPECT_EQ(at.buttonBar, (Place{kButtonBar.x, kButtonBar.y + 200, kButtonBar.width + 300, kButtonBar.height}));
    EXPECT_EQ(at.listButton, kListButton);  // left, in the bar
    EXPECT_EQ(at.removeButton.x, kRemoveButton.x + 300);
    EXPECT_EQ(at.removeAllButton.x, kRemoveAllButton.x + 300);
    EXPECT_EQ(at.exitButton.x, kExitButton.x + 300);
    EXPECT_EQ(at.driveList, kDriveList);  // its entries need no more
}

// The list grows by the lesser of what the entry lacks and what the window gained: 120 of 300,
// then 50 of 50, then 0 of 0. The check box moves by the same amount, which keeps the gap between
// them.
TEST(FormLayout, TheDriveListWidensUpToItsWidestEntry) {
    // Room for it: as wide as the entry needs, the check box moved beside it.
    FormPlaces at = placeControls(kWidth + 300, kHeight, kDriveList.width + 120, same);
    EXPECT_EQ(at.driveList.width, kDriveList.width + 120);
    EXPECT_EQ(at.listAutomatically.x, kListAutomatically.x + 120);
    // Less room than it needs: it takes what the window gained.
    at = placeControls(kWidth + 50, kHeight, kDriveList.width + 120, same);
    EXPECT_EQ(at.driveList.width, kDriveList.width + 50);
    EXPECT_EQ(at.listAutomatically.x, kListAutomatically.x + 50);
    // At the first size it keeps the form's width.
    at = placeControls(kWidth, kHeight, kDriveList.width + 120, same);
    EXPECT_EQ(at.driveList.width, kDriveList.width);
}

TEST(FormLayout, FileColumnTakesWhatTheOthersLeaveDownToItsMinimum) {
    // 630 - 330 leaves 300. In the last case 400 - 330 leaves only 70, so the minimum of 150
    // applies and the columns exceed the viewport by 80.
    EXPECT_EQ(fileColumnWidth(630, 330, 150), 300);
    EXPECT_EQ(fileColumnWidth(1230, 330, 150), 900);
    EXPECT_EQ(fileColumnWidth(400, 330, 150), 150);  // the list scrolls sideways instead
}

// Net File Path and Status get what their texts need, within their bounds, before File takes
// the rest; where File would get less than its minimum they give way; a user's width stays.
TEST(FormLayout, ColumnsShareTheRoom) {
    // The case with little room, traced: 610 less 20, 160 and File's minimum of 200 leaves 230 for
    // Net File Path and Status. Their minimums, 80 and 100, take 180. The other 50 is shared by
    // what each still wants, 220 and 300: 50 * 220 / 520 gives 21, hence 101 and 129.
    struct Case {
        const char* name;
        int viewport;
        bool statusShown;
        // Net File Path is kept between 80 and 320 and Status between 100 and 480, so needs of 60,
        // 500 and 900 become 80, 320 and 480. Modified gets just what it needs.
        int netNeeds, statusNeeds, modifiedNeeds;
        // Empty means the width follows from the need. A width set by the user is not bounded:
        // Status stays at 60, below its usual minimum of 100, and the columns then add up to 690
        // in a viewport of 610.
        std::optional<int> userNet, userStatus;
        std::array<int, kColumnCount> expected;  // state, File, Net File Path, Modified, Status
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"the form's first size, short texts", 610, false, 60, 0, 160, {}, {}, {20, 350, 80, 160, 0}},
        {"a long network path, up to its bound", 1000, false, 500, 0, 160, {}, {}, {20, 500, 320, 160, 0}},
        {"status as wide as its reason", 1900, true, 100, 300, 160, {}, {}, {20, 1320, 100, 160, 300}},
        {"a long reason, up to its bound", 1900, true, 100, 900, 160, {}, {}, {20, 1140, 100, 160, 480}},
        {"a wide Modified", 1000, false, 100, 0, 200, {}, {}, {20, 680, 100, 200, 0}},
        {"a short Modified", 610, false, 60, 0, 120, {}, {}, {20, 390, 80, 120, 0}},
        {"little room: both give way to File", 610, true, 300, 400, 160, {}, {}, {20, 200, 101, 160, 129}},
        {"no room: down to their minimums, the list scrolls", 400, true, 300, 400, 160, {}, {},
         {20, 200, 80, 160, 100}},
        {"the user's widths stay", 610, true, 300, 400, 160, 250, 60, {20, 200, 250, 160, 60}},
        {"a user width of one gives the other the room", 800, true, 300, 400, 160, 100, {},
         {20, 200, 100, 160, 320}},
    };
    // clang-format on
    for (const Case& c : cases) {
        ColumnRoom room;
        room.viewport = c.viewport;
        room.shown = {true, true, true, true, c.statusShown};
        // In column order. The state column has a fixed width and File takes what is left, so
        // their needs are given as 0.
        room.needs = {0, 0, c.netNeeds, c.modifiedNeeds, c.statusNeeds};
        room.userWidths[static_cast<std::size_t>(columnIndex(Column::NetFilePath))] = c.userNet;
        // Column::Reason is the column the cases call Status.
        room.userWidths[static_cast<std::size_t>(columnIndex(Column::Reason))] = c.userStatus;
        EXPECT_EQ(columnWidths(room, same), c.expected) << c.name;
    }
    // At twice the scale the bounds double too.
    ColumnRoom room;
    room.viewport = 3800;
    room.shown = {true, true, true, true, true};
    room.needs = {0, 0, 200, 240, 1800};
    // Status is cut from 1800 to its doubled bound of 960, and 200 lies between the doubled bounds
    // of Net File Path, 160 and 640. File gets 3800 - 40 - 200 - 240 - 960 = 2360.
    EXPECT_EQ(columnWidths(room, doubled), (std::array<int, kColumnCount>{40, 2360, 200, 240, 960}));
}

// Widening File takes the same amount from the next shown column, so the total stays as it was:
// 150 - 40 = 110 and 150 + 100 = 250. A move of 140 would leave 10, so the minimum applies.
TEST(FormLayout, FilesDividerMovesTheOneAfterIt) {
    const std::array<int, kColumnCount> widths{20, 300, 150, 160, 0};
    const std::array<bool, kColumnCount> shown{true, true, true, true, false};
    // File 40 wider: Net File Path 40 narrower, and the other way round.
    std::optional<DividerMove> move = fileDividerMoved(widths, shown, 40, same);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->column, Column::NetFilePath);
    EXPECT_EQ(move->width, 110);
    EXPECT_EQ(fileDividerMoved(widths, shown, -100, same)->width, 250);
    EXPECT_EQ(fileDividerMoved(widths, shown, 140, same)->width, kMinNetFilePathWidth);  // not below its minimum
    // Net File Path hidden: the next shown column.
    EXPECT_EQ(fileDividerMoved(widths, {true, true, false, true, false}, 10, same)->column, Column::Modified);
    // With no column shown after File there is nothing to resize, and the result is empty.
    EXPECT_FALSE(fileDividerMoved(widths, {true, true, false, false, false}, 10, same));
}

TEST(FormLayout, AWindowOverTheListStaysWithinItsOwner) {
    const Place owner{100, 100, 660, 440};
    const Place list{108, 170, 644, 266};
    // Centred over the list, clear of the buttons below it.
    Place at = placeOver(Place{0, 0, 330, 150}, list, owner);
    // x is 108 + (644 - 330) / 2 = 265 and y is 170 + (266 - 150) / 2 = 228.
    EXPECT_EQ(at, (Place{265, 228, 330, 150}));
    EXPECT_LE(at.y + at.height, list.y + list.height);
    // Taller than the list: moved into the owner, its title bar first.
    at = placeOver(Place{0, 0, 330, 500}, list, owner);
    // Centring gives 170 + (266 - 500) / 2 = 53, above the owner. At 500 high it cannot fit into
    // 440 either, so the top edge wins and the title bar stays in reach.
    EXPECT_EQ(at.y, owner.y);
    EXPECT_GE(at.x, owner.x);
}

// Without a remembered place the size is centred in the work area, counted from its origin: with
// the panel, y is 30 + (738 - 420) / 2 = 189. A remembered place is first fitted between the
// minimum and the work area, then moved inside: 1600 - 800 puts x at 800.
TEST(FormLayout, WindowPlace) {
    const Place screen{0, 0, 1600, 1000};
    const Place size{0, 0, 640, 420};
    const Place minimum{0, 0, 640, 420};
    struct Case {
        const char* name;
        std::optional<Place> remembered;
        Place workArea;
        Place expected;
    };
    const Case cases[] = {
        {"first start: centred", std::nullopt, screen, {480, 290, 640, 420}},
        {"first start on a work area with a panel", std::nullopt, {0, 30, 1366, 738}, {363, 189, 640, 420}},
        {"remembered: kept", Place{100, 50, 900, 700}, screen, {100, 50, 900, 700}},
        {"remembered off the right and bottom: moved back", Place{1500, 900, 800, 600}, screen, {800, 400, 800, 600}},
        {"remembered off the left and top: moved back", Place{-300, -200, 800, 600}, screen, {0, 0, 800, 600}},
        {"larger than the screen: made to fit", Place{0, 0, 2000, 1200}, {0, 0, 1366, 768}, {0, 0, 1366, 768}},
        {"smaller than the minimum: grown", Place{10, 10, 300, 200}, screen, {10, 10, 640, 420}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, since the four members are compared one by one.
        SCOPED_TRACE(c.name);
        const Place at = placeWindow(c.remembered, size, c.workArea, minimum);
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
        EXPECT_EQ(at.width, c.expected.width);
        EXPECT_EQ(at.height, c.expected.height);
    }
}

}  // namespace
}  // namespace vardentil::form
