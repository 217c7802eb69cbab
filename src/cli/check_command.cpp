#include "cli/check_command.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ostream>

#include "check/check.h"
#include "check/check_texts.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "platform/error.h"
#include "removal/holders.h"
#include "text/escape_text.h"

namespace vardentil::cli {

namespace {

using Json = nlohmann::ordered_json;

Json orNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json modifiedJson(const SeenLockFile& file) {
    return file.modified ? Json(localIsoText(*file.modified)) : Json(nullptr);
}

Json fileJson(const SeenLockFile& file) {
    return Json{{"file", file.file}, {"directory", file.directory}, {"modified", modifiedJson(file)}};
}

Json shareJson(const ShareCheck& share) {
    Json settings = Json::array();
    for (const ShareSetting& s : share.settings) {
        settings.push_back({{"name", s.name},
                            {"value", s.value},
                            {"setForShare", s.setForShare},
                            {"risk", s.risk},
                            {"meaning", s.meaning}});
    }
    return Json{{"name", share.name},
                {"path", share.path},
                {"configuration", orNull(share.configuration)},
                {"atRisk", share.atRisk()},
                {"settings", std::move(settings)},
                {"fix", share.fixLines}};
}

Json findingJson(const Finding& finding) {
    Json item{{"kind", findingKindName(finding.kind)}, {"root", finding.root}, {"title", findingTitle(finding)}};
    switch (finding.kind) {
    case FindingKind::ShareSettings: item["share"] = shareJson(*finding.share); break;
    case FindingKind::NetworkPaths: {
        Json groups = Json::array();
        for (const NetworkPathGroup& group : finding.networkPaths) {
            Json files = Json::array();
            for (const auto& use : group.files) files.push_back({{"file", use.file}, {"netPath", use.netPath}});
            groups.push_back({{"path", group.path}, {"files", std::move(files)}});
        }
        item["groups"] = std::move(groups);
        break;
    }
    case FindingKind::NetFiles: {
        Json files = Json::array();
        for (const SeenLockFile& file : finding.files) files.push_back(fileJson(file));
        item["files"] = std::move(files);
        break;
    }
    case FindingKind::DirectoryLock: {
        item["file"] = finding.files.front().file;
        item["directory"] = finding.directory;
        item["modified"] = modifiedJson(finding.files.front());
        item["held"] = finding.held ? Json(*finding.held) : Json(nullptr);
        Json holders = Json::array();
        for (const Holder& holder : finding.holders) holders.push_back(holderJson(holder));
        item["heldBy"] = std::move(holders);
        break;
    }
    case FindingKind::StaleLockFiles: {
        item["directory"] = finding.directory;
        item["count"] = finding.files.size();
        Json files = Json::array();
        for (const SeenLockFile& file : finding.files) files.push_back(fileJson(file));
        item["files"] = std::move(files);
        break;
    }
    }
    item["meaning"] = findingMeaning(finding);
    item["advice"] = findingAdvice(finding);
    return item;
}

void printJson(const CheckReport& report, std::ostream& out) {
    Json errors = Json::array();
    for (const CheckError& e : report.errors) {
        errors.push_back({{"path", orNull(e.path)}, {"finding", orNull(e.finding)}, {"reason", e.reason}});
    }
    Json shares = Json::array();
    for (const RootShares& root : report.shares) {
        Json list = Json::array();
        for (const ShareCheck& share : root.shares) list.push_back(shareJson(share));
        shares.push_back({{"root", root.root}, {"shares", std::move(list)}, {"note", orNull(root.note)}});
    }
    Json findings = Json::array();
    for (const Finding& finding : report.findings) findings.push_back(findingJson(finding));
    const Json object{{"version", 2},
                      {"roots", report.roots},
                      {"complete", report.complete()},
                      {"errors", std::move(errors)},
                      {"shares", std::move(shares)},
                      {"findings", std::move(findings)}};
    out << object.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

// Words of `text` on lines of at most `width` characters, each after `indent`.
void printWrapped(std::ostream& out, const std::string& indent, const std::string& text, std::size_t width = 100) {
    std::string line;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            out << indent << line << '\n';
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty()) out << indent << line << '\n';
}

// The file and its time as the list command's table writes it ("2026-12-16 13:27:22").
std::string fileLine(const SeenLockFile& file) {
    return escapeText(file.file) + (file.modified ? "  " + localTableTime(*file.modified) : std::string());
}

void printFindingPlain(const Finding& finding, std::size_t number, std::ostream& out) {
    out << number << ". " << escapeText(findingTitle(finding)) << "  [" << findingKindName(finding.kind) << "]\n";
    switch (finding.kind) {
    case FindingKind::ShareSettings:
        out << "   share path " << escapeText(finding.share->path) << '\n';
        for (const ShareSetting& s : finding.share->settings) {
            out << "   " << (s.risk ? "RISK " : "     ") << escapeText(settingLine(s))
                << (s.setForShare ? "" : " (not set for the share)") << ": " << s.meaning << '\n';
        }
        break;
    case FindingKind::NetworkPaths:
        for (const NetworkPathGroup& group : finding.networkPaths) {
            out << "   " << escapeText(group.path) << '\n';
            for (const auto& use : group.files) {
                out << "     " << escapeText(use.file);
                if (use.netPath != group.path) out << "  (records " << escapeText(use.netPath) << ')';
                out << '\n';
            }
        }
        break;
    case FindingKind::NetFiles:
    case FindingKind::StaleLockFiles:
        for (const SeenLockFile& file : finding.files) out << "   " << fileLine(file) << '\n';
        break;
    case FindingKind::DirectoryLock: {
        out << "   " << fileLine(finding.files.front()) << '\n';
        HeldBy heldBy{finding.holders, finding.held.has_value()};
        if (!finding.holders.empty()) out << "   held by " << escapeText(heldByText(heldBy)) << '\n';
        break;
    }
    }
    out << "   What it means:\n";
    printWrapped(out, "     ", findingMeaning(finding));
    out << "   What to do:\n";
    printWrapped(out, "     ", escapeText(findingAdvice(finding)));
    if (finding.kind == FindingKind::ShareSettings) {
        out << "       [" << escapeText(finding.share->name) << "]\n";
        for (const std::string& line : finding.share->fixLines) out << "           " << line << '\n';
    }
}

void printPlain(const CheckReport& report, std::ostream& out) {
    for (std::size_t i = 0; i < report.roots.size(); ++i) {
        out << "Checked " << escapeText(report.roots[i]) << '\n';
        if (i >= report.shares.size()) continue;
        const RootShares& shares = report.shares[i];
        for (const ShareCheck& share : shares.shares) {
            out << "  on share [" << escapeText(share.name) << "] ("
                << escapeText(share.configuration.empty() ? std::string("Samba's own configuration")
                                                          : share.configuration)
                << "): " << (share.atRisk() ? "settings at risk, see below" : "its settings are fine for Paradox")
                << '\n';
        }
        if (!shares.note.empty()) out << "  " << escapeText(shares.note) << '\n';
    }
    out << '\n';
    for (std::size_t i = 0; i < report.findings.size(); ++i) {
        printFindingPlain(report.findings[i], i + 1, out);
        out << '\n';
    }
    if (!report.errors.empty()) {
        out << "Not checked:\n";
        for (const CheckError& e : report.errors) {
            std::string what = e.finding.empty() ? std::string("listing") : e.finding;
            if (!e.path.empty()) what += " in " + e.path;
            out << "  " << escapeText(what) << ": " << escapeText(e.reason) << '\n';
        }
        out << '\n';
    }
    const std::size_t count = report.findings.size();
    out << (count == 0 ? std::string("No findings") : std::to_string(count) + (count == 1 ? " finding" : " findings"))
        << (report.complete() ? "." : "; the check is incomplete (see \"Not checked\").") << '\n';
}

}  // namespace

void addJobsOption(CLI::App& command, unsigned& jobs) {
    command
        .add_option("--jobs", jobs, "Directory reads in flight, 1 to 256 (1: one at a time; default: by drive type)")
        ->check(CLI::Validator(
            [](std::string& text) {
                const bool digits = !text.empty() && text.size() <= 3 &&
                                    text.find_first_not_of("0123456789") == std::string::npos;
                const int value = digits ? std::stoi(text) : 0;
                if (value >= 1 && value <= 256) return std::string();
                return "wants a number from 1 to 256, not '" + escapeText(text) + "'";
            },
            "1..256"));
}

CLI::App* addCheckCommand(CLI::App& app, CheckCommandOptions& options) {
    CLI::App* check = app.add_subcommand(
        "check",
        "Look for why lock files keep going stale below DIR: Samba settings, network paths, net files, "
        "directory locks, stale lock files");
    check->add_flag("--json", options.json, "Print one JSON object instead of text");
    addJobsOption(*check, options.jobs);
    check
        ->add_option_function<std::string>(
            "--older-than",
            [&options](const std::string& text) {
                const auto duration = parseDuration(text);
                if (!duration) throw CLI::ValidationError("--older-than", "wants a duration such as 30m, 2h or 1d");
                options.olderThan = std::chrono::seconds(*duration);
            },
            "A lock file nobody holds is stale when not modified within DURATION (30m, 2h, 1d; default 1d)")
        ->type_name("DURATION");
    check->add_option("DIR", options.dirs, "Directories to check (default: the current directory)");
    return check;
}

int runCheckCommand(Platform& platform, const CheckCommandOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<std::string> roots;
    for (const std::string& dir : options.dirs.empty() ? std::vector<std::string>{"."} : options.dirs) {
        // Shares name absolute folders without links: the directory is compared so.
        const std::optional<StartFolder> start = platform.resolveStartFolder(dir);
        if (!start) {
            err << "vardentil-cli: check: cannot resolve " << escapeText(dir)
                << " (no such directory, or it may not be read)\n";
            return kExitUsage;
        }
        roots.push_back(start->path);
    }
    CheckOptions check;
    check.progress = options.progress;
    check.jobs = options.jobs;
    check.now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    check.staleAfter = options.olderThan;
    CheckReport report;
    try {
        report = runCheck(platform, roots, check);
    } catch (const Cancelled&) {
        err << "vardentil-cli: check interrupted\n";
        return kExitIncomplete;
    }
    if (options.json) {
        printJson(report, out);
    } else {
        printPlain(report, out);
    }
    out.flush();
    if (!out) {
        err << "vardentil-cli: cannot write the output\n";
        return kExitIncomplete;
    }
    if (!report.complete()) return kExitIncomplete;
    return report.findings.empty() ? kExitOk : kCheckExitFindings;
}

}  // namespace vardentil::cli
