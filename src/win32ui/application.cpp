/*
 * Turns the process's command line into a StartArguments and shows the system boxes the window
 * needs. commandLineArguments() fetches the wide arguments, and parseStartArguments() sorts such a
 * list into flags and a folder, putting mistakes into the returned struct rather than showing
 * them. Texts are UTF-8 inside the program, so narrow() converts on the way in and widen() just
 * before a Windows call. No function here keeps state between calls.
 */
#include "win32ui/application.h"

#include <windows.h>
#include <shellapi.h>

#include "controller/app_text.h"
#include "controller/form_layout.h"
#include "win32ui/form1_ids.h"
#include "win32ui/wide_text.h"

namespace vardentil {

StartArguments parseStartArguments(const std::vector<std::wstring>& arguments) {
    StartArguments start;
    bool options = true;
    std::vector<std::wstring> positional;
    for (const std::wstring& argument : arguments) {
        if (options && argument == L"--") {
            options = false;
        } else if (options && (argument == L"--help" || argument == L"-h" || argument == L"/?")) {
            start.help = true;
        } else if (options && argument == L"--version") {
            start.version = true;
        } else if (options && argument.size() > 1 && argument[0] == L'-') {
            // The loop goes on after an unknown option, so a later --help still counts and a later
            // unknown option replaces this message. A lone "-" has size 1 and is taken as a
            // folder.
            start.error = "Unknown option " + narrow(argument);
        } else {
            positional.push_back(argument);
        }
    }
    // Replaces an unknown option's message: for two folders the error ends in "not 2" and folder
    // stays empty. With one folder, error and folder can both be set.
    if (positional.size() > 1) {
        start.error = "One folder at most, not " + std::to_string(positional.size());
    } else if (!positional.empty()) {
        start.folder = narrow(positional.front());
    }
    return start;
}

std::vector<std::wstring> commandLineArguments() {
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    if (split == nullptr) return arguments;
    // Entry 0 is the program name. The strings are copied because LocalFree releases the whole
    // block at once.
    for (int i = 1; i < count; ++i) arguments.emplace_back(split[i]);
    LocalFree(split);
    return arguments;
}

std::string usageText() {
    return std::string("Usage: Vardentil.exe [DIR]\n\n") + kApplicationDescription +
           ".\n\nDIR: the folder to list (default: the drive or folder of the last run, else the "
           "drive of the current directory).\n\n--help\tShows this text.\n--version\tShows the version.";
}

void showErrorBox(HWND owner, const std::string& caption, const std::string& text) {
    MessageBoxW(owner, widen(text).c_str(), widen(caption).c_str(), MB_ICONERROR | MB_OK);
}

bool openInExplorer(HWND owner, const std::string& folder) {
    // ShellExecute's result is no handle: above 32 it succeeded.
    return reinterpret_cast<INT_PTR>(
               ShellExecuteW(owner, L"open", widen(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

void showAboutBox(HINSTANCE instance, HWND owner) {
    // MSGBOXPARAMSW holds bare pointers, so both texts need named variables that live until the
    // box closes.
    const std::wstring text = widen(aboutText());
    const std::wstring title = widen(form::kAboutTitle);
    MSGBOXPARAMSW box{};
    box.cbSize = sizeof box;
    box.hwndOwner = owner;
    box.hInstance = instance;
    box.lpszText = text.c_str();
    box.lpszCaption = title.c_str();
    box.dwStyle = MB_OK | MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEW(IDI_Vardentil);
    MessageBoxIndirectW(&box);
}

}  // namespace vardentil
