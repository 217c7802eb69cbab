#pragma once

// The main window as it was drawn, for both windows: where each control sits, the widths of the
// lock list's columns, and the captions. Places are in pixels at 96 dpi; each window scales
// them by its screen's dpi, and places them anew when it is resized (placeControls). The menu's captions are macros as
// well, so that the Win32 window's resource script, which names its menu with them, reads the same; everything else is
// C++.

#define VARDENTIL_MENU_FILE "&File"
#define VARDENTIL_MENU_LIST "&List"
#define VARDENTIL_MENU_REMOVE "&Remove"
#define VARDENTIL_MENU_REMOVE_ALL "Remove &All"
#define VARDENTIL_MENU_COPY_PATH "&Copy path"
#define VARDENTIL_MENU_EXIT "E&xit"
#define VARDENTIL_MENU_HELP "&Help"
#define VARDENTIL_MENU_ABOUT "&About"
#define VARDENTIL_WINDOW_TITLE "Vardentil"
#define VARDENTIL_CANCEL "Cancel"
#define VARDENTIL_MENU_TOOLS "&Tools"
#define VARDENTIL_MENU_CHECK "&Check for Causes..."
#define VARDENTIL_CHECK_TITLE "Check for Causes"
#define VARDENTIL_CHECK_STOP "&Stop"
#define VARDENTIL_CHECK_COPY "C&opy"
#define VARDENTIL_CHECK_CLOSE "Close"
#define VARDENTIL_MENU_ASK "&Ask Before Removing"

#ifndef RC_INVOKED

#include <array>
#include <functional>
#include <optional>

#include "discovery/lock_list.h"

namespace vardentil::form {

// A control's place in its parent, or a window's on the screen.
struct Place {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const Place&, const Place&) = default;
};

// The client area, without the status lines that both windows add below it.
inline constexpr int kWidth = 632;
inline constexpr int kHeight = 348;

// In the client area: the drive bar, the lock list and the button bar (Panel1, ListView1,
// Panel2 on the form).
inline constexpr Place kDriveBar{0, 0, kWidth, 41};
inline constexpr Place kLockList{0, 41, kWidth, 266};
inline constexpr Place kButtonBar{0, 307, kWidth, 41};
// In the drive bar: the drive list and "List Automatically" (DriveComboBox1, CheckBox1). A
// window's font may need a wider check box; it grows to the right, where the bar is empty.
inline constexpr Place kDriveList{10, 10, 136, 19};
inline constexpr Place kListAutomatically{154, 11, 102, 17};
// In the button bar: List, Remove, Remove All and Exit (pbList, pbRemove, pbRemoveAll, pbExit).
inline constexpr Place kListButton{13, 9, 75, 25};
inline constexpr Place kRemoveButton{378, 9, 75, 25};
inline constexpr Place kRemoveAllButton{463, 9, 75, 25};
inline constexpr Place kExitButton{547, 9, 75, 25};

// The lock list's columns, in Column order: their captions, and the widths they start with.
// File takes the width the other columns leave (columnWidths); its width here is what it has
// at the form's first size. The reason column (captioned Status) shows only while some row has a reason.
inline constexpr std::array<const char*, kColumnCount> kColumnCaptions{"", "File", "Net File Path", "Modified",
                                                                       "Status"};
inline constexpr std::array<int, kColumnCount> kColumnWidths{20, 300, 150, 160, 200};
// The narrowest File becomes before the list scrolls sideways instead: where the other columns
// would leave less, Net File Path and Status give way first, so that at the form's first size a
// path's end (its name and the folders just above it) is in view beside a reason.
inline constexpr int kMinFileColumnWidth = 200;
// Net File Path and Status are as wide as their texts, within these bounds; where File would
// get less than its minimum, they give way down to their minimum.
inline constexpr int kMinNetFilePathWidth = 80;
// Modified is as wide as its texts (whose length follows the locale), at least this.
inline constexpr int kMinModifiedWidth = 60;
inline constexpr int kMaxNetFilePathWidth = 320;
inline constexpr int kMinReasonColumnWidth = 100;
inline constexpr int kMaxReasonColumnWidth = 480;
constexpr const char* columnCaption(Column column) {
    const int i = columnIndex(column);
    return i >= 0 && i < kColumnCount ? kColumnCaptions[static_cast<std::size_t>(i)] : "";
}

// Where a column shortens a text too wide for it: File at its start, so that the file's name and
// its folder stay in view; Net File Path in the middle; Status (whose start says what happened)
// and the others at their end.
enum class Elide { Start, Middle, End };
constexpr Elide columnElision(Column column) {
    switch (column) {
    case Column::File: return Elide::Start;
    case Column::NetFilePath: return Elide::Middle;
    default: return Elide::End;
    }
}

// Turns a length at 96 dpi into the window's pixels.
using Scale = std::function<int(int)>;

// Where the controls of the client area sit, in the window's pixels.
struct FormPlaces {
    Place driveBar;
    Place driveList;
    Place listAutomatically;
    Place lockList;
    Place buttonBar;
    Place listButton;
    Place removeButton;
    Place removeAllButton;
    Place exitButton;
};

