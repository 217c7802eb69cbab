#pragma once

#include <string>
#include <string_view>

namespace vardentil {

// The core keeps text as UTF-8; the Win32 "A" functions take and give the ANSI code page.
// A character the code page cannot hold becomes the code page's default character, as the
// "A" functions themselves do with such names.
std::string utf8ToAnsi(std::string_view utf8);
std::string ansiToUtf8(std::string_view ansi);

// UTF-8 and the UTF-16 of the W functions, for text that must survive whatever the ANSI code
// page (the window's controls, the command line's arguments, the system's messages).
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The system's message for a GetLastError() code, as UTF-8 without the trailing line break
// ("error N" when the system has none).
std::string systemMessage(unsigned long error);

}  // namespace vardentil
