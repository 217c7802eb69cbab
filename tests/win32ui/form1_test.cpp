// The Win32 window (Vardentil.exe's TForm1) in the test's own process, driven as a user's clicks
// and keys drive it; see window_harness.h.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "controller/app_text.h"
#include "platform/win32/win32_platform.h"
#include "support/lock_bytes.h"
#include "support/sample_tree.h"
#include "support/win32_temp_dir.h"
#include "testing/delayed_platform.h"
#include "testing/memory_platform.h"
#include "win32ui/folder_chooser.h"
#include "window_harness.h"

namespace vardentil {
namespace {

using test::addFourDrives;
using test::addLockFiles;
using test::dosTime;
using test::Harness;
using test::kRemoveControls;
using test::kScanFiles;
using test::ModalWatcher;
using test::ReadGate;

// The DPI the window is drawn at, as Windows reports it for the window.
UINT dpiOf(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
    if (found != nullptr) {
        const UINT dpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void (*)()>(found))(hwnd);
        if (dpi != 0) return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

RECT rectIn(HWND hwnd, HWND parent) {
    RECT rect;
    GetWindowRect(hwnd, &rect);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::string clipboardText() {
    std::string text;
    if (!OpenClipboard(nullptr)) return "(the clipboard cannot be opened)";
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = narrow(chars);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void clearClipboard() {
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    CloseClipboard();
}

class Form1Test : public test::WindowTest {};

TEST_F(Form1Test, StartUpState) {
    MemoryPlatform platform;
    addFourDrives(platform);
    Harness h(platform);
    h.show();

    EXPECT_EQ(h.text(h.window()), "Vardentil");
    // Removable drives and CD-ROMs are left out; the folder chooser comes last.
    EXPECT_EQ(h.driveTexts(), (std::vector<std::string>{"c:\\ [SYSTEM]", "f:\\ [//server/data]", "Other folder..."}));
    EXPECT_EQ(h.currentDriveText(), "c:\\ [SYSTEM]");
    for (int i = 0; i < 3; ++i) EXPECT_GE(h.driveItem(i).image, 0) << "entry " << i << " has no picture";
    EXPECT_NE(h.driveItem(0).image, h.driveItem(1).image);    // a fixed and a network drive
    EXPECT_EQ(h.form->session().lockFileNames().size(), 5u);  // being shown counted as activation

    // Nothing listed yet: neither the buttons nor the menu items remove anything.
    EXPECT_TRUE(h.noneEnabled(kRemoveControls));
    EXPECT_TRUE(h.allEnabled({ID_pbList, ID_pbExit, ID_List1, ID_Exit1, ID_About1}));
    EXPECT_FALSE(h.checked());
    EXPECT_EQ(h.rowCount(), 0);
    EXPECT_EQ(GetFocus(), h.form->driveBox());
    EXPECT_EQ(h.status(), "");
    EXPECT_FALSE(IsWindowVisible(h.control(ID_NoticeLabel)));  // nothing limits removal here
}

TEST_F(Form1Test, ResizableWindowCentredWithTheFormsLayout) {
    MemoryPlatform platform;
    Harness h(platform);
    h.show();
    const HWND form = h.window();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(form, GWL_STYLE));
    EXPECT_TRUE((style & WS_CAPTION) == WS_CAPTION && (style & WS_SYSMENU) != 0);
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), static_cast<DWORD>(WS_MAXIMIZEBOX | WS_THICKFRAME));

    const int dpi = static_cast<int>(dpiOf(form));
    const auto px = [dpi](int v) { return MulDiv(v, dpi, 96); };
    RECT client;
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, px(632));
    EXPECT_GT(client.bottom, px(348));  // the form, then the status lines
    // Centred on the work area, up to a pixel of rounding.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT frame;
    GetWindowRect(form, &frame);
    EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 2);
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 2);

    const struct {
        const char* name;
        int id;
        int parent;  // 0: the form
        RECT at;     // at 96 dpi
        bool mayGrowWider;
        bool heightFromFont;
    } controls[] = {
        {"Panel1", ID_Panel1, 0, {0, 0, 632, 41}, false, false},
        {"DriveComboBox1", ID_DriveComboBox1, ID_Panel1, {10, 10, 146, 29}, false, true},
        {"CheckBox1", ID_CheckBox1, ID_Panel1, {154, 11, 256, 28}, true, false},
        {"ListView1", ID_ListView1, 0, {0, 41, 632, 307}, false, false},
        {"Panel2", ID_Panel2, 0, {0, 307, 632, 348}, false, false},
        {"pbList", ID_pbList, ID_Panel2, {13, 9, 88, 34}, false, false},
        {"pbRemove", ID_pbRemove, ID_Panel2, {378, 9, 453, 34}, false, false},
        {"pbRemoveAll", ID_pbRemoveAll, ID_Panel2, {463, 9, 538, 34}, false, false},
        {"pbExit", ID_pbExit, ID_Panel2, {547, 9, 622, 34}, false, false},
    };
    for (const auto& c : controls) {
        const HWND hwnd = h.control(c.id);
        ASSERT_NE(hwnd, nullptr) << c.name;
        const HWND parent = c.parent == 0 ? form : h.control(c.parent);
        EXPECT_EQ(GetParent(hwnd), parent) << c.name;
        const RECT r = rectIn(hwnd, parent);
        EXPECT_EQ(r.left, px(c.at.left)) << c.name;
        EXPECT_EQ(r.top, px(c.at.top)) << c.name;
        if (c.mayGrowWider) {
            EXPECT_GE(r.right, px(c.at.right)) << c.name;
        } else {
            EXPECT_EQ(r.right, px(c.at.right)) << c.name;
        }
        if (c.heightFromFont) {
            // A combo box is as high as its font needs; the closed box is the one inside.
            EXPECT_GE(rectIn(h.form->driveBox(), parent).bottom, px(c.at.bottom)) << c.name;
        } else {
            EXPECT_EQ(r.bottom, px(c.at.bottom)) << c.name;
        }
    }
    // The status line sits under the form.
    EXPECT_GE(rectIn(h.control(ID_StatusLabel), form).top, px(348));

    // Larger: the list takes the room, the buttons on the right and the button bar follow.
    RECT first;
    GetWindowRect(form, &first);
    const RECT listBefore = rectIn(h.listView(), form);
    const RECT exitBefore = rectIn(h.control(ID_pbExit), h.control(ID_Panel2));
    const int wider = px(200);
    const int taller = px(150);
    SetWindowPos(form, nullptr, 0, 0, first.right - first.left + wider, first.bottom - first.top + taller,
                 SWP_NOMOVE | SWP_NOZORDER);
    h.pump();
    const RECT list = rectIn(h.listView(), form);
    EXPECT_EQ(list.right - list.left, listBefore.right - listBefore.left + wider);
    EXPECT_EQ(list.bottom - list.top, listBefore.bottom - listBefore.top + taller);
    EXPECT_EQ(rectIn(h.control(ID_pbExit), h.control(ID_Panel2)).left, exitBefore.left + wider);
    EXPECT_EQ(rectIn(h.control(ID_pbList), h.control(ID_Panel2)).left, px(13));
    EXPECT_EQ(rectIn(h.control(ID_Panel2), form).top, px(307) + taller);
    // Never smaller than the form's first size.
    SetWindowPos(form, nullptr, 0, 0, px(300), px(200), SWP_NOMOVE | SWP_NOZORDER);
    h.pump();
    RECT smallest;
    GetWindowRect(form, &smallest);
    EXPECT_EQ(smallest.right - smallest.left, first.right - first.left);
    EXPECT_EQ(smallest.bottom - smallest.top, first.bottom - first.top);
}

TEST_F(Form1Test, ListColumnsAndStateImages) {
    MemoryPlatform platform;
    Harness h(platform);
    h.show();
    const HWND view = h.listView();
    const int dpi = static_cast<int>(dpiOf(h.window()));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(view, GWL_STYLE));
    EXPECT_EQ(style & LVS_TYPEMASK, static_cast<DWORD>(LVS_REPORT));
    EXPECT_EQ(style & LVS_SINGLESEL, 0u);  // several rows can be selected
    const auto extended = static_cast<DWORD>(SendMessageW(view, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    EXPECT_NE(extended & LVS_EX_FULLROWSELECT, 0u);

    const std::vector<std::string> captions{"", "File", "Net File Path", "Modified", "Status"};
    // State as drawn, Net File Path and Modified as wide as their captions need (within bounds);
    // Status hidden while no row has one.
    const std::vector<int> widths{20, -1, -1, -1, 0};
    const auto header = reinterpret_cast<HWND>(SendMessageW(view, LVM_GETHEADER, 0, 0));
    ASSERT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 5);
    int total = 0;
    for (int c = 0; c < 5; ++c) {
        wchar_t text[64] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = text;
        column.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(view, LVM_GETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column)));
        EXPECT_EQ(narrow(text), captions[static_cast<std::size_t>(c)]);
        if (widths[static_cast<std::size_t>(c)] >= 0) {
            EXPECT_EQ(column.cx, MulDiv(widths[static_cast<std::size_t>(c)], dpi, 96)) << c;
        }
        total += column.cx;
    }
    // File fills what the view has left.
    RECT client;
    GetClientRect(view, &client);
    EXPECT_EQ(total, client.right);

    const auto net = static_cast<int>(SendMessageW(view, LVM_GETCOLUMNWIDTH, columnIndex(Column::NetFilePath), 0));
    EXPECT_GE(net, MulDiv(form::kMinNetFilePathWidth, dpi, 96));
    EXPECT_LE(net, MulDiv(form::kMaxNetFilePathWidth, dpi, 96));
    // Seven state images (found, removed, failed, directory lock, unread, in use, use not
    // checkable), 16 pixels at 96 dpi.
    const auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(view, LVM_GETIMAGELIST, LVSIL_STATE, 0));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images), 7);
    int cx = 0;
    int cy = 0;
    ImageList_GetIconSize(images, &cx, &cy);
    EXPECT_EQ(cx, MulDiv(16, dpi, 96));
}

