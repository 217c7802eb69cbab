#include "win32ui/wide_text.h"

#include <windows.h>

namespace vardentil {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
    return wide;
}

std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

namespace {

bool isLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The first `keep` characters split between both ends, the front getting the odd one.
std::wstring keepEnds(const std::wstring& text, std::size_t keep) {
    std::size_t front = (keep + 1) / 2;
    std::size_t back = text.size() - (keep - front);
    if (front > 0 && front < text.size() && isLowSurrogate(text[front])) --front;
    if (back < text.size() && isLowSurrogate(text[back])) ++back;
    return text.substr(0, front) + L'\u2026' + text.substr(back);
}

}  // namespace

std::wstring elideMiddle(const std::wstring& text, int width, const std::function<int(std::wstring_view)>& measure) {
    if (measure(text) <= width) return text;
    // The widest result that fits: shown width grows with the characters kept.
    std::size_t fits = 0;
    std::size_t tooMany = text.size();
    while (tooMany - fits > 1) {
        const std::size_t mid = fits + (tooMany - fits) / 2;
        if (measure(keepEnds(text, mid)) <= width) {
            fits = mid;
        } else {
            tooMany = mid;
        }
    }
    return keepEnds(text, fits);
}

}  // namespace vardentil
