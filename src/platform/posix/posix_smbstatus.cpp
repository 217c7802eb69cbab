/*
 * Turns the JSON of smbstatus into a list of opens, each with its file id, process id and, where
 * known, client and time. parseSmbstatusJson first collects the sessions by process id, then walks
 * the open files and looks up each open's process there. The lookup helpers answer null or nullopt
 * for absent or mistyped values, so an odd entry is skipped or left partly blank instead of
 * failing the whole parse. The other functions format a time, build the smbstatus command and find
 * the configuration file in smbd's arguments.
 */
#include "platform/posix/posix_smbstatus.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstdio>
#include <map>

namespace vardentil {

namespace {

using Json = nlohmann::ordered_json;

// A number, or a string of digits (smbstatus writes process ids as strings).
std::optional<std::int64_t> integerOf(const Json& value) {
    if (value.is_number_unsigned()) return static_cast<std::int64_t>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    std::int64_t n = 0;
    // The end check refuses leftovers: "42" gives 42, while "42x" and an empty string give
    // nullopt.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::optional<std::uint64_t> unsignedOf(const Json& value) {
    // Asked first, so that a large device or inode number keeps its value instead of passing
    // through a signed type.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    const auto n = integerOf(value);
    if (!n || *n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*n);
}

// The pointer leads into `object` and lasts only as long as the parsed document. A value that is
// not an object gives null, so callers need no type check of their own.
const Json* member(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> textOf(const Json& object, const char* name) {
    const Json* value = member(object, name);
    if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> serverPid(const Json& entry) {
    const Json* server = member(entry, "server_id");
    const Json* pid = server != nullptr ? member(*server, "pid") : nullptr;
    return pid != nullptr ? integerOf(*pid) : std::nullopt;
}

struct Session {
    std::optional<std::int64_t> uid;
    std::optional<std::string> machine;
    std::optional<std::string> user;
};

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last, and grouped into eras of 400 years, 146097 days each. For 2000-03-01 the era is 5
// and the day of the era 0, so 5 * 146097 - 719468 = 11017; 1970-01-01 gives 0.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// Reads `count` digits at `pos`; false when they are not all there.
bool digits(std::string_view text, std::size_t pos, std::size_t count, unsigned& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> parseIsoTime(std::string_view text) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length check comes before the first fixed index: 19 characters hold the date and time up
    // to the seconds, so text[4] to text[16] can be read.
    if (!digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != ' ') ||
        !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
        !digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes kDays. A leap second (60) is refused.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 ||
        minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == start) return std::nullopt;
    }
    std::int64_t offset = 0;
    const std::string_view zone = text.substr(pos);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 || zone.size() == 5) {  // "+01:00" or "+0100"
        unsigned offsetHours = 0, offsetMinutes = 0;
        // The colon moves the minutes by one: "-05:30" has them at 4, "-0530" at 3, and both give
        // an offset of -19800.
        const std::size_t minutesAt = zone.size() == 6 ? 4 : 3;
        if ((zone[0] != '+' && zone[0] != '-') || !digits(zone, 1, 2, offsetHours) ||
            (zone.size() == 6 && zone[3] != ':') || !digits(zone, minutesAt, 2, offsetMinutes) || offsetMinutes > 59) {
            return std::nullopt;
        }
        offset = (zone[0] == '-' ? -1 : 1) * static_cast<std::int64_t>(offsetHours * 3600 + offsetMinutes * 60);
    } else {
        return std::nullopt;  // a time without its offset names no moment
    }
    // Subtracting the offset gives UTC: 2024-01-01T00:30:00+01:00 is day 19723, so 1704067200 +
    // 1800 - 3600 = 1704065400. A fraction of a second has been dropped.
    const std::int64_t days = daysFromCivil(year, month, day);
    return days * 86400 + static_cast<std::int64_t>(hour * 3600 + minute * 60 + second) - offset;
}

// Scans without recursion, before the parser sees the text. Brackets inside strings do not count,
// and a stray closing bracket cannot take the depth below 0. Only depth is judged, not validity:
// with a limit of 2, "[[" passes and "[[[" does not.
bool jsonNestedDeeperThan(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character, a quote included
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

bool isJsonObject(std::string_view text) {
    if (jsonNestedDeeperThan(text, kSmbstatusMaxDepth)) return false;
    // The last argument turns parse exceptions off: malformed text gives a discarded value, which
    // is no object.
    return Json::parse(text.begin(), text.end(), nullptr, false).is_object();
}

std::optional<std::vector<SmbOpen>> parseSmbstatusJson(
    std::string_view text, const std::function<std::optional<FileId>(const std::string&)>& idOfPath) {
    if (jsonNestedDeeperThan(text, kSmbstatusMaxDepth)) return std::nullopt;
    const Json root = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!root.is_object()) return std::nullopt;

    // Process id -> its sessions, in the order smbstatus keys them.
    std::map<std::int64_t, std::vector<Session>> sessions;
    // Sessions are optional: without them the opens are still listed, with no client.
    if (const Json* all = member(root, "sessions"); all != nullptr && all->is_object()) {
        for (const auto& [key, session] : all->items()) {
            const auto pid = serverPid(session);
            if (!pid) continue;
            const Json* uid = member(session, "uid");
            sessions[*pid].push_back(Session{uid != nullptr ? integerOf(*uid) : std::nullopt,
                                             textOf(session, "remote_machine"), textOf(session, "username")});
        }
    }

    std::vector<SmbOpen> opens;
    const Json* files = member(root, "open_files");
    // Without an open_files object the answer is unknown; an empty one means nothing is open and
    // gives an empty list.
    if (files == nullptr || !files->is_object()) return std::nullopt;
    for (const auto& [path, file] : files->items()) {
        std::optional<FileId> id;
        if (const Json* fileId = member(file, "fileid")) {
            const Json* device = member(*fileId, "devid");
            const Json* inode = member(*fileId, "inode");
            const auto d = device != nullptr ? unsignedOf(*device) : std::nullopt;
            const auto i = inode != nullptr ? unsignedOf(*inode) : std::nullopt;
            if (d && i) id = FileId{*d, *i};
        }
        // Without both id numbers the path decides, if the caller passed a lookup: service_path
        // "/srv/data" and filename "a/b.txt" ask for "/srv/data/a/b.txt".
        if (!id && idOfPath) {
            const auto service = textOf(file, "service_path");
            const auto name = textOf(file, "filename");
            if (service && name) id = idOfPath(*service + "/" + *name);
        }
        const Json* entries = member(file, "opens");
        if (!id || entries == nullptr || !entries->is_object()) continue;
        for (const auto& [key, entry] : entries->items()) {
            const auto pid = serverPid(entry);
            if (!pid) continue;
            SmbOpen open;
            open.file = *id;
            open.pid = *pid;
            if (const auto at = textOf(entry, "opened_at")) open.openedAt = parseIsoTime(*at);
            if (const auto it = sessions.find(*pid); it != sessions.end() && !it->second.empty()) {
                const Json* uidValue = member(entry, "uid");
                const auto uid = uidValue != nullptr ? integerOf(*uidValue) : std::nullopt;
                // A process may have several sessions. The one whose uid matches the open is
                // taken, else the first: with sessions of uid 1000 and 1001, an open by 1001 takes
                // the second, one by 0 the first.
                const Session* chosen = &it->second.front();
                for (const Session& s : it->second) {
                    if (uid && s.uid == uid) {
                        chosen = &s;
                        break;
                    }
                }
                open.client = chosen->machine;
                open.clientUser = chosen->user;
            }
            opens.push_back(std::move(open));
        }
    }
    return opens;
}

// Both times must be in the same zone with tm_yday filled in, as localtime_r does. On the same day
// "09:05" is enough; otherwise the date goes first, tm_year 124 and tm_mon 2 giving "2024-03".
std::string sinceText(const std::tm& at, const std::tm& now) {
    std::array<char, 80> buffer{};  // room for any int the fields may hold
    if (at.tm_year == now.tm_year && at.tm_yday == now.tm_yday) {
        std::snprintf(buffer.data(), buffer.size(), "%02d:%02d", at.tm_hour, at.tm_min);
    } else {
        std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02d %02d:%02d", at.tm_year + 1900, at.tm_mon + 1,
                      at.tm_mday, at.tm_hour, at.tm_min);
    }
    return buffer.data();
}

ProgramOutput runSmbstatus(const std::string& configFile, std::chrono::milliseconds timeout, std::size_t maxOutput) {
    std::vector<std::string> args{"smbstatus", "--json"};
    // Joined with "=" into one argument, so a path is not taken for an option; an empty name
    // leaves the choice to smbstatus.
    if (!configFile.empty()) args.push_back("--configfile=" + configFile);
    return runProgram(args, timeout, maxOutput);
}

std::optional<std::string> smbdConfigFile(const std::vector<std::string>& arguments) {
    std::optional<std::string> file;
    // Starts after the program's name; a later option replaces an earlier one, and "--" ends the
    // search. An option at the very end without its value is ignored.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view a = arguments[i];
        if (a == "--") break;
        if ((a == "-s" || a == "--configfile") && i + 1 < arguments.size()) {
            file = arguments[++i];
        } else if (a.rfind("--configfile=", 0) == 0) {
            file = std::string(a.substr(13));
        } else if (a.size() > 2 && a.rfind("-s", 0) == 0) {
            file = std::string(a.substr(2));
        }
    }
    // An empty name counts as none; smbdConfiguration relies on that when it looks at the first
    // character.
    if (file && file->empty()) return std::nullopt;
    return file;
}

}  // namespace vardentil