TEST_F(Form1Test, CaptionsAndTheMenuFromTheResources) {
    MemoryPlatform platform;
    Harness h(platform);
    const struct {
        int id;
        const char* caption;
    } buttons[] = {{ID_pbList, "&List"},
                   {ID_pbRemove, "&Remove"},
                   {ID_pbRemoveAll, "Remove &All"},
                   {ID_pbExit, "E&xit"},
                   {ID_CheckBox1, "L&ist Automatically"}};
    for (const auto& b : buttons) EXPECT_EQ(h.text(h.control(b.id)), b.caption);

    struct Item {
        int id;
        std::string text;  // "-" for a separator
    };
    const auto items = [](HMENU menu) {
        std::vector<Item> result;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STRING;
            info.dwTypeData = text;
            info.cch = 64;
            GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
            result.push_back({static_cast<int>(info.wID), (info.fType & MFT_SEPARATOR) != 0 ? "-" : narrow(text)});
        }
        return result;
    };
    const HMENU bar = GetMenu(h.window());
    const std::vector<Item> top = items(bar);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].text, "&File");
    EXPECT_EQ(top[0].id, ID_File1);
    EXPECT_EQ(top[1].text, "&Tools");
    EXPECT_EQ(top[1].id, ID_Tools1);
    EXPECT_EQ(top[2].text, "&Help");
    EXPECT_EQ(top[2].id, ID_Help1);
    const std::vector<Item> file = items(GetSubMenu(bar, 0));
    const std::vector<Item> expected{{ID_List1, "&List\tF5"},
                                     {ID_Remove1, "&Remove\tDel"},
                                     {ID_RemoveAll1, "Remove &All"},
                                     {ID_CopyPath1, "&Copy path\tCtrl+C"},
                                     {ID_N1, "-"},
                                     {ID_Exit1, "E&xit\tCtrl+Q"}};
    ASSERT_EQ(file.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(file[i].id, expected[i].id) << i;
        EXPECT_EQ(file[i].text, expected[i].text) << i;
    }
    const std::vector<Item> tools = items(GetSubMenu(bar, 1));
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].id, ID_Check1);
    EXPECT_EQ(tools[0].text, "&Check for Causes...");
    EXPECT_EQ(tools[1].id, ID_AskBeforeRemoving1);
    EXPECT_EQ(tools[1].text, "&Ask Before Removing");
    const std::vector<Item> help = items(GetSubMenu(bar, 2));
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].id, ID_About1);
    EXPECT_EQ(help[0].text, "&About");
}

TEST_F(Form1Test, TabOrderFollowsTheForm) {
    MemoryPlatform platform;
    Harness h(platform);
    h.show();
    // Disabled controls are skipped; enable the Remove buttons to see their place.
    EnableWindow(h.control(ID_pbRemove), TRUE);
    EnableWindow(h.control(ID_pbRemoveAll), TRUE);
    const auto nameOf = [&h](HWND hwnd) -> std::string {
        if (hwnd == h.form->driveBox() || hwnd == h.driveList()) return "DriveComboBox1";
        const struct {
            int id;
            const char* name;
        } names[] = {{ID_CheckBox1, "CheckBox1"}, {ID_ListView1, "ListView1"},     {ID_pbList, "pbList"},
                     {ID_pbRemove, "pbRemove"},   {ID_pbRemoveAll, "pbRemoveAll"}, {ID_pbExit, "pbExit"}};
        for (const auto& n : names) {
            if (hwnd == h.control(n.id)) return n.name;
        }
        return "?";
    };
    std::vector<std::string> order;
    HWND at = h.form->driveBox();
    for (int i = 0; i < 7; ++i) {
        order.push_back(nameOf(at));
        at = GetNextDlgTabItem(h.window(), at, FALSE);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"DriveComboBox1", "CheckBox1", "ListView1", "pbList", "pbRemove",
                                               "pbRemoveAll", "pbExit"}));
    EXPECT_EQ(nameOf(at), "DriveComboBox1");  // and round again
}

TEST_F(Form1Test, ListShowsRowsInScanOrderWithTheirMarks) {
    MemoryPlatform platform;
    addLockFiles(platform);
    Harness h(platform);
    h.show();
    h.list();

    EXPECT_EQ(h.column(Column::File), test::kScanShown);  // below the listed drive
    EXPECT_EQ(h.files(), kScanFiles);
    EXPECT_EQ(h.column(Column::NetFilePath),
              (std::vector<std::string>{"N/A", "\\\\SERVER\\PDOXDATA\\", "DIRLOCK", "N/A"}));
    EXPECT_EQ(h.column(Column::Modified), (std::vector<std::string>{"14/03/2025 09:26:52", "14/03/2025 09:26:52",
                                                                    "14/03/2025 09:26:52", "02/01/2024"}));
    EXPECT_EQ(h.column(Column::Mark), (std::vector<std::string>(4, "")));
    EXPECT_EQ(h.marks(), (std::vector<Mark>{Mark::Found, Mark::Found, Mark::DirLock, Mark::Found}));
    EXPECT_TRUE(h.allEnabled({ID_pbRemoveAll, ID_RemoveAll1}));
    EXPECT_TRUE(h.noneEnabled({ID_pbRemove, ID_Remove1}));  // until a row is selected
    h.select({0});
    EXPECT_TRUE(h.allEnabled(kRemoveControls));
    EXPECT_EQ(GetFocus(), h.listView());
    EXPECT_FALSE(test::isWaitCursor());
    EXPECT_TRUE(h.errors.empty());
    EXPECT_EQ(h.status(), "c:\\: 4 lock files (3 may be removed, 1 directory lock kept)");
}

TEST_F(Form1Test, NothingFoundShowsOneRowThatSaysSo) {
    MemoryPlatform platform;
    addFourDrives(platform);
    Harness h(platform);
    h.show();
    h.list();
    EXPECT_EQ(h.column(Column::File), std::vector<std::string>{"No lock files found"});
    EXPECT_EQ(h.stateImage(0), 0u);  // no picture
    EXPECT_TRUE(h.noneEnabled(kRemoveControls));
    EXPECT_EQ(h.rowTip(0), "No lock files found");
    EXPECT_EQ(h.status(), "c:\\: no lock files found");
}

// The File menu's Remove items follow the buttons, whatever ended the listing.
TEST_F(Form1Test, MenuFollowsTheButtons) {
    for (const std::string ending : {"placeholder", "cancel", "error"}) {
        SCOPED_TRACE(ending);
        MemoryPlatform platform;
        addLockFiles(platform);
        platform.addDrive("e:\\", DriveType::Fixed, "EMPTY");
        if (ending == "error") {
            platform.addFile("c:\\PDOXUSRS.LCK", testing::netPathBytes("x"));
            platform.setCopyFails(true);
        }
        std::unique_ptr<ReadGate> gate;
        if (ending == "cancel") gate = std::make_unique<ReadGate>(platform, "c:\\DATA\\SALES\\");
        Harness h(platform);
        h.show();
        if (ending == "placeholder") h.chooseDrive("e:\\");
        h.press(ID_pbList);
        if (gate) {
            ASSERT_TRUE(h.pumpUntil([&h] { return h.form->progressWindow() != nullptr; }));
            SendMessageW(GetDlgItem(h.form->progressWindow(), IDCANCEL), BM_CLICK, 0, 0);
            gate->release();
        }
        ASSERT_TRUE(h.waitIdle());
        EXPECT_GT(h.rowCount(), 0);
        EXPECT_TRUE(h.noneEnabled(kRemoveControls));

        h.command(ID_RemoveAll1);
        h.command(ID_Remove1);
        h.select({0});
        h.key(h.listView(), VK_DELETE);
        EXPECT_TRUE(h.waitIdle());
        EXPECT_TRUE(platform.deleteCalls().empty());
    }
}

TEST_F(Form1Test, ListAutomatically) {
    MemoryPlatform platform;
    addFourDrives(platform);
    addLockFiles(platform);
    platform.addFile("f:\\PARADOX.LCK");
    Harness h(platform);
    h.show();
    h.chooseDrive("f:\\");  // not ticked: choosing lists nothing
    EXPECT_EQ(h.rowCount(), 0);

    h.click(ID_CheckBox1);  // ticking it lists at once
    EXPECT_TRUE(h.checked());
    EXPECT_EQ(h.files(), std::vector<std::string>{"f:\\PARADOX.LCK"});
    h.chooseDrive("c:\\");  // and so does choosing another entry
    EXPECT_TRUE(h.waitIdle());
    EXPECT_EQ(h.files(), kScanFiles);

    h.click(ID_CheckBox1);
    EXPECT_FALSE(h.checked());
    h.chooseDrive("f:\\");
    EXPECT_TRUE(h.waitIdle());
    EXPECT_EQ(h.files(), kScanFiles);  // the old rows stay, and say whose they are
    EXPECT_EQ(h.status(),
              "c:\\ (listed before; List shows the entry chosen above): 4 lock files (3 may be removed, 1 "
              "directory lock kept)");
}

TEST_F(Form1Test, OtherFolderAddsAFolderAndListsIt) {
    MemoryPlatform platform;
    addFourDrives(platform);
    addLockFiles(platform);
    platform.addFile("c:\\PARADOX.LCK");
    Harness h(platform);
    h.show();
    h.click(ID_CheckBox1);  // List Automatically: choosing the folder lists it
    EXPECT_EQ(h.rowCount(), 5);

    h.folderAnswer.clear();  // cancelled: the entry stays as it was
    h.chooseEntry(static_cast<int>(h.driveTexts().size()) - 1);
    EXPECT_EQ(h.folderChooserCalls, 1);
    EXPECT_EQ(h.currentDriveText(), "c:\\ [SYSTEM]");

    h.folderAnswer = "c:\\DATA\\SALES";
    h.chooseEntry(static_cast<int>(h.driveTexts().size()) - 1);
    EXPECT_TRUE(h.waitIdle());
    EXPECT_EQ(h.folderChooserCalls, 2);
    EXPECT_EQ(h.driveTexts(), (std::vector<std::string>{"c:\\ [SYSTEM]", "f:\\ [//server/data]", "c:\\DATA\\SALES\\",
                                                        "Other folder..."}));
    EXPECT_EQ(h.currentDriveText(), "c:\\DATA\\SALES\\");
    EXPECT_EQ(h.files(), (std::vector<std::string>{kScanFiles[2], kScanFiles[3]}));
    EXPECT_EQ(h.status(), "c:\\DATA\\SALES\\: 2 lock files (1 may be removed, 1 directory lock kept)");
}

