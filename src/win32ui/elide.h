#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "controller/form_layout.h"  // form::Elide

namespace vardentil {

// `text` shortened with U+2026 where `how` says (form::columnElision: at its start, in the
// middle, at its end) so that measure(result) <= width, keeping as much of the text as fits. A
// surrogate pair is never split. The text itself when it fits; just the ellipsis when nothing
// else does.
std::wstring elide(const std::wstring& text, int width, const std::function<int(std::wstring_view)>& measure,
                   form::Elide how);

// elide in the middle: the end of a deep path tells folders apart, its start the drive.
std::wstring elideMiddle(const std::wstring& text, int width, const std::function<int(std::wstring_view)>& measure);

}  // namespace vardentil
