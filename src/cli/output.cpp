#include "cli/output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <vector>

namespace vardentil::cli {

namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8SequenceLength(std::string_view s, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not valid UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static const char* hex = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(value >> shift) & 0xF]);
}

std::string padded(const std::string& escaped, std::size_t width) {
    const std::size_t w = displayWidth(escaped);
    return escaped + std::string(width > w ? width - w : 0, ' ');
}

}  // namespace

std::string escapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t cp = 0;
        const std::size_t len = utf8SequenceLength(text, cp);
        if (len == 0) {
            appendHex(out, "\\x", static_cast<unsigned char>(text[0]), 2);
            text.remove_prefix(1);
            continue;
        }
        if (cp < 0x20 || cp == 0x7F) {
            appendHex(out, "\\x", static_cast<unsigned>(cp), 2);
        } else if (cp >= 0x80 && cp <= 0x9F) {
            appendHex(out, "\\u", static_cast<unsigned>(cp), 4);
        } else {
            out.append(text.substr(0, len));
        }
        text.remove_prefix(len);
    }
    return out;
}

std::size_t displayWidth(std::string_view escaped) {
    return static_cast<std::size_t>(std::count_if(escaped.begin(), escaped.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

const char* stateWord(int mark) {
    switch (mark) {
        case kMarkFound: return "found";
        case kMarkRemoved: return "removed";
        case kMarkFailed: return "failed";
        case kMarkDirLock: return "dirlock";
        case kMarkUnread: return "unread";
        default: return "";
    }
}

void printRowsPlain(const LockList& rows, std::ostream& out) {
    // A fifth column, REASON, only when a row has one: why it is unread, failed or lacks its time.
    const bool reasons = std::any_of(rows.begin(), rows.end(), [](const LockRow& r) { return !r.reason.empty(); });
    const std::size_t columns = reasons ? 5 : 4;
    const std::array<std::string, 5> header = {"STATE", "FILE", "NET FILE PATH", "MODIFIED", "REASON"};
    std::vector<std::array<std::string, 5>> cells;
    cells.reserve(rows.size());
    std::array<std::size_t, 5> widths{};
    for (std::size_t c = 0; c < columns; ++c) widths[c] = header[c].size();
    for (const auto& row : rows) {
        std::array<std::string, 5> line;
        line[0] = stateWord(row.mark);
        for (std::size_t t = 0; t < 3; ++t) {
            if (const std::string* text = row.text(t)) line[t + 1] = escapeForTerminal(*text);
        }
        line[4] = escapeForTerminal(row.reason);
        for (std::size_t c = 0; c < columns; ++c) widths[c] = std::max(widths[c], displayWidth(line[c]));
        cells.push_back(std::move(line));
    }
    auto print = [&](const std::array<std::string, 5>& line) {
        std::string text;
        for (std::size_t c = 0; c + 1 < columns; ++c) text += padded(line[c], widths[c]) + "  ";
        text += line[columns - 1];
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << '\n';
    };
    print(header);
    for (const auto& line : cells) print(line);
}

void printRowsJson(const LockList& rows, std::ostream& out) {
    const auto textOrNull = [](const std::string* text) {
        return text != nullptr ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& row : rows) {
        nlohmann::ordered_json item;
        item["mark"] = row.mark;
        const std::string* file = row.text(kTextFile);
        item["file"] = file != nullptr ? *file : std::string();
        item["netFilePath"] = textOrNull(row.text(kTextNetFilePath));
        // An empty Modified text is a time that could not be read or written.
        const std::string* modified = row.text(kTextModified);
        item["modified"] = textOrNull(modified != nullptr && !modified->empty() ? modified : nullptr);
        item["reason"] = textOrNull(row.reason.empty() ? nullptr : &row.reason);
        array.push_back(std::move(item));
    }
    out << array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

const char* driveTypeWord(DriveType type) {
    switch (type) {
        case DriveType::Unknown: return "unknown";
        case DriveType::NoRootDir: return "no-root";
        case DriveType::Removable: return "removable";
        case DriveType::Fixed: return "fixed";
        case DriveType::Remote: return "remote";
        case DriveType::CdRom: return "cdrom";
        case DriveType::Ram: return "ram";
    }
    return "unknown";
}

void printDrivesPlain(const std::vector<Drive>& drives, bool withNumbers, std::ostream& out) {
    std::size_t rootWidth = 4;
    std::size_t typeWidth = 4;
    std::vector<std::pair<std::string, std::string>> cells;
    for (const auto& d : drives) {
        std::string type = driveTypeWord(d.type);
        if (withNumbers) type = std::to_string(static_cast<int>(d.type)) + " " + type;
        cells.emplace_back(escapeForTerminal(d.root), type);
        rootWidth = std::max(rootWidth, displayWidth(cells.back().first));
        typeWidth = std::max(typeWidth, type.size());
    }
    out << padded("ROOT", rootWidth) << "  " << padded("TYPE", typeWidth) << "  LABEL\n";
    for (std::size_t i = 0; i < drives.size(); ++i) {
        std::string line = padded(cells[i].first, rootWidth) + "  " + padded(cells[i].second, typeWidth) + "  " +
                           escapeForTerminal(drives[i].label);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

void printDrivesJson(const std::vector<Drive>& drives, std::ostream& out) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& d : drives) {
        array.push_back({{"root", d.root}, {"label", d.label}, {"type", static_cast<int>(d.type)}});
    }
    out << array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

}  // namespace vardentil::cli