// The places of the controls in a client area `width` x `height` (without the status lines).
// At the form's first size (kWidth x kHeight, scaled) the form as drawn, which is also the
// smallest size: a smaller area gets the same places. What a larger area adds goes to the lock
// list; the button bar stays at the bottom with Remove, Remove All and Exit at its right end,
// and the drive list widens up to `driveListNeeds` (the width its widest entry needs), the
// check box following it.
FormPlaces placeControls(int width, int height, int driveListNeeds, const Scale& scaled);

// What the lock list's columns share, in the window's pixels.
struct ColumnRoom {
    int viewport = 0;                                           // the width of the list's rows
    std::array<bool, kColumnCount> shown{};                     // a hidden column gets no width
    std::array<int, kColumnCount> needs{};                      // what a column's texts and caption need
    std::array<std::optional<int>, kColumnCount> userWidths{};  // where the user dragged a divider to
};

// The widths of the lock list's columns, in Column order. A column the user sized keeps the
// user's width. Otherwise: the mark column its width on the form, Modified as wide as its texts
// (at least kMinModifiedWidth), Net File Path and Status as wide as their texts within their bounds
// (kMinNetFilePathWidth ... kMaxNetFilePathWidth, kMinReasonColumnWidth ...
// kMaxReasonColumnWidth), and File what these leave; where that is less than
// kMinFileColumnWidth, Net File Path and Status give way, each in proportion to what it has
// beyond its minimum, and below File's minimum the list scrolls sideways. File's own user
// width is not used: moving File's divider moves the one of the column after it
// (fileDividerMoved). Hidden columns get 0.
std::array<int, kColumnCount> columnWidths(const ColumnRoom& room, const Scale& scaled);

// The user moved File's divider by `delta` pixels: the shown column after File (which takes the
// room File gives up, or gives it) gets that column's user width, in place of `widths`; nullopt
// where no column follows File. At least the column's minimum (kMinNetFilePathWidth ...).
struct DividerMove {
    Column column;
    int width;
};
std::optional<DividerMove> fileDividerMoved(const std::array<int, kColumnCount>& widths,
                                            const std::array<bool, kColumnCount>& shown, int delta,
                                            const Scale& scaled);

// The width of the File column in a list whose rows are `viewport` pixels wide and whose other
// shown columns take `others`: what they leave, but at least `minimum` (kMinFileColumnWidth,
// scaled), beyond which the list scrolls sideways.
int fileColumnWidth(int viewport, int others, int minimum);

// Where a window of `size` (its width and height) that belongs over `target` (the lock list, in
// screen pixels) goes: centred over it, and moved into `owner` (the main window's frame) where
// it would stick out, its top-left corner first. The progress window goes there, so that it
// covers neither the buttons nor the status line, and moves with its owner.
Place placeOver(Place size, Place target, Place owner);

// Where the window goes when it starts, in screen pixels of its outer frame: without a
// remembered place, `size` centred in `workArea`; with one, that place. Either way it is made
// no larger than the work area (nor smaller than `minimum`) and moved into it where it lies
// off it, so that it is never partly off the screen.
Place placeWindow(const std::optional<Place>& remembered, Place size, Place workArea, Place minimum);

// Captions. A "&" marks the letter of the keyboard shortcut.
inline constexpr char kTitle[] = VARDENTIL_WINDOW_TITLE;
inline constexpr char kListAutomaticallyCaption[] = "L&ist Automatically";
inline constexpr char kListCaption[] = VARDENTIL_MENU_LIST;
inline constexpr char kRemoveCaption[] = VARDENTIL_MENU_REMOVE;
inline constexpr char kRemoveAllCaption[] = VARDENTIL_MENU_REMOVE_ALL;
inline constexpr char kExitCaption[] = VARDENTIL_MENU_EXIT;
inline constexpr char kFileMenuCaption[] = VARDENTIL_MENU_FILE;
inline constexpr char kHelpMenuCaption[] = VARDENTIL_MENU_HELP;
inline constexpr char kAboutCaption[] = VARDENTIL_MENU_ABOUT;
inline constexpr char kAboutTitle[] = "About Vardentil";
inline constexpr char kChooseFolderTitle[] = "List a folder";
inline constexpr char kCancelCaption[] = VARDENTIL_CANCEL;
// The lock list's row menu; Copy path is in the File menu too.
inline constexpr char kCopyPathCaption[] = VARDENTIL_MENU_COPY_PATH;
inline constexpr char kOpenFolderCaption[] = "&Open containing folder";
// Tools > Check for Causes and its dialog: why lock files keep going stale below the current
// drive or folder.
inline constexpr char kToolsMenuCaption[] = VARDENTIL_MENU_TOOLS;
inline constexpr char kCheckCaption[] = VARDENTIL_MENU_CHECK;
inline constexpr char kCheckTitle[] = VARDENTIL_CHECK_TITLE;
inline constexpr char kCheckStopCaption[] = VARDENTIL_CHECK_STOP;
inline constexpr char kCheckCopyCaption[] = VARDENTIL_CHECK_COPY;
inline constexpr char kCheckCloseCaption[] = VARDENTIL_CHECK_CLOSE;
// Tools > Ask Before Removing: whether Remove and Remove All ask first (on at first).
inline constexpr char kAskBeforeRemovingCaption[] = VARDENTIL_MENU_ASK;

}  // namespace vardentil::form

#endif
