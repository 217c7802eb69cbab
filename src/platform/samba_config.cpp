/*
 * Turns configuration text into sections and picks out those that share a folder.
 * parseConfigSections keeps names and values as spelled, apart from trimming; case and spacing are
 * folded only when find or isSpecialSection compares them. shareSections relies on find for each
 * section's path.
 */
#include "platform/samba_config.h"

#include "platform/ascii_case.h"

namespace vardentil {

namespace {

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string foldedParameter(std::string_view name) {
    std::string folded;
    for (const char c : name) {
        if (c != ' ' && c != '_' && c != '\t') folded.push_back(foldAsciiCase(c));
    }
    return folded;
}

bool isSpecialSection(std::string_view name) {
    for (const std::string_view special : {"global", "homes", "printers", "print$"}) {
        if (equalsIgnoreAsciiCase(name, special)) return true;
    }
    return false;
}

}  // namespace

const std::string* ConfigSection::find(std::string_view parameter) const {
    const std::string wanted = foldedParameter(parameter);
    // Keys are folded on each lookup and tried in file order, so the first of several equal
    // parameters wins.
    for (const auto& [key, value] : parameters) {
        if (foldedParameter(key) == wanted) return &value;
    }
    return nullptr;
}

std::vector<ConfigSection> parseConfigSections(std::string_view text) {
    std::vector<ConfigSection> sections;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // A last line without a newline takes all the remaining text with it, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            // In "[data]" the bracket closes at index 5, so 4 characters from index 1 are the
            // name; without "]" the rest of the line is.
            sections.push_back(
                {std::string(trimmed(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1))),
                 {}});
            continue;
        }
        // Only the first "=" divides the line, so a value may contain more of them.
        const auto equals = line.find('=');
        if (sections.empty() || equals == std::string_view::npos) continue;
        sections.back().parameters.emplace_back(trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1)));
    }
    return sections;
}

std::vector<const ConfigSection*> shareSections(const std::vector<ConfigSection>& sections) {
    std::vector<const ConfigSection*> shares;
    for (const ConfigSection& section : sections) {
        const std::string* path = section.find("path");
        if (section.name.empty() || isSpecialSection(section.name) || path == nullptr || path->empty()) continue;
        // The result points into the caller's vector, which must outlive it and stay unchanged.
        shares.push_back(&section);
    }
    return shares;
}

}  // namespace vardentil
