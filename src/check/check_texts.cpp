/*
 * Turns the results of a check into plain English, for single findings and for the whole report.
 * Most functions switch on the finding's kind and return unescaped strings, so other callers can
 * use the same words in their own format. checkReportText puts the report together and passes each
 * finding to printFinding. Those two escape text that may come from disk just before they write
 * it. The meaning and advice texts together also serve as the key by which the report spots
 * findings whose explanation it has already written.
 */
#include "check/check_texts.h"

#include <map>
#include <sstream>
#include <utility>

#include "removal/holders.h"
#include "text/escape_text.h"

namespace vardentil {

namespace {

// An empty configuration stands for Samba's own file, so the advice still names a file to edit.
std::string configurationName(const ShareCheck& share) {
    return share.configuration.empty() ? std::string("Samba's own configuration (smb.conf)") : share.configuration;
}

// Compares whole lines exactly. The text asked for must match, letter for letter, what checkShare
// puts into fixLines; if the spelling changes in one place only, findingAdvice drops its hint
// about veto oplock files without any error.
bool fixes(const ShareCheck& share, const std::string& line) {
    for (const std::string& l : share.fixLines) {
        if (l == line) return true;
    }
    return false;
}

// When the modification time is not known, the line is the bare path and timeText is not called.
std::string fileLine(const SeenLockFile& file, const TimeText& timeText) {
    return file.file + (file.modified ? "  " + timeText(*file.modified) : std::string());
}

// Words of `text` on lines of at most `width` characters, each after `indent`.
void printWrapped(std::ostream& out, const std::string& indent, const std::string& text, std::size_t width = 100) {
    // Collects the words of the line being built, without the indent. Widths are counted in bytes,
    // so a non-ASCII character counts for more than the one column it may take.
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The 1 is the space before the word. With an indent of 5 and 90 characters collected, a
        // word of 4 gives exactly 100 and stays, while a word of 5 starts a new line. A word
        // longer than the width gets a line of its own; without the test for an empty line, a
        // blank line would be written before it.
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            out << indent << line << '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // Steps over the space. After the last word this is one past the size of the text, which
        // ends the loop.
        start = end + 1;
    }
    // The loop writes a line only when the next word does not fit, so the last line is still
    // pending here. Empty text writes nothing.
    if (!line.empty()) out << indent << line << '\n';
}

// Writes one finding. `sameAs`: the number of an earlier finding with the same meaning and
// advice, which are then not written again (a tree with 400 directory locks has 400 findings of
// one kind); 0 for none.
void printFinding(const Finding& finding, std::size_t number, std::size_t sameAs, const TimeText& timeText,
                  std::ostream& out) {
    // The title can hold share and directory names, hence the escaping. The kind's name follows in
    // brackets.
    out << number << ". " << escapeText(findingTitle(finding)) << "  [" << findingKindName(finding.kind) << "]\n";
    for (const std::string& line : findingDetails(finding, timeText)) out << "   " << escapeText(line) << '\n';
    // Returns before the fix lines as well, so a finding that has some must be passed with sameAs
    // 0, as checkReportText does.
    if (sameAs != 0) {
        out << "   What it means and what to do: as for " << sameAs << ".\n";
        return;
    }
    out << "   What it means:\n";
    // The meaning consists of fixed sentences only, so it needs no escaping, unlike the advice
    // below, which can name a share and its configuration file.
    printWrapped(out, "     ", findingMeaning(finding));
    out << "   What to do:\n";
    // Escaped before wrapping, so that the widths are those of the text as written.
    printWrapped(out, "     ", escapeText(findingAdvice(finding)));
    // Written whole and never wrapped: a setting broken over two lines could not be copied into
    // smb.conf as it stands.
    for (const std::string& line : findingFixLines(finding)) out << "       " << escapeText(line) << '\n';
}

}  // namespace

std::string settingLine(const ShareSetting& setting) {
    return setting.name + (setting.value.empty() ? " =" : " = " + setting.value);
}

