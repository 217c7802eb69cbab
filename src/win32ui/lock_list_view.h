#pragma once

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controller/lock_session.h"

namespace vardentil {

// The lock list of the window (ListView1 on the form): a SysListView32 in report view that
// shows the session's rows, as the Qt window's LockListModel does. Its cells are asked for when
// the list draws them (LVN_GETDISPINFO) and shortened where their column says; the mark column
// shows the images of the row's picture (ImageList1). It gives the columns their widths and
// keeps those the user set, shows the tip of the row the mouse rests on (RowTip1) and the row
// menu, and copies the selected paths. What the user does with the list goes to the form, which
// forwards it to the session.
//
// Every member is called on the thread that created the window.
class LockListView {
public:
    // Creates the list as control `id` of `parent`, with its columns and its row tip. Throws
    // std::runtime_error with the system's reason when the list cannot be created.
    LockListView(HINSTANCE instance, HWND parent, int id, const LockSession& session);
    ~LockListView();
    LockListView(const LockListView&) = delete;
    LockListView& operator=(const LockListView&) = delete;

    HWND handle() const { return ListView1; }
    // The tip of the row the mouse rests on.
    HWND rowTip() const { return RowTip1; }

    // The state images, the font (the window owns it) and the tips' width at `dpi`; again after
    // a change of dpi. The columns are fitted again by showColumns.
    void setLook(UINT dpi, HFONT font);
    // Adds the mark column header's tip, which explains the pictures, to the window's
    // `toolTip`, and keeps it over that column.
    void addHeaderTip(HWND toolTip);

    // The session's rows anew (after a listing), their pictures (after a removal), and the
    // columns' widths for their texts.
    void showRows();
    void showMarks();
    void showColumns();
    // Gives the columns their widths (form::columnWidths): File takes what the others leave.
    void fitColumns();
    // Reorders the rows by `sort`, which sorts the session's rows and returns the old index of
    // each row (empty: nothing moved); the selection and the focus move with their rows.
    void reorder(const std::function<std::vector<std::size_t>()>& sort);
    // Fills the text the list asks for (LVN_GETDISPINFOW).
    void giveCellText(NMLVDISPINFOW& info) const;

    std::vector<std::size_t> selectedRows() const;
    // The row with the focus, -1 for none.
    int focusedRow() const;
    // Shows the row menu at `screen` (-1, -1: below the focused row, from the keyboard), the
    // row under it selected; returns the command chosen (form1_ids.h), 0 for none.
    int showRowMenu(POINT screen);
    // Puts the paths of the selected rows on the clipboard, one a line.
    void copySelectedPaths() const;

    // The widths the user gave the columns, at 96 dpi; nullopt: fitted to their texts (File's
    // is not used: it takes what the others leave).
    using UserWidths = std::array<std::optional<int>, kColumnCount>;
    const UserWidths& userWidths96() const { return userWidths96_; }
    void setUserWidths96(const UserWidths& widths);

private:
    static LRESULT CALLBACK subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR view);
    int scaled(int value) const;
    // The header says a divider was moved: by the user, unless fitColumns moved it.
    void columnResized(int column);
    // The width that shows every text of a column and its caption whole.
    int textColumnWidth(Column column) const;
    std::wstring shownCellText(std::size_t row, int column) const;
    void placeHeaderTip();
    void followMouseOnRows(POINT at);
    void showRowTip();
    void hideRowTip();
    void showSortIndicator();
    HWND header() const;

    const LockSession& session_;
    HINSTANCE instance_;
    HWND parent_ = nullptr;
    HWND ListView1 = nullptr;
    HWND RowTip1 = nullptr;
    HWND headerTip_ = nullptr;        // the window's tooltip, which holds the mark column's tip
    HIMAGELIST ImageList1 = nullptr;  // the state images, in the order of the pictures
    UINT dpi_ = 96;
    HFONT font_ = nullptr;
    UserWidths userWidths96_{};
    std::array<int, kColumnCount> columnNeeds_{};  // what the texts of each column need (showColumns)
    bool fittingColumns_ = false;                  // fitColumns is setting widths
    bool reasonShown_ = false;                     // some row has a status: the column shows
    int hoveredRow_ = -1;                          // the row under the mouse, whose tip RowTip1 shows
};

}  // namespace vardentil