// The first Edit shown among a window's descendants (an EnumChildWindows callback).
BOOL CALLBACK findShownEdit(HWND child, LPARAM found) {
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    if (!IsWindowVisible(child) || std::wstring(name) != L"Edit") return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

// The shell's folder chooser itself, as Wine has it: a path typed into its name field is the
// folder listed. (Wine's chooser answers "Path does not exist" to a UNC path, which Windows'
// takes; its tests cannot cover that.)
TEST_F(Form1Test, TheFolderChooserTakesATypedPath) {
    testing::Win32TempDir t;
    t.dir("Data");
    const std::string lockFile = t.file("Data\\PARADOX.LCK");
    Win32Platform platform;
    Harness h(platform);
    h.form->setFolderChooser(&vardentil::chooseFolder);
    h.show();
    std::string title;
    ModalWatcher watcher(L"#32770", [&](HWND dialog) {
        wchar_t text[128] = {};
        GetWindowTextW(dialog, text, 128);
        title = narrow(text);
        // The name field: the first Edit shown in the dialog (Wine's is the dialog's own child,
        // Windows' sits in a combo box).
        HWND field = nullptr;
        EnumChildWindows(dialog, findShownEdit, reinterpret_cast<LPARAM>(&field));
        ASSERT_NE(field, nullptr) << "the chooser has no name field";
        SetWindowTextW(field, widen(t.root() + "Data").c_str());
    });
    h.chooseEntry(static_cast<int>(h.driveTexts().size()) - 1);
    ASSERT_TRUE(watcher.seen());
    EXPECT_EQ(title, "List a folder");
    EXPECT_EQ(h.currentDriveText(), t.root() + "Data\\");
    h.list();
    EXPECT_EQ(h.files(), std::vector<std::string>{lockFile});
}

// A folder given by its UNC path (Vardentil.exe \\server\share\dir) is listed; the Wine
// session serves \\vardentil-server\data from a folder of its prefix.
TEST_F(Form1Test, AUncFolderIsListed) {
    if (std::getenv("VARDENTIL_WINE_DRIVES") == nullptr) {
        GTEST_SKIP() << "not in the Wine test session, which serves \\\\vardentil-server\\data";
    }
    const std::string folder = "\\\\vardentil-server\\data\\Unc" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
    const std::string lockFile = folder + "\\PARADOX.LCK";
    const HANDLE file = CreateFileA(lockFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << lockFile;
    CloseHandle(file);
    Win32Platform platform;
    Harness h(platform);
    h.show();
    ASSERT_TRUE(h.form->openFolder(folder));
    EXPECT_EQ(h.currentDriveText(), folder + "\\");
    h.list();
    EXPECT_EQ(h.files(), std::vector<std::string>{lockFile});
    h.click(ID_pbRemoveAll);
    EXPECT_EQ(h.marks(), std::vector<Mark>{Mark::Removed});
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str())) << folder;
}

TEST_F(Form1Test, OpenFolderNamesWhatIsNoFolder) {
    MemoryPlatform platform;
    Harness h(platform);
    h.show();
    EXPECT_FALSE(h.form->openFolder("c:\\NOWHERE"));
    ASSERT_EQ(h.errors.size(), 1u);
    EXPECT_EQ(h.errors[0].caption, "Vardentil.exe");
    EXPECT_EQ(h.errors[0].text, "Cannot list c:\\NOWHERE: it is not a folder.");
}

TEST_F(Form1Test, DrivesMountedLaterAppearOnActivation) {
    MemoryPlatform platform;
    addFourDrives(platform);
    Harness h(platform);
    h.show();
    h.chooseDrive("f:\\");
    platform.addDrive("m:\\", DriveType::Fixed, "USB");
    SendMessageW(h.window(), WM_ACTIVATE, WA_ACTIVE, 0);
    h.pump();
    EXPECT_EQ(h.driveTexts(),
              (std::vector<std::string>{"c:\\ [SYSTEM]", "f:\\ [//server/data]", "m:\\ [USB]", "Other folder..."}));
    EXPECT_EQ(h.currentDriveText(), "f:\\ [//server/data]");
}

TEST_F(Form1Test, RemovalOfSelectedRowsAndOfAll) {
    // Rows 1 (user lock) and 2 (directory lock) are selected.
    const std::vector<Mark> removeMarks{Mark::Found, Mark::Removed, Mark::DirLock, Mark::Found};
    const std::vector<Mark> removeAllMarks{Mark::Removed, Mark::Removed, Mark::DirLock, Mark::Removed};
    const struct {
        const char* how;
        std::vector<Mark> marks;
    } cases[] = {
        {"Remove button", removeMarks},        {"File > Remove", removeMarks},
        {"Delete key", removeMarks},           {"row menu > Remove", removeMarks},
        {"Remove All button", removeAllMarks}, {"File > Remove All", removeAllMarks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        h.show();
        h.list();
        h.select({1, 2});
        const std::string how = c.how;
        if (how == "Remove button") h.click(ID_pbRemove);
        if (how == "File > Remove") h.command(ID_Remove1);
        if (how == "Delete key") h.key(h.listView(), VK_DELETE);
        if (how == "row menu > Remove") h.command(ID_RowRemove);
        if (how == "Remove All button") h.click(ID_pbRemoveAll);
        if (how == "File > Remove All") h.command(ID_RemoveAll1);
        ASSERT_TRUE(h.waitIdle());

        EXPECT_EQ(h.marks(), c.marks);
        EXPECT_EQ(h.files(), kScanFiles);  // rows keep their place
        for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(platform.exists(kScanFiles[r]), c.marks[r] != Mark::Removed) << r;
        // Rows 1 and 2 stay selected: neither may be removed now (removed, directory lock).
        EXPECT_TRUE(h.noneEnabled({ID_pbRemove, ID_Remove1}));
        const bool someLeft = std::find(c.marks.begin(), c.marks.end(), Mark::Found) != c.marks.end();
        EXPECT_EQ(h.allEnabled({ID_pbRemoveAll, ID_RemoveAll1}), someLeft);
        EXPECT_TRUE(h.errors.empty());
    }
}

// A real lock file held open the way the database engine holds it, without delete sharing:
// Remove All leaves it with the failed mark and says why; the others go.
TEST_F(Form1Test, RemoveAllLeavesAFileHeldOpenAndSaysWhy) {
    testing::Win32TempDir t;
    t.dir("Data");
    const std::string held = t.file("Data\\PARADOX.LCK");
    const std::string dirLock = t.file("Data\\PDOXUSRS.LCK", testing::dirLockBytes());
    const std::string free = t.file("Data\\PARADOX.NET");
    Win32Platform platform;
    Harness h(platform);
    h.show();
    ASSERT_TRUE(h.form->openFolder(t.root()));
    h.list();
    // The temporary folder's path is long: a wider column shows it whole.
    ASSERT_EQ(h.files(), (std::vector<std::string>{held, dirLock, free}));

    testing::HeldFile holder(held);
    h.click(ID_pbRemoveAll);
    EXPECT_EQ(h.marks(), (std::vector<Mark>{Mark::Failed, Mark::DirLock, Mark::Removed}));
    EXPECT_TRUE(testing::exists(held));
    EXPECT_TRUE(testing::exists(dirLock));
    EXPECT_FALSE(testing::exists(free));
    // The lookup after the removal adds that a program holds it (Windows does not say which).
    EXPECT_TRUE(h.pumpUntil([&] {
        return h.rowTip(0) == held + "\nRemoval failed\nNot removed: in use by another program";
    })) << h.rowTip(0);
    EXPECT_EQ(h.status(), t.root() + ": 3 lock files (1 removed, 1 not removed, 1 directory lock kept)");

    holder.release();  // tried again by the next removal
    h.click(ID_pbRemoveAll);
    EXPECT_EQ(h.marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Removed}));
    EXPECT_FALSE(testing::exists(held));
}

// On the real platform a lock file held open without delete sharing is in use at a glance once
// the listing's lookup has asked Windows: its picture, "another program" in the status column
// (Windows does not say who), and no Remove for it alone. Let go and listed again, it may be
// removed.
TEST_F(Form1Test, AFileHeldOpenIsInUseAtAGlanceOnTheRealPlatform) {
    testing::Win32TempDir t;
    t.dir("Data");
    const std::string held = t.file("Data\\PARADOX.LCK");
    t.file("Data\\PDOXUSRS.LCK", testing::dirLockBytes());
    t.file("Data\\PARADOX.NET");
    Win32Platform platform;
    Harness h(platform);
    h.show();
    ASSERT_TRUE(h.form->openFolder(t.root()));
    auto holder = std::make_unique<testing::HeldFile>(held);
    h.list();
    ASSERT_TRUE(h.pumpUntil([&h] { return !h.marks().empty() && h.marks()[0] == Mark::InUse; }));
    EXPECT_EQ(h.marks(), (std::vector<Mark>{Mark::InUse, Mark::DirLock, Mark::Found}));
    EXPECT_EQ(h.column(Column::Reason), (std::vector<std::string>{"in use by another program", "", ""}));
    EXPECT_EQ(h.rowTip(0), held + "\nIn use, not removed\nIn use by another program");
    EXPECT_EQ(h.status(), t.root() + ": 3 lock files (1 may be removed, 1 in use, 1 directory lock kept)");
    h.select({0});
    EXPECT_TRUE(h.noneEnabled({ID_pbRemove, ID_Remove1}));

    holder.reset();
    h.list();
    ASSERT_TRUE(h.pumpUntil([&h] { return !h.marks().empty() && h.marks()[0] == Mark::Found; }));
    h.pumpFor(std::chrono::milliseconds(300));  // the lookup after this listing has answered
    EXPECT_EQ(h.marks(), (std::vector<Mark>{Mark::Found, Mark::DirLock, Mark::Found}));
    EXPECT_TRUE(testing::exists(held));
}

TEST_F(Form1Test, ListingKeepsTheWindowAliveAndShutsOutCommands) {
    MemoryPlatform platform;
    addLockFiles(platform);
    ReadGate gate(platform, "c:\\DATA\\");
    Harness h(platform);
    h.show();
    h.press(ID_pbList);
    EXPECT_TRUE(h.form->isBusy());
    EXPECT_TRUE(test::isWaitCursor());
    EXPECT_EQ(h.rowCount(), 0);  // rows appear when the listing ends
    EXPECT_TRUE(h.noneEnabled({ID_pbList, ID_List1, ID_pbRemove, ID_pbRemoveAll, ID_Remove1, ID_RemoveAll1}));
    EXPECT_EQ(h.status(), "Listing c:\\ ...");

    // Clicks and keys meanwhile are dropped, not replayed later (those that quit are taken:
    // QuittingDuringASlowListing).
    h.postClick(h.control(ID_pbList), POINT{5, 5});
    h.key(h.listView(), VK_F5);
    const auto header = reinterpret_cast<HWND>(SendMessageW(h.listView(), LVM_GETHEADER, 0, 0));
    h.postClick(header, POINT{100, 5});
    // The window keeps painting.
    EXPECT_TRUE(RedrawWindow(h.window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN));

    gate.release();
    ASSERT_TRUE(h.waitIdle());
    EXPECT_TRUE(IsWindow(h.window()));
    EXPECT_FALSE(h.quitPosted);
    EXPECT_EQ(h.files(), kScanFiles);
    EXPECT_EQ(platform.readCount("c:\\"), 1u);
    EXPECT_EQ(h.form->session().sortState().column, Column::Mark);
    EXPECT_FALSE(test::isWaitCursor());
}