// Only a count of exactly 1 takes the singular, so 0 gives "0 stale lock files".
std::string countText(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

// For ShareSettings, finding.share is dereferenced without a test, so whoever builds such a
// finding must set it. The same holds for the advice, the details and the fix lines.
std::string findingTitle(const Finding& finding) {
    switch (finding.kind) {
    case FindingKind::ShareSettings: {
        std::string risky;
        for (const ShareSetting& s : finding.share->settings) {
            // Names just the settings marked as risks, for example "oplocks = Yes, level2 oplocks
            // = Yes"; findingDetails lists the others too.
            if (s.risk) risky += (risky.empty() ? "" : ", ") + settingLine(s);
        }
        return "Share [" + finding.share->name + "] puts Paradox tables at risk: " + risky;
    }
    case FindingKind::NetworkPaths:
        return "The user-lock files record " + std::to_string(finding.networkPaths.size()) + " different network paths";
    case FindingKind::NetFiles:
        return std::to_string(finding.files.size()) + " PDOXUSRS.NET files below " + finding.root;
    case FindingKind::DirectoryLock:
        // `held` has three states: no value (not known), false and true. The missing value must be
        // dealt with first, because the next statement dereferences it.
        if (!finding.held) return "Directory lock in " + finding.directory + " (whether it is held is not known)";
        return "Directory lock in " + finding.directory +
               (*finding.held ? " (held)" : " (nobody holds it: possibly stale)");
    case FindingKind::StaleLockFiles:
        return countText(finding.files.size(), "stale lock file", "stale lock files") + " in " + finding.directory;
    }
    // Reached only with a kind that no case above handles.
    return {};
}

// The text depends on the kind alone, so all findings of one kind share it. What can still tell
// them apart in checkReportText's key is the advice.
std::string findingMeaning(const Finding& finding) {
    switch (finding.kind) {
    case FindingKind::ShareSettings:
        return "Paradox keeps a table consistent through locks that every client takes on the file server, and "
               "expects each client to read and write through to the server. With oplocks or SMB2 leases a client "
               "caches tables and lock files on its side: other clients see its changes and locks late, and a "
               "client that crashes or loses its connection leaves damaged tables and lock files behind. Without "
               "locking, or with locks that local programs do not see, the locks protect nothing.";
    case FindingKind::NetworkPaths:
        return "Every Paradox client writes the path of its NET DIR (the folder of PDOXUSRS.NET, the BDE's NET DIR "
               "setting) into the PDOXUSRS.LCK of each directory it uses. Clients that name the same folder in "
               "different ways (a mapped drive on one PC, a UNC path on another) or name different folders are "
               "taken for users of different network control files: Paradox reports \"Multiple net files in use\" "
               "or that the directory is controlled by another net file, and one client's locks do not protect "
               "the others' work.";
    case FindingKind::NetFiles:
        return "PDOXUSRS.NET is the network control file in the NET DIR; every client that shares the tables must "
               "use the same one. More than one means that clients are set up with different NET DIRs, or that "
               "some are left over from an earlier setup.";
    case FindingKind::DirectoryLock:
        return "A directory lock (a PDOXUSRS.LCK that marks its directory as locked, beside PARADOX.LCK) gives "
               "one Paradox session the whole directory: a program sets it to have the tables to itself or to "
               "keep them read-only, and clears it when it lets go. One left by a client that crashed keeps "
               "every other client out of the directory.";
    case FindingKind::StaleLockFiles:
        return "Lock files that no process holds and that have not changed for a long time were most likely left "
               "by a client that crashed or lost its connection. Paradox may refuse to open the tables of the "
               "directory until they are removed.";
    }
    return {};
}

// The advice varies within a kind for shares, by name, configuration and fix lines, and for
// directory locks, by whether they are held. checkReportText relies on this to explain such
// findings separately.
std::string findingAdvice(const Finding& finding) {
    switch (finding.kind) {
    case FindingKind::ShareSettings: {
        const ShareCheck& share = *finding.share;
        std::string advice = "Add the lines below to the section [" + share.name + "] of " + configurationName(share) +
                             ", then reload Samba (smbcontrol smbd reload-config) and have the clients reconnect.";
        // The veto list is an alternative to turning oplocks off, so it is offered only when
        // "oplocks = no" is among the lines to add. A share whose only risk is its locking does
        // not get this sentence.
        if (fixes(share, "oplocks = no")) {
            advice += " To keep oplocks for the share's other files, set instead: veto oplock files = ";
            advice += kParadoxVetoOplockFiles;
        }
        return advice;
    }
    case FindingKind::NetworkPaths:
        return "Set the same NET DIR on every client (BDE Administrator: Configuration, Drivers, Native, PARADOX, "
               "NET DIR), spelled the same way everywhere, preferably as a UNC path (\\\\server\\share\\folder). "
               "Close every Paradox client before the change and start them again after it.";
    case FindingKind::NetFiles:
        return "Make every client use one NET DIR. Then, with every Paradox client closed, remove the PDOXUSRS.NET "
               "files outside it (vardentil-cli remove).";
    case FindingKind::DirectoryLock:
        // Only a lock known to be held is to be left alone. One not held and one whose state is
        // not known both get the conditional advice below.
        if (finding.held && *finding.held) return "It is in use: leave it.";
        return "If no Paradox session should have the directory to itself, close every Paradox client and delete "
               "the directory's PDOXUSRS.LCK and PARADOX.LCK by hand. Vardentil never removes a directory lock.";
    case FindingKind::StaleLockFiles:
        return "Remove them (vardentil-cli remove --file FILE for each, or the window's Remove), and look for the "
               "cause among the other findings.";
    }
    return {};
}

std::vector<std::string> findingDetails(const Finding& finding, const TimeText& timeText) {
    std::vector<std::string> lines;
    switch (finding.kind) {
    case FindingKind::ShareSettings:
        lines.push_back("share path " + finding.share->path);
        for (const ShareSetting& s : finding.share->settings) {
            // An empty value says so, rather than leaving a gap after the "=".
            std::string notes = s.value.empty() ? "empty" : "";
            // Both notes can apply at once: an empty value taken from [global] gives "(empty, not
            // set for the share)".
            if (!s.setForShare) notes += (notes.empty() ? "" : ", ") + std::string("not set for the share");
            // "RISK " and the five spaces are equally wide, which keeps the setting names in one
            // column.
            lines.push_back((s.risk ? "RISK " : "     ") + settingLine(s) + (notes.empty() ? "" : " (" + notes + ")") +
                            ": " + s.meaning);
        }
        break;
    case FindingKind::NetworkPaths:
        for (const NetworkPathGroup& group : finding.networkPaths) {
            lines.push_back(group.path);
            for (const auto& use : group.files) {
                // The path a file records is repeated only where it differs from the group's path,
                // which shows the different spellings gathered in one group.
                lines.push_back("  " + use.file + (use.netPath != group.path ? "  (records " + use.netPath + ")" : ""));
            }
        }
        break;
    case FindingKind::NetFiles:
    case FindingKind::StaleLockFiles:
        for (const SeenLockFile& file : finding.files) lines.push_back(fileLine(file, timeText));
        break;
    case FindingKind::DirectoryLock:
        // A directory lock finding must carry at least one file: front() on an empty list is
        // undefined.
        lines.push_back(fileLine(finding.files.front(), timeText));
        if (!finding.holders.empty()) {
            lines.push_back("held by " + heldByText(HeldBy{finding.holders, finding.held.has_value()}));
        }
        break;
    }
    return lines;
}

// For a share the result holds at least the section line, even if there is nothing to add under
// it. checkReportText uses "not empty" to recognise these findings.
std::vector<std::string> findingFixLines(const Finding& finding) {
    if (finding.kind != FindingKind::ShareSettings) return {};
    std::vector<std::string> lines{"[" + finding.share->name + "]"};
    for (const std::string& line : finding.share->fixLines) lines.push_back("    " + line);
    return lines;
}

std::vector<std::string> shareLines(const RootShares& shares) {
    std::vector<std::string> lines;
    for (const ShareCheck& share : shares.shares) {
        // The verdict comes from atRisk(), that is, from whether checkShare proposed any line to
        // add.
        lines.push_back("on share [" + share.name + "] (" +
                        (share.configuration.empty() ? std::string("Samba's own configuration") : share.configuration) +
                        "): " + (share.atRisk() ? "settings at risk, see below" : "its settings are fine for Paradox"));
    }
    // The note is added after the shares, whether or not there are any.
    if (!shares.note.empty()) lines.push_back(shares.note);
    return lines;
}

std::string notCheckedLine(const CheckError& error) {
    // An error that names no finding is shown as "listing", and the path is left out when empty,
    // which gives lines such as "listing in /srv/data: reason".
    std::string what = error.finding.empty() ? std::string("listing") : error.finding;
    if (!error.path.empty()) what += " in " + error.path;
    return what + ": " + error.reason;
}

// The count and the completeness are independent, so "No findings; the check is incomplete" is
// possible and must not be read as a clean result.
std::string checkSummary(const CheckReport& report) {
    const std::size_t count = report.findings.size();
    return (count == 0 ? std::string("No findings") : std::to_string(count) + (count == 1 ? " finding" : " findings")) +
           (report.complete() ? "." : "; the check is incomplete (see \"Not checked\").");
}

std::string checkReportText(const CheckReport& report, const TimeText& timeText) {
    std::ostringstream out;
    for (std::size_t i = 0; i < report.roots.size(); ++i) {
        out << "Checked " << escapeText(report.roots[i]) << '\n';
        // Shares belong to roots by position. A report with fewer share entries than roots still
        // lists every root, just without share lines.
        if (i >= report.shares.size()) continue;
        for (const std::string& line : shareLines(report.shares[i])) out << "  " << escapeText(line) << '\n';
    }
    out << '\n';
    // The first finding with each meaning and advice, by its number.
    std::map<std::pair<std::string, std::string>, std::size_t> written;
    for (std::size_t i = 0; i < report.findings.size(); ++i) {
        const Finding& finding = report.findings[i];
        // A reference to an earlier finding would leave these lines out, as printFinding returns
        // before it writes them.
        const bool fixLines = !findingFixLines(finding).empty();  // a share's own lines are always written
        // emplace leaves an existing entry alone, so `first` keeps the lowest number for its key.
        // With three directory locks that nobody holds and then a held one, finding 1 is explained
        // in full, 2 and 3 refer to 1, and 4 is explained again because its advice differs.
        const auto [first, isNew] =
            written.emplace(std::make_pair(findingMeaning(finding), findingAdvice(finding)), i + 1);
        // The condition is `isNew || fixLines` as a whole: 0 asks for the full text, anything else
        // is the number to refer to. Numbers start at 1, which leaves 0 free for this.
        printFinding(finding, i + 1, isNew || fixLines ? 0 : first->second, timeText, out);
        out << '\n';
    }
    if (!report.errors.empty()) {
        out << "Not checked:\n";
        for (const CheckError& e : report.errors) out << "  " << escapeText(notCheckedLine(e)) << '\n';
        out << '\n';
    }
    out << checkSummary(report) << '\n';
    return out.str();
}

}  // namespace vardentil
