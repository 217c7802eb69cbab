/*
 * Wraps a ComboBoxEx and paints its closed field itself. setLook() loads the pictures and sets the
 * measures, fill() copies the locations into both the control and entries_, and drawField() later
 * finds an entry by the control's item number, so the two lists must keep the same order. Since
 * fill() uses the pictures and the font, setLook() has to come first. Painting reaches the object
 * through a subclass procedure that carries its address, which is why the class cannot be copied.
 */
#include "win32ui/drive_box.h"

#include <shlobj.h>

#include <algorithm>
#include <stdexcept>

#include "win32ui/elide.h"
#include "win32ui/wide_text.h"

namespace vardentil {

namespace {

// The picture of each LocationIcon, in its order, in the shell's icon file (shell32.dll) by
// resource number (negative: a number, not a position): the numbers are the same in Windows
// and Wine, the positions are not.
constexpr std::array<int, 7> kShellIconIndex{
    -9,   // HardDisk
    -10,  // Network
    -13,  // Ram
    -8,   // Removable
    -12,  // CdRom
    -4,   // Folder
    -5,   // OpenFolder
};
// Holds as long as OpenFolder is the last icon: its value 6 plus 1 gives the 7 pictures. image_ in
// the header has the same length and must grow along with this table.
static_assert(static_cast<std::size_t>(LocationIcon::OpenFolder) + 1 == kShellIconIndex.size());

int textWidth(HDC dc, std::wstring_view text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
}

}  // namespace

DriveBox::DriveBox(HINSTANCE instance, HWND parent, int id) {
    // The inner combo box takes the height of the open list from the height it is created with.
    box_ = CreateWindowExW(0, WC_COMBOBOXEXW, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 0, 200,
                           400, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (box_ == nullptr) {
        throw std::runtime_error("Cannot create the window's controls: " + systemMessage(GetLastError()));
    }
    // The inner combo box sends WM_DRAWITEM to its parent, the ComboBoxEx, so that is the window
    // to subclass.
    SetWindowSubclass(box_, subclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
    // The open list shows a dozen entries before it scrolls.
    SendMessageW(combo(), CB_SETMINVISIBLE, 12, 0);
}

DriveBox::~DriveBox() {
    // The window may outlive this object only while the form is torn down.
    if (box_ != nullptr && IsWindow(box_)) RemoveWindowSubclass(box_, subclassProc, 1);
    if (images_ != nullptr) ImageList_Destroy(images_);
}

HWND DriveBox::combo() const { return reinterpret_cast<HWND>(SendMessageW(box_, CBEM_GETCOMBOCONTROL, 0, 0)); }

// Builds a new image list, hands it to the control and only then destroys the old one, so the
// control never refers to a destroyed list. The entries keep the picture numbers they were given
// by fill().
void DriveBox::setLook(int size, int margin, HFONT font) {
    font_ = font;
    imageSize_ = size;
    margin_ = margin;
    const HIMAGELIST images =
        ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, static_cast<int>(kShellIconIndex.size()), 0);
    for (std::size_t i = 0; i < kShellIconIndex.size(); ++i) {
        HICON icon = nullptr;
        // Stays -1 if the picture cannot be loaded, and drawField() then leaves its place blank.
        image_[i] = -1;
        if (SHDefExtractIconW(L"shell32.dll", kShellIconIndex[i], 0, &icon, nullptr, static_cast<UINT>(size)) == S_OK &&
            icon != nullptr) {
            // Appending returns the next free position, which may differ from i: if Network (1)
            // fails, Ram (2) gets position 1. The list keeps its own copy of the picture, so the
            // icon is destroyed.
            image_[i] = ImageList_ReplaceIcon(images, -1, icon);
            DestroyIcon(icon);
        }
    }
    SendMessageW(box_, CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    if (images_ != nullptr) ImageList_Destroy(images_);
    images_ = images;
}

int DriveBox::imageOf(LocationIcon icon) const { return image_[static_cast<std::size_t>(icon)]; }

void DriveBox::fill(const std::vector<Location>& locations, int extraWidth) {
    SendMessageW(box_, CB_RESETCONTENT, 0, 0);
    entries_.clear();
    int widest = 0;
    const HWND field = combo();
    const HDC dc = GetDC(field);
    // Widths depend on the font selected in the DC, so it is selected before measuring; before
    // setLook() has run, a stock font stands in.
    const HGDIOBJ previous = SelectObject(dc, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    for (std::size_t i = 0; i < locations.size(); ++i) {
        // The reference holds only until the next emplace_back may move the vector, so it is not
        // kept beyond this round.
        Entry& entry = entries_.emplace_back(Entry{widen(locations[i].text), locations[i].icon});
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE;
        item.iItem = static_cast<INT_PTR>(i);
        item.pszText = entry.text.data();
        item.iImage = imageOf(entry.icon);
        item.iSelectedImage = item.iImage;
        SendMessageW(box_, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        widest = std::max(widest, textWidth(dc, entry.text));
    }
    SelectObject(dc, previous);
    ReleaseDC(field, dc);
    // The entries are longer than the box is wide; the open list shows them whole.
    SendMessageW(field, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + extraWidth), 0);
}

void DriveBox::select(int index) {
    // CB_SETCURSEL sends the parent no CBN_SELCHANGE, so a choice made by the program is not heard
    // as the user's.
    SendMessageW(box_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    InvalidateRect(box_, nullptr, TRUE);
}

// CB_ERR is -1, so "nothing selected" needs no translation.
int DriveBox::selected() const { return static_cast<int>(SendMessageW(box_, CB_GETCURSEL, 0, 0)); }

LRESULT CALLBACK DriveBox::subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                        DWORD_PTR box) {
    if (message == WM_DRAWITEM) {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // The closed box's field; the open list draws its entries whole.
        if (item.CtlType == ODT_COMBOBOX && (item.itemState & ODS_COMBOBOXEDIT) != 0) {
            // Answered here without DefSubclassProc, or the ComboBoxEx would draw its own version
            // of the field.
            reinterpret_cast<DriveBox*>(box)->drawField(item);
            return TRUE;
        }
    } else if (message == WM_NCDESTROY) {
        // WM_NCDESTROY is the window's last message. Clearing box_ tells the destructor that no
        // subclass is left to remove, and the message still goes on to the control below.
        RemoveWindowSubclass(hwnd, subclassProc, id);
        reinterpret_cast<DriveBox*>(box)->box_ = nullptr;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

void DriveBox::drawField(const DRAWITEMSTRUCT& item) {
    const HDC dc = item.hDC;
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    FillRect(dc, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // With no selection itemID is the unsigned form of -1. The cast makes it negative, and the
    // field stays an empty background with an empty shownText_.
    const auto index = static_cast<int>(item.itemID);
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) {
        shownText_.clear();
        return;
    }
    const Entry& entry = entries_[static_cast<std::size_t>(index)];
    int x = item.rcItem.left + margin_;
    const int image = imageOf(entry.icon);
    if (image >= 0) {
        // Centred vertically: in a field from 2 to 24, a 16 pixel picture starts at 2 + (22 - 16)
        // / 2 = 5.
        ImageList_Draw(images_, image, dc, x, item.rcItem.top + (item.rcItem.bottom - item.rcItem.top - imageSize_) / 2,
                       ILD_TRANSPARENT);
    }
    // Moves on even without a picture, so that texts line up. With left 0, margin 2 and size 16,
    // the picture is at 2 and the text at 22.
    x += imageSize_ + 2 * margin_;
    RECT text{x, item.rcItem.top, item.rcItem.right - margin_, item.rcItem.bottom};
    const HGDIOBJ previous = SelectObject(dc, font_);
    // Measures with the DC's current font, so font_ must already be selected.
    shownText_ =
        elideMiddle(entry.text, text.right - text.left, [dc](std::wstring_view s) { return textWidth(dc, s); });
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // DT_NOPREFIX keeps an '&' in a folder name from turning into an underline.
    DrawTextW(dc, shownText_.c_str(), static_cast<int>(shownText_.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    SelectObject(dc, previous);
    if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item.rcItem);
}

}  // namespace vardentil
