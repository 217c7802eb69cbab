#include "win32ui/lock_list_view.h"

#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

#include "controller/form_layout.h"
#include "controller/session_texts.h"
#include "win32ui/elide.h"
#include "win32ui/form1_ids.h"
#include "win32ui/wide_text.h"

namespace vardentil {

namespace {

// Margin of a cell's text inside its column, both sides together.
constexpr int kCellTextMargin = 14;

// The one mapping from a row to its state image (1-based; 0 shows none): its picture
// (markPicture), whose order the image list keeps.
UINT markImageOf(const LockRow& row) {
    const MarkPicture picture = markPicture(row);
    if (picture == MarkPicture::None) return 0;
    return static_cast<UINT>(static_cast<int>(picture) + 1);
}

// The row tip's one tool, placed and shown by the list when the mouse rests on a row.
TOOLINFOW rowTool(HWND owner) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = owner;
    tool.uId = 1;
    return tool;
}

}  // namespace

LockListView::LockListView(HINSTANCE instance, HWND parent, int id, const LockSession& session)
    : session_(session), instance_(instance), parent_(parent) {
    ListView1 =
        CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS, 0, 0,
                        0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (ListView1 == nullptr) {
        throw std::runtime_error("Cannot create the window's controls: " + systemMessage(GetLastError()));
    }
    // No LVS_EX_INFOTIP: Wine's list view never shows info tips, so the list shows the row's
    // tip itself (RowTip1), the same way on Windows.
    SendMessageW(ListView1, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    SetWindowSubclass(ListView1, subclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
    for (int c = 0; c < kColumnCount; ++c) {
        std::wstring caption = widen(form::columnCaption(static_cast<Column>(c)));
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_FMT | LVCF_SUBITEM;
        column.fmt = LVCFMT_LEFT;
        column.pszText = caption.data();
        column.iSubItem = c;
        SendMessageW(ListView1, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    }
    RowTip1 = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, instance,
                              nullptr);
    if (RowTip1 == nullptr) return;  // the list works without tips
    TOOLINFOW row = rowTool(parent_);
    row.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    row.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(RowTip1, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&row));
}

LockListView::~LockListView() {
    // The window may outlive this object only while the form is torn down.
    if (IsWindow(ListView1)) RemoveWindowSubclass(ListView1, subclassProc, 1);
    if (ImageList1 != nullptr) ImageList_Destroy(ImageList1);
}

int LockListView::scaled(int value) const { return MulDiv(value, static_cast<int>(dpi_), 96); }

HWND LockListView::header() const { return reinterpret_cast<HWND>(SendMessageW(ListView1, LVM_GETHEADER, 0, 0)); }

void LockListView::setLook(UINT dpi, HFONT font) {
    dpi_ = dpi;
    font_ = font;
    for (const HWND hwnd : {ListView1, RowTip1}) {
        if (hwnd != nullptr) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    const int size = scaled(16);
    const HIMAGELIST states = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 7, 0);
    // In the order of the pictures (markImageOf).
    for (const int id : {IDI_StateFound, IDI_StateRemoved, IDI_StateFailed, IDI_StateDirLock, IDI_StateUnread,
                         IDI_StateInUse, IDI_StateUnchecked}) {
        // The icon files hold the pictures at 16, 20, 24 and 32 pixels; the nearest is taken.
        const auto icon = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
        ImageList_ReplaceIcon(states, -1, icon);
        if (icon != nullptr) DestroyIcon(icon);
    }
    SendMessageW(ListView1, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states));
    if (ImageList1 != nullptr) ImageList_Destroy(ImageList1);
    ImageList1 = states;
    // A maximum width lets the tip break lines, at its line breaks too.
    if (RowTip1 != nullptr) SendMessageW(RowTip1, TTM_SETMAXTIPWIDTH, 0, scaled(600));
}

