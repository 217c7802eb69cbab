/*
 * Judges, from two configuration sections, whether a Samba share endangers Paradox tables.
 * checkShare first finds the value in force for each parameter, then tests the sample file names
 * against the veto list to learn whether Paradox files can be cached at all. That one answer,
 * together with the kernel oplocks setting, decides which caching settings count as risks, what
 * each is said to do and which lines are proposed as a remedy. Nothing is read from disk and no
 * state is kept between calls.
 */
#include "check/share_settings.h"

#include "platform/ascii_case.h"

namespace vardentil {

namespace {

// An unset value or a word such as "Auto" is neither yes here nor no in isNo, so the two are not
// opposites. Callers must choose the one whose failure they want to treat as the default.
bool isYes(const std::string& value) {
    for (const std::string_view yes : {"yes", "true", "on", "1"}) {
        if (equalsIgnoreAsciiCase(value, yes)) return true;
    }
    return false;
}

bool isNo(const std::string& value) {
    for (const std::string_view no : {"no", "false", "off", "0"}) {
        if (equalsIgnoreAsciiCase(value, no)) return true;
    }
    return false;
}

// "*" any run of characters, "?" any one, ASCII case ignored.
bool wildcardMatches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    // Position of the last "*" passed, or npos while there is none; resumeAt is where in the name
    // the text after that star was last tried.
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || foldAsciiCase(pattern[p]) == foldAsciiCase(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing, and the rest of the pattern is tried from the
            // current character.
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::string_view::npos) {
            // On a mismatch the last star takes in one more character and the rest is tried again.
            // For "*.DB" and "A.B.DB", the try at the first dot fails on "B" against "D"; the star
            // then grows to "A.B" and ".DB" matches. Going back to the last star is enough, since
            // an earlier one could gain nothing by growing.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so only trailing stars, which can stand for nothing, may remain in
    // the pattern.
    return p == pattern.size();
}

// A parameter's value in force and where it was found. Left at its defaults, it means that neither
// section sets the parameter.
struct Effective {
    std::string value;
    bool setForShare = false;
};

// The share's own section wins. The pointer is tested and not the text, so an empty value found
// there still overrides the one in [global].
Effective effective(const ConfigSection& global, const ConfigSection& share, std::string_view parameter) {
    if (const std::string* value = share.find(parameter)) return {*value, true};
    if (const std::string* value = global.find(parameter)) return {*value, false};
    return {};
}

}  // namespace

bool nameListMatches(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const auto slash = list.find('/');
        const std::string_view pattern = list.substr(0, slash);
        // Without a further slash the pattern is all that remains, and the list is emptied to end
        // the loop.
        list.remove_prefix(slash == std::string_view::npos ? list.size() : slash + 1);
        if (!pattern.empty() && wildcardMatches(pattern, name)) return true;
    }
    return false;
}

