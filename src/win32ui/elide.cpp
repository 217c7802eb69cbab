#include "win32ui/elide.h"

namespace vardentil {

namespace {

bool isLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// `keep` characters of the text with the ellipsis where `how` puts it; in the middle the front
// gets the odd one.
std::wstring keepEnds(const std::wstring& text, std::size_t keep, form::Elide how) {
    std::size_t front = 0;
    switch (how) {
    case form::Elide::Start: front = 0; break;
    case form::Elide::Middle: front = (keep + 1) / 2; break;
    case form::Elide::End: front = keep; break;
    }
    std::size_t back = text.size() - (keep - front);
    if (front > 0 && front < text.size() && isLowSurrogate(text[front])) --front;
    if (back < text.size() && isLowSurrogate(text[back])) ++back;
    return text.substr(0, front) + L'\u2026' + text.substr(back);
}

}  // namespace

std::wstring elide(const std::wstring& text, int width, const std::function<int(std::wstring_view)>& measure,
                   form::Elide how) {
    if (measure(text) <= width) return text;
    // The widest result that fits: shown width grows with the characters kept.
    std::size_t fits = 0;
    std::size_t tooMany = text.size();
    while (tooMany - fits > 1) {
        const std::size_t mid = fits + (tooMany - fits) / 2;
        if (measure(keepEnds(text, mid, how)) <= width) {
            fits = mid;
        } else {
            tooMany = mid;
        }
    }
    return keepEnds(text, fits, how);
}

std::wstring elideMiddle(const std::wstring& text, int width, const std::function<int(std::wstring_view)>& measure) {
    return elide(text, width, measure, form::Elide::Middle);
}

}  // namespace vardentil