void LockListView::addHeaderTip(HWND toolTip) {
    headerTip_ = toolTip;
    if (headerTip_ == nullptr) return;
    const std::wstring text = widen(columnHeaderToolTip(Column::Mark));
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = header();
    tool.uId = 1;
    tool.lpszText = const_cast<wchar_t*>(text.c_str());  // copied by the tooltip
    SendMessageW(headerTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void LockListView::setUserWidths96(const UserWidths& widths) {
    for (std::size_t c = 0; c < userWidths96_.size(); ++c) {
        if (static_cast<int>(c) != columnIndex(Column::File)) userWidths96_[c] = widths[c];
    }
}

// ---- Rows and columns.

void LockListView::showRows() {
    hideRowTip();
    hoveredRow_ = -1;
    SendMessageW(ListView1, WM_SETREDRAW, FALSE, 0);
    SendMessageW(ListView1, LVM_DELETEALLITEMS, 0, 0);
    const LockList& rows = session_.rows();
    const std::size_t count = session_.shownRowCount();
    SendMessageW(ListView1, LVM_SETITEMCOUNT, count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        // The texts come from the session when the list draws them (LVN_GETDISPINFO).
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_STATE;
        item.iItem = static_cast<int>(i);
        item.pszText = LPSTR_TEXTCALLBACKW;
        // The row that says nothing was found has no picture.
        item.state = INDEXTOSTATEIMAGEMASK(i < rows.size() ? markImageOf(rows[i]) : 0);
        item.stateMask = LVIS_STATEIMAGEMASK;
        SendMessageW(ListView1, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        for (int c = columnIndex(Column::Mark) + 1; c < kColumnCount; ++c) {
            LVITEMW sub{};
            sub.iSubItem = c;
            sub.pszText = LPSTR_TEXTCALLBACKW;
            SendMessageW(ListView1, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&sub));
        }
    }
    SendMessageW(ListView1, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(ListView1, nullptr, TRUE);
    showColumns();
}

void LockListView::showMarks() {
    const LockList& rows = session_.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        LVITEMW item{};
        item.state = INDEXTOSTATEIMAGEMASK(markImageOf(rows[i]));
        item.stateMask = LVIS_STATEIMAGEMASK;
        SendMessageW(ListView1, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
    }
    InvalidateRect(ListView1, nullptr, TRUE);
    showColumns();  // a status may have come or gone
}

void LockListView::fitColumns() {
    // The room of the rows, beside a vertical scroll bar: no horizontal one while there is room.
    RECT client{};
    GetClientRect(ListView1, &client);
    form::ColumnRoom room;
    room.viewport = client.right;
    for (int c = 0; c < kColumnCount; ++c) {
        const auto i = static_cast<std::size_t>(c);
        room.shown[i] = c != columnIndex(Column::Reason) || reasonShown_;
        if (userWidths96_[i]) room.userWidths[i] = scaled(*userWidths96_[i]);
    }
    room.needs = columnNeeds_;
    const std::array<int, kColumnCount> widths =
        form::columnWidths(room, [this](int length) { return scaled(length); });
    fittingColumns_ = true;
    bool changed = false;
    for (int c = 0; c < kColumnCount; ++c) {
        const int width = widths[static_cast<std::size_t>(c)];
        if (SendMessageW(ListView1, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0) == width) continue;
        SendMessageW(ListView1, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), MAKELPARAM(width, 0));
        changed = true;
    }
    fittingColumns_ = false;
    // The cells' texts are shortened for their column's width: drawn anew whole, not only where
    // the list thinks a column grew.
    if (changed) InvalidateRect(ListView1, nullptr, TRUE);
    placeHeaderTip();
}

void LockListView::showColumns() {
    reasonShown_ = reasonColumnShown(session_.rows());
    // Measured when the texts change, not at each step of a resize (thousands of rows).
    for (const Column c : {Column::NetFilePath, Column::Modified, Column::Reason}) {
        columnNeeds_[static_cast<std::size_t>(columnIndex(c))] = textColumnWidth(c);
    }
    fitColumns();
}

void LockListView::columnResized(int column) {
    if (fittingColumns_ || column < 0 || column >= kColumnCount) return;
    if (column == columnIndex(Column::Reason) && !reasonShown_) return;
    std::array<int, kColumnCount> widths{};
    std::array<bool, kColumnCount> shown{};
    for (int c = 0; c < kColumnCount; ++c) {
        widths[static_cast<std::size_t>(c)] =
            static_cast<int>(SendMessageW(ListView1, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
        shown[static_cast<std::size_t>(c)] = c != columnIndex(Column::Reason) || reasonShown_;
    }
    const auto unscaled = [this](int width) { return MulDiv(width, 96, static_cast<int>(dpi_)); };
    if (column == columnIndex(Column::File)) {
        // File's divider gives its room to, or takes it from, the column after it. The list's
        // own width for File is the old one plus what the divider moved.
        RECT client{};
        GetClientRect(ListView1, &client);
        int others = 0;
        for (int c = 0; c < kColumnCount; ++c) {
            if (c != column && shown[static_cast<std::size_t>(c)]) others += widths[static_cast<std::size_t>(c)];
        }
        const int fitted = form::fileColumnWidth(client.right, others, scaled(form::kMinFileColumnWidth));
        const std::optional<form::DividerMove> move =
            form::fileDividerMoved(widths, shown, widths[static_cast<std::size_t>(column)] - fitted,
                                   [this](int length) { return scaled(length); });
        if (move) userWidths96_[static_cast<std::size_t>(columnIndex(move->column))] = unscaled(move->width);
    } else {
        userWidths96_[static_cast<std::size_t>(column)] = unscaled(widths[static_cast<std::size_t>(column)]);
    }
    fitColumns();
}

int LockListView::textColumnWidth(Column column) const {
    int widest = textWidth(ListView1, widen(form::columnCaption(column)), font_);
    const LockList& rows = session_.rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        widest = std::max(widest, textWidth(ListView1, widen(session_.cellText(i, column)), font_));
    }
    return widest + scaled(kCellTextMargin);
}

std::wstring LockListView::shownCellText(std::size_t row, int column) const {
    const std::optional<Column> shown = columnAt(column);
    if (!shown || shown == Column::Mark) return {};
    // The row that says nothing was found has its text in File.
    const bool nothingFoundRow = row >= session_.rows().size();
    const std::wstring text = nothingFoundRow ? (shown == Column::File ? widen(kNoLockFilesFound) : std::wstring())
                                              : widen(session_.cellText(row, *shown));
    // Shortened with "..." where the column says: File at its start, so that the name and its
    // folder stay in view.
    const int width = static_cast<int>(SendMessageW(ListView1, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0)) -
                      scaled(kCellTextMargin);
    return elide(
        text, width, [this](std::wstring_view s) { return textWidth(ListView1, s, font_); },
        form::columnElision(*shown));
}

void LockListView::giveCellText(NMLVDISPINFOW& info) const {
    if ((info.item.mask & LVIF_TEXT) == 0 || info.item.pszText == nullptr || info.item.cchTextMax <= 0) return;
    const std::wstring text = shownCellText(static_cast<std::size_t>(info.item.iItem), info.item.iSubItem);
    lstrcpynW(info.item.pszText, text.c_str(), info.item.cchTextMax);
}

void LockListView::reorder(const std::function<std::vector<std::size_t>()>& sort) {
    const std::size_t count = session_.rows().size();
    std::vector<UINT> before(count);
    for (std::size_t i = 0; i < count; ++i) {
        before[i] = static_cast<UINT>(SendMessageW(ListView1, LVM_GETITEMSTATE, i, LVIS_SELECTED | LVIS_FOCUSED));
    }
    const std::vector<std::size_t> order = sort();
    if (order.empty()) return;
    // The selection and the focus move with their rows.
    const LockList& rows = session_.rows();
    for (std::size_t i = 0; i < order.size(); ++i) {
        LVITEMW item{};
        item.state = before[order[i]] | INDEXTOSTATEIMAGEMASK(markImageOf(rows[i]));
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED | LVIS_STATEIMAGEMASK;
        SendMessageW(ListView1, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&item));
    }
    InvalidateRect(ListView1, nullptr, TRUE);
    showSortIndicator();
}

void LockListView::showSortIndicator() {
    const HWND columns = header();
    for (int c = 0; c < kColumnCount; ++c) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        SendMessageW(columns, HDM_GETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        const SortState& sort = session_.sortState();
        if (c == columnIndex(sort.column)) item.fmt |= sort.ascending ? HDF_SORTUP : HDF_SORTDOWN;
        SendMessageW(columns, HDM_SETITEMW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&item));
    }
}

// ---- Selection, the row menu and the clipboard.

std::vector<std::size_t> LockListView::selectedRows() const {
    std::vector<std::size_t> rows;
    int i = -1;
    while ((i = static_cast<int>(
                SendMessageW(ListView1, LVM_GETNEXTITEM, static_cast<WPARAM>(i), MAKELPARAM(LVNI_SELECTED, 0)))) >= 0) {
        rows.push_back(static_cast<std::size_t>(i));
    }
    return rows;
}

int LockListView::focusedRow() const {
    return static_cast<int>(
        SendMessageW(ListView1, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
}

int LockListView::showRowMenu(POINT screen) {
    if (session_.busy()) return 0;
    int row = -1;
    if (screen.x == -1 && screen.y == -1) {
        // From the keyboard (Shift+F10, the menu key): the current row.
        row = focusedRow();
        RECT rect{};
        rect.left = LVIR_LABEL;
        if (row < 0 ||
            !SendMessageW(ListView1, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect))) {
            return 0;
        }
        screen = POINT{rect.left, rect.bottom};
        ClientToScreen(ListView1, &screen);
    } else {
        LVHITTESTINFO hit{};
        hit.pt = screen;
        ScreenToClient(ListView1, &hit.pt);
        row = static_cast<int>(SendMessageW(ListView1, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    }
    if (row < 0) return 0;
    const auto at = static_cast<WPARAM>(row);
    LVITEMW item{};
    if ((SendMessageW(ListView1, LVM_GETITEMSTATE, at, LVIS_SELECTED) & LVIS_SELECTED) == 0) {
        item.stateMask = LVIS_SELECTED;
        SendMessageW(ListView1, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
    } else {
        item.state = LVIS_FOCUSED;
    }
    item.stateMask = item.state;
    SendMessageW(ListView1, LVM_SETITEMSTATE, at, reinterpret_cast<LPARAM>(&item));

    const bool realRow = static_cast<std::size_t>(row) < session_.rows().size();
    // MF_ENABLED and MF_GRAYED are long constants.
    const auto state = [](bool enabled) { return static_cast<UINT>(enabled ? MF_ENABLED : MF_GRAYED); };
    const HMENU menu = CreatePopupMenu();
    // With the keys that do the same on the list (the form's LVN_KEYDOWN).
    AppendMenuW(menu, MF_STRING | state(session_.canRemove(selectedRows())), ID_RowRemove,
                (widen(form::kRemoveCaption) + L"\tDel").c_str());
    AppendMenuW(menu, MF_STRING | state(realRow), ID_RowCopyPath,
                (widen(form::kCopyPathCaption) + L"\tCtrl+C").c_str());
    AppendMenuW(menu, MF_STRING | state(realRow), ID_RowOpenFolder, widen(form::kOpenFolderCaption).c_str());
    const int chosen = static_cast<int>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, parent_, nullptr));
    DestroyMenu(menu);
    return chosen;
}

void LockListView::copySelectedPaths() const {
    const std::string text = copyText(session_.rows(), selectedRows());
    if (text.empty()) return;
    // Text on the Windows clipboard ends its lines with CR LF.
    std::wstring lines;
    for (const wchar_t c : widen(text)) {
        if (c == L'\n') lines += L'\r';
        lines += c;
    }
    if (!OpenClipboard(parent_)) return;
    EmptyClipboard();
    const std::size_t bytes = (lines.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* target = GlobalLock(memory)) {
            std::copy_n(lines.c_str(), lines.size() + 1, static_cast<wchar_t*>(target));
            GlobalUnlock(memory);
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

// ---- The mouse on the rows, the row tip and the header.

LRESULT CALLBACK LockListView::subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                            DWORD_PTR view) {
    auto& self = *reinterpret_cast<LockListView*>(view);
    switch (message) {
    case WM_MOUSEMOVE: self.followMouseOnRows(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); break;
    case WM_MOUSEHOVER: self.showRowTip(); break;
    case WM_MOUSELEAVE:
        self.hideRowTip();
        self.hoveredRow_ = -1;
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_VSCROLL:
    case WM_HSCROLL: self.hideRowTip(); break;
    case WM_NOTIFY: {
        // The header tells the list, its parent, of a divider moved; Wine's list does not pass
        // that on to the window.
        const auto& header = *reinterpret_cast<const NMHEADERW*>(lParam);
        if (header.hdr.hwndFrom != self.header()) break;
        if (header.hdr.code == HDN_ITEMCHANGEDW || header.hdr.code == HDN_ITEMCHANGEDA) {
            const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
            self.columnResized(header.iItem);  // by the user, unless fitColumns moved it
            return result;
        }
        if (header.hdr.code == HDN_DIVIDERDBLCLICKW || header.hdr.code == HDN_DIVIDERDBLCLICKA) {
            // The column fitted to its texts again, by the window's rule, not the list's own.
            if (header.iItem >= 0 && header.iItem < kColumnCount) {
                self.userWidths96_[static_cast<std::size_t>(header.iItem)].reset();
            }
            self.fitColumns();
            return 0;
        }
        break;
    }
    case WM_NCDESTROY: RemoveWindowSubclass(hwnd, subclassProc, id); break;
    default: break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

void LockListView::followMouseOnRows(POINT at) {
    LVHITTESTINFO hit{};
    hit.pt = at;
    const int row = static_cast<int>(SendMessageW(ListView1, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (row == hoveredRow_) return;
    // Another row: its tip shows once the mouse rests on it.
    hideRowTip();
    hoveredRow_ = row;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE | (row >= 0 ? TME_HOVER : 0);
    track.hwndTrack = ListView1;
    track.dwHoverTime = HOVER_DEFAULT;
    TrackMouseEvent(&track);
}

void LockListView::showRowTip() {
    if (RowTip1 == nullptr || hoveredRow_ < 0 || session_.busy()) return;
    const auto row = static_cast<std::size_t>(hoveredRow_);
    if (row >= session_.shownRowCount()) return;
    // The whole path, which the cell shows shortened below the listed folder, what the picture
    // means and why; the row that says nothing was found, its text.
    const std::string text = row < session_.rows().size() ? rowToolTip(session_.rows(), row) : kNoLockFilesFound;
    if (text.empty()) return;
    const std::wstring tip = widen(text);
    TOOLINFOW tool = rowTool(parent_);
    tool.lpszText = const_cast<wchar_t*>(tip.c_str());  // copied by the tooltip
    SendMessageW(RowTip1, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    // Below the mouse pointer, where a tip of the system would go.
    POINT at{};
    GetCursorPos(&at);
    SendMessageW(RowTip1, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y + scaled(20)));
    SendMessageW(RowTip1, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
}

void LockListView::hideRowTip() {
    if (RowTip1 == nullptr) return;
    TOOLINFOW tool = rowTool(parent_);
    SendMessageW(RowTip1, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
}

void LockListView::placeHeaderTip() {
    if (headerTip_ == nullptr) return;
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = header();
    tool.uId = 1;
    SendMessageW(tool.hwnd, HDM_GETITEMRECT, columnIndex(Column::Mark), reinterpret_cast<LPARAM>(&tool.rect));
    SendMessageW(headerTip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

}  // namespace vardentil