TEST_F(Form1Test, RemovalRunsOffTheUiThreadWithAProgressWindow) {
    MemoryPlatform platform;
    addLockFiles(platform);
    std::atomic<bool> proceed{false};
    Harness h(platform);
    h.show();
    h.list();
    platform.onDelete([&](const std::string&) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!proceed.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    h.press(ID_pbRemoveAll);
    EXPECT_TRUE(h.form->isBusy());
    EXPECT_TRUE(test::isWaitCursor());
    h.postClick(h.control(ID_pbList), POINT{5, 5});

    ASSERT_TRUE(h.pumpUntil([&h] { return h.form->progressWindow() != nullptr; }, std::chrono::seconds(3)));
    const HWND progress = h.form->progressWindow();
    EXPECT_TRUE(IsWindowVisible(progress));
    // Not modal: the main window can still be closed; its other input is refused meanwhile.
    EXPECT_TRUE(IsWindowEnabled(h.window()));
    EXPECT_EQ(GetWindow(progress, GW_OWNER), h.window());
    EXPECT_EQ(h.text(progress), "Vardentil");
    const std::string label = h.text(GetDlgItem(progress, ID_ProgressLabel));
    EXPECT_NE(label.find("Lock files tried: 0 of 3"), std::string::npos) << label;
    EXPECT_NE(GetDlgItem(progress, IDCANCEL), nullptr);
    // The total is known: the bar fills toward it instead of running as a busy bar.
    const HWND bar = GetDlgItem(progress, ID_ProgressBar);
    EXPECT_TRUE(h.pumpUntil([bar] { return SendMessageW(bar, PBM_GETRANGE, FALSE, 0) == 3; }, std::chrono::seconds(3)));
    EXPECT_EQ(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);

    proceed.store(true);
    ASSERT_TRUE(h.waitIdle());
    EXPECT_EQ(h.marks(), (std::vector<Mark>{Mark::Removed, Mark::Removed, Mark::DirLock, Mark::Removed}));
    EXPECT_EQ(platform.readCount("c:\\"), 1u);  // the List click was not replayed
    EXPECT_FALSE(IsWindow(progress));
    EXPECT_TRUE(IsWindowEnabled(h.window()));
    EXPECT_NE(narrow(h.form->lastProgressText()).find("Lock files tried: 3 of 3"), std::string::npos);
}

// A listing on a slow drive (every directory read takes 100 ms; unstopped it would take
// six seconds) is cancelled from the progress window: it keeps the rows found so far and says
// they are partial.
TEST_F(Form1Test, CancelOfASlowListing) {
    MemoryPlatform disk;
    disk.addDrive("c:\\", DriveType::Fixed);
    disk.setCurrentDrive("c:\\");
    disk.addFile("c:\\PARADOX.LCK");
    constexpr int kFolders = 1000;
    for (int i = 0; i < kFolders; ++i) {
        const std::string dir = "c:\\D" + std::to_string(i);
        disk.addDirectory(dir);
        disk.addFile(dir + "\\PARADOX.LCK");
    }
    DelayedPlatform platform(disk, std::chrono::milliseconds(100));
    Harness h(platform);
    h.show();
    h.press(ID_pbList);
    ASSERT_TRUE(h.pumpUntil([&h] { return h.form->progressWindow() != nullptr; }));
    const HWND progress = h.form->progressWindow();
    const HWND label = GetDlgItem(progress, ID_ProgressLabel);
    // The progress window counts the folders read; the listing is well under way.
    const auto foldersRead = [&] {
        const std::string shown = h.text(label);
        const std::size_t at = shown.find("Directories read: ");
        int n = 0;
        for (std::size_t i = at == std::string::npos ? shown.size() : at + 18; i < shown.size(); ++i) {
            if (shown[i] == '\n') break;
            if (shown[i] >= '0' && shown[i] <= '9') n = n * 10 + (shown[i] - '0');
        }
        return n;
    };
    ASSERT_TRUE(h.pumpUntil([&] { return foldersRead() >= 20; }));
    const std::string shown = h.text(label);
    EXPECT_NE(shown.find("Listing c:\\"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Directories read: "), std::string::npos) << shown;
    ASSERT_TRUE(h.form->isBusy());

    SendMessageW(GetDlgItem(progress, IDCANCEL), BM_CLICK, 0, 0);
    ASSERT_TRUE(h.waitIdle());
    // The folders below c:\ are visited once all of them have been read: only the lock file
    // of c:\ itself was found.
    EXPECT_EQ(h.files(), std::vector<std::string>{"c:\\PARADOX.LCK"});
    EXPECT_EQ(disk.readCount("c:\\D999\\"), 0u);
    EXPECT_TRUE(h.errors.empty());
    EXPECT_TRUE(h.noneEnabled(kRemoveControls));
    EXPECT_EQ(
        h.status(),
        "c:\\: 1 lock file (1 may be removed). Listing cancelled: the list shows the lock files found until then");
    EXPECT_FALSE(test::isWaitCursor());
    EXPECT_TRUE(IsWindowEnabled(h.window()));
}

TEST_F(Form1Test, ProgressCountsAreGroupedAndEndFinal) {
    MemoryPlatform platform;
    for (int i = 0; i < 1500; ++i) platform.addDirectory("c:\\D" + std::to_string(i));
    platform.addFile("c:\\D1499\\PARADOX.LCK");
    ReadGate gate(platform, "c:\\D1499\\");
    Harness h(platform);
    h.show();
    h.press(ID_pbList);
    ASSERT_TRUE(h.pumpUntil([&h] { return h.form->progressWindow() != nullptr; }));
    wchar_t separator[8] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8);
    const std::string group = narrow(separator);
    const HWND label = GetDlgItem(h.form->progressWindow(), ID_ProgressLabel);
    EXPECT_TRUE(h.pumpUntil([&] {
        return h.text(label).find("Directories read: 1" + group + "50") != std::string::npos;
    })) << h.text(label);
    gate.release();
    ASSERT_TRUE(h.waitIdle());
    const std::string last = narrow(h.form->lastProgressText());
    EXPECT_NE(last.find("Directories read: 1" + group + "502\nLock files found: 1"), std::string::npos) << last;
}

TEST_F(Form1Test, AnErrorEndingAListingGoesToTheErrorBox) {
    const struct {
        const char* name;
        bool copyFails;
        const char* text;
    } cases[] = {// A time outside the DOS range no longer ends a listing; a copy that cannot be made does.
                 {"Cannot open file", true,
                  "Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of c:\\DATA\\PDOXUSRS.LCK): disk full."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryPlatform platform;
        platform.addFile("c:\\PARADOX.LCK");
        platform.addDirectory("c:\\DATA");
        platform.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\X\\"),
                         c.copyFails ? std::optional(MemoryPlatform::kDefaultTime) : std::nullopt);
        platform.addFile("c:\\DATA\\PARADOX.NET");
        platform.setCopyFails(c.copyFails);
        Harness h(platform);
        h.show();
        h.list();
        ASSERT_EQ(h.errors.size(), 1u);
        EXPECT_EQ(h.errors[0].caption, "Vardentil.exe");
        EXPECT_EQ(h.errors[0].text, c.text);
        EXPECT_FALSE(h.errors[0].busyCursorWhileShown);
        EXPECT_EQ(h.files(), (std::vector<std::string>{"c:\\PARADOX.LCK", "c:\\DATA\\PDOXUSRS.LCK"}));
        EXPECT_TRUE(h.noneEnabled(kRemoveControls));
        EXPECT_NE(h.status().find("The listing ended with an error"), std::string::npos) << h.status();
    }
}

// Without a recorder the error is a real message box: captioned, with the error icon and OK.
TEST_F(Form1Test, TheErrorBoxIsAMessageBoxWithTheErrorIcon) {
    MemoryPlatform platform;
    platform.addFile("c:\\PDOXUSRS.LCK", testing::netPathBytes("x"));
    platform.setCopyFails(true);
    TForm1 form(GetModuleHandleW(nullptr), platform, {}, {});  // with its own error box
    form.show();
    const auto textOf = [](HWND hwnd) {
        wchar_t buffer[512] = {};
        GetWindowTextW(hwnd, buffer, 512);
        return narrow(buffer);
    };

    std::string caption;
    std::string text;
    bool errorIcon = false;
    int buttons = 0;
    bool cursorRestored = false;
    ModalWatcher watcher(L"#32770", [&](HWND box) {
        caption = textOf(box);
        text = textOf(GetDlgItem(box, 0xFFFF));  // the message's static control, in every Windows
        cursorRestored = !test::isWaitCursor() && !form.isBusy();
        for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            wchar_t name[32] = {};
            GetClassNameW(child, name, 32);
            if (_wcsicmp(name, L"Button") == 0 && IsWindowVisible(child)) ++buttons;
            if (_wcsicmp(name, L"Static") == 0 &&
                reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) == LoadIconW(nullptr, IDI_ERROR)) {
                errorIcon = true;
            }
        }
    });
    form.pbListClick();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!watcher.seen() && std::chrono::steady_clock::now() < deadline) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT || form.preTranslateMessage(msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    ASSERT_TRUE(watcher.seen());
    EXPECT_EQ(caption, "Vardentil.exe");
    EXPECT_EQ(text, "Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of c:\\PDOXUSRS.LCK): disk full.");
    EXPECT_TRUE(errorIcon);
    EXPECT_EQ(buttons, 1);
    EXPECT_TRUE(cursorRestored);
    EXPECT_TRUE(IsWindow(form.handle()));  // the program goes on
}

TEST_F(Form1Test, SortingByEveryColumnTwice) {
    // Four rows that differ in every column once one is removed and one is in use.
    MemoryPlatform platform;
    platform.addDirectory("c:\\DATA");
    platform.addDirectory("c:\\DATA\\B");
    platform.addDirectory("c:\\DATA\\A");
    const std::string r1 = "c:\\DATA\\PARADOX.LCK", r2 = "c:\\DATA\\PDOXUSRS.LCK", r3 = "c:\\DATA\\B\\PDOXUSRS.LCK",
                      r4 = "c:\\DATA\\A\\PDOXUSRS.LCK";
    platform.addFile(r1);  // 2025, N/A
    platform.addFile(r2, testing::netPathBytes("\\\\B\\"), dosTime(2020, 1, 1));
    platform.addFile(r3, testing::netPathBytes("\\\\A\\"), dosTime(2024, 6, 1));
    platform.addFile(r4, testing::dirLockBytes(), dosTime(1990, 1, 1));
    platform.setInUse(r3, true);
    Harness h(platform);
    h.show();
    // Wider than the first size, so that File shows whole beside the status column.
    RECT frame;
    GetWindowRect(h.window(), &frame);
    SetWindowPos(h.window(), nullptr, 0, 0, frame.right - frame.left + 300, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    h.list();
    ASSERT_EQ(h.files(), (std::vector<std::string>{r1, r2, r3, r4}));
    h.select({1, 2});
    h.click(ID_pbRemove);
    ASSERT_EQ(h.marks(), (std::vector<Mark>{Mark::Found, Mark::Removed, Mark::Failed, Mark::DirLock}));
    h.select({3});  // r4: the selection moves with its row

    const auto header = reinterpret_cast<HWND>(SendMessageW(h.listView(), LVM_GETHEADER, 0, 0));
    const auto arrow = [header](int column) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
        return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
    };
    for (int c = 0; c < 4; ++c) EXPECT_EQ(arrow(c), 0) << "no arrow before the first click";

    const struct {
        const char* what;
        Column column;
        std::vector<std::string> order;
        bool ascending;
    } steps[] = {
        {"File, bytes ascending", Column::File, {r4, r3, r1, r2}, true},
        {"File again, descending", Column::File, {r2, r1, r3, r4}, false},
        {"Net File Path, bytes ascending", Column::NetFilePath, {r4, r1, r3, r2}, true},
        {"Net File Path again", Column::NetFilePath, {r2, r3, r1, r4}, false},
        {"Modified, by time", Column::Modified, {r4, r2, r3, r1}, true},
        {"Modified again", Column::Modified, {r1, r3, r2, r4}, false},
        {"state, by mark", Column::Mark, {r1, r2, r3, r4}, true},
        {"state again", Column::Mark, {r4, r3, r2, r1}, false},
    };
    const std::vector<std::string> marksOf{r1, r2, r3, r4};  // marks 0, 1, 2, 3
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        h.clickHeader(step.column);
        EXPECT_EQ(h.files(), step.order);
        std::vector<Mark> expectedMarks;
        for (const std::string& file : step.order) {
            expectedMarks.push_back(
                static_cast<Mark>(std::find(marksOf.begin(), marksOf.end(), file) - marksOf.begin()));
        }
        EXPECT_EQ(h.marks(), expectedMarks);  // the pictures move with their rows
        const std::vector<int> selected = h.selectedRows();
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_EQ(h.file(selected[0]), r4);
        EXPECT_EQ(arrow(columnIndex(step.column)), step.ascending ? HDF_SORTUP : HDF_SORTDOWN);
        for (int c = 0; c < 4; ++c) {
            if (c != columnIndex(step.column)) {
                EXPECT_EQ(arrow(c), 0);
            }
        }
    }
    // Removal follows the shown order: the selected row is the one removed.
    h.select({3});
    h.click(ID_pbRemove);
    EXPECT_EQ(platform.deleteCalls().back(), r1);
    EXPECT_EQ(h.marks(), (std::vector<Mark>{Mark::DirLock, Mark::Failed, Mark::Removed, Mark::Removed}));
}

