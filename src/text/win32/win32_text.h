#pragma once

#include <string>
#include <string_view>

namespace vardentil {

// The core keeps text as UTF-8; the Win32 "A" functions take and give the ANSI code page.
// A character the code page cannot hold becomes the code page's default character, as the
// "A" functions themselves do with such names. Only text that Windows programs wrote in that
// code page goes through these (the network path inside a user-lock file).
std::string utf8ToAnsi(std::string_view utf8);
std::string ansiToUtf8(std::string_view ansi);

// UTF-8 and the UTF-16 of the W functions, for text that must survive whatever the ANSI code
// page (the window's controls, the command line's arguments, the system's messages).
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// A name or path from the W functions as Vardentil keeps it: UTF-8, where a surrogate without
// its pair (a name NTFS allows, though no UTF-16 text has it) keeps its three-byte form, so that
// widePath gives the same name back. Shown escaped, as any name that is no UTF-8.
std::string utf8Name(std::wstring_view wide);
// A path for the W functions, from utf8Name's form: UTF-16, and an absolute path ("c:\...",
// "\\server\share\...") in its \\?\ form, which has no length limit of MAX_PATH and takes each
// name as it is (one that ends with a dot or a space included). "." and ".." are not resolved
// in that form: the path must be complete, as the walk makes its paths. Other paths, and those in
// the \\?\ form already, only change their encoding.
std::wstring widePath(std::string_view utf8);

// The system's message for a GetLastError() code, as UTF-8 without the trailing line break
// ("error N" when the system has none).
std::string systemMessage(unsigned long error);

}  // namespace vardentil
