// Vardentil.exe: the window on the Win32 API.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "controller/app_text.h"
#include "platform/native_platform.h"
#include "win32ui/application.h"
#include "win32ui/form1.h"
#include "win32ui/wide_text.h"

namespace {

int showBox(const std::string& text, const wchar_t* caption, UINT icon) {
    MessageBoxW(nullptr, vardentil::widen(text).c_str(), caption, icon | MB_OK);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    using namespace vardentil;
    const std::wstring caption = widen(kApplicationTitle);
    const StartArguments start = parseStartArguments(commandLineArguments());
    if (!start.error.empty()) {
        showBox(errorBoxText(start.error) + "\n\n" + usageText(), caption.c_str(), MB_ICONERROR);
        return 2;
    }
    if (start.help) return showBox(usageText(), caption.c_str(), MB_ICONINFORMATION);
    if (start.version) {
        return showBox(std::string(kApplicationName) + " " + kApplicationVersion, caption.c_str(), MB_ICONINFORMATION);
    }
    try {
        const std::unique_ptr<Platform> platform = makeNativePlatform();
        TForm1 Form1(instance, *platform);
        if (!start.folder.empty()) Form1.openFolder(start.folder);
        Form1.show(show);
        const int code = runMessageLoop(Form1);
        // The window has closed, its settings saved, and only once no listing or removal ran.
        // What may still run only reads (who holds the lock files): the program ends now
        // instead of waiting for it.
        std::fflush(nullptr);
        std::_Exit(code);
    } catch (const std::exception& e) {
        showBox(errorBoxText(e.what()), caption.c_str(), MB_ICONERROR);
        return 1;
    }
}
