// Who holds a lock file on Linux: PosixPlatform::searchHolders.

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <set>

#include "platform/posix/posix_open_files.h"
#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_processes.h"
#include "platform/posix/posix_smbd.h"
#include "platform/posix/posix_smbstatus.h"
#include "platform/posix/posix_use.h"

namespace vardentil {

namespace {

// The user's name, or the number where the user database has none.
std::string userName(uid_t uid) {
    std::vector<char> buffer(1024);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error == 0 && found != nullptr && found->pw_name != nullptr) return found->pw_name;
        return std::to_string(uid);
    }
}

std::optional<FileId> idOfPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Whether `pid` runs the program file `program` (by device and inode).
bool runsProgram(pid_t pid, const FileId& program) {
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &st) != 0) return false;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)} == program;
}

// smbd serving a client, for certain: a process of that name that runs the program smbd (the
// file /proc/PID/exe names, wherever Samba is installed: /usr/sbin on Debian,
// /usr/local/samba/sbin when built from source) and that root started. While it serves a
// request, smbd takes on the client's user as its real, effective and file-system ids and keeps
// 0 as its saved id, to become root again: only a process that root started has a saved id of
// 0. Failing that, its parent is the smbd master (the same program file, run by root, whose own
// parent is no smbd), which only root can start and which starts no other program under that
// name. An ordinary user's process that runs smbd, or a copy named smbd, is neither. smbd's
// helpers (smbd-notifyd, cleanupd) run the same program under other names and serve no client.
bool isVerifiedSmbd(pid_t pid, const Holder& holder) {
    if (!claimsToBeSmbd(holder.command) || programName(pid) != "smbd") return false;
    const auto uids = processUids(pid);
    if (!uids) return false;
    if (uids->saved == 0) return true;
    struct stat st {};
    if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &st) != 0) return false;
    const FileId program{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    const auto master = processParent(pid);
    if (!master || *master <= 1 || !runsProgram(*master, program)) return false;
    const auto masterUids = processUids(*master);
    const auto grandparent = processParent(*master);
    return masterUids && masterUids->real == 0 && masterUids->saved == 0 && grandparent &&
           (*grandparent <= 1 || !runsProgram(*grandparent, program));
}

// What a search that could not read every process's descriptors missed, as a note.
std::string missedNote(const std::vector<pid_t>& unreadable) {
    if (::geteuid() != 0) {
        return "Other users' processes could not be searched" +
               (unreadable.empty() ? std::string() : " (" + processesText(unreadable) + ")") +
               ", so holders may be missing (run as root to see them).";
    }
    if (unreadable.empty()) return "/proc does not show every process, so holders may be missing.";
    return "The open files of " + processesText(unreadable) + " could not be read, so holders may be missing.";
}

// How a holder that the search could not see is named in a reason.
std::string unseenHolder(const std::vector<pid_t>& unreadable) {
    if (::geteuid() != 0) return "a process hidden from this user";
    if (unreadable.empty()) return "a process that /proc does not show";
    return "a process whose open files could not be read (" + processesText(unreadable) + ")";
}

// The text with a full stop, unless it ends with one already (or with "!" or "?").
std::string sentence(std::string text) {
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += '.';
    return text;
}

// Gives each holder of files[i] that is one of `smbds` the client of its open of that file:
// the session's machine and user, and since when (the earliest open, when it opened the file
// more than once).
void addSmbClients(HolderSearch& search, std::span<const FileId> files, const std::set<std::int64_t>& smbds,
                   const std::vector<SmbOpen>& opens) {
    std::tm now{};
    const std::time_t nowSeconds = std::time(nullptr);
    ::localtime_r(&nowSeconds, &now);
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (Holder& holder : search.holders[i]) {
            if (!holder.pid || smbds.count(*holder.pid) == 0) continue;
            for (const SmbOpen& open : opens) {
                if (open.file != files[i] || open.pid != holder.pid) continue;
                if (!holder.client) holder.client = open.client;
                if (!holder.clientUser) holder.clientUser = open.clientUser;
                if (open.openedAt && (!holder.since || *open.openedAt < *holder.since)) holder.since = open.openedAt;
            }
            if (!holder.since) continue;
            std::tm at{};
            const auto seconds = static_cast<std::time_t>(*holder.since);
            if (::localtime_r(&seconds, &at) != nullptr) holder.sinceText = sinceText(at, now);
        }
    }
}

// Each holder of `search` that is one of `smbds` and has no client learns why: `why`.
void sayWhyNoClient(HolderSearch& search, const std::set<std::int64_t>& smbds, const std::string& why) {
    for (auto& holders : search.holders) {
        for (Holder& h : holders) {
            if (h.pid && smbds.count(*h.pid) != 0 && !h.client) h.clientUnknown = why;
        }
    }
}

