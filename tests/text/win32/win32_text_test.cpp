#include "text/win32/win32_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vardentil {
namespace {

// Paths reach the W functions in the \\?\ form, which has no MAX_PATH limit and takes names
// ending with a dot or a space as they are; other paths only change their encoding.
TEST(WidePath, AbsolutePathsTakeTheLongForm) {
    const struct {
        const char* path;
        const wchar_t* wide;
    } cases[] = {
        {"c:\\DATA\\PARADOX.LCK", L"\\\\?\\c:\\DATA\\PARADOX.LCK"},
        {"C:/DATA/PARADOX.LCK", L"\\\\?\\C:\\DATA\\PARADOX.LCK"},  // "/" is no separator in that form
        {"\\\\server\\share\\DATA\\", L"\\\\?\\UNC\\server\\share\\DATA\\"},
        {"\\\\?\\c:\\DATA\\", L"\\\\?\\c:\\DATA\\"},  // already in it
        {"DATA\\PARADOX.LCK", L"DATA\\PARADOX.LCK"},  // relative: as it is
        {"c:\\Daten \\Sales.\\", L"\\\\?\\c:\\Daten \\Sales.\\"},
        {"c:\\K\xc3\xb6ln\\\xd0\x94", L"\\\\?\\c:\\K\u00f6ln\\\u0414"},
    };
    for (const auto& c : cases) EXPECT_EQ(widePath(c.path), c.wide) << c.path;
}

// A name the system gives is kept so that it comes back the same, a lone surrogate (which NTFS
// allows in a name) included.
TEST(Utf8Name, EveryNameComesBackAsItWas) {
    const std::wstring names[] = {
        L"PARADOX.LCK",
        L"K\u00f6ln \u0414\u0430\u043d\u043d\u044b\u0435 \u8cc7\u6599",
        L"lock \U0001F512",
        std::wstring(L"half ") + wchar_t(0xD800) + L" pair",
        std::wstring(L"end ") + wchar_t(0xDC01),
    };
    for (const std::wstring& name : names) {
        const std::string kept = utf8Name(name);
        EXPECT_EQ(widePath(kept), name);
    }
    EXPECT_EQ(utf8Name(L"K\u00f6ln"), "K\xc3\xb6ln");  // UTF-8 where the name is UTF-16
    EXPECT_EQ(utf8Name(std::wstring(1, wchar_t(0xD800))), "\xed\xa0\x80");
}

}  // namespace
}  // namespace vardentil
