#pragma once

#include <string>

#include "watch/lock_watcher.h"

// How `vardentil-cli watch` words what the watcher reports.

namespace vardentil::cli {

// The event as one line of text for standard output, without its newline: "2026-12-16 13:27:22
// stale    PARADOX.LCK   /srv/paradox/DATA/PARADOX.LCK  (last held by smbd[2896] for
// 192.168.1.20 (bob))"; empty for the events that go to standard error (eventNotice).
std::string eventLine(const WatchEvent& event);

// The event as a sentence for standard error ("vardentil-cli: cannot read ..."), without its
// newline, for the events that are no lock file's; empty for the others. `root` is the root's
// path, `watch` how the changes are followed.
std::string eventNotice(const WatchEvent& event, const std::string& root, const std::string& watch);

// The event as one JSON object on one line (JSON Lines), as doc/vardentil-cli-watch.schema.json
// describes it. `root` is the root's path; `mechanism` and `watch` say how the changes are
// followed (in "listed" events). Invalid UTF-8 becomes U+FFFD.
std::string eventJson(const WatchEvent& event, const std::string& root, const std::string& mechanism,
                      const std::string& watch);

// The line at the end of a run: what it saw since the start.
std::string stoppedJson(std::int64_t time, std::uint64_t staleSeen, std::uint64_t removed);

}  // namespace vardentil::cli
