#include <windows.h>
#include <shellapi.h>

#include <clocale>

#include "cli/console.h"
#include "text/win32/win32_text.h"

namespace vardentil::cli {

// Output is UTF-8; a console is switched to show it as such for the run and switched back.
ConsoleSession::ConsoleSession() : previousCodePage_(GetConsoleOutputCP()) {
    std::setlocale(LC_ALL, "");
    if (previousCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);
}

ConsoleSession::~ConsoleSession() {
    if (previousCodePage_ != 0) SetConsoleOutputCP(previousCodePage_);
}

// The C runtime's argv is in the ANSI code page, which cannot hold every file name.
std::vector<std::string> utf8Arguments(int argc, char** argv) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
    LocalFree(wide);
    return args;
}

std::string deniedDirectoriesHint() { return "run as an administrator to list them"; }

// A console, not merely a character device: _isatty also says yes for NUL.
bool stdinIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

std::string replaceFile(const std::string& path, const std::string& text) {
    const std::wstring target = widen(path);
    // CREATE_NEW: never a file or link that is there already.
    const std::wstring temporary = target + L".new-" + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return systemMessage(GetLastError());
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
                    written == text.size() && FlushFileBuffers(file) != 0;
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (ok && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
        return {};
    }
    const DWORD moveError = ok ? GetLastError() : error;
    DeleteFileW(temporary.c_str());
    return systemMessage(moveError);
}

PathKind pathKind(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Directory : PathKind::Other;
}

InterruptGuard::InterruptGuard(ScanProgress&, RemovalProgress&) {}
InterruptGuard::~InterruptGuard() = default;
void InterruptGuard::endAsInterrupted() {}

}  // namespace vardentil::cli