ShareCheck checkShare(const ConfigSection& global, const ConfigSection& share, std::string configuration) {
    ShareCheck check;
    check.configuration = std::move(configuration);
    check.name = share.name;
    // The path is taken from the share's section alone, with no fallback to [global]; it stays
    // empty if the section has none.
    if (const std::string* path = share.find("path")) check.path = *path;

    const Effective oplocks = effective(global, share, "oplocks");
    const Effective level2 = effective(global, share, "level2 oplocks");
    const Effective kernel = effective(global, share, "kernel oplocks");
    const Effective leases = effective(global, share, "smb2 leases");
    const Effective strict = effective(global, share, "strict locking");
    const Effective posix = effective(global, share, "posix locking");
    const Effective locking = effective(global, share, "locking");
    const Effective veto = effective(global, share, "veto oplock files");

    std::string uncovered;
    for (const std::string_view name : kParadoxSampleNames) {
        if (!nameListMatches(veto.value, name)) uncovered += (uncovered.empty() ? "" : ", ") + std::string(name);
    }
    // Oplocks and leases are granted on a file only when the share has oplocks and the file
    // is not in its `veto oplock files`.
    const bool cached = isYes(oplocks.value) && !uncovered.empty();
    const bool kernelOplocks = isYes(kernel.value);

    // Appends one row to the settings. The order of the calls below is the order promised for
    // ShareCheck::settings.
    auto add = [&](const char* name, const Effective& value, bool risk, std::string meaning) {
        check.settings.push_back({name, value.value, value.setForShare, risk, std::move(meaning)});
    };
    add("oplocks", oplocks, cached,
        isYes(oplocks.value)
            ? (cached ? "clients may cache the share's files on their side (opportunistic locks), so that one "
                        "client's changes and locks reach the others late or, after a crash, never"
                      : "clients may cache the share's files, but not the Paradox files, which veto oplock files names")
            : "no client caches the share's files: every read, write and lock goes to the server");
    // Kernel oplocks rule out level2 oplocks and leases, so a "Yes" here is no risk while they are
    // on.
    const bool level2Granted = isYes(level2.value) && cached && !kernelOplocks;
    add("level2 oplocks", level2, level2Granted,
        isYes(level2.value) ? (level2Granted ? "several clients may cache a file for reading at once"
                                             : "no effect here: it needs oplocks on the files and kernel oplocks off")
                            : "no client caches a file for reading only");
    add("kernel oplocks", kernel, false,
        kernelOplocks ? "local programs and NFS break the clients' oplocks; level2 oplocks and SMB2 leases are not "
                        "granted"
                      : "local programs and NFS do not break the clients' oplocks");
    const bool leasesGranted = isYes(leases.value) && cached && !kernelOplocks;
    add("smb2 leases", leases, leasesGranted,
        isYes(leases.value)
            ? (leasesGranted ? "SMB2 clients may cache files beyond what oplocks allow (leases)"
                             : "no effect here: leases need oplocks on the files and kernel oplocks off")
            : "no SMB2 leases are granted");
    // Three cases, because "Auto" is neither yes nor no and falls through to the last text.
    add("strict locking", strict, false,
        isYes(strict.value)  ? "every read and write is checked against the locks"
        : isNo(strict.value) ? "reads and writes are checked against locks only when the client asks, as Paradox does"
                             : "reads and writes of files without an oplock are checked against the locks");
    // Only an explicit no is a risk, here and for locking; an unset value is not reported.
    add("posix locking", posix, isNo(posix.value),
        isNo(posix.value) ? "the clients' locks are kept by Samba alone: local programs, NFS and other servers of "
                            "these files do not see them"
                          : "the clients' locks are POSIX locks too, which local programs and NFS see");
    add("locking", locking, isNo(locking.value),
        isNo(locking.value) ? "every lock request appears to succeed and no lock is taken: Paradox's locks protect "
                              "nothing, which may corrupt tables"
                            : "the server takes the locks that clients ask for");
    // Never marked as a risk itself: a gap in the list shows up as a risk on the oplocks row.
    add("veto oplock files", veto, false,
        uncovered.empty()    ? "no oplock or lease is granted on Paradox tables and lock files"
        : veto.value.empty() ? "no file is exempt from oplocks"
                             : "oplocks are still granted on files such as " + uncovered);

    // Leases get no line of their own, since "oplocks = no" already ends them. Each risk marked
    // above leads to at least one line here, and no line is added without a risk, so atRisk()
    // agrees with the rows. With oplocks and level2 oplocks on, an empty veto list and both kinds
    // of locking on, the result is the two oplock lines.
    if (cached) {
        check.fixLines.emplace_back("oplocks = no");
        if (isYes(level2.value)) check.fixLines.emplace_back("level2 oplocks = no");
    }
    if (isNo(locking.value)) check.fixLines.emplace_back("locking = yes");
    if (isNo(posix.value)) check.fixLines.emplace_back("posix locking = yes");
    return check;
}

}  // namespace vardentil
