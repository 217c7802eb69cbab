#pragma once

#include <windows.h>

#include <string>

namespace vardentil {

// Asks the user for a folder to list: the shell's folder chooser (IFileOpenDialog picking
// folders), which also takes a path typed or pasted into its name field, a UNC path
// (\\server\share\dir) among them; where the system has none (before Windows Vista), the older
// folder browser with an edit field. Returns the folder's path (UTF-8), or an empty string when
// cancelled or when what was typed is no folder of the file system.
std::string chooseFolder(HWND owner);

}  // namespace vardentil
