/*
 * Converts text between UTF-8, the ANSI code page and the UTF-16 of the W functions. The plain
 * conversions share two helpers that call the system converter twice, first to learn the size and
 * then to fill the string. File names take another route: utf8Name and widePath encode and decode
 * by hand, because the system converter would replace a surrogate without its pair and the name
 * would no longer find its file. No state is kept between calls.
 */
#include "text/win32/win32_text.h"

#include <windows.h>

#include <cstdint>

namespace vardentil {

namespace {

// Empty text returns early because the system call treats a length of zero as an error. The length
// is passed explicitly, so the view needs no terminator and none is counted in the result.
std::wstring toWide(unsigned codePage, std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), n);
    return wide;
}

std::string fromWide(unsigned codePage, std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // The last two arguments must be null for CP_UTF8, or the call fails; for the ANSI code page,
    // null selects its default character.
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
    return text;
}

bool isAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

std::string utf8ToAnsi(std::string_view utf8) {
    // ASCII bytes are the same in both encodings, so such text skips the round trip through
    // UTF-16.
    if (isAscii(utf8)) return std::string(utf8);
    return fromWide(CP_ACP, toWide(CP_UTF8, utf8));
}

std::string ansiToUtf8(std::string_view ansi) {
    if (isAscii(ansi)) return std::string(ansi);
    return fromWide(CP_UTF8, toWide(CP_ACP, ansi));
}

std::wstring widen(std::string_view utf8) { return toWide(CP_UTF8, utf8); }

std::string narrow(std::wstring_view wide) { return fromWide(CP_UTF8, wide); }

std::string utf8Name(std::wstring_view wide) {
    std::string out;
    out.reserve(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        std::uint32_t c = wide[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The increment
            // consumes the low half, so the loop does not write it again.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[++i]) - 0xDC00);
        }
        // A surrogate left alone is written as a code point of its own, in three bytes.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // A lone D800 comes out as ED A0 80, which fromUtf8Name turns back into D800.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// utf8Name's bytes as UTF-16: UTF-8, and a lone surrogate in three bytes; a byte that begins no
// such sequence becomes U+FFFD.
std::wstring fromUtf8Name(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto follows = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = byte(i);
        // These defaults stand when no branch below matches: one bad byte gives one U+FFFD and
        // decoding resumes at the next byte.
        std::uint32_t c = 0xFFFD;
        std::size_t length = 1;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b < 0xE0 && follows(i + 1)) {
            c = ((b & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
            length = 2;
        } else if (b >= 0xE0 && b < 0xF0 && follows(i + 1) && follows(i + 2)) {
            // Surrogate values are let through here, unlike in strict UTF-8; rejecting them would
            // break the way back from utf8Name.
            c = ((b & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
            length = 3;
            // The length stays 3, so E0 80 80 becomes a single U+FFFD.
            if (c < 0x800) c = 0xFFFD;  // an overlong form
        } else if (b >= 0xF0 && b < 0xF5 && follows(i + 1) && follows(i + 2) && follows(i + 3)) {
            c = ((b & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6) |
                (byte(i + 3) & 0x3Fu);
            length = 4;
            if (c < 0x10000 || c > 0x10FFFF) c = 0xFFFD;
        }
        if (c >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(c);
        }
        i += length;
    }
    return out;
}

}  // namespace

std::wstring widePath(std::string_view utf8) {
    std::wstring path = fromUtf8Name(utf8);
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    // Tested before the network form, since these prefixes also start with two backslashes and
    // would get a second prefix.
    if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return path;
    // The separator after the colon is required: "c:name" is relative to the drive's current
    // directory and stays as it is.
    const bool drive = path.size() >= 3 && path[1] == L':' && separator(path[2]) &&
                       ((path[0] >= L'a' && path[0] <= L'z') || (path[0] >= L'A' && path[0] <= L'Z'));
    const bool unc = path.size() > 2 && separator(path[0]) && separator(path[1]);
    if (!drive && !unc) return path;
    // In the \\?\ form "/" is no separator.
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    // "c:/a/b" becomes "\\?\c:\a\b", and "\\server\share" loses its two backslashes to become
    // "\\?\UNC\server\share".
    return drive ? L"\\\\?\\" + path : L"\\\\?\\UNC\\" + path.substr(2);
}

std::string systemMessage(unsigned long error) {
    // The system allocates the message and stores its address here, hence the cast below; narrow
    // copies the text before LocalFree releases it.
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n > 0 && buffer != nullptr ? narrow(std::wstring_view(buffer, n)) : std::string();
    if (buffer != nullptr) LocalFree(buffer);
    // The full stop goes too: "Access is denied." with its line break becomes "Access is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace vardentil