// What one run of smbstatus told about the smbd processes `smbds`, all started with the
// configuration `config` (empty: Samba's own): their clients go to `search`, what could not be
// told to each holder left without a client, and to the returned note.
std::string askSmbstatus(HolderSearch& search, std::span<const FileId> files, const std::set<std::int64_t>& smbds,
                         const std::string& config, std::chrono::milliseconds timeout, std::size_t maxOutput) {
    const ProgramOutput run = runSmbstatus(config, timeout, maxOutput);
    const bool tooDeep = run.out && jsonNestedDeeperThan(*run.out, kSmbstatusMaxDepth);
    const auto opens = run.out && !tooDeep ? parseSmbstatusJson(*run.out, idOfPath) : std::nullopt;
    if (opens) {
        addSmbClients(search, files, smbds, *opens);
        std::set<std::int64_t> unknown;
        for (const auto& holders : search.holders) {
            for (const Holder& h : holders) {
                if (h.pid && smbds.count(*h.pid) != 0 && !h.client) unknown.insert(*h.pid);
            }
        }
        if (unknown.empty()) return {};
        sayWhyNoClient(search, unknown,
                       "smbstatus (with " + (config.empty() ? std::string("Samba's own configuration") : config) +
                           ") names no client for it");
        std::string pids;
        for (const std::int64_t pid : unknown) pids += (pids.empty() ? "smbd[" : ", smbd[") + std::to_string(pid) + "]";
        return "smbstatus (with " + (config.empty() ? std::string("Samba's own configuration") : config) +
               ") names no client for " + pids + ".";
    }
    std::string why;
    if (tooDeep) {
        why = "smbstatus wrote JSON nested deeper than " + std::to_string(kSmbstatusMaxDepth) + " levels";
    } else if (run.out && !isJsonObject(*run.out)) {
        why = "what smbstatus wrote could not be read (it is no JSON object)";
    } else if (run.out) {
        why = "smbstatus listed no open files" +
              (run.errLine.empty() ? std::string(" (smbstatus --json needs Samba 4.16 or later)") : ": " + run.errLine);
    } else if (run.failure == "not installed") {
        why = "smbstatus is not installed (Debian: samba-common-bin)";
    } else {
        why = "smbstatus failed: " + run.failure;
    }
    sayWhyNoClient(search, smbds, why);
    return "The SMB clients behind smbd are not shown: " + sentence(why);
}

}  // namespace

HolderSearch PosixPlatform::searchHolders(std::span<const HolderQuery> files, const HolderSearchOptions& options) {
    HolderSearch search;
    search.searched = true;
    if (files.empty()) {
        search.complete = true;
        return search;
    }
    std::vector<FileId> ids;
    ids.reserve(files.size());
    for (const HolderQuery& file : files) ids.push_back(file.id);
    const ProcessHolders processes = findHoldingProcesses(ids);
    search.complete = processes.complete;
    search.holders.resize(files.size());
    std::map<pid_t, Holder> known;  // each process looked at once, however many files it holds
    // The smbd processes among the holders, by the configuration smbstatus must read for them.
    std::map<std::string, std::set<std::int64_t>> smbds;
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const pid_t pid : processes.pids[i]) {
            auto it = known.find(pid);
            if (it == known.end()) {
                Holder holder;
                holder.pid = pid;
                holder.command = processCommand(pid);
                const auto uid = processRealUid(pid);
                if (uid) holder.user = userName(*uid);
                if (isVerifiedSmbd(pid, holder)) {
                    smbds[options_.smbConfig.empty() ? smbdConfiguration(pid) : options_.smbConfig].insert(pid);
                } else if (claimsToBeSmbd(holder.command)) {
                    // Not smbd, whatever it calls itself ("smbd[10.0.0.99]" names no client):
                    // shown by its program's name where it can be read.
                    holder.command = programName(pid);
                }
                it = known.emplace(pid, std::move(holder)).first;
            }
            search.holders[i].push_back(it->second);
        }
    }

    std::string note;
    if (!search.complete) {
        note = missedNote(processes.unreadable);
        search.unseen = unseenHolder(processes.unreadable);
    }
    // The clients cost a run of smbstatus per configuration, far more than the search above.
    if (!options.clients) smbds.clear();
    for (const auto& [config, pids] : smbds) {
        const std::string said =
            askSmbstatus(search, ids, pids, config, options_.smbstatusTimeout, options_.smbstatusMaxOutput);
        if (!said.empty()) note += (note.empty() ? "" : " ") + said;
    }
    search.note = std::move(note);
    return search;
}

}  // namespace vardentil
