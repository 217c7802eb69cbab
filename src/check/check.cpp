/*
 * Looks for the reasons why lock files go stale below each directory and collects them in one
 * report. For each root, runCheck first matches the Samba shares that hold it, then lists its lock
 * files, looks up their holders once and hands the rows to checkListedRoot, which derives the
 * remaining findings. The order of these steps gives the findings the order of FindingKind. What
 * cannot be decided, such as a file whose holders are unknown, becomes an error with a reason, so
 * that an empty list of findings is not mistaken for a good result.
 */
#include "check/check.h"

#include <cctype>
#include <map>

#include "check/check_texts.h"
#include "discovery/scan.h"
#include "platform/ascii_case.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "removal/holders.h"

namespace vardentil {

namespace {

// Compared with LockRow::nameIndex, which works because runCheck lists with kLockFileNames. The
// assertion stops the build if that list is reordered.
constexpr std::size_t kNetFileNameIndex = 3;
static_assert(kLockFileNames[kNetFileNameIndex] == "PDOXUSRS.NET");

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::string directoryOf(const std::string& file, char separator) {
    // The separator stays on the result, so "c:\data\PDOXUSRS.LCK" gives "c:\data\". A name
    // without a separator gives an empty directory.
    const auto at = file.rfind(separator);
    return at == std::string::npos ? std::string() : file.substr(0, at + 1);
}

SeenLockFile seen(const LockRow& row, char separator) {
    return {row.file, directoryOf(row.file, separator), row.modifiedSeconds};
}

// A row of a lock file as it is now: not one that an interrupted removal left under a private
// name.
bool isPlainLockFile(const LockRow& row) { return !row.leftoverOf; }

// Groups the user-lock files by comparable path. `groupOf` maps that path to an index into
// `groups`, which stays valid while the vector grows and keeps the groups in listing order.
void addNetworkPathFinding(const std::string& root, const LockList& rows, std::vector<Finding>& findings) {
    std::vector<NetworkPathGroup> groups;
    std::map<std::string, std::size_t> groupOf;
    for (const LockRow& row : rows) {
        const std::string* netPath = row.isUserLock() ? row.recordedNetPath() : nullptr;
        if (!isPlainLockFile(row) || netPath == nullptr) continue;
        // Only the key is folded; the group and its files keep the spelling that was recorded, for
        // display.
        const std::string key = comparableNetworkPath(*netPath);
        auto it = groupOf.find(key);
        if (it == groupOf.end()) {
            it = groupOf.emplace(key, groups.size()).first;
            groups.push_back({*netPath, {}});
        }
        groups[it->second].files.push_back({row.file, *netPath});
    }
    // One group means that all files agree, and none that no path was recorded.
    if (groups.size() < 2) return;
    Finding finding;
    finding.kind = FindingKind::NetworkPaths;
    finding.root = root;
    finding.networkPaths = std::move(groups);
    findings.push_back(std::move(finding));
}

void addNetFilesFinding(const std::string& root, const LockList& rows, char separator, std::vector<Finding>& findings) {
    Finding finding;
    finding.kind = FindingKind::NetFiles;
    finding.root = root;
    for (const LockRow& row : rows) {
        if (isPlainLockFile(row) && row.nameIndex == kNetFileNameIndex) finding.files.push_back(seen(row, separator));
    }
    // A single network file is no finding; only a second one makes it a conflict.
    if (finding.files.size() < 2) return;
    findings.push_back(std::move(finding));
}

// Whether the lookup shows the row's file held (true), free (false), or cannot tell.
std::optional<bool> heldState(const LockRow& row) {
    // A row without a lookup result and one with an unknown result are treated alike, so callers
    // cannot take "not known" for "free".
    if (!row.use || row.use->use == FileUse::Unknown) return std::nullopt;
    return row.use->use == FileUse::InUse;
}

// Why whether `row`'s file is held is not known.
std::string unknownHoldersReason(const RowsLookup& lookup, const LockRow& row) {
    // Goes from the reason that covers everything, no search at all, to the row's own reason, then
    // the lookup's note, and last a general sentence.
    if (!lookup.searched) return "This system cannot tell yet who holds a file.";
    if (row.use && !row.use->why.empty()) {
        std::string why = row.use->why;
        // The reason becomes the start of a sentence. It is known not to be empty here, and the
        // cast is needed because toupper is undefined for negative values.
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        return why + ".";
    }
    if (!lookup.note.empty()) return lookup.note;
    return "Not every process's open files could be searched.";
}

// Needs rows that have been through lookUpRows, as the directory-lock and stale checks rest on
// heldState.
void checkListedRoot(Platform& platform, const std::string& root, const LockList& rows, const RowsLookup& lookup,
                     const CheckOptions& options, CheckReport& report) {
    addNetworkPathFinding(root, rows, report.findings);
    addNetFilesFinding(root, rows, platform.separator(), report.findings);

    std::size_t dirLocksUnknown = 0;
    const LockRow* dirLockUnknown = nullptr;  // the first of them
    for (const LockRow& row : rows) {
        if (row.mark != Mark::DirLock) continue;
        Finding finding;
        finding.kind = FindingKind::DirectoryLock;
        finding.root = root;
        finding.files.push_back(seen(row, platform.separator()));
        finding.directory = directoryOf(row.file, platform.separator());
        finding.held = heldState(row);
        if (row.heldBy) finding.holders = row.heldBy->holders;
        // The count goes up for each unknown lock, but only the first row is kept, to supply the
        // reason. The finding itself is still reported, with `held` left empty.
        if (!finding.held && dirLocksUnknown++ == 0) dirLockUnknown = &row;
        report.findings.push_back(std::move(finding));
    }
    if (dirLocksUnknown > 0) {
        report.errors.push_back({root, findingKindName(FindingKind::DirectoryLock),
                                 "Whether " + countText(dirLocksUnknown, "directory lock is", "directory locks are") +
                                     " held is not known: " + unknownHoldersReason(lookup, *dirLockUnknown)});
    }

    // Stale: a lock file that may be removed, older than the threshold, that nobody holds.
    std::vector<Finding> stale;
    std::map<std::string, std::size_t> staleOf;
    std::size_t staleUnknown = 0;
    const LockRow* staleUnknownRow = nullptr;  // the first of them
    for (const LockRow& row : rows) {
        // Aged as --older-than ages them: by the file's own time, also one a DOS date cannot hold.
        if (row.mark != Mark::Found || !row.modifiedSeconds) continue;
        // Strictly older: with the default of 86400 seconds, a file of exactly that age is not
        // stale yet. A time in the future gives a negative age and is not stale either.
        if (options.now - *row.modifiedSeconds <= options.staleAfter.count()) continue;
        const std::optional<bool> held = heldState(row);
        if (!held) {
            // Unlike a directory lock, such a file makes no finding, because being stale includes
            // being free. It is only counted for the error below.
            if (staleUnknown++ == 0) staleUnknownRow = &row;
            continue;
        }
        if (*held) continue;
        const std::string directory = directoryOf(row.file, platform.separator());
        auto it = staleOf.find(directory);
        // A finding is started by the first stale file of its directory, so none is ever without
        // files.
        if (it == staleOf.end()) {
            it = staleOf.emplace(directory, stale.size()).first;
            Finding finding;
            finding.kind = FindingKind::StaleLockFiles;
            finding.root = root;
            finding.directory = directory;
            stale.push_back(std::move(finding));
        }
        stale[it->second].files.push_back(seen(row, platform.separator()));
    }
    // Added after the directory locks to keep the report in the order of FindingKind.
    for (Finding& finding : stale) report.findings.push_back(std::move(finding));
    if (staleUnknown > 0) {
        report.errors.push_back({root, findingKindName(FindingKind::StaleLockFiles),
                                 countText(staleUnknown, "old lock file", "old lock files") +
                                     " may or may not be held: " + unknownHoldersReason(lookup, *staleUnknownRow)});
    }
}

// The shares among `configurations` whose path holds `root` (ending with the separator).
RootShares sharesHolding(Platform& platform, const std::string& root, const ServerConfigurations& configurations) {
    RootShares found;
    found.root = root;
    found.looked = configurations.searched;
    if (!configurations.searched) {
        found.note = "This system has no Samba server to look at.";
        return found;
    }
    const char separator = platform.separator();
    std::string where;
    for (const ServerConfiguration& configuration : configurations.configurations) {
        const std::vector<ConfigSection> sections = parseConfigSections(configuration.text);
        const ConfigSection* global = nullptr;
        for (const ConfigSection& section : sections) {
            // Without a break, the last of several global sections is the one used.
            if (equalsIgnoreAsciiCase(section.name, "global")) global = &section;
        }
        // Lets checkShare be called the same way for a configuration that has no global section.
        const ConfigSection noGlobal;
        for (const ConfigSection* share : shareSections(sections)) {
            // The dereference relies on shareSections returning only sections that have a path.
            const std::string& path = *share->find("path");
            // A path with substitutions (%U, %S) differs per client and names no one folder.
            if (path.find('%') != std::string::npos) continue;
            const std::optional<StartFolder> resolved = platform.resolveStartFolder(path);
            // A share through a link that is not followed is compared as the configuration names it.
            const bool followed = resolved && resolved->untrustedLink.empty();
            // A path that could not be resolved is also compared as configured. Both sides must
            // end with the separator for the prefix test below.
            const std::string folder = withTrailingSeparator(followed ? resolved->path : path, separator);
            // The share holds the root if its folder is a prefix of it. "/srv/data/" matches
            // "/srv/data/pdx/" but not "/srv/database/", whose first ten characters are
            // "/srv/datab". A share deeper than the root is longer and drops out.
            if (folder.size() <= root.size() && platform.sameSpelling(root.substr(0, folder.size()), folder)) {
                found.shares.push_back(checkShare(global != nullptr ? *global : noGlobal, *share, configuration.file));
            }
        }
        where += (where.empty() ? "" : ", ") +
                 (configuration.file.empty() ? std::string("Samba's own configuration") : configuration.file);
    }
    // The platform's own note comes first. An empty `where` means that no configuration was gone
    // through; otherwise the sentence names those that were.
    if (found.shares.empty()) {
        found.note = !configurations.note.empty() ? configurations.note
                     : where.empty()              ? std::string("No Samba configuration could be read.")
                                     : "The directory is on no share of the running Samba server (" + where + ").";
    }
    return found;
}

}  // namespace

// Also fills CheckError::finding, so errors and findings share these names. With no default case,
// compilers can warn about a kind that was not given a name.
const char* findingKindName(FindingKind kind) {
    switch (kind) {
    case FindingKind::ShareSettings: return "share-settings";
    case FindingKind::NetworkPaths: return "network-paths";
    case FindingKind::NetFiles: return "net-files";
    case FindingKind::DirectoryLock: return "directory-lock";
    case FindingKind::StaleLockFiles: return "stale-lock-files";
    }
    return "";
}

// Both `\\srv\Data\` and `\\SRV\DATA` give `\\SRV\DATA`. Leading and inner backslashes stay,
// letters outside ASCII are not folded, and a path of backslashes alone becomes empty.
std::string comparableNetworkPath(std::string_view path) {
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    std::string folded;
    for (const char c : path) folded.push_back(foldAsciiCase(c));
    return folded;
}

CheckReport runCheck(Platform& platform, const std::vector<std::string>& roots, const CheckOptions& options) {
    CheckReport report;
    ServerConfigurations configurations;
    if (options.shares) {
        configurations = platform.serverConfigurations();
        for (const std::string& error : configurations.errors) {
            // The path is left empty because the configurations are read once for all roots.
            report.errors.push_back({{}, findingKindName(FindingKind::ShareSettings), error});
        }
    }
    for (const std::string& named : roots) {
        const std::string root = withTrailingSeparator(named, platform.separator());
        report.roots.push_back(root);
        if (options.shares) {
            RootShares shares = sharesHolding(platform, root, configurations);
            for (const ShareCheck& share : shares.shares) {
                // A share without risk makes no finding but still appears in `report.shares`.
                if (!share.atRisk()) continue;
                Finding finding;
                finding.kind = FindingKind::ShareSettings;
                finding.root = root;
                finding.share = share;
                report.findings.push_back(std::move(finding));
            }
            report.shares.push_back(std::move(shares));
        }

        LockList rows;
        // Declared outside the try block, so that the directories noted before a listing failed
        // are still reported.
        ScanReport scan;
        bool listed = true;
        try {
            listLockFiles(platform, rows, root, ScanOptions{options.progress, options.jobs, kLockFileNames, &scan});
        } catch (const Error& e) {
            report.errors.push_back({root, {}, e.what()});
            listed = false;
        }
        for (const UnreadDirectory& dir : scan.unreadDirectories) {
            report.errors.push_back({dir.path, {}, "Cannot read the directory: " + dir.message});
        }
        // A folder this user may not open could hide every finding: never an all-clear.
        for (const std::string& dir : scan.deniedDirectories) {
            report.errors.push_back({dir, {}, std::string("Cannot read the directory: ") + kReasonPermissionDenied});
        }
        if (!listed) continue;  // what a broken listing did not see could change every finding
        // Has to run between the listing and checkListedRoot, which reads each row's `use` and
        // `heldBy`.
        const RowsLookup lookup = lookUpRows(platform, rows, UseLookupOptions{.names = true});
        checkListedRoot(platform, root, rows, lookup, options, report);
    }
    return report;
}

}  // namespace vardentil
