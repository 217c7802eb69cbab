#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/platform.h"

namespace vardentil {

// An in-memory file system with Windows rules, for tests: drive roots such as "c:\",
// backslash separators, attribute bits, names that match case-insensitively (ASCII) and
// keep their stored case, and a listing order that is the order entries were added.
// Date-time text uses fixed formats that tests can change. Thread-safe.
class MemoryPlatform : public Platform {
public:
    MemoryPlatform();
    ~MemoryPlatform() override;

    // Fixture building. Paths are full paths such as "c:\DATA\PARADOX.LCK"; parent
    // directories must exist. Adding an existing name replaces its entry in place.
    void addDrive(const std::string& root, DriveType type, const std::string& label = {});
    void addDirectory(const std::string& path, std::uint32_t attributes = 0);
    void addFile(const std::string& path, std::string content = {}, std::optional<DosDateTime> modified = kDefaultTime,
                 std::uint32_t attributes = 0);
    void addSymlink(const std::string& path, std::optional<DosDateTime> modified = kDefaultTime);
    // Writes the file anew in place: its identity stays, as when a program rewrites it.
    void rewriteFile(const std::string& path, std::string content);
    void setCurrentDrive(const std::string& root) { currentDrive_ = root; }
    void setTempDirectory(const std::string& path) { tempDirectory_ = path; }
    void setUnreadable(const std::string& dirPath);
    // The directory's hidden attribute shows only when the directory itself is read, as
    // with platforms that keep attributes in the directory (extended attributes).
    void setHiddenWhenRead(const std::string& dirPath);
    // Deletion of this file fails (it is in use) until cleared.
    void setInUse(const std::string& path, bool inUse);
    // Deletion of this file fails with `reason` (permission denied, read-only file system,
    // cannot check...) until cleared with an empty reason.
    void setDeleteRefused(const std::string& path, std::string reason);
    // Deletion of this file is accepted but the file stays, as a file system that deletes at the
    // close of a handle and fails then (Windows on an immutable file under Wine).
    void setKeptOnDelete(const std::string& path, bool kept);
    // Whether this file is in use cannot be told (checkUse answers Unknown with `reason`), as
    // for another user's file without root; empty (the default) clears it.
    void setUseCheckRefused(const std::string& path, std::string reason);
    // Every entry has an identity of its own (FileId), new each time an entry is added or
    // replaced; deleteFile deletes only the entry whose identity the request carries
    // (kReasonChanged otherwise, and for a request without one).
    std::optional<FileId> idOf(const std::string& path) const;
    // Swaps the entries at two paths, names and all, as renameat2(RENAME_EXCHANGE) does.
    void exchange(const std::string& a, const std::string& b);
    // Who searchHolders says holds the entry now at `path` (by its identity: a replaced entry
    // has none). An empty list: nobody. Asked without clients, a holder comes without its
    // client, client user and time, as a search of processes alone finds it.
    void setHolders(const std::string& path, std::vector<Holder> holders);
    // Whether searchHolders says it searched every process (true by default), its note, and
    // whether it can search at all (true by default; false: as a platform without a way).
    void setHolderSearch(bool complete, std::string note = {}, bool searched = true);
    // Called before each searchHolders answers, outside the platform's lock (to hold a lookup
    // back, or count them).
    void onSearchHolders(std::function<void(std::span<const FileId>)> hook);
    // The options of every searchHolders call, in call order.
    std::vector<HolderSearchOptions> holderSearches() const;
    // The folders sharedFolders() gives (none by default), and how often it was asked.
    void setSharedFolders(std::vector<SharedFolder> folders);
    int sharedFolderReads() const;
    // What serverConfigurations() gives (by default: searched, none, no note).
    void setServerConfigurations(ServerConfigurations configurations) {
        serverConfigurations_ = std::move(configurations);
    }
    // What removalNotice() says (nothing by default).
    void setRemovalNotice(std::string notice) { removalNotice_ = std::move(notice); }
    // Temporary copies cannot be made (a full temporary directory) until cleared.
    void setCopyFails(bool fails) { copyFails_ = fails; }
    // The next `times` reads of the directory fail before reporting anything, with `result`
    // (Failed or TryLater) and `message`.
    void failReads(const std::string& dirPath, ReadResult result, std::string message, unsigned times = ~0u);
    // The next `times` copies of the file fail with `error`; `tryLater` as when the system is
    // out of open files.
    void failCopies(const std::string& path, std::string error, bool tryLater = false, unsigned times = ~0u);
    // Looking at the entry fails with `error`, as in a directory that may be read but not
    // searched.
    void setStatusError(const std::string& path, std::string error);
    // Called with the entry's path before a listing looks at it or copies it (to change the
    // tree between the directory's read and that closer look).
    void onLookAt(std::function<void(const std::string&)> hook) { lookHook_ = std::move(hook); }
    void setDateTimeFormats(std::string date, std::string time);
    // Called with the directory path before each directory read (to change the tree
    // mid-listing, or count reads).
    void onRead(std::function<void(const std::string&)> hook) { readHook_ = std::move(hook); }
    // Called with the path before each deletion is tried, outside the platform's lock (to
    // slow removal down, or act in the middle of it).
    void onDelete(std::function<void(const std::string&)> hook);

