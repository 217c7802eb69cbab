#pragma once

#include <string>

#include "platform/platform.h"

namespace vardentil {

// Windows implementation of the platform services, on the Win32 "W" functions. Paths are
// UTF-8 in and out (utf8Name: a name that is no UTF-16 keeps its own form) and reach the system
// as UTF-16 in the \\?\ form (widePath), so that no name is lost to a code page and no path
// to MAX_PATH; directories are listed with FindFirstFileExW, basic information and large
// fetches. Drive roots are
// "c:\"-style; attributes are the file system's own bits; a reparse point (symbolic link,
// junction, mounted volume) is reported as a link and never entered; a file in use is the
// one Windows refuses to delete. A file's identity is its volume's serial number and its
// index on that volume; removal deletes a file only while its name still leads to the listed
// one.
class Win32Platform : public Platform {
public:
    Win32Platform();

    char separator() const override { return '\\'; }
    bool sameSpelling(std::string_view a, std::string_view b) const override;
    std::vector<Drive> drives() override;
    DriveType driveType(const std::string& root) override;
    std::string currentDriveRoot() override;
    // GetFullPathName: absolute. Junctions and links on the way are kept: deletion goes by
    // path on Windows, and the walk enters none below the start.
    std::optional<StartFolder> resolveStartFolder(const std::string& path) override;
    std::unique_ptr<DirectoryTree> openTree(const std::string& root) override;
    std::string tempDirectory() override;
    DeleteResult deleteFile(const DeleteRequest& request) override;
    // MoveFileExW without MOVEFILE_REPLACE_EXISTING: Windows refuses to rename a file that
    // another program holds open without sharing deletion, as it refuses to delete it.
    RenameResult renameListedFile(const DeleteRequest& request, std::string_view newName) override;
    // In use is what Windows says of an open for deletion: refused while a program here or on
    // another computer has the file open without sharing deletion. Such a holder has no name
    // (no process id or program): Windows does not tell who it is. Incomplete, with a note,
    // when a file could not be opened to ask (no permission).
    HolderSearch searchHolders(std::span<const HolderQuery> files, const HolderSearchOptions& options) override;
    FileInfo fileInfo(const std::string& path) override;
    std::string dateTimeText(std::optional<DosDateTime> time) override;
    std::string ansiText(std::span<const unsigned char> bytes) override;
};

}  // namespace vardentil
