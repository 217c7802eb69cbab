#include "cli/prometheus_output.h"

#include <algorithm>
#include <map>
#include <optional>

#include "cli/output.h"
#include "text/escape_text.h"

namespace vardentil::cli {

namespace {

// The states a row of a listing or a removal can have, in the order the metrics list them.
constexpr Mark kMarkOrder[] = {Mark::Found, Mark::InUse, Mark::DirLock, Mark::Unread, Mark::Removed, Mark::Failed};

void header(std::ostream& out, const char* name, const char* help, const char* type = "gauge") {
    out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

}  // namespace

std::string prometheusLabelValue(const std::string& text) {
    // Escaped as the table shows it first (bytes that are not UTF-8 and control characters as
    // \xNN), so that the value is valid UTF-8 on one line; then as the format wants it.
    std::string value;
    for (const char c : escapeText(text)) {
        if (c == '\\' || c == '"') value += '\\';
        value += c;
    }
    return value;
}

void printWatchCounters(std::span<const WatchCounters> roots, std::ostream& out) {
    header(out, "vardentil_watch_stale_lock_files_total",
           "Lock files below the directory that went stale since the watcher started.", "counter");
    for (const WatchCounters& root : roots) {
        out << "vardentil_watch_stale_lock_files_total{root=\"" << prometheusLabelValue(root.root) << "\"} "
            << root.staleSeen << '\n';
    }
    header(out, "vardentil_watch_removed_lock_files_total",
           "Stale lock files below the directory that the watcher removed since it started.", "counter");
    for (const WatchCounters& root : roots) {
        out << "vardentil_watch_removed_lock_files_total{root=\"" << prometheusLabelValue(root.root) << "\"} "
            << root.removed << '\n';
    }
}

void printPrometheus(std::span<const RootMetrics> roots, std::int64_t now, std::ostream& out) {
    struct Counts {
        std::map<Mark, std::size_t> rows;
        std::map<Mark, std::int64_t> oldest;  // smallest modification time by state
    };
    std::vector<Counts> counts(roots.size());
    std::vector<std::string> labels;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        labels.push_back("root=\"" + prometheusLabelValue(roots[i].root) + "\"");
        if (roots[i].rows == nullptr) continue;
        for (const LockRow& row : *roots[i].rows) {
            ++counts[i].rows[row.mark];
            if (!row.modifiedSeconds) continue;
            auto [it, first] = counts[i].oldest.emplace(row.mark, *row.modifiedSeconds);
            if (!first) it->second = std::min(it->second, *row.modifiedSeconds);
        }
    }

    // The state is lock_state: "state" is a word Prometheus and Alertmanager use for an alert's own.
    header(out, "vardentil_lock_files", "Lock files below the directory, by lock_state.");
    for (std::size_t i = 0; i < roots.size(); ++i) {
        for (const Mark state : kMarkOrder) {
            const auto found = counts[i].rows.find(state);
            out << "vardentil_lock_files{" << labels[i] << ",lock_state=\"" << markWord(state) << "\"} "
                << (found == counts[i].rows.end() ? 0 : found->second) << '\n';
        }
    }
    // A time, not an age: a series that stops being written stays true, and rules compute the
    // age (time() - ...).
    header(out, "vardentil_oldest_lock_file_modified_timestamp_seconds",
           "When the oldest lock file below the directory was last modified, by lock_state, in seconds since 1970.");
    // fn(root, state, time) for each state of each root that has a dated row, in the states' order.
    const auto forEachOldest = [&](const auto& fn) {
        for (std::size_t i = 0; i < roots.size(); ++i) {
            for (const Mark state : kMarkOrder) {
                const auto oldest = counts[i].oldest.find(state);
                if (oldest != counts[i].oldest.end()) fn(i, state, oldest->second);
            }
        }
    };
    forEachOldest([&](std::size_t i, Mark state, std::int64_t oldest) {
        out << "vardentil_oldest_lock_file_modified_timestamp_seconds{" << labels[i] << ",lock_state=\""
            << markWord(state) << "\"} " << oldest << '\n';
    });
    header(out, "vardentil_oldest_lock_file_age_seconds",
           "Deprecated, to be removed in the next release: use time() - "
           "vardentil_oldest_lock_file_modified_timestamp_seconds. Age of the oldest lock file below the directory, "
           "by state, from its modification time.");
    forEachOldest([&](std::size_t i, Mark state, std::int64_t oldest) {
        // A time in the future (a client with a wrong clock) is no age.
        out << "vardentil_oldest_lock_file_age_seconds{" << labels[i] << ",state=\"" << markWord(state) << "\"} "
            << std::max<std::int64_t>(0, now - oldest) << '\n';
    });
    header(out, "vardentil_listing_complete", "1 when every directory below the directory could be read, else 0.");
    for (std::size_t i = 0; i < roots.size(); ++i) {
        out << "vardentil_listing_complete{" << labels[i] << "} " << (roots[i].complete ? 1 : 0) << '\n';
    }
    header(out, "vardentil_unreadable_directories", "Directories below the directory that could not be read.");
    for (std::size_t i = 0; i < roots.size(); ++i) {
        out << "vardentil_unreadable_directories{" << labels[i] << "} " << roots[i].unreadDirectories << '\n';
    }
    header(out, "vardentil_last_run_timestamp_seconds", "When the directory was listed, in seconds since 1970.");
    for (std::size_t i = 0; i < roots.size(); ++i) {
        out << "vardentil_last_run_timestamp_seconds{" << labels[i] << "} " << now << '\n';
    }
}

}  // namespace vardentil::cli
