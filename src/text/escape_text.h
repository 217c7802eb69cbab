#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vardentil {

// The text with control characters (C0, DEL, C1) and bytes that are not valid UTF-8 written
// as \xNN (or \u00NN for a C1 code point). The result is valid UTF-8 that neither a terminal
// nor a text widget can misread: a file name that is no UTF-8 shows its bytes. Shown text
// only; a file is always opened or removed by its stored bytes.
std::string escapeText(std::string_view text);

// Number of terminal columns that escaped text takes (one per code point).
std::size_t displayWidth(std::string_view escaped);

}  // namespace vardentil
