/*
 * Implements a child window that draws a bevel and stands between its controls and the form.
 * Registration has to come before creation, since createBevelPanel() finds the window procedure
 * through the class name.
 */
#include "win32ui/bevel_panel.h"

namespace vardentil {

namespace {

LRESULT CALLBACK bevelPanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        const HDC dc = BeginPaint(hwnd, &paint);
        RECT rect;
        GetClientRect(hwnd, &rect);
        DrawEdge(dc, &rect, BDR_RAISEDOUTER | BDR_SUNKENINNER, BF_RECT);
        EndPaint(hwnd, &paint);
        return 0;
    }
    // Controls notify their direct parent, here the panel. Returning the form's result matters
    // because some notifications are answered through it.
    case WM_COMMAND:
    case WM_NOTIFY: return SendMessageW(GetParent(hwnd), message, wParam, lParam);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

bool registerBevelPanelClass(HINSTANCE instance) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // A second RegisterClassExW for the same name would fail, so an existing class counts as
    // success.
    if (GetClassInfoExW(instance, kBevelPanelClass, &existing)) return true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // The bevel follows the right and bottom edges, so a new size needs a full repaint.
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = bevelPanelProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kBevelPanelClass;
    return RegisterClassExW(&windowClass) != 0;
}

HWND createBevelPanel(HINSTANCE instance, HWND parent, int id) {
    return CreateWindowExW(WS_EX_CONTROLPARENT, kBevelPanelClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0,
                           0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

}  // namespace vardentil
