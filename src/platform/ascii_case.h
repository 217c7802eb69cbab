#pragma once

#include <string_view>

namespace vardentil {

// ASCII-only case folding, the way Windows compares file names on the file systems Paradox
// data lives on for the letters that matter here. Independent of the C locale, so that a
// Turkish or other locale cannot change which names match.
constexpr char foldAsciiCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAsciiCase(a[i]) != foldAsciiCase(b[i])) return false;
    }
    return true;
}

}  // namespace vardentil