TEST_F(Form1Test, KeysAndTheRowMenu) {
    MemoryPlatform platform;
    addLockFiles(platform);
    Harness h(platform);
    h.show();
    h.key(h.form->driveBox(), VK_F5);  // F5 lists, from any control
    ASSERT_TRUE(h.waitIdle());
    ASSERT_EQ(h.files(), kScanFiles);

    h.select({0, 3});
    clearClipboard();
    h.controlKey(h.listView(), 'C');
    EXPECT_EQ(clipboardText(), kScanFiles[0] + "\r\n" + kScanFiles[3]);

    // Right click on a selected row: the menu acts on the selection.
    std::vector<std::string> items;
    std::vector<bool> enabled;
    ModalWatcher watcher(L"#32768", [&](HWND menuWindow) {
        const auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            wchar_t text[64] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
            items.push_back(narrow(text));
            enabled.push_back((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) == 0);
        }
    });
    POINT at = h.rowPoint(3);
    ClientToScreen(h.listView(), &at);
    SendMessageW(h.window(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h.listView()), MAKELPARAM(at.x, at.y));
    h.pump();
    ASSERT_TRUE(watcher.seen());
    EXPECT_EQ(items, (std::vector<std::string>{"&Remove\tDel", "&Copy path\tCtrl+C", "&Open containing folder"}));
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(h.selectedRows(), (std::vector<int>{0, 3}));  // the selection stays

    clearClipboard();
    h.command(ID_RowCopyPath);
    EXPECT_EQ(clipboardText(), kScanFiles[0] + "\r\n" + kScanFiles[3]);
    // File > Copy path does the same, and only while a row is selected.
    EXPECT_TRUE(h.allEnabled({ID_CopyPath1}));
    clearClipboard();
    h.command(ID_CopyPath1);
    EXPECT_EQ(clipboardText(), kScanFiles[0] + "\r\n" + kScanFiles[3]);
    h.select({});
    EXPECT_TRUE(h.noneEnabled({ID_CopyPath1}));
    h.select({0, 3});
    h.command(ID_RowOpenFolder);  // the row clicked on
    EXPECT_EQ(h.openedFolders, std::vector<std::string>{"c:\\DATA\\SALES\\"});
}

