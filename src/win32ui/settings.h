#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <string>

#include "discovery/lock_list.h"

namespace vardentil {

// What the window remembers between runs: List Automatically, Ask Before Removing, the drive or
// folder it showed last, the widths the user gave the lock list's columns, in pixels at 96 dpi
// so that they mean the same on a monitor of another dpi (File's is not used: it takes what the
// others leave), and the window's normal place on the screen and whether it was maximised. Kept
// as values of a registry key below HKEY_CURRENT_USER.
struct FormSettings {
    std::optional<bool> listAutomatically;  // nullopt: never saved
    std::optional<bool> askBeforeRemoving;  // nullopt: never saved
    std::string lastRoot;                   // UTF-8; empty: none saved
    // nullopt: fitted to its texts (saved as 0), never saved, or not sensible.
    std::array<std::optional<int>, kColumnCount> userColumnWidths96 = {};
    std::optional<RECT> window;  // the outer frame, in screen pixels
    bool maximized = false;
};

// The settings saved under `key` (a path below HKEY_CURRENT_USER); nothing for an empty key or
// one that does not exist.
FormSettings readSettings(const std::wstring& key);

// Saves them under `key`, creating it; an empty key saves nothing. A missing value is left as
// it was, but every column's width is written (0: fitted to its texts).
void writeSettings(const std::wstring& key, const FormSettings& settings);

}  // namespace vardentil
