#include "cli/list_command.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <sstream>

#include "cli/console.h"
#include "cli/listing.h"
#include "cli/output.h"
#include "cli/prometheus_output.h"
#include "text/escape_text.h"

namespace vardentil::cli {

namespace {

constexpr ExitMeaning kListExits[] = {
    {ExitCode::Ok, "the listing was complete"},
    {ExitCode::Usage,
     "usage error: an unknown option, a DIR that is not a directory or that leads through a link another user "
     "could have planted (nothing is then listed), or no DIR in a current directory that was deleted"},
    {ExitCode::Incomplete,
     "the listing is incomplete (a directory could not be read, an error ended it, or it was interrupted; the "
     "rows found are printed), or the output could not be written"},
};

// The metrics of each root (--prometheus). A root that an interrupt kept from being listed is
// incomplete and has no rows.
void printMetrics(const Listing& listing, std::int64_t now, std::ostream& out) {
    std::vector<RootMetrics> metrics;
    for (std::size_t i = 0; i < listing.roots.size(); ++i) {
        // Named as JSON's "roots" name it ("/srv/paradox/"), so that both can be matched.
        RootMetrics m{listing.roots[i]};
        if (i < listing.lists.size()) {
            m.rows = &listing.lists[i];
            m.unreadDirectories = listing.errorCounts[i];
            m.complete = m.unreadDirectories == 0 && !(listing.interrupted && i + 1 == listing.lists.size());
        } else {
            m.complete = false;
        }
        metrics.push_back(std::move(m));
    }
    printPrometheus(metrics, now, out);
}

// Lists each DIR and prints what it found to `out`.
ExitCode listTo(Platform& platform, const ListOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<std::string> roots;
    if (const ExitCode code = resolveRoots(platform, options, roots, err); code != ExitCode::Ok) return code;
    Listing listing = listAll(platform, options, std::move(roots));
    if (!listing.interrupted) lookUpUse(platform, options, listing, false, !options.json && !options.prometheus, err);
    if (options.prometheus) {
        printMetrics(listing, nowSeconds(options), out);
    } else {
        printRows(options, listing, listing.rows(), out);
    }
    reportErrors(listing, options, err);
    return listing.complete() ? ExitCode::Ok : ExitCode::Incomplete;
}

}  // namespace

CLI::App* addListCommand(CLI::App& app, ListOptions& options) {
    CLI::App* list = app.add_subcommand("list", "List the lock files below each DIR");
    addListingOptions(*list, options);
    list->add_flag("--prometheus", options.prometheus,
                   "Print the metrics of each DIR in the Prometheus text format (node exporter's textfile collector)")
        ->excludes(list->get_option("--json"));
    list->add_option_function<std::string>(
            "--output",
            // "-" is standard output, as for most tools that write a file.
            [&options](const std::string& file) { options.outputFile = file == "-" ? std::string() : file; },
            "Write to FILE instead of standard output: a new file beside it, then renamed over it")
        ->type_name("FILE")
        ->check(CLI::Validator(
            [](std::string& file) {
                // An empty name would quietly mean standard output; '-' says so.
                return file.empty() ? std::string("wants a file name, or - for standard output") : std::string();
            },
            ""));  // no description: help names the value FILE alone
    list->footer(exitTableText("list", kListExits));
    return list;
}

ExitCode runList(Platform& platform, const ListOptions& options, std::ostream& out, std::ostream& err) {
    if (options.outputFile.empty()) return listTo(platform, options, out, err);
    // Written whole once the listing is done, also when it is incomplete (the metrics say so).
    std::ostringstream text;
    ExitCode code = listTo(platform, options, text, err);
    if (const std::string error = replaceFile(options.outputFile, text.str()); !error.empty()) {
        err << "vardentil-cli: cannot write " << escapeText(options.outputFile) << ": " << error << '\n';
        code = worst(code, ExitCode::Incomplete);
    }
    return code;
}

}  // namespace vardentil::cli
