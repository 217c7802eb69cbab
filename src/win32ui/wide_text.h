#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "text/win32/win32_text.h"  // widen, narrow: the window hands UTF-8 to the W functions

namespace vardentil {

// `text` shortened in the middle with U+2026 so that measure(result) <= width, keeping as
// much of both ends as fits: the end of a deep path tells folders apart. A surrogate pair is
// never split. The text itself when it fits; just the ellipsis when nothing else does.
std::wstring elideMiddle(const std::wstring& text, int width, const std::function<int(std::wstring_view)>& measure);

}  // namespace vardentil
