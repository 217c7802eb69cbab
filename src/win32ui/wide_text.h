#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vardentil {

// The window keeps text as UTF-8 like the rest of Vardentil and hands it to its controls
// through the W functions, so that any name shows right whatever the ANSI code page.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// `text` shortened in the middle with U+2026 so that measure(result) <= width, keeping as
// much of both ends as fits: the end of a deep path tells folders apart. A surrogate pair is
// never split. The text itself when it fits; just the ellipsis when nothing else does.
std::wstring elideMiddle(const std::wstring& text, int width, const std::function<int(std::wstring_view)>& measure);

}  // namespace vardentil
