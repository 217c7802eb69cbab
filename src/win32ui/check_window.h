#pragma once

// Tools > Check for Causes on the Win32 window (IDD_CheckDialog in the resources): why lock
// files keep going stale below the window's current drive or folder. A modal dialog whose
// check runs off the UI thread (CheckSession): the line at the top (ID_CheckStatus) shows the
// progress, then the summary; a read-only multi-line edit (ID_CheckText) the report as
// `vardentil-cli check` prints it, findings with their advice and what could not be checked;
// Stop (ID_CheckStop), Copy (ID_CheckCopy) and Close (IDCANCEL). Closing it while the check
// runs stops the check and waits for it.

#include <windows.h>

#include <string>

#include "controller/check_session.h"

namespace vardentil {

// Shows the dialog over `owner` (disabled meanwhile) and starts the check of `root` (UTF-8);
// returns when the user has closed it.
void runCheckWindow(HINSTANCE instance, HWND owner, Platform& platform, const std::string& root,
                    CheckSessionOptions options = {});

}  // namespace vardentil
