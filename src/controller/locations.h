#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace vardentil {

enum class LocationKind {
    Drive,         // an offered drive (see isOfferedDrive)
    Share,         // a folder the local file server shares
    Folder,        // a folder the user chose, or named on the command line
    ChooseFolder,  // the last entry, "Other folder...": the window opens a folder chooser
};

// The picture an entry of the drive list shows. Each window maps it to a picture of its own.
enum class LocationIcon {
    HardDisk,    // a fixed drive, and a drive of a kind without a picture of its own
    Network,     // a network drive or a shared folder
    Ram,         // a RAM disk
    Removable,   // removable media
    CdRom,       // an optical drive
    Folder,      // a folder the user chose
    OpenFolder,  // "Other folder...": choose one
};

// One entry of the drive list.
struct Location {
    LocationKind kind = LocationKind::Drive;
    std::string root;     // where a listing starts, ending with the separator; empty for ChooseFolder
    std::string text;     // what the entry shows (escaped, UTF-8)
    std::string toolTip;  // the whole entry, with the filesystem type where known
    LocationIcon icon = LocationIcon::HardDisk;

    friend bool operator==(const Location&, const Location&) = default;
};

// The drive list of a window: the offered drives, then the shared folders and the folders the
// user chose that no drive stands for already, then "Other folder..."; and which entry is
// current. Plain code: every member runs on the caller's thread, and nothing here is slow
// except what the platform makes slow (reading the drives).
class Locations {
public:
    // Reads the drives and makes the drive of the current directory the current entry (else
    // the first, if any).
    explicit Locations(Platform& platform);

    const std::vector<Location>& entries() const { return entries_; }
    int current() const { return current_; }  // -1 when the list offers nothing to list
    // The current entry's root; empty when there is none.
    std::string currentRoot() const;

    // Reads the drives again, keeping the current entry if it is still there. True when the
    // entries or the current one changed.
    bool rereadDrives();
    // Offers the shared folders whose directories exist (the others cannot be listed). True
    // when the entries changed.
    bool offerSharedFolders(std::vector<SharedFolder> folders);

    enum class Choice {
        Unchanged,     // the entry was current already, or there is no such entry
        Changed,       // it is the current entry now
        ChooseFolder,  // "Other folder...": nothing changes until a folder is selected
    };
    // The user picked entry `index`.
    Choice choose(int index);
    // Makes `path` the current entry: a drive or folder already offered, else a folder added
    // to the list. False, with the reason in `error`, when `path` is no directory.
    bool select(const std::string& path, std::string& error);

private:
    void rebuild();

    Platform& platform_;
    std::vector<Location> entries_;
    std::vector<Drive> drives_;
    std::vector<SharedFolder> shares_;
    std::vector<std::string> folders_;
    int current_ = -1;
};

}  // namespace vardentil
