#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vardentil {

// What Vardentil.exe was asked for on its command line: `Vardentil.exe [DIR]`, as the Qt
// window takes it, and --help and --version, answered in a box since a window program has no
// console.
struct StartArguments {
    std::string folder;  // UTF-8; empty: start on the last or the current drive
    bool help = false;
    bool version = false;
    std::string error;  // not empty: the arguments are wrong, this says how
};

// `arguments` without the program's own name. "--" ends the options.
StartArguments parseStartArguments(const std::vector<std::wstring>& arguments);

// The process's arguments after the program name, split as the C runtime splits them.
std::vector<std::wstring> commandLineArguments();

// The text of the --help box.
std::string usageText();

// The window's boxes and helpers from the system: an error box (MB_ICONERROR) with UTF-8 texts,
// the folder opened in Explorer (false when no program could show it), and the About box with
// the program's icon.
void showErrorBox(HWND owner, const std::string& caption, const std::string& text);
bool openInExplorer(HWND owner, const std::string& folder);
void showAboutBox(HINSTANCE instance, HWND owner);

}  // namespace vardentil
