#include "platform/posix/posix_testparm.h"

#include "platform/ascii_case.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_run.h"

namespace vardentil {

namespace {

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Section names are case-insensitive in smb.conf.
bool isSpecialSection(std::string_view name) {
    for (const std::string_view special : {"global", "homes", "printers", "print$"}) {
        if (equalsIgnoreAsciiCase(name, special)) return true;
    }
    return false;
}

// Parameter names ignore case, spaces and underscores ("Path", "pa th").
bool isPathParameter(std::string_view name) {
    std::string folded;
    for (const char c : name) {
        if (c != ' ' && c != '_' && c != '\t') folded.push_back(foldAsciiCase(c));
    }
    return folded == "PATH";
}

}  // namespace

std::optional<std::string> runTestparm(const std::string& configFile, std::chrono::milliseconds timeout) {
    std::vector<std::string> args{"testparm", "-s", "--suppress-prompt"};
    if (!configFile.empty()) args.push_back(configFile);
    return runProgram(args, timeout).out;
}

std::vector<SharedFolder> parseTestparmOutput(std::string_view text) {
    std::vector<SharedFolder> shares;
    bool inShare = false;
    std::string section;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            section =
                std::string(trimmed(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            inShare = !section.empty() && !isSpecialSection(section);
            continue;
        }
        if (!inShare) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || !isPathParameter(trimmed(line.substr(0, equals)))) continue;
        const std::string_view path = trimmed(line.substr(equals + 1));
        if (path.empty()) continue;
        shares.push_back(SharedFolder{section, std::string(path)});
        inShare = false;  // one path per section
    }
    return shares;
}

std::vector<SharedFolder> PosixPlatform::sharedFolders() {
    // testparm reads smb.conf in a tenth of a second; a hung one is given up on.
    const std::optional<std::string> output = runTestparm({}, std::chrono::seconds(5));
    return output ? parseTestparmOutput(*output) : std::vector<SharedFolder>{};
}

}  // namespace vardentil
