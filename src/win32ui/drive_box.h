#pragma once

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <string>
#include <vector>

#include "controller/locations.h"

namespace vardentil {

// The drive list of the window (DriveComboBox1 on the form): a ComboBoxEx whose entries show
// the controller's locations, each with the shell's picture of its LocationIcon. The closed box
// draws its entry itself, shortened in the middle so that the end of a long folder path (the
// part that tells folders apart) stays visible; the open list shows the entries whole.
//
// Every member is called on the thread that created the window.
class DriveBox {
public:
    // Creates the box as control `id` of `parent`. Throws std::runtime_error with the system's
    // reason when it cannot.
    DriveBox(HINSTANCE instance, HWND parent, int id);
    ~DriveBox();
    DriveBox(const DriveBox&) = delete;
    DriveBox& operator=(const DriveBox&) = delete;

    // The ComboBoxEx, and the combo box inside it, which holds the focus and draws the field.
    HWND handle() const { return box_; }
    HWND combo() const;

    // Loads the entries' pictures at `size` pixels and sets the margin beside them and the font
    // the closed field is drawn with (the window owns it); again after a change of dpi.
    void setLook(int size, int margin, HFONT font);
    // Shows these entries; `extraWidth` is what the open list needs beside the widest text
    // (the picture, margins, a scroll bar).
    void fill(const std::vector<Location>& locations, int extraWidth);
    // Makes entry `index` (-1: none) the one shown.
    void select(int index);
    // The entry the user picked, -1 for none.
    int selected() const;
    // The text the closed field showed when it was last drawn (shortened in the middle).
    const std::wstring& shownText() const { return shownText_; }

private:
    static LRESULT CALLBACK subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR box);
    void drawField(const DRAWITEMSTRUCT& item);
    int imageOf(LocationIcon icon) const;

    HWND box_ = nullptr;
    HIMAGELIST images_ = nullptr;
    std::array<int, 7> image_{};  // per LocationIcon: its index in images_, -1 when it could not be loaded
    int imageSize_ = 16;
    int margin_ = 2;
    HFONT font_ = nullptr;
    struct Entry {
        std::wstring text;
        LocationIcon icon;
    };
    std::vector<Entry> entries_;
    std::wstring shownText_;
};

}  // namespace vardentil
