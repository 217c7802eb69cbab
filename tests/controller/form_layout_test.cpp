#include <gtest/gtest.h>

#include <vector>

#include "controller/form_layout.h"

namespace vardentil::form {
namespace {

int same(int length) { return length; }
int doubled(int length) { return 2 * length; }

TEST(FormLayout, AtTheFirstSizeTheFormIsAsDrawn) {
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
    const FormPlaces smaller = placeControls(kWidth - 100, kHeight - 50, 0, same);
    EXPECT_EQ(smaller.lockList, first.lockList);
    EXPECT_EQ(smaller.exitButton, first.exitButton);
    EXPECT_EQ(smaller.buttonBar, first.buttonBar);
}

TEST(FormLayout, TheListTakesTheRoomAndTheButtonsFollowTheEdges) {
    const FormPlaces at = placeControls(kWidth + 300, kHeight + 200, 0, same);
    EXPECT_EQ(at.lockList, (Place{kLockList.x, kLockList.y, kLockList.width + 300, kLockList.height + 200}));
    EXPECT_EQ(at.driveBar.width, kDriveBar.width + 300);
    EXPECT_EQ(at.buttonBar, (Place{kButtonBar.x, kButtonBar.y + 200, kButtonBar.width + 300, kButtonBar.height}));
    EXPECT_EQ(at.listButton, kListButton);  // left, in the bar
    EXPECT_EQ(at.removeButton.x, kRemoveButton.x + 300);
    EXPECT_EQ(at.removeAllButton.x, kRemoveAllButton.x + 300);
    EXPECT_EQ(at.exitButton.x, kExitButton.x + 300);
    EXPECT_EQ(at.driveList, kDriveList);  // its entries need no more
}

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
    EXPECT_EQ(fileColumnWidth(630, 330, 150), 300);
    EXPECT_EQ(fileColumnWidth(1230, 330, 150), 900);
    EXPECT_EQ(fileColumnWidth(400, 330, 150), 150);  // the list scrolls sideways instead
}

TEST(FormLayout, StatusColumnLeavesFileItsRoomFirst) {
    struct Case {
        const char* name;
        int room, fileNeeds, statusNeeds, expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"room for both: what its texts need", 900, 400, 300, 300},
        {"long texts: at most the maximum", 1500, 400, 600, 400},
        {"gives way to whole paths", 600, 400, 300, 200},
        {"down to its minimum", 450, 400, 300, 100},
        {"paths wider than the list", 300, 800, 300, 100},
        {"short texts keep their width", 300, 800, 60, 60},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(statusColumnWidth(c.room, c.fileNeeds, c.statusNeeds, 100, 400), c.expected) << c.name;
    }
}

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
