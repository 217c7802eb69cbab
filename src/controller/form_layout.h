#pragma once

// The main window as it was drawn, for both windows: where each control sits, the widths of the
// lock list's columns, and the captions. Places are in pixels at 96 dpi; each window scales
// them by its screen's dpi. The menu's captions are macros as well, so that the Win32 window's
// resource script, which names its menu with them, reads the same; everything else is C++.

#define VARDENTIL_MENU_FILE "&File"
#define VARDENTIL_MENU_LIST "&List"
#define VARDENTIL_MENU_REMOVE "&Remove"
#define VARDENTIL_MENU_REMOVE_ALL "Remove &All"
#define VARDENTIL_MENU_EXIT "E&xit"
#define VARDENTIL_MENU_HELP "&Help"
#define VARDENTIL_MENU_ABOUT "&About"
#define VARDENTIL_WINDOW_TITLE "Vardentil"
#define VARDENTIL_CANCEL "Cancel"

#ifndef RC_INVOKED

#include <array>

#include "discovery/lock_list.h"

namespace vardentil::form {

// A control's place in its parent.
struct Place {
    int x;
    int y;
    int width;
    int height;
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

// The lock list's columns, in Column order: their captions, and the widths of every column but
// the last, which takes what the list has left.
inline constexpr std::array<const char*, kColumnCount> kColumnCaptions{"", "File", "Net File Path", "Modified"};
inline constexpr std::array<int, kColumnCount - 1> kColumnWidths{20, 300, 150};
constexpr const char* columnCaption(Column column) {
    const int i = columnIndex(column);
    return i >= 0 && i < kColumnCount ? kColumnCaptions[static_cast<std::size_t>(i)] : "";
}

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
// The lock list's row menu.
inline constexpr char kCopyPathCaption[] = "&Copy path";
inline constexpr char kOpenFolderCaption[] = "&Open containing folder";

}  // namespace vardentil::form

#endif
