#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_run.h"

namespace vardentil {

// One open of a file by an SMB client, as `smbstatus --json` (Samba 4.16 and later) reports
// it: an entry of "opens" below "open_files", with the session of the smbd process that
// serves it.
struct SmbOpen {
    FileId file;
    std::int64_t pid = 0;                   // the smbd process that holds the open
    std::optional<std::string> client;      // the session's "remote_machine"
    std::optional<std::string> clientUser;  // the session's "username"
    std::optional<std::int64_t> openedAt;   // "opened_at", seconds since 1970, UTC
    friend bool operator==(const SmbOpen&, const SmbOpen&) = default;
};

// The deepest nesting of arrays and objects that the reader takes: smbstatus writes 4 levels
// (open_files, a file, its opens, an open's server_id); deeper output is no smbstatus output.
inline constexpr std::size_t kSmbstatusMaxDepth = 256;

// Whether the JSON text nests arrays and objects deeper than `maxDepth` (brackets inside
// strings do not count). Decided in one pass, without building anything.
bool jsonNestedDeeperThan(std::string_view text, std::size_t maxDepth);

// Whether the text is one JSON object, nested no deeper than kSmbstatusMaxDepth: what
// `smbstatus --json` writes, whatever it holds.
bool isJsonObject(std::string_view text);

// The opens in the output of `smbstatus --json`. A file is identified by its "fileid"
// ("devid" and "inode", the st_dev and st_ino that Samba saw); where that is missing,
// `idOfPath` is asked for the file at "service_path"/"filename" (nullopt: the open is left
// out). An open's session is the one of the same smbd process with the open's uid, else that
// process's first session; the client fields stay empty when the process has none.
// nullopt when `text` is no JSON object or has no "open_files" (smbstatus leaves it out when
// it could not read its configuration or its databases; with no file open it is empty), and
// when it nests deeper than kSmbstatusMaxDepth, which is not parsed at all.
std::optional<std::vector<SmbOpen>> parseSmbstatusJson(
    std::string_view text, const std::function<std::optional<FileId>(const std::string&)>& idOfPath);

// Seconds since 1970 (UTC) of a time as Samba writes it: "2026-12-16T08:19:42.889161+00:00"
// (the fraction optional, the offset required, "Z" for UTC). nullopt for anything else, a
// date the calendar does not have (February 30) included.
std::optional<std::int64_t> parseIsoTime(std::string_view text);

// The time shown after "since", from broken-down local times: "HH:MM" when `at` is on the
// day of `now`, otherwise "YYYY-MM-DD HH:MM".
std::string sinceText(const std::tm& at, const std::tm& now);

// Runs `smbstatus --json` (with `--configfile=configFile` unless it is empty: then Samba's
// own configuration) for at most `timeout`, reading at most `maxOutput` bytes of its output.
ProgramOutput runSmbstatus(const std::string& configFile, std::chrono::milliseconds timeout, std::size_t maxOutput);

// The configuration file that smbd's command line names (`-s FILE`, `-sFILE`,
// `--configfile=FILE`, `--configfile FILE`; the last one counts, and nothing after "--");
// nullopt when it names none, and smbd then reads Samba's own. `arguments` begins with the
// program.
std::optional<std::string> smbdConfigFile(const std::vector<std::string>& arguments);

}  // namespace vardentil
