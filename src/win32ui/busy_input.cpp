#include "win32ui/busy_input.h"

#include <cctype>
#include <cstring>
#include <cwctype>

#include "controller/form_layout.h"

namespace vardentil {

namespace {

// The letter after '&' in a caption, in lower case.
wchar_t mnemonicOf(const char* caption) {
    const char* at = std::strchr(caption, '&');
    return at == nullptr || at[1] == '\0' ? 0 : static_cast<wchar_t>(std::tolower(static_cast<unsigned char>(at[1])));
}

// Input that quits, which the window takes while work runs: the keys Esc and Ctrl+Q, Alt+F4
// and the keyboard's way into the menu (Alt, F10, Alt+F) and to Exit (Alt+X). Clicks on Exit and
// on the menu bar are let through too (isRefusedInput); the menu's other items are disabled
// meanwhile.
bool isQuitKey(const MSG& msg) {
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
        return msg.wParam == VK_ESCAPE || (msg.wParam == 'Q' && GetKeyState(VK_CONTROL) < 0) ||
               msg.wParam == VK_CONTROL;
    case WM_CHAR: return msg.wParam == 27 || msg.wParam == 17;  // the characters of Esc and Ctrl+Q
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR: {
        if (msg.message != WM_SYSCHAR && (msg.wParam == VK_F4 || msg.wParam == VK_MENU || msg.wParam == VK_F10)) {
            return true;
        }
        // Alt with the letter of Exit or of the File menu: the key itself, so that it becomes
        // the character that presses the button, and that character.
        const auto c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(msg.wParam)));
        return c == mnemonicOf(form::kExitCaption) || c == mnemonicOf(form::kFileMenuCaption);
    }
    default: return false;
    }
}

}  // namespace

bool isRefusedInput(const MSG& msg, HWND exitButton) {
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) return !isQuitKey(msg);
    // Moving the mouse commands nothing; pressing, releasing and turning the wheel do.
    if (msg.message > WM_MOUSEMOVE && msg.message <= WM_MOUSELAST) return msg.hwnd != exitButton;
    return false;
}

}  // namespace vardentil
