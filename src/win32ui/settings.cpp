/*
 * Loads and stores the window's settings as single values of one registry key. readSettings starts
 * from the defaults of FormSettings and replaces only what it finds with the expected type and a
 * sensible content, so a damaged or missing value costs that setting alone. writeSettings uses the
 * same value names and encodings, so the two must change together. When the key cannot be opened,
 * the one returns the defaults and the other does nothing.
 */
#include "win32ui/settings.h"

#include <windows.h>

#include <algorithm>

#include "win32ui/wide_text.h"

namespace vardentil {

namespace {

// The value of the width the user gave a column: UserColumnWidth0, UserColumnWidth1 ... (the
// ColumnWidthN of earlier versions held every width, fitted or not, and are not read).
std::wstring columnWidthValue(std::size_t column) { return L"UserColumnWidth" + std::to_wstring(column); }

std::wstring readString(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return {};
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) != ERROR_SUCCESS) {
        return {};
    }
    value.resize(std::min<std::size_t>(size / sizeof(wchar_t), value.size()));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

// A value longer than four bytes fails the query. `value` may be overwritten even when the result
// is false, so use it only after true.
bool readNumber(HKEY key, const wchar_t* name, DWORD& value) {
    DWORD type = 0;
    DWORD size = sizeof value;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
}

void writeNumber(HKEY key, const wchar_t* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

}  // namespace

FormSettings readSettings(const std::wstring& keyName) {
    FormSettings settings;
    if (keyName.empty()) return settings;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return settings;
    DWORD listAutomatically = 0;
    if (readNumber(key, L"ListAutomatically", listAutomatically)) settings.listAutomatically = listAutomatically != 0;
    DWORD ask = 0;
    if (readNumber(key, L"AskBeforeRemoving", ask)) settings.askBeforeRemoving = ask != 0;
    settings.lastRoot = narrow(readString(key, L"LastRoot"));
    for (std::size_t c = 0; c < settings.userColumnWidths96.size(); ++c) {
        DWORD width = 0;
        // The 0 that writeSettings stores for a fitted column is below 8 and so stays nullopt; 8
        // and 4000 themselves are accepted.
        if (readNumber(key, columnWidthValue(c).c_str(), width) && width >= 8 && width <= 4000) {
            settings.userColumnWidths96[c] = static_cast<int>(width);
        }
    }
    RECT window{};
    DWORD type = 0;
    DWORD size = sizeof window;
    // The query alone would accept data shorter than a RECT, so the size is compared too; an empty
    // or inverted rectangle is refused.
    if (RegQueryValueExW(key, L"Window", nullptr, &type, reinterpret_cast<BYTE*>(&window), &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size == sizeof window && window.right > window.left && window.bottom > window.top) {
        settings.window = window;
    }
    DWORD maximized = 0;
    settings.maximized = readNumber(key, L"Maximized", maximized) && maximized != 0;
    RegCloseKey(key);
    return settings;
}

void writeSettings(const std::wstring& keyName, const FormSettings& settings) {
    if (keyName.empty()) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    if (settings.listAutomatically) writeNumber(key, L"ListAutomatically", *settings.listAutomatically ? 1 : 0);
    if (settings.askBeforeRemoving) writeNumber(key, L"AskBeforeRemoving", *settings.askBeforeRemoving ? 1 : 0);
    if (!settings.lastRoot.empty()) {
        const std::wstring wide = widen(settings.lastRoot);
        RegSetValueExW(key, L"LastRoot", 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                       static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }
    for (std::size_t c = 0; c < settings.userColumnWidths96.size(); ++c) {
        // Writing 0 replaces a width saved earlier, which would otherwise come back at the next
        // start.
        writeNumber(key, columnWidthValue(c).c_str(), static_cast<DWORD>(settings.userColumnWidths96[c].value_or(0)));
    }
    if (settings.window) {
        RegSetValueExW(key, L"Window", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&*settings.window),
                       sizeof *settings.window);
        writeNumber(key, L"Maximized", settings.maximized ? 1 : 0);
    }
    RegCloseKey(key);
}

}  // namespace vardentil
