#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vardentil {

// The text with control characters (C0, DEL, C1) and bytes that are not valid UTF-8 written
// as \xNN, and C1 code points and the Unicode characters that reorder or hide text
// (bidirectional controls U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069; the
// zero-width U+200B to U+200D; U+FEFF) and the line and paragraph separators U+2028 and
// U+2029 as \uNNNN. The result is valid UTF-8 that neither a
// terminal nor a text widget can misread: a file name that is no UTF-8 shows its bytes, and no
// name can pass for another. Shown text only; a file is always opened or removed by its
// stored bytes. A backslash stays as it is, so the form is not always reversible: an escaped
// text can stand for the bytes it shows, or for itself.
std::string escapeText(std::string_view text);

// Number of terminal columns that escaped text takes (one per code point).
std::size_t displayWidth(std::string_view escaped);

}  // namespace vardentil
