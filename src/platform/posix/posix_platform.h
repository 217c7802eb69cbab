#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace vardentil {

struct MountInfo;

// Linux implementation of the platform services. Drives are the mounts of the mountinfo
// file; hidden means a leading "." or the hidden bit of the DOS attributes that Samba, Wine,
// ntfs-3g or the kernel SMB client keep in extended attributes; links are never followed.
class PosixPlatform : public Platform {
public:
    struct Options {
        std::string mountInfoPath = "/proc/self/mountinfo";
        std::string sysClassBlockPath = "/sys/class/block";
        // Temporary copies without a name (O_TMPFILE) where the file system allows; false
        // always takes the fallback, a named file removed at once, as on file systems without.
        bool unnamedTempCopies = true;
        // The Samba configuration that smbstatus reads to find the clients behind smbd;
        // empty: the one each smbd was started with (its -s or --configfile), else Samba's
        // own (/etc/samba/smb.conf on Debian).
        std::string smbConfig{};
        // How long smbstatus may take before it is killed and the clients stay unknown.
        std::chrono::milliseconds smbstatusTimeout{5000};
        // How much smbstatus may write before it is killed and the clients stay unknown.
        std::size_t smbstatusMaxOutput = 64 * 1024 * 1024;
    };

    PosixPlatform();
    explicit PosixPlatform(Options options);
    ~PosixPlatform() override;

    char separator() const override { return '/'; }
    std::vector<Drive> drives() override;
    DriveType driveType(const std::string& root) override;
    std::string currentDriveRoot() override;
    // realpath(3): absolute, links resolved.
    std::optional<StartFolder> resolveStartFolder(const std::string& path) override;
    // The local Samba server's shares, from its configuration as `testparm` reads it.
    std::vector<SharedFolder> sharedFolders() override;
    std::unique_ptr<DirectoryTree> openTree(const std::string& root) override;
    std::string tempDirectory() override;
    DeleteResult deleteFile(const DeleteRequest& request) override;
    RenameResult renameListedFile(const DeleteRequest& request, std::string_view newName) override;
    std::string removalNotice() override;
    // `testparm --verbose` of each configuration that a running smbd was started with (its -s
    // or --configfile, else Samba's own), or of Options::smbConfig alone when that is set.
    ServerConfigurations serverConfigurations() override;
    // The processes from one search of /proc (searchOpenFiles), each with its name and
    // user; when one of them is smbd (its program, started by root: a process that only calls
    // itself smbd is shown by its program's name), the client behind it from one run of
    // `smbstatus --json` per configuration those smbd processes were started with. Without
    // smbstatus, or when it fails or writes too much or too deeply nested JSON, the holders are
    // the processes alone, each smbd says why its client is not named, and so does the note.
    // A search that could not read every process names the first few it missed in the note.
    // Without options.clients, smbstatus is not
    // run: every holder is its process alone (smbd too, still verified), and nothing is said of
    // the clients.
    HolderSearch searchHolders(std::span<const HolderQuery> files, const HolderSearchOptions& options) override;
    // A write lease on each local regular file that may be asked, one search of /proc for the
    // others (posix_use.h).
    UseCheck checkUse(std::span<const HolderQuery> files) override;
    FileInfo fileInfo(const std::string& path) override;
    std::string dateTimeText(std::optional<DosDateTime> time) override;

private:
    // The type of a mount whose root, as the caller names it, is `root`.
    DriveType typeOf(const MountInfo& mount, const std::string& root) const;

    Options options_;
};

}  // namespace vardentil