TEST_F(Form1Test, EndingTheProgram) {
    for (const std::string how : {"Esc", "Exit button", "File > Exit", "close box"}) {
        SCOPED_TRACE(how);
        MemoryPlatform platform;
        Harness h(platform);
        h.show();
        if (how == "Esc") {
            ASSERT_NE(GetFocus(), nullptr);
            h.key(GetFocus(), VK_ESCAPE);
        } else if (how == "Exit button") {
            h.press(ID_pbExit);
        } else if (how == "File > Exit") {
            h.command(ID_Exit1);
        } else {
            SendMessageW(h.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
            h.pump();
        }
        EXPECT_TRUE(h.pumpUntil([&h] { return h.quitPosted; }, std::chrono::seconds(2)));
        EXPECT_EQ(h.window(), nullptr);  // destroyed
    }
}

// The system's drives as Wine reports them: a drive with a volume label shows it.
TEST_F(Form1Test, DriveEntriesShowTheirLabels) {
    if (std::getenv("VARDENTIL_WINE_DRIVES") == nullptr) {
        GTEST_SKIP() << "not in the Wine test session, whose r: drive is labelled Scratch";
    }
    Win32Platform platform;
    Harness h(platform);
    h.show();
    const std::vector<std::string> texts = h.driveTexts();
    const auto entry = [&texts](const std::string& root) {
        const auto found =
            std::find_if(texts.begin(), texts.end(), [&root](const std::string& t) { return t.rfind(root, 0) == 0; });
        return found == texts.end() ? "(no entry for " + root + ")" : *found;
    };
    EXPECT_NE(entry("r:\\").find("Scratch"), std::string::npos) << entry("r:\\");
    EXPECT_NE(entry("c:\\").find("c:\\"), std::string::npos);
}

TEST_F(Form1Test, EscOnTheOpenDriveListClosesItOnly) {
    MemoryPlatform platform;
    addFourDrives(platform);
    Harness h(platform);
    h.show();
    const HWND box = h.form->driveBox();
    SetFocus(box);
    SendMessageW(h.driveList(), CB_SHOWDROPDOWN, TRUE, 0);
    ASSERT_TRUE(SendMessageW(h.driveList(), CB_GETDROPPEDSTATE, 0, 0));
    h.key(box, VK_ESCAPE);
    EXPECT_FALSE(SendMessageW(h.driveList(), CB_GETDROPPEDSTATE, 0, 0));
    h.pumpFor(std::chrono::milliseconds(50));
    EXPECT_NE(h.window(), nullptr);
    EXPECT_FALSE(h.quitPosted);
    // With the list closed, Esc presses Exit.
    h.key(box, VK_ESCAPE);
    EXPECT_TRUE(h.pumpUntil([&h] { return h.quitPosted; }, std::chrono::seconds(2)));
}

TEST_F(Form1Test, QuittingDuringAListingCancelsIt) {
    MemoryPlatform platform;
    addLockFiles(platform);
    ReadGate gate(platform, "c:\\DATA\\SALES\\");
    Harness h(platform);
    h.show();
    h.press(ID_pbList);
    SendMessageW(h.window(), WM_CLOSE, 0, 0);  // the close box
    EXPECT_NE(h.window(), nullptr);            // not before the work has stopped
    gate.release();                            // the blocked directory read returns, as a slow one does
    EXPECT_TRUE(h.pumpUntil([&h] { return h.quitPosted; }, std::chrono::seconds(5)));
    EXPECT_EQ(h.window(), nullptr);
    EXPECT_LE(platform.readCount("c:\\DATA\\SALES\\"), 1u);
}

// Every way of quitting works while a listing of a slow drive runs, the progress window shown:
// the listing is cancelled and the window closes once its worker stopped, without waiting for
// the rest of the walk (every directory read takes 100 ms; unstopped it would take seconds).
TEST_F(Form1Test, QuittingDuringASlowListing) {
    for (const std::string how :
         {"Exit button", "File > Exit", "Ctrl+Q", "Ctrl+Q in the progress window", "Alt+X", "Alt+F4", "close box"}) {
        SCOPED_TRACE(how);
        MemoryPlatform disk;
        disk.addDrive("c:\\", DriveType::Fixed);
        disk.setCurrentDrive("c:\\");
        constexpr int kFolders = 1000;
        for (int i = 0; i < kFolders; ++i) {
            const std::string dir = "c:\\D" + std::to_string(i);
            disk.addDirectory(dir);
            disk.addFile(dir + "\\PARADOX.LCK");
        }
        DelayedPlatform platform(disk, std::chrono::milliseconds(100));
        Harness h(platform);
        h.show();
        h.press(ID_pbList);
        ASSERT_TRUE(h.pumpUntil([&h] { return h.form->progressWindow() != nullptr; }));
        const HWND progress = h.form->progressWindow();
        EXPECT_TRUE(IsWindowEnabled(h.window()));  // its close box and menu take clicks
        if (how == "Exit button") {
            h.postClick(h.control(ID_pbExit), POINT{5, 5});
        } else if (how == "File > Exit") {
            h.command(ID_Exit1);
        } else if (how == "Ctrl+Q") {
            h.controlKey(h.listView(), 'Q');
        } else if (how == "Ctrl+Q in the progress window") {
            h.controlKey(GetDlgItem(progress, IDCANCEL), 'Q');
        } else if (how == "Alt+X") {
            // Exit's key, as the keyboard posts it; the window makes it the character that
            // presses Exit.
            const LPARAM alt = (LPARAM{1} << 29) | (static_cast<LPARAM>(MapVirtualKeyW('X', MAPVK_VK_TO_VSC)) << 16);
            PostMessageW(h.listView(), WM_SYSKEYDOWN, 'X', alt | 1);
            PostMessageW(h.listView(), WM_SYSKEYUP, 'X', alt | 1 | (LPARAM{3} << 30));
            h.pump();
        } else if (how == "Alt+F4") {
            // As the keyboard posts it: a system key with Alt held (bit 29).
            const LPARAM alt = LPARAM{1} << 29;
            PostMessageW(h.window(), WM_SYSKEYDOWN, VK_F4, alt | 1);
            PostMessageW(h.window(), WM_SYSKEYUP, VK_F4, alt | 1 | (LPARAM{3} << 30));
            h.pump();
        } else {
            PostMessageW(h.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
            h.pump();
        }
        EXPECT_TRUE(h.pumpUntil([&h] { return h.quitPosted; }, std::chrono::seconds(5)));
        EXPECT_EQ(h.window(), nullptr);  // destroyed
        EXPECT_EQ(disk.readCount("c:\\D" + std::to_string(kFolders - 1) + "\\"), 0u);
    }
}

TEST_F(Form1Test, AboutShowsNameVersionLicenceAndTheReadme) {
    MemoryPlatform platform;
    Harness h(platform);
    h.show();
    std::string caption;
    std::string text;
    ModalWatcher watcher(L"#32770", [&](HWND box) {
        caption = h.text(box);
        text = h.text(GetDlgItem(box, 0xFFFF));
    });
    h.command(ID_About1);
    ASSERT_TRUE(watcher.seen());
    EXPECT_EQ(caption, "About Vardentil");
    for (const char* part :
         {"Vardentil 1.0.0.1", "Utility for removing BDE lock files", "MIT", "Removal and files in use"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}

// The whole text of a control, however long.
std::string wholeText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return narrow(text);
}

// Tools > Check for Causes on a folder with two PDOXUSRS.NET and a directory lock nobody holds,
// with this system's own platform, which cannot read Samba's settings and says so.
TEST_F(Form1Test, CheckForCausesListsFindingsAdviceAndWhatWasNotChecked) {
    testing::Win32TempDir t;
    t.dir("Data");
    t.dir("Data\\Sales");
    t.dir("Data\\Stock");
    t.file("Data\\PDOXUSRS.NET");
    t.file("Data\\Sales\\PDOXUSRS.NET");
    t.file("Data\\Stock\\PDOXUSRS.LCK", testing::dirLockBytes());
    Win32Platform platform;
    Harness h(platform);
    h.show();
    ASSERT_TRUE(h.form->openFolder(t.root()));
    EXPECT_TRUE(h.allEnabled({ID_Check1}));

    std::string caption;
    std::string status;
    std::string text;
    std::string copied;
    bool stopEnabled = true;
    ModalWatcher watcher(
        L"#32770",
        [&](HWND box) {
            caption = h.text(box);
            status = h.text(GetDlgItem(box, ID_CheckStatus));
            text = wholeText(GetDlgItem(box, ID_CheckText));
            stopEnabled = IsWindowEnabled(GetDlgItem(box, ID_CheckStop)) != FALSE;
            SendMessageW(box, WM_COMMAND, MAKEWPARAM(ID_CheckCopy, BN_CLICKED), 0);
            if (OpenClipboard(box)) {
                if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
                        copied = narrow(wide);
                        GlobalUnlock(data);
                    }
                }
                CloseClipboard();
            }
        },
        // The check has ended.
        [](HWND box) { return IsWindowEnabled(GetDlgItem(box, ID_CheckCopy)) != FALSE; });
    h.command(ID_Check1);
    ASSERT_TRUE(watcher.seen()) << "the dialog did not show, or the check did not end";
    EXPECT_EQ(caption, "Check for Causes");
    EXPECT_FALSE(stopEnabled);
    const std::string root = t.root();
    for (const std::string& part :
         {"Checked " + root + "\r\n", "2 PDOXUSRS.NET files below " + root + "  [net-files]",
          "   " + root + "Data\\PDOXUSRS.NET  ", "   " + root + "Data\\Sales\\PDOXUSRS.NET  ",
          // Windows tells whether the directory lock is held (nobody holds it), and this system
          // cannot read Samba's settings.
          "Directory lock in " + root + "Data\\Stock\\ (nobody holds it: possibly stale)",
          std::string("\r\nNot checked:\r\n"),
          "\r\n  share-settings in " + root + ": This system cannot read a Samba server's settings."}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(text.find("directory-lock in"), std::string::npos) << text;
    // Advice is wrapped at 100 columns.
    std::string flat;
    for (const char c : text) {
        const bool space = c == ' ' || c == '\r' || c == '\n';
        if (!space || (!flat.empty() && flat.back() != ' ')) flat += space ? ' ' : c;
    }
    EXPECT_NE(flat.find("by hand. Vardentil never removes a directory lock."), std::string::npos) << flat;
    EXPECT_NE(status.find("the check is incomplete"), std::string::npos) << status;
    EXPECT_EQ(copied, text);
    EXPECT_TRUE(testing::exists(t.path("Data\\Stock\\PDOXUSRS.LCK")));  // checking removes nothing
    // The dialog is gone and the window takes commands again.
    h.pump();
    EXPECT_TRUE(IsWindowEnabled(h.window()));
    EXPECT_TRUE(h.allEnabled({ID_pbList, ID_Check1}));
}

TEST_F(Form1Test, FailedRowsTellWhyAndTheNoticeLineShows) {
    MemoryPlatform platform;
    addLockFiles(platform);
    platform.setInUse("c:\\DATA\\PARADOX.LCK", true);
    platform.setDeleteRefused("c:\\DATA\\SALES\\PARADOX.NET", kReasonReadOnly);
    platform.setRemovalNotice("Not running as root: lock files that other users hold open cannot be seen.");
    Harness h(platform);
    h.show();
    EXPECT_TRUE(IsWindowVisible(h.control(ID_NoticeLabel)));
    EXPECT_EQ(h.text(h.control(ID_NoticeLabel)),
              "Not running as root: lock files that other users hold open cannot be seen.");
    h.list();
    h.click(ID_pbRemoveAll);
    EXPECT_EQ(h.marks(), (std::vector<Mark>{Mark::Failed, Mark::Removed, Mark::DirLock, Mark::Failed}));
    EXPECT_EQ(h.rowTip(0), kScanFiles[0] + "\nRemoval failed\nNot removed: in use");
    EXPECT_EQ(h.rowTip(1), kScanFiles[1] + "\nRemoved");
    EXPECT_EQ(h.rowTip(2), kScanFiles[2] + "\nDirectory lock, never removed");
    EXPECT_EQ(h.rowTip(3), kScanFiles[3] + "\nRemoval failed\nNot removed: read-only file system");
    EXPECT_EQ(h.status(), "c:\\: 4 lock files (1 removed, 2 not removed, 1 directory lock kept)");
    // The reasons show without hovering, in the status column, which appeared for them.
    EXPECT_GT(SendMessageW(h.listView(), LVM_GETCOLUMNWIDTH, columnIndex(Column::Reason), 0), 0);
    EXPECT_EQ(h.column(Column::Reason), (std::vector<std::string>{"in use", "", "", "read-only file system"}));
}

// Once the holders are known, a lock file open in a program has its own picture and its holder
// in the status column, and Remove is not offered for it alone.
TEST_F(Form1Test, InUseAtAGlance) {
    MemoryPlatform platform;
    addLockFiles(platform);
    platform.setHolders(kScanFiles[0], {Holder{2896, "smbd", "root", "192.168.1.20", "bob", 1797404460, "08:01"}});
    Harness h(platform);
    h.show();
    h.list();
    ASSERT_TRUE(h.pumpUntil([&h] { return h.marks()[0] == Mark::InUse; }));
    EXPECT_EQ(h.marks(), (std::vector<Mark>{Mark::InUse, Mark::Found, Mark::DirLock, Mark::Found}));
    h.makeWider(300);  // room for the holder beside the paths
    EXPECT_EQ(h.rowTip(0),
              kScanFiles[0] + "\nIn use, not removed\nIn use by smbd[2896] for 192.168.1.20 (bob) since 08:01");
    // The status column shows, with the holder whole.
    EXPECT_EQ(h.column(Column::Reason),
              (std::vector<std::string>{"in use by smbd[2896] for 192.168.1.20 (bob)", "", "", ""}));
    EXPECT_EQ(h.status(), "c:\\: 4 lock files (2 may be removed, 1 in use, 1 directory lock kept)");
    h.select({0});
    EXPECT_TRUE(h.noneEnabled({ID_pbRemove, ID_Remove1}));
    h.select({0, 1});
    EXPECT_TRUE(h.allEnabled({ID_pbRemove, ID_Remove1}));
}

// Each cell of a column shows whole, and the column is at least as wide as the list view
// measures the text.
void expectColumnFits(Harness& h, Column column) {
    const auto width =
        static_cast<int>(SendMessageW(h.listView(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(columnIndex(column)), 0));
    for (const std::string& text : h.column(column)) {
        EXPECT_EQ(text.find("\xe2\x80\xa6"), std::string::npos) << text;  // not shortened
        const std::wstring wide = widen(text);
        EXPECT_GE(width, SendMessageW(h.listView(), LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(wide.c_str())))
            << text;
    }
}

// Modified with the system's own date format, at the scale the tests run at (96 dpi under
// Wine), and Status with a holder's long description (where the window has room beside the
// paths) are as wide as their texts.
TEST_F(Form1Test, ModifiedAndStatusColumnsFitTheirTexts) {
    {
        testing::Win32TempDir t;
        t.dir("Data");
        t.file("Data\\PARADOX.LCK");
        t.file("Data\\PARADOX.NET");
        Win32Platform platform;
        Harness h(platform);
        h.show();
        ASSERT_TRUE(h.form->openFolder(t.root()));
        h.list();
        ASSERT_EQ(h.rowCount(), 2);
        EXPECT_FALSE(h.cell(0, Column::Modified).empty());
        expectColumnFits(h, Column::Modified);
    }
    MemoryPlatform platform;
    addLockFiles(platform);
    platform.setHolders(kScanFiles[0], {Holder{2896, "smbd", "root", "192.168.1.20", "bob", 1797404460, "08:01"}});
    platform.setDeleteRefused(kScanFiles[3], kReasonReadOnly);
    Harness h(platform);
    h.show();
    h.list();
    ASSERT_TRUE(h.pumpUntil([&h] { return h.marks()[0] == Mark::InUse; }));
    h.click(ID_pbRemoveAll);
    h.makeWider(300);  // room for the holder beside the paths
    EXPECT_EQ(h.column(Column::Reason), (std::vector<std::string>{"in use by smbd[2896] for 192.168.1.20 (bob)", "", "",
                                                                  "read-only file system"}));
    expectColumnFits(h, Column::Reason);
    expectColumnFits(h, Column::Modified);
}

TEST_F(Form1Test, EmptyUserLockFileSaysSo) {
    MemoryPlatform platform;
    platform.addFile("c:\\PDOXUSRS.LCK", "");
    Harness h(platform);
    h.show();
    h.list();
    EXPECT_EQ(h.cell(0, Column::NetFilePath), "");
    EXPECT_EQ(h.rowTip(0), "c:\\PDOXUSRS.LCK\nLock file found\nempty user-lock file");
}

TEST_F(Form1Test, AnyNameShowsRight) {
    MemoryPlatform platform;
    platform.addDirectory("c:\\K\xc3\xb6ln");                                                       // UTF-8 ö
    platform.addDirectory("c:\\\xce\x94\xce\xb5\xce\xb4\xce\xbf\xce\xbc\xce\xad\xce\xbd\xce\xb1");  // Greek
    platform.addDirectory("c:\\K\xf6ln");  // no UTF-8: shown escaped
    platform.addFile("c:\\K\xc3\xb6ln\\PARADOX.LCK");
    platform.addFile("c:\\\xce\x94\xce\xb5\xce\xb4\xce\xbf\xce\xbc\xce\xad\xce\xbd\xce\xb1\\PARADOX.LCK");
    platform.addFile("c:\\K\xf6ln\\PARADOX.LCK");
    Harness h(platform);
    h.show();
    h.list();
    std::vector<std::wstring> shown;
    for (int r = 0; r < h.rowCount(); ++r) shown.push_back(widen(h.cell(r, Column::File)));
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"K\u00f6ln\\PARADOX.LCK",
                                                L"\u0394\u03b5\u03b4\u03bf\u03bc\u03ad\u03bd\u03b1\\PARADOX.LCK",
                                                L"K\\xf6ln\\PARADOX.LCK"}));
    // Ctrl+C copies the names themselves, UTF-16 on the clipboard.
    h.select({0, 1});
    clearClipboard();
    h.controlKey(h.listView(), 'C');
    EXPECT_EQ(widen(clipboardText()),
              L"c:\\K\u00f6ln\\PARADOX.LCK\r\n"
              L"c:\\\u0394\u03b5\u03b4\u03bf\u03bc\u03ad\u03bd\u03b1\\PARADOX.LCK");
    h.select({2});
    h.click(ID_pbRemove);  // removal uses the real name
    EXPECT_FALSE(platform.exists("c:\\K\xf6ln\\PARADOX.LCK"));
    EXPECT_TRUE(platform.exists("c:\\K\xc3\xb6ln\\PARADOX.LCK"));
}

