#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The kernel's notification of changes below the folders a watcher follows: which lock files
// were opened, closed, created or deleted, and which folders came or went. One implementation
// per system, chosen by the build (platform/posix: fanotify or inotify; Windows has none yet).

namespace vardentil {

enum class ChangeKind : std::uint8_t {
    Opened,  // a lock file was opened (by anyone but this process, where the mechanism can tell)
    Closed,  // a lock file was closed by one of its holders; others may still hold it
    // A lock file's name was created, deleted, or renamed to or from: look at the folder again.
    Entry,
    // A folder appeared below a followed one (created, moved in, or no longer hidden): list it
    // and follow what it holds.
    FolderAppeared,
    // A followed folder is no longer followed (deleted, moved away, or hidden now): forget what
    // lay below it.
    FolderGone,
    // The kernel lost changes below the root (its queue ran over): list the root again.
    Overflow,
};

struct Change {
    ChangeKind kind = ChangeKind::Overflow;
    std::size_t root = 0;  // which root, by its place in the list the watch was made with
    // The folder: for a lock file the one that holds it, for a folder change the folder itself;
    // for Overflow the root. A path below the root as the root was given, ending with the
    // separator.
    std::string folder;
    std::string name;  // the lock file's name as stored; empty for folder changes and Overflow
};

// Follows the changes below a set of roots. Only the searched lock-file names and folders
// reach the caller; a folder is followed when a listing would enter it (not hidden, not
// system, not another drive), and stops being followed when it becomes hidden. Used from one
// thread, except wake().
class ChangeWatch {
public:
    virtual ~ChangeWatch() = default;

    // What follows the changes and how, for the user: "fanotify on the file system of
    // /srv/paradox", "inotify on 1,234 folders (fanotify needs root)".
    virtual std::string description() const = 0;
    // The mechanism's short name: "fanotify", "inotify".
    virtual std::string mechanism() const = 0;

    // Starts following `folder` (a folder a listing searched below root `root`), where the
    // mechanism follows folder by folder; a folder followed already, or gone meanwhile, is no
    // error. Returns what stops it from following more (the system's limit of watches, with
    // what to raise), else empty.
    virtual std::string follow(std::size_t root, const std::string& folder) = 0;

    // Waits up to `timeout` for changes and returns them in the order they came, or returns
    // early, possibly with none, after wake().
    virtual std::vector<Change> wait(std::chrono::milliseconds timeout) = 0;

    // Makes the wait in progress, or the next one, return at once. Safe in a signal handler.
    virtual void wake() = 0;
};

struct ChangeWatchOptions {
    // Follow folder by folder (inotify) even where the whole file system could be marked.
    bool folderByFolder = false;
};

// A watch, or why there is none.
struct ChangeWatchStart {
    std::unique_ptr<ChangeWatch> watch;
    std::string error;  // without a watch: why, for the user
};

// The watch of the system the program was built for, on `roots` (absolute, without links,
// ending with the separator) for the lock-file `names` (matched ignoring ASCII case). The
// names must outlive the watch.
ChangeWatchStart makeNativeChangeWatch(std::span<const std::string> roots, std::span<const std::string_view> names,
                                       const ChangeWatchOptions& options = {});

}  // namespace vardentil
