/*
 * Keeps the drive list as three sources (drives_, shares_, folders_) and builds entries_ from them
 * anew whenever one changes. Since indices shift with each rebuild, the current entry is found
 * again by its root, compared with the platform's sameSpelling. Roots end with the separator, so
 * that the same folder from two sources compares equal. The last entry is the folder chooser,
 * which has no root and never becomes current.
 */
#include "controller/locations.h"

#include <algorithm>

#include "discovery/drives.h"
#include "platform/paths.h"
#include "text/escape_text.h"

namespace vardentil {

namespace {

LocationIcon driveIcon(DriveType type) {
    switch (type) {
    case DriveType::Remote: return LocationIcon::Network;
    case DriveType::Ram: return LocationIcon::Ram;
    case DriveType::Removable: return LocationIcon::Removable;
    case DriveType::CdRom: return LocationIcon::CdRom;
    default: return LocationIcon::HardDisk;
    }
}

// "c:\ [System]", "/ [ext4]", "/mnt/acct/ [//server/acct]": the root, then in brackets the
// volume's label or share, else the file system's type. The tooltip adds what is mounted there.
Location driveLocation(const Drive& d) {
    // The root stays as it is, for comparing and listing; only the texts to show are escaped.
    Location l{LocationKind::Drive, d.root, escapeText(d.root), {}, driveIcon(d.type)};
    const std::string& name = d.label.empty() ? d.fsType : d.label;
    // Appended piece by piece: a temporary " [" + name sets off GCC 12's -Wrestrict.
    if (!name.empty()) {
        l.text += " [";
        l.text += escapeText(name);
        l.text += ']';
    }
    l.toolTip = l.text;
    // A part already shown is not repeated. Root "/" with type ext4, no label and source /dev/sda1
    // gives "/ [ext4] from /dev/sda1"; a share whose label equals its source gives "/mnt/acct/
    // [//server/acct] (cifs)".
    if (!d.fsType.empty() && name != d.fsType) {
        l.toolTip += " (";
        l.toolTip += escapeText(d.fsType);
        l.toolTip += ')';
    }
    if (!d.source.empty() && d.source != d.label && d.source != d.fsType) {  // not "tmpfs from tmpfs"
        l.toolTip += " from ";
        l.toolTip += escapeText(d.source);
    }
    return l;
}

bool isDirectory(Platform& platform, const std::string& path) {
    const FileInfo status = platform.fileInfo(path);
    return status.found && status.kind == EntryKind::Directory;
}

}  // namespace

// The first rebuild() finds no current entry, so it starts from the platform's current drive.
Locations::Locations(Platform& platform) : platform_(platform), drives_(offeredDrives(platform)) { rebuild(); }

std::string Locations::currentRoot() const {
    if (current_ < 0 || static_cast<std::size_t>(current_) >= entries_.size()) return {};
    return entries_[static_cast<std::size_t>(current_)].root;
}

void Locations::rebuild() {
    // Read before entries_ is replaced, as current_ is an index into the old list.
    std::string keep = currentRoot();
    if (keep.empty()) keep = platform_.currentDriveRoot();
    const char separator = platform_.separator();
    std::vector<Location> built;
    // Looks at what is built so far, so the order of the loops decides which entry stands for a
    // folder: a drive before a share, a share before a chosen folder.
    const auto offered = [&](const std::string& root) {
        return std::any_of(built.begin(), built.end(),
                           [&](const Location& l) { return platform_.sameSpelling(l.root, root); });
    };
    for (const Drive& d : drives_) {
        built.push_back(driveLocation(d));
    }
    for (const SharedFolder& share : shares_) {
        const std::string root = withTrailingSeparator(share.path, separator);
        if (offered(root)) continue;
        const std::string text = escapeText(root) + " [" + escapeText(share.name) + "]";
        built.push_back(Location{LocationKind::Share, root, text, "Samba share " + text, LocationIcon::Network});
    }
    for (const std::string& folder : folders_) {
        if (offered(folder)) continue;
        built.push_back(Location{LocationKind::Folder, folder, escapeText(folder), "Folder " + escapeText(folder),
                                 LocationIcon::Folder});
    }
    built.push_back(Location{LocationKind::ChooseFolder,
                             {},
                             "Other folder...",
                             "Choose a folder to list, such as a share's directory",
                             LocationIcon::OpenFolder});
    entries_ = std::move(built);

    current_ = -1;
    // Stops before the last entry, the chooser, whose root is empty.
    for (std::size_t i = 0; i + 1 < entries_.size(); ++i) {
        if (platform_.sameSpelling(entries_[i].root, keep)) current_ = static_cast<int>(i);
    }
    // The kept root is gone: fall back to the first entry. With the chooser alone, current_ stays
    // -1.
    if (current_ < 0 && entries_.size() > 1) current_ = 0;
}

bool Locations::rereadDrives() {
    // The index is compared as well as the entries, because the current drive may vanish or move
    // within the list.
    const std::vector<Location> before = entries_;
    const int currentBefore = current_;
    drives_ = offeredDrives(platform_);
    rebuild();
    return entries_ != before || current_ != currentBefore;
}

bool Locations::offerSharedFolders(std::vector<SharedFolder> folders) {
    std::erase_if(folders, [this](const SharedFolder& f) { return !isDirectory(platform_, f.path); });
    // With no usable folder left, the shares offered earlier stay.
    if (folders.empty()) return false;
    shares_ = std::move(folders);
    rebuild();
    return true;
}

Locations::Choice Locations::choose(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return Choice::Unchanged;
    // current_ is left alone, so a chooser the user cancels needs no undoing.
    if (entries_[static_cast<std::size_t>(index)].kind == LocationKind::ChooseFolder) return Choice::ChooseFolder;
    if (index == current_) return Choice::Unchanged;
    current_ = index;
    return Choice::Changed;
}

// An empty path fails without touching `error`.
bool Locations::select(const std::string& path, std::string& error) {
    if (path.empty()) return false;
    const std::string root = withTrailingSeparator(path, platform_.separator());
    for (std::size_t i = 0; i + 1 < entries_.size(); ++i) {
        if (platform_.sameSpelling(entries_[i].root, root)) {
            current_ = static_cast<int>(i);
            return true;
        }
    }
    // A directory itself, not a link to one: removal refuses paths that lead through links.
    std::string bare = root;
    // The check wants the path without its separator: "/mnt/a/" becomes "/mnt/a", while "/" stays
    // whole.
    if (bare.size() > 1) bare.pop_back();
    if (!isDirectory(platform_, bare)) {
        error = "Cannot list " + escapeText(path) + ": it is not a folder";
        return false;
    }
    if (std::none_of(folders_.begin(), folders_.end(),
                     [&](const std::string& f) { return platform_.sameSpelling(f, root); })) {
        folders_.push_back(root);
    }
    // rebuild() keeps the old current entry or falls back to another, so the old one is dropped
    // here and the loop below makes the new folder current.
    current_ = -1;
    rebuild();
    for (std::size_t i = 0; i + 1 < entries_.size(); ++i) {
        if (platform_.sameSpelling(entries_[i].root, root)) current_ = static_cast<int>(i);
    }
    return true;
}

}  // namespace vardentil