// The drive box shortens a long entry in the middle; the File column a long path at its start,
// so that the file's name and its folder stay in view.
TEST_F(Form1Test, LongNamesAreShortened) {
    MemoryPlatform platform;
    std::string dir = "c:\\";
    for (int i = 0; i < 8; ++i) {
        dir += "Branch office number " + std::to_string(i);
        platform.addDirectory(dir);
        dir += "\\";
    }
    platform.addFile(dir + "PARADOX.LCK");
    Harness h(platform);
    h.show();
    ASSERT_TRUE(h.form->openFolder(dir));
    RedrawWindow(h.driveList(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    const std::wstring field = h.form->shownDriveText();
    EXPECT_NE(field.find(L'\u2026'), std::wstring::npos) << narrow(field);
    EXPECT_EQ(field.substr(0, 5), L"c:\\Br") << narrow(field);
    EXPECT_EQ(field.substr(field.size() - 2), L"7\\") << narrow(field);
    // The box's tip shows the whole entry.
    wchar_t tip[1024] = {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = h.window();
    tool.uId = reinterpret_cast<UINT_PTR>(h.form->driveBox());
    tool.lpszText = tip;
    SendMessageW(h.form->toolTips(), TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
    EXPECT_EQ(narrow(tip), "Folder " + dir);

    ASSERT_TRUE(h.form->openFolder("c:\\"));
    h.list();
    const std::string cell = h.cell(0, Column::File);
    EXPECT_EQ(cell.substr(0, 3), "\xe2\x80\xa6") << cell;  // the ellipsis, first
    EXPECT_EQ(cell.substr(cell.size() - 34), "Branch office number 7\\PARADOX.LCK") << cell;
    EXPECT_EQ(h.rowTip(0), dir + "PARADOX.LCK\nLock file found");  // the tip has the whole name
    h.select({0});
    clearClipboard();
    h.controlKey(h.listView(), 'C');
    EXPECT_EQ(clipboardText(), dir + "PARADOX.LCK");  // so does Ctrl+C
}

TEST_F(Form1Test, SettingsAreRememberedBetweenRuns) {
    const std::wstring key = L"Software\\Vardentil\\form1_test";
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    MemoryPlatform platform;
    addFourDrives(platform);
    addLockFiles(platform);
    RECT moved{};
    {
        Harness h(platform, {}, key);
        h.show();
        ASSERT_TRUE(h.form->openFolder("c:\\DATA"));
        h.click(ID_CheckBox1);
        // File takes what the other columns leave; they keep what the user gave them.
        SendMessageW(h.listView(), LVM_SETCOLUMNWIDTH, columnIndex(Column::NetFilePath), 222);
        // Larger and elsewhere on the screen.
        RECT frame;
        GetWindowRect(h.window(), &frame);
        moved = RECT{frame.left - 20, frame.top - 10, frame.right + 80, frame.bottom + 60};
        SetWindowPos(h.window(), nullptr, moved.left, moved.top, moved.right - moved.left, moved.bottom - moved.top,
                     SWP_NOZORDER);
        h.pump();
        h.command(ID_Exit1);
        ASSERT_EQ(h.window(), nullptr);
    }
    Harness h(platform, {}, key);
    h.show();
    EXPECT_TRUE(h.checked());
    EXPECT_EQ(h.currentDriveText(), "c:\\DATA\\");
    const int dpi = static_cast<int>(dpiOf(h.window()));
    EXPECT_EQ(SendMessageW(h.listView(), LVM_GETCOLUMNWIDTH, columnIndex(Column::NetFilePath), 0),
              MulDiv(MulDiv(222, 96, dpi), dpi, 96));
    RECT frame;
    GetWindowRect(h.window(), &frame);
    EXPECT_EQ(frame.left, moved.left);
    EXPECT_EQ(frame.top, moved.top);
    EXPECT_EQ(frame.right, moved.right);
    EXPECT_EQ(frame.bottom, moved.bottom);
    EXPECT_EQ(h.rowCount(), 0);  // restoring does not list
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

// A folder with a row of every kind, in folders whose names begin alike: at the form's first
// size the File column shows each path below the listed folder, shortened at its start, so that
// every row's own folder and name are in view and no two File cells are the same.
TEST_F(Form1Test, RowsOfASmallFolderCanBeToldApartAtTheFirstSize) {
    MemoryPlatform platform;
    const std::string root = "c:\\Paradox Data of the Northern Region";
    platform.addDirectory(root);
    for (const char* folder :
         {"Sales 2024 quarterly", "Sales 2024 quarterly\\Archive", "Sales 2025 quarterly", "Stock"}) {
        platform.addDirectory(root + "\\" + folder);
    }
    platform.addFile(root + "\\Sales 2024 quarterly\\PARADOX.LCK");
    platform.addFile(root + "\\Sales 2024 quarterly\\PDOXUSRS.LCK", testing::dirLockBytes());
    platform.addFile(root + "\\Sales 2024 quarterly\\Archive\\PARADOX.LCK");
    platform.addFile(root + "\\Sales 2025 quarterly\\PARADOX.LCK");
    platform.setInUse(root + "\\Sales 2025 quarterly\\PARADOX.LCK", true);
    platform.addFile(root + "\\Sales 2025 quarterly\\PARADOX.NET");
    platform.addFile(root + "\\Stock\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\DATA\\"));
    platform.failCopies(root + "\\Stock\\PDOXUSRS.LCK", "Permission denied");
    Harness h(platform);
    h.show();
    ASSERT_TRUE(h.form->openFolder(root));
    h.list();
    h.click(ID_pbRemoveAll);  // a failed row, removed rows: the status column shows
    RECT client;
    GetClientRect(h.window(), &client);
    ASSERT_EQ(client.right, MulDiv(form::kWidth, static_cast<int>(dpiOf(h.window())), 96));  // the first size
    const std::vector<std::string> cells = h.column(Column::File);
    ASSERT_EQ(cells.size(), 6u);
    for (std::size_t a = 0; a < cells.size(); ++a) {
        // Its name and the separator before it are in view, whatever is shortened before them.
        const std::string file = h.files()[a];
        const std::string tail = file.substr(file.rfind('\\'));
        ASSERT_GE(cells[a].size(), tail.size()) << cells[a];
        EXPECT_EQ(cells[a].substr(cells[a].size() - tail.size()), tail) << cells[a];
        EXPECT_NE(cells[a].rfind("c:", 0), 0u) << cells[a];  // below the folder, not the drive
        for (std::size_t b = a + 1; b < cells.size(); ++b) EXPECT_NE(cells[a], cells[b]) << a << " " << b;
    }
    EXPECT_EQ(h.status().substr(0, root.size()), root);  // the folder itself
}

// Maximised, the Status column shows a reason of forty characters whole, as it shows a
// network path, and File takes the rest.
TEST_F(Form1Test, TheStatusColumnShowsItsReasonWholeWhenMaximised) {
    MemoryPlatform platform;
    addLockFiles(platform);
    const std::string deep = "c:\\DATA\\SALES\\QUARTERLY REPORTS OF THE NORTHERN REGION AND THE ISLANDS";
    platform.addDirectory(deep);
    platform.addFile(deep + "\\PARADOX.LCK");
    const std::string reason = "the share is read-only for this user now";
    ASSERT_EQ(reason.size(), 40u);
    platform.setDeleteRefused(deep + "\\PARADOX.LCK", reason);
    Harness h(platform);
    h.show();
    h.list();
    h.click(ID_pbRemoveAll);
    ShowWindow(h.window(), SW_MAXIMIZE);
    h.pumpFor(std::chrono::milliseconds(100));
    ASSERT_TRUE(IsZoomed(h.window()));
    EXPECT_EQ(h.column(Column::Reason).back(), reason);  // whole, without "..."
    const auto width = [&](Column c) {
        return static_cast<int>(SendMessageW(h.listView(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(columnIndex(c)), 0));
    };
    const std::wstring wide = widen(reason);
    EXPECT_GE(width(Column::Reason),
              SendMessageW(h.listView(), LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(wide.c_str())));
    RECT client;
    GetClientRect(h.listView(), &client);
    int total = 0;
    for (int c = 0; c < kColumnCount; ++c) total += width(static_cast<Column>(c));
    EXPECT_EQ(total, client.right);  // no column cut at the window's edge
    ShowWindow(h.window(), SW_RESTORE);
    h.pump();
}

// Every divider can be moved both ways: File's moves the one after it, another's width is the
// user's, and File takes what is left.
TEST_F(Form1Test, EveryDividerMovesBothWays) {
    MemoryPlatform platform;
    addLockFiles(platform);
    Harness h(platform);
    h.show();
    h.list();
    const auto width = [&](Column c) {
        return static_cast<int>(SendMessageW(h.listView(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(columnIndex(c)), 0));
    };
    const auto drag = [&](Column c, int to) {  // a drag ends with the header telling the list the width
        SendMessageW(h.listView(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(columnIndex(c)), MAKELPARAM(to, 0));
        h.pump();
    };
    for (const int change : {40, -40}) {
        const int file = width(Column::File);
        const int net = width(Column::NetFilePath);
        drag(Column::File, file + change);
        EXPECT_EQ(width(Column::File), file + change) << change;
        EXPECT_EQ(width(Column::NetFilePath), net - change) << change;
    }
    for (const int change : {30, -50}) {
        const int file = width(Column::File);
        const int modified = width(Column::Modified);
        drag(Column::Modified, modified + change);
        EXPECT_EQ(width(Column::Modified), modified + change) << change;
        EXPECT_EQ(width(Column::File), file - change) << change;
    }
}

// Remove and Remove All ask first, with the counts: Enter removes, Esc removes nothing.
TEST_F(Form1Test, RemovalAsksFirst) {
    const struct {
        const char* how;
        int button;
        UINT key;
        const char* question;
    } cases[] = {
        {"Remove All, Esc", ID_pbRemoveAll, VK_ESCAPE, "Remove 3 lock files in c:\\?\n\n1 is kept: 1 directory lock."},
        {"Remove All, Enter", ID_pbRemoveAll, VK_RETURN,
         "Remove 3 lock files in c:\\?\n\n1 is kept: 1 directory lock."},
        {"Remove, Esc", ID_pbRemove, VK_ESCAPE, "Remove 1 lock file in c:\\?\n\n1 is kept: 1 directory lock."},
        {"Remove, Enter", ID_pbRemove, VK_RETURN, "Remove 1 lock file in c:\\?\n\n1 is kept: 1 directory lock."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        MemoryPlatform platform;
        addLockFiles(platform);
        Harness h(platform);
        h.askBeforeRemoving(true);
        h.show();
        h.list();
        h.select({0, 2});  // the directory lock is kept
        std::string title;
        std::string question;
        ModalWatcher watcher(L"#32770", [&](HWND box) {
            title = h.text(box);
            question = h.text(GetDlgItem(box, 0xFFFF));  // the message's static control
            const auto scan = static_cast<LPARAM>(MapVirtualKeyW(c.key, MAPVK_VK_TO_VSC)) << 16;
            PostMessageW(GetFocus(), WM_KEYDOWN, c.key, scan | 1);
            PostMessageW(GetFocus(), WM_KEYUP, c.key, scan | 1 | (LPARAM{3} << 30));
        });
        h.click(c.button);
        ASSERT_TRUE(watcher.seen());
        EXPECT_EQ(title, "Remove lock files");
        EXPECT_EQ(question, std::string(c.question) + "\n\n(Tools > Ask Before Removing turns this question off.)");
        const bool removed = c.key == VK_RETURN;
        EXPECT_EQ(platform.exists(kScanFiles[0]), !removed);
        EXPECT_EQ(platform.deleteCalls().empty(), !removed);
    }
    // Turned off, it is not asked.
    MemoryPlatform platform;
    addLockFiles(platform);
    Harness h(platform);
    h.askBeforeRemoving(true);
    h.show();
    h.list();
    h.command(ID_AskBeforeRemoving1);
    EXPECT_FALSE(h.asksBeforeRemoving());
    h.click(ID_pbRemoveAll);
    EXPECT_FALSE(platform.exists(kScanFiles[0]));
}

// The window never becomes smaller than the form's first size, so the buttons and the status
// line stay in view.
TEST_F(Form1Test, NoSmallerThanItsFirstSize) {
    MemoryPlatform platform;
    Harness h(platform);
    h.show();
    RECT first;
    GetWindowRect(h.window(), &first);
    for (const SIZE asked : {SIZE{1, 1}, SIZE{200, 500}, SIZE{900, 100}}) {
        SetWindowPos(h.window(), nullptr, 0, 0, asked.cx, asked.cy, SWP_NOMOVE | SWP_NOZORDER);
        h.pumpFor(std::chrono::milliseconds(50));
        RECT frame;
        GetWindowRect(h.window(), &frame);
        EXPECT_GE(frame.right - frame.left, first.right - first.left) << asked.cx;
        EXPECT_GE(frame.bottom - frame.top, first.bottom - first.top) << asked.cy;
        RECT client;
        GetClientRect(h.window(), &client);
        for (const int id : {ID_pbExit, ID_pbRemoveAll, ID_StatusLabel}) {
            RECT at;
            GetWindowRect(h.control(id), &at);
            MapWindowPoints(HWND_DESKTOP, h.window(), reinterpret_cast<POINT*>(&at), 2);
            EXPECT_LE(at.right, client.right) << id;
            EXPECT_LE(at.bottom, client.bottom) << id;
        }
    }
}

// After a resize or a maximise the list and the status line are drawn anew whole: the cells'
// texts are shortened for their new widths, and no old text stays beside the new.
TEST_F(Form1Test, ResizeAndMaximiseDrawTheListAndTheStatusLineAnew) {
    MemoryPlatform platform;
    addLockFiles(platform);
    Harness h(platform);
    h.show();
    h.list();
    h.pump();
    for (const char* how : {"wider", "maximised", "restored"}) {
        SCOPED_TRACE(how);
        ValidateRect(h.listView(), nullptr);
        ValidateRect(h.control(ID_StatusLabel), nullptr);
        if (std::string(how) == "wider") {
            RECT frame;
            GetWindowRect(h.window(), &frame);
            SetWindowPos(h.window(), nullptr, 0, 0, frame.right - frame.left + 150, frame.bottom - frame.top,
                         SWP_NOMOVE | SWP_NOZORDER);
        } else {
            ShowWindow(h.window(), std::string(how) == "maximised" ? SW_MAXIMIZE : SW_RESTORE);
        }
        // Before anything is painted: the whole list and the whole status line are to be drawn.
        RECT list;
        GetClientRect(h.listView(), &list);
        RECT update{};
        GetUpdateRect(h.listView(), &update, FALSE);
        EXPECT_TRUE(EqualRect(&update, &list))
            << update.left << "," << update.top << " " << update.right << "," << update.bottom;
        RECT status;
        GetClientRect(h.control(ID_StatusLabel), &status);
        GetUpdateRect(h.control(ID_StatusLabel), &update, FALSE);
        EXPECT_TRUE(EqualRect(&update, &status));
        h.pump();
        EXPECT_EQ(h.status(), "c:\\: 4 lock files (3 may be removed, 1 directory lock kept)");
    }
}

// The progress window opens over the list, within its window and clear of the buttons, and
// goes along when the window moves.
TEST_F(Form1Test, TheProgressWindowLiesOverItsOwner) {
    MemoryPlatform platform;
    addLockFiles(platform);
    ReadGate gate(platform, "c:\\DATA\\SALES\\");
    Harness h(platform);
    h.show();
    // Away from the screen's centre, where a window centred on the screen would not be over it.
    SetWindowPos(h.window(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    h.press(ID_pbList);
    ASSERT_TRUE(h.pumpUntil([&h] { return h.form->progressWindow() != nullptr; }, std::chrono::seconds(3)));
    const HWND progress = h.form->progressWindow();
    const auto within = [&] {
        RECT owner;
        RECT shown;
        RECT exit;
        GetWindowRect(h.window(), &owner);
        GetWindowRect(progress, &shown);
        GetWindowRect(h.control(ID_pbExit), &exit);
        RECT both;
        return shown.left >= owner.left && shown.top >= owner.top && shown.right <= owner.right &&
               shown.bottom <= owner.bottom && !IntersectRect(&both, &shown, &exit);
    };
    EXPECT_TRUE(within());
    RECT frame;
    GetWindowRect(h.window(), &frame);
    SetWindowPos(h.window(), nullptr, frame.left + 70, frame.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    h.pump();
    EXPECT_TRUE(within());
    gate.release();
    ASSERT_TRUE(h.waitIdle());
}

// Rows whose use the removal could not check show it before removal: their own picture, the
// reason in the status column, and Remove All keeps them without a try.
TEST_F(Form1Test, RowsWhoseUseCannotBeCheckedAreKeptBeforeRemoval) {
    MemoryPlatform platform;
    addLockFiles(platform);
    platform.setUseCheckRefused(kScanFiles[0], kReasonCannotCheck);
    Harness h(platform);
    h.show();
    h.list();
    ASSERT_TRUE(
        h.pumpUntil([&h] { return !h.column(Column::Reason).empty() && !h.column(Column::Reason)[0].empty(); }));
    EXPECT_EQ(h.marks()[0], static_cast<Mark>(static_cast<int>(MarkPicture::Unchecked)));  // its own picture
    EXPECT_EQ(h.rowTip(0), kScanFiles[0] + "\nWhether it is in use cannot be checked, not removed\nKept by Remove: " +
                               kReasonCannotCheck);
    h.makeWider(400);  // the reason whole beside the paths
    EXPECT_EQ(h.column(Column::Reason)[0], kReasonCannotCheck);
    h.select({0});
    EXPECT_TRUE(h.noneEnabled({ID_pbRemove, ID_Remove1}));
    h.click(ID_pbRemoveAll);
    EXPECT_TRUE(platform.exists(kScanFiles[0]));
    EXPECT_EQ(platform.deleteCalls(), (std::vector<std::string>{kScanFiles[1], kScanFiles[3]}));
}

// On the real platform: a lock file in a folder named outside the ANSI code page, at the end of
// a path of more than 260 characters, is listed and removed.
TEST_F(Form1Test, EveryNameIsListedAndRemoved) {
    testing::Win32TempDir t;
    const std::string folder = t.root() + "\xd0\x94\xd0\xb0\xd0\xbd\xd0\xbd\xd1\x8b\xd0\xb5 \xe8\xb3\x87\xe6\x96\x99";
    testing::makeWideDir(folder);
    std::string deep = folder;
    std::vector<std::string> folders;
    while (deep.size() < 280) {
        deep += "\\Branch office of the northern region " + std::to_string(folders.size());
        testing::makeWideDir(deep);
        folders.push_back(deep);
    }
    const std::string farFile = deep + "\\PARADOX.NET";
    testing::makeWideFile(farFile);
    Win32Platform platform;
    Harness h(platform);
    h.show();
    ASSERT_TRUE(h.form->openFolder(t.root()));
    h.list();
    EXPECT_EQ(h.files(), std::vector<std::string>{farFile});
    EXPECT_EQ(h.status(), t.root() + ": 1 lock file (1 may be removed)");
    const std::string cell = h.cell(0, Column::File);
    EXPECT_EQ(cell.substr(cell.size() - 12), "\\PARADOX.NET") << cell;
    h.click(ID_pbRemoveAll);
    EXPECT_EQ(h.marks(), std::vector<Mark>{Mark::Removed});
    EXPECT_FALSE(testing::existsWide(farFile));
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(widePath(*it).c_str());
    RemoveDirectoryW(widePath(folder).c_str());
}

// On the real platform: a lock file whose deletion fails when the handle closes (under Wine, an
// immutable file on the Linux side) gets the red mark and says why, where it once got the
// dustbin.
TEST_F(Form1Test, AFileWhoseDeletionFailsAtCloseIsFailed) {
    testing::Win32TempDir t;
    const std::string stuck = t.file("PARADOX.LCK");
    testing::ImmutableUnderWine immutable(stuck);
    if (!immutable.set()) GTEST_SKIP() << immutable.why();
    Win32Platform platform;
    Harness h(platform);
    h.show();
    ASSERT_TRUE(h.form->openFolder(t.root()));
    h.list();
    h.click(ID_pbRemoveAll);
    EXPECT_EQ(h.marks(), std::vector<Mark>{Mark::Failed});
    EXPECT_EQ(h.rowTip(0), stuck + "\nRemoval failed\nNot removed: " + kReasonStillThere);
    EXPECT_TRUE(testing::exists(stuck));
    EXPECT_EQ(h.status(), t.root() + ": 1 lock file (1 not removed)");
}

}  // namespace
}  // namespace vardentil