    bool exists(const std::string& path) const;
    bool removeEntry(const std::string& path);
    std::size_t readCount(const std::string& dirPath) const;
    // Names of temporary copies that currently exist.
    std::vector<std::string> liveTempCopies() const;
    // Every path passed to deleteFile, in call order.
    std::vector<std::string> deleteCalls() const;
    // The entry's path, found by its identity (after renames); empty when there is none.
    std::string pathOf(const FileId& id) const;
    // Every path passed to renameListedFile, in call order.
    std::vector<std::string> renameCalls() const;

    static constexpr DosDateTime kDefaultTime{(45u << 25) | (3u << 21) | (14u << 16) | (9u << 11) | (26u << 5) |
                                              26u};  // 2025-03-14 09:26:52

    char separator() const override { return '\\'; }
    bool sameSpelling(std::string_view a, std::string_view b) const override { return equalsIgnoreAsciiCase(a, b); }
    std::vector<Drive> drives() override;
    DriveType driveType(const std::string& root) override;
    std::string currentDriveRoot() override { return currentDrive_; }
    // The path as given, when it names a directory (no entry is a link on the way).
    std::optional<StartFolder> resolveStartFolder(const std::string& path) override;
    // What setSharedFolders set; counted by sharedFolderReads().
    std::vector<SharedFolder> sharedFolders() override;
    std::unique_ptr<DirectoryTree> openTree(const std::string& root) override;
    std::string tempDirectory() override { return tempDirectory_; }
    DeleteResult deleteFile(const DeleteRequest& request) override;
    // Renames within the directory whatever the file's use, as Linux does.
    RenameResult renameListedFile(const DeleteRequest& request, std::string_view newName) override;
    HolderSearch searchHolders(std::span<const HolderQuery> queries, const HolderSearchOptions& options) override;
    // A file with holders (setHolders; searchHolders asked without clients) is in use; one whose
    // deletion is refused with a reason that begins "cannot check" (setDeleteRefused) cannot be
    // told, with that reason; every other file is free.
    UseCheck checkUse(std::span<const HolderQuery> files) override;
    std::string removalNotice() override { return removalNotice_; }
    ServerConfigurations serverConfigurations() override { return serverConfigurations_; }
    FileInfo fileInfo(const std::string& path) override;
    std::string dateTimeText(std::optional<DosDateTime> time) override;

    struct Node;

private:
    friend class MemoryTree;
    friend class MemoryTempCopy;
    friend class MemoryOpenDirectory;
    EntryCopy copyEntry(const std::string& path, std::size_t maxBytes);
    void lookingAt(const std::string& path);
    Node* find(const std::string& path) const;  // requires mutex_
    Node& parentFor(const std::string& path, std::string& leaf);
    void add(const std::string& path, std::unique_ptr<Node> node);

    mutable std::recursive_mutex mutex_;
    std::vector<Drive> drives_;
    std::map<std::string, std::unique_ptr<Node>> roots_;  // lower-case root -> node
    std::string currentDrive_ = "c:\\";
    std::string tempDirectory_ = "c:\\TEMP\\";
    std::string dateFormat_ = "%d/%m/%Y";
    std::string timeFormat_ = "%H:%M:%S";
    bool copyFails_ = false;
    unsigned tempCounter_ = 0;
    std::uint64_t nextInode_ = 1;
    std::string removalNotice_;
    ServerConfigurations serverConfigurations_{true, {}, {}, {}};
    std::vector<SharedFolder> sharedFolders_;
    int sharedFolderReads_ = 0;
    std::set<std::string> liveTemps_;
    std::vector<std::string> deleteCalls_;
    std::vector<std::string> renameCalls_;
    std::function<void(const std::string&)> readHook_;
    std::function<void(const std::string&)> lookHook_;
    std::function<void(const std::string&)> deleteHook_;
    std::map<std::uint64_t, std::vector<Holder>> holders_;  // by inode
    bool holdersSearched_ = true;
    bool holdersComplete_ = true;
    std::string holderNote_;
    std::function<void(std::span<const FileId>)> searchHoldersHook_;
    std::vector<HolderSearchOptions> holderSearches_;
};

}  // namespace vardentil
