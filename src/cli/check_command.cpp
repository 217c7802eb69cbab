/*
 * Provides the `check` subcommand, from its options to its exit code. addCheckCommand ties the
 * command line to a CheckCommandOptions, which runCheckCommand reads once parsing is done. That
 * function resolves the directories, runs the check and writes the report as text or as JSON. The
 * JSON builders take titles, meanings and advice from the same functions as the text report, so
 * the two outputs agree in wording.
 */
#include "cli/check_command.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <ostream>

#include "check/check.h"
#include "check/check_texts.h"
#include "cli/options.h"
#include "cli/output.h"
#include "platform/error.h"
#include "removal/holders.h"
#include "text/escape_text.h"

namespace vardentil::cli {

namespace {

using Json = nlohmann::ordered_json;

// Used only for the help footer. The codes themselves are returned by runCheckCommand, so a change
// there needs a matching change here.
constexpr ExitMeaning kCheckExits[] = {
    {ExitCode::Ok, "nothing was found"},
    {kCheckExitFindings, "there are findings"},
    {ExitCode::Usage,
     "usage error: an unknown option, or a DIR that cannot be resolved or that leads through a link another user "
     "could have planted"},
    {ExitCode::Incomplete,
     "a finding could not be made (the errors say which), the check was interrupted, or the output could not be "
     "written"},
};

// Turns an empty string into null, so that readers of the JSON can tell "none" from a real value.
Json orNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

Json modifiedJson(const SeenLockFile& file) {
    return file.modified ? Json(localIsoText(*file.modified)) : Json(nullptr);
}

Json fileJson(const SeenLockFile& file) {
    return Json{{"file", file.file}, {"directory", file.directory}, {"modified", modifiedJson(file)}};
}

// Serves both a share finding and the list of shares for each root, so a key changed here changes
// in both places. "fix" holds the bare lines, without the section name and indent that
// findingFixLines adds.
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

// The keys common to all kinds surround those that depend on the kind. Json is ordered_json, which
// keeps the order of insertion, so the order of these statements is the order of the output.
Json findingJson(const Finding& finding) {
    Json item{{"kind", findingKindName(finding.kind)}, {"root", finding.root}, {"title", findingTitle(finding)}};
    switch (finding.kind) {
    // Needs finding.share to be set, as findingTitle above already does.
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
        // A directory lock is described by its first file, so the list must not be empty.
        item["file"] = finding.files.front().file;
        item["directory"] = finding.directory;
        item["modified"] = modifiedJson(finding.files.front());
        // Null means that it is not known whether the lock is held, which is different from false,
        // where nobody holds it.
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
    // File names need not be valid UTF-8, and by default dump() throws on bytes that are not. The
    // replace handler writes a replacement character instead, so one odd name cannot cost the
    // whole report. The false leaves valid non-ASCII text as it is.
    out << object.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

}  // namespace

// The parser keeps references to `options`, also through the lambda below, so the object must
// outlive the parsing of the command line.
CLI::App* addCheckCommand(CLI::App& app, CheckCommandOptions& options) {
    CLI::App* check = app.add_subcommand(
        "check",
        "Look for why lock files keep going stale below DIR: Samba settings, network paths, net files, "
        "directory locks, stale lock files");
    check->add_flag("--json", options.json, "Print one JSON object instead of text");
    addJobsOption(*check, options.jobs);
    addDurationOption(
        *check, "--older-than", [&options](std::int64_t seconds) { options.olderThan = std::chrono::seconds(seconds); },
        "A lock file nobody holds is stale when not modified within DURATION (30m, 2h, 1d; default 1d)",
        "30m, 2h or 1d");
    // Without a DIR the list stays empty; the current directory is filled in by runCheckCommand.
    check->add_option("DIR", options.dirs, "Directories to check (default: the current directory)")->type_name("");
    check->footer(exitTableText("check", kCheckExits));
    return check;
}

// Error messages go to `err` and only the report goes to `out`, so JSON output is not mixed with
// messages.
ExitCode runCheckCommand(Platform& platform, const CheckCommandOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<std::string> roots;
    // Both branches give a vector by value, which the loop keeps alive until it ends.
    for (const std::string& dir : options.dirs.empty() ? std::vector<std::string>{"."} : options.dirs) {
        // Shares name absolute folders without links: the directory is compared so.
        const std::optional<StartFolder> start = platform.resolveStartFolder(dir);
        // The first directory that cannot be resolved ends the command before anything is checked,
        // even if the others are fine.
        if (!start) {
            err << "vardentil-cli: check: cannot resolve " << escapeText(dir)
                << " (no such directory, or it may not be read)\n";
            return ExitCode::Usage;
        }
        // A text in untrustedLink is the reason for refusing the directory, and it is printed as
        // such.
        if (!start->untrustedLink.empty()) {
            err << "vardentil-cli: check: not checking " << escapeText(dir) << ": " << escapeText(start->untrustedLink)
                << '\n';
            return ExitCode::Usage;
        }
        roots.push_back(start->path);
    }
    CheckOptions check;
    check.progress = options.progress;
    check.jobs = options.jobs;
    // Whole seconds since 1970 UTC, taken once, so every file's age is measured against the same
    // moment.
    check.now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    check.staleAfter = options.olderThan;
    CheckReport report;
    try {
        report = runCheck(platform, roots, check);
    } catch (const Cancelled&) {
        // Nothing has been written to `out` at this point, so an interrupted check leaves no
        // partial report there.
        err << "vardentil-cli: check interrupted\n";
        return ExitCode::Incomplete;
    }
    if (options.json) {
        printJson(report, out);
    } else {
        // Times as the list command's table writes them ("2026-12-16 13:27:22").
        out << checkReportText(report, localTableTime);
    }
    // Buffered output may fail only when it is flushed, on a full disk for instance, so the flush
    // must come before the test of the stream.
    out.flush();
    if (!out) {
        // A failed write returns Incomplete whatever the check found, since the reader did not get
        // the full report.
        err << "vardentil-cli: cannot write the output\n";
        return ExitCode::Incomplete;
    }
    // Findings and completeness are weighed separately. A check that found nothing but could not
    // look everywhere passes Ok and Incomplete to `worst`, and so does not end as a plain success.
    return worst(report.findings.empty() ? ExitCode::Ok : kCheckExitFindings,
                 report.complete() ? ExitCode::Ok : ExitCode::Incomplete);
}

}  // namespace vardentil::cli
