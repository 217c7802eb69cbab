#include <gtest/gtest.h>

#include "win32ui/elide.h"
#include "win32ui/wide_text.h"

namespace vardentil {
namespace {

// One unit per UTF-16 code unit: what fits is plain to see.
int units(std::wstring_view s) { return static_cast<int>(s.size()); }

TEST(ElideMiddle, KeepsBothEndsOfWhatDoesNotFit) {
    const struct {
        const wchar_t* text;
        int width;
        const wchar_t* shown;
    } cases[] = {
        {L"c:\\DATA\\PARADOX.LCK", 19, L"c:\\DATA\\PARADOX.LCK"},  // fits exactly
        {L"c:\\DATA\\PARADOX.LCK", 18, L"c:\\DATA\\P\u2026ADOX.LCK"},
        {L"c:\\DATA\\PARADOX.LCK", 9, L"c:\\D\u2026.LCK"},
        {L"abcdef", 2, L"a\u2026"},
        {L"abcdef", 1, L"\u2026"},
        {L"abcdef", 0, L"\u2026"},  // nothing fits: the ellipsis says something is there
        {L"", 0, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(elideMiddle(c.text, c.width, units), c.shown) << c.width;
}

// File shortens at its start, so that the name and its folder stay; Status at its end.
TEST(Elide, AtTheStartOrTheEnd) {
    EXPECT_EQ(elide(L"DATA\\SALES\\PARADOX.LCK", 22, units, form::Elide::Start), L"DATA\\SALES\\PARADOX.LCK");
    EXPECT_EQ(elide(L"DATA\\SALES\\PARADOX.LCK", 18, units, form::Elide::Start), L"\u2026SALES\\PARADOX.LCK");
    EXPECT_EQ(elide(L"in use by smbd[2896]", 10, units, form::Elide::End), L"in use by\u2026");
    EXPECT_EQ(elide(L"abc", 0, units, form::Elide::Start), L"\u2026");
}

TEST(Elide, NeverSplitsASurrogatePair) {
    // U+1F512 (a lock) is two code units; a cut through it would show a broken character.
    const std::wstring text = L"ab\U0001F512\U0001F512cd";
    for (const form::Elide how : {form::Elide::Start, form::Elide::Middle, form::Elide::End})
        for (int width = 1; width < units(text); ++width) {
            const std::wstring shown = elide(text, width, units, how);
            EXPECT_LE(units(shown), width);
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const bool high = shown[i] >= 0xD800 && shown[i] <= 0xDBFF;
                const bool low = shown[i] >= 0xDC00 && shown[i] <= 0xDFFF;
                if (high) {
                    ASSERT_LT(i + 1, shown.size()) << width;
                    EXPECT_TRUE(shown[i + 1] >= 0xDC00 && shown[i + 1] <= 0xDFFF) << width;
                }
                if (low) {
                    EXPECT_TRUE(i > 0 && shown[i - 1] >= 0xD800 && shown[i - 1] <= 0xDBFF) << width;
                }
            }
        }
}

TEST(WideText, Utf8RoundTrip) {
    const std::string utf8 = "c:\\K\xc3\xb6ln\\\xce\x94\xce\xb5\\\xf0\x9f\x94\x92";  // ö, Greek, U+1F512
    const std::wstring wide = widen(utf8);
    EXPECT_EQ(wide, L"c:\\K\u00f6ln\\\u0394\u03b5\\\U0001F512");
    EXPECT_EQ(narrow(wide), utf8);
    EXPECT_EQ(widen(""), L"");
    EXPECT_EQ(narrow(L""), "");
}

}  // namespace
}  // namespace vardentil
