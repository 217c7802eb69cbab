#include "win32ui/application.h"

#include <windows.h>
#include <shellapi.h>

#include "controller/app_text.h"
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
            start.error = "Unknown option " + narrow(argument);
        } else {
            positional.push_back(argument);
        }
    }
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
    for (int i = 1; i < count; ++i) arguments.emplace_back(split[i]);
    LocalFree(split);
    return arguments;
}

std::string usageText() {
    return std::string("Usage: Vardentil.exe [DIR]\n\n") + kApplicationDescription +
           ".\n\nDIR: the folder to list (default: the drive or folder of the last run, else the "
           "drive of the current directory).\n\n--help\tShows this text.\n--version\tShows the version.";
}

}  // namespace vardentil
