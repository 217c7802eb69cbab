#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ansi_text.h"

namespace vardentil {

// Kinds of drive, numbered as the Windows drive-type codes the drive filter tests.
enum class DriveType : int {
    Unknown = 0,
    NoRootDir = 1,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
    CdRom = 5,
    Ram = 6,
};

struct Drive {
    std::string root;    // ends with the platform's separator
    std::string label;   // the volume's label, or the share a network drive is mounted from; may be empty
    std::string fsType;  // filesystem type where the platform knows one, else empty
    DriveType type = DriveType::Unknown;
    std::string source;  // what is mounted there (a device, a share) where the platform mounts; else empty
};

// DOS-style file attribute bits.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

enum class EntryKind : std::uint8_t {
    File,       // regular file
    Directory,  // a real directory, never a link to one
    Symlink,    // a symbolic link, whatever it points at; never followed
    Other,      // FIFO, socket, device
};

struct DirEntry {
    std::string_view name;  // as stored on disk; valid only during the callback
    EntryKind kind = EntryKind::File;
    // kAttrDirectory for directories; kAttrHidden/kAttrSystem as far as the platform's hidden
    // and system rules give them from the listing. The rules are evaluated for directories
    // only: no caller decides anything on a file's hidden or system bit. A platform that
    // finds a directory's attributes only by opening it reports them when that directory is
    // read (ReadResult::Hidden).
    std::uint32_t attributes = 0;
    // A directory that is the mount point of another drive. The walk never enters it.
    bool otherDrive = false;
};

// Last-write time in local time, packed as a DOS date (high 16 bits) and time (low 16 bits).
// Packed values order as the times they stand for.
struct DosDateTime {
    std::uint32_t packed = 0;
    friend auto operator<=>(DosDateTime, DosDateTime) = default;
};

// Which file an entry is, as far as the platform can tell: device and inode on Linux. A
// listing records it, and removal deletes a file only while its name still leads to it.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// For FileId as the key of an unordered container.
struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept {
        return static_cast<std::size_t>((id.inode * 0x9E3779B97F4A7C15ULL) ^ id.device);
    }
};

// What looking at one entry found.
struct FileInfo {
    bool found = false;  // false: see `error`
    std::string error;   // when not found: empty if the entry is gone, else the reason
    EntryKind kind = EntryKind::File;
    std::optional<DosDateTime> modified;  // nullopt: a time the DOS form cannot hold
    // The modification time itself, in seconds since 1970 UTC, whatever the DOS form can hold;
    // nullopt where the platform does not give it.
    std::optional<std::int64_t> modifiedSeconds;
    std::optional<FileId> id;  // nullopt where the platform has no identity
};

// A temporary copy of the first bytes of a file, private to this process (mode 0600; on Linux
// without any name in the file system where the file system allows it). Gone when destroyed.
class TempCopy {
public:
    virtual ~TempCopy() = default;
    // Reads up to `size` bytes at absolute `offset` into `buffer`; returns the count read,
    // fewer at the end of the copy. Never fails.
    virtual std::size_t read(std::uint64_t offset, void* buffer, std::size_t size) = 0;
    // What messages call the copy: its path, or for a copy without a name the temporary
    // directory followed by the name pattern.
    virtual const std::string& name() const = 0;
};

// What copying the start of a directory entry gave.
struct EntryCopy {
    std::unique_ptr<TempCopy> copy;  // the copy, when the entry could be read
    bool gone = false;               // no copy: the entry no longer exists
    std::string error;               // no copy and not gone: why the entry could not be read
    // With `error`: the system ran out of open files (or handles), which reads in flight on
    // other threads hold; the same call may succeed with fewer of them.
    bool tryLater = false;
};

// The directory a DirectoryTree is reading, for a closer look at its entries while it is
// open. Names are looked up relative to the directory itself, so neither a path beyond the
// system's limit nor a directory renamed or swapped for a link since it was opened changes
// which file is looked at. Links are never followed. Valid only during EntrySink::inspect.
class OpenDirectory {
public:
    // The entry `name` itself (a link's own data).
    virtual FileInfo status(std::string_view name) = 0;

    // Copies at most `maxBytes` bytes from the start of the regular file `name` to a fresh
    // TempCopy. An entry that is no regular file (any more) gives an error. Raises
    // Error("Cannot open file <copy> (the temporary copy of <file>): <reason>") when the copy
    // itself cannot be made or written (a missing or full temporary directory).
    virtual EntryCopy copyToTemp(std::string_view name, std::size_t maxBytes) = 0;

protected:
    ~OpenDirectory() = default;
};

class EntrySink {
public:
    virtual void entry(const DirEntry& e) = 0;

    // Asked after a directory's entries were reported, by platforms that find a directory's
    // own attributes only by reading the directory: whether the caller needs to know if it
    // is hidden. A caller that kept nothing from the directory can answer false and spare
    // the lookup.
    virtual bool needsAttributes() const { return true; }

    // Called once after the entries, while the directory is still open, when read() returns
    // Read or Failed (not for a directory that is hidden or could not be opened).
    virtual void inspect(OpenDirectory& /*dir*/) {}

    // Called before read() returns Failed or TryLater, with the system's message.
    virtual void failure(std::string_view /*message*/) {}

protected:
    ~EntrySink() = default;
};

enum class ReadResult {
    Read,  // every entry was reported
    // Passed over: the directory is gone, no directory any more, swapped for a link, or now
    // another mount. Nothing was reported.
    Unreadable,
    // Passed over: the directory could not be opened for lack of permission. Nothing was
    // reported; the listing names it, since what lies below was not searched.
    Denied,
    Hidden,  // the directory's own attributes say hidden or system; ignore what was reported
    // The directory could not be opened or read in full for another reason (an I/O error, a
    // stale handle, no memory): failure() said why. Entries reported before the failure stand.
    Failed,
    // The system ran out of open files, which other reads in flight hold: failure() said so,
    // nothing was reported, and reading the directory again with fewer in flight may succeed.
    TryLater,
};

// The directories below one root, read on behalf of one listing.
class DirectoryTree {
public:
    virtual ~DirectoryTree() = default;

    // Reads the directory `dir` (a path that begins with the tree's root and ends with the
    // separator) once, reporting every entry except "." and ".." to `sink`, in the file
    // system's listing order, then lets the sink inspect it. The start directory is read
    // whatever its own attributes. Safe to call from several threads at once with different
    // sinks. Exceptions thrown by the sink propagate.
    virtual ReadResult read(const std::string& dir, EntrySink& sink) = 0;
};

// Why a file was not deleted: the texts the user sees. A platform may also give the
// system's own message for a cause not listed here.
inline constexpr char kReasonInUse[] = "in use";
inline constexpr char kReasonPermissionDenied[] = "permission denied";
inline constexpr char kReasonReadOnly[] = "read-only file system";
inline constexpr char kReasonGone[] = "no longer there";
inline constexpr char kReasonChanged[] = "changed since it was listed";
inline constexpr char kReasonCannotCheck[] = "cannot check whether it is in use (run as root or as the file's owner)";
// The start of the reason of a file whose bytes could not be read; the system's message follows.
inline constexpr char kReasonCouldNotRead[] = "could not be read: ";
// The deletion was accepted, but the name still leads to the file afterwards: the file system
// kept it (Windows deletes a file when its last handle closes, and a failure then is not
// reported; an SMB server may do the same).
inline constexpr char kReasonStillThere[] = "still there after its deletion: the file system did not remove it";
// Not a refusal: the file was gone before its removal came, removed by someone else (another
// removal, the database engine, a user).
inline constexpr char kReasonRemovedElsewhere[] = "already removed by someone else";

// A test of a regular file's first bytes that must still pass when the file is deleted (the
// core's: a user-lock file that has become a directory lock stays). The platform reads the
// bytes again right before the unlink, where nobody can change them any more (under the lease
// on Linux, through a handle that shares no writing on Windows), and deletes nothing that
// fails the test or cannot be read.
struct ContentCheck {
    std::size_t bytes = 0;  // how many bytes from the start; fewer where the file ends
    bool (*keep)(std::span<const unsigned char> content) = nullptr;  // true: the file stays
    std::string_view reason;                                         // why, when it stays
};

// A lock file to delete, as a listing saw it.
struct DeleteRequest {
    std::string_view root;                  // the listing's start directory, ending with the separator
    std::string_view path;                  // the file as listed: `root` followed by the path below it
    std::optional<FileId> id;               // the identity the listing recorded, where there is one
    const ContentCheck* content = nullptr;  // for a regular file: what its bytes must still pass
};

// Whether the request's content check kept a file.
enum class ContentKept {
    No,
    Failed,      // its bytes failed the check: `reason` is the check's
    Unreadable,  // its bytes could not be read: `reason` says why ("could not be read: ...")
};

struct DeleteResult {
    bool deleted = false;
    std::string reason;  // when not deleted: why (one of the kReason texts, or the system's message)
    ContentKept content = ContentKept::No;
};

// What giving a listed file another name in its directory did.
struct RenameResult {
    bool renamed = false;
    bool nameTaken = false;  // not renamed: an entry of that name exists, and was left alone
    std::string reason;      // when not renamed: why
};

// A process that has a file open and, for a file server's process, the client it serves
// the file to. A field the platform could not tell is empty.
struct Holder {
    std::optional<std::int64_t> pid;
    std::optional<std::string> command;     // the process's name (Linux: /proc/PID/comm)
    std::optional<std::string> user;        // the user the process runs as
    std::optional<std::string> client;      // a file server's client: its machine (address or name)
    std::optional<std::string> clientUser;  // ... and the user it logged on as
    std::optional<std::int64_t> since;      // when the client opened the file: seconds since 1970, UTC
    std::string sinceText;                  // `since` as the user reads it; empty without `since`
    // A file server's process whose client was asked for and could not be named: why not
    // ("smbstatus failed: timed out after 5 s"). Empty otherwise.
    std::string clientUnknown{};
    friend bool operator==(const Holder&, const Holder&) = default;
};

// Where a listing of a folder the user named starts; see Platform::resolveStartFolder.
struct StartFolder {
    std::string path;          // absolute, without links, without a trailing separator
    bool throughLink = false;  // the folder as named leads through a symbolic link
    // Not empty: the folder as named leads through a symbolic link that another user may have
    // put there or may change, and that is therefore not followed; says which link and why, for
    // the user ("it leads through the symbolic link ..."). `path` is then empty: there is no
    // folder to list.
    std::string untrustedLink{};
};

// A folder that this machine's file server shares.
struct SharedFolder {
    std::string name;  // the share's name, as the server's configuration spells it
    std::string path;  // the folder, as the configuration names it
};

// The configuration of a running file server, as the server's own checker prints it with
// every default (Samba: `testparm -s -v`).
struct ServerConfiguration {
    std::string file;  // the configuration file it was started with; empty: Samba's own
    std::string text;  // what the checker printed
};

// What looking for the running file servers' configurations found.
struct ServerConfigurations {
    bool searched = false;                            // false: this platform cannot look; nothing else is set
    std::vector<ServerConfiguration> configurations;  // one per configuration file in use
    // Each configuration that could not be read, and why: a sentence per configuration.
    std::vector<std::string> errors;
    // No configuration because no server runs: what to tell the user; empty otherwise.
    std::string note;
};

// A file whose holders a lookup asks about: its identity, and its path as listed, for a
// platform that finds holders by name (Windows).
struct HolderQuery {
    FileId id;
    std::string path;
};

// What one lookup of holders found.
struct HolderSearch {
    bool searched = false;  // false: this platform cannot tell who holds a file; nothing else is set
    bool complete = false;  // every process's open files could be searched
    // One list per file asked about, in the order asked; a process appears once per file.
    std::vector<std::vector<Holder>> holders;
    // For the user: what the lookup could not see (other users' processes, the clients of a
    // file server). Empty when there is nothing to say.
    std::string note;
    // When not complete: how a holder that the search could not see is named in a reason ("a
    // process hidden from this user"). Empty: that.
    std::string unseen{};
};

// Whether a file is open, as far as the platform could tell.
enum class FileUse : std::uint8_t {
    Free,     // no other program has it open
    InUse,    // some program has it open
    Unknown,  // it could not be told: UseAnswer::why says why
};

struct UseAnswer {
    FileUse use = FileUse::Unknown;
    // Unknown: why, in the words a removal of the file would be refused with (kReasonCannotCheck,
    // or what root could not look into).
    std::string why;
    friend bool operator==(const UseAnswer&, const UseAnswer&) = default;
};

// What asking files whether they are open found.
struct UseCheck {
    bool checked = false;            // false: this platform cannot tell; nothing else is set
    std::vector<UseAnswer> answers;  // one per file asked, in the order asked
    // For the user: what some answers could not see (a network share's other machines).
    // Empty when there is nothing to say.
    std::string note;
};

// Whether each of `fileCount` files is open, as told by who holds it (`search`, one holder
// list per file): a file with holders is in use, every other file free, and the search's note
// is passed on. Not checked when the search could not tell.
inline UseCheck useFromHolders(const HolderSearch& search, std::size_t fileCount) {
    UseCheck check;
    if (!search.searched || search.holders.size() != fileCount) return check;
    check.checked = true;
    check.note = search.note;
    for (const auto& holders : search.holders) {
        check.answers.push_back(UseAnswer{holders.empty() ? FileUse::Free : FileUse::InUse, {}});
    }
    return check;
}

// What a lookup of holders asks for beyond the processes that have the files open.
struct HolderSearchOptions {
    // Also ask the file server which client each of its processes serves a file to (on Linux:
    // a run of smbstatus for every smbd among the holders, which takes far longer than the
    // search of /proc). Without it a holder is the process alone.
    bool clients = true;
};

// The operating-system services that the core relies on. One implementation per platform:
// POSIX (Linux), Win32, and in memory with Windows rules for tests. Errors are reported by
// result except where noted; those raise vardentil::Error.
class Platform {
public:
    virtual ~Platform() = default;

    // Directory separator used in every path this platform takes and gives.
    virtual char separator() const = 0;
    // Whether two paths are spelled as the same place: byte for byte where names keep their
    // case (Linux); Windows ignores the case of letters ("C:\DATA" is "c:\data").
    virtual bool sameSpelling(std::string_view a, std::string_view b) const { return a == b; }

    // The machine's drives, in the order the drive list offers them.
    virtual std::vector<Drive> drives() = 0;
    // The type of the drive whose root is `root`.
    virtual DriveType driveType(const std::string& root) = 0;
    // The root of the drive that holds the process's current directory; empty when the
    // current directory cannot be resolved (it was deleted, or may not be read).
    virtual std::string currentDriveRoot() = 0;

    // The folder a listing of `path` (as the user named it) starts in: absolute, and where the
    // platform resolves links, free of them, since removal refuses any path that leads through
    // one. A link that another user could have put there is not followed (untrustedLink; the
    // POSIX backend's rule is in posix_start_folder.h). nullopt when `path` names no directory
    // that can be resolved.
    virtual std::optional<StartFolder> resolveStartFolder(const std::string& path) = 0;

    // The folders this machine's file server shares, for the drive list; empty where there is
    // none or its configuration cannot be read. May take seconds: a window calls it off its UI
    // thread. The default: none.
    virtual std::vector<SharedFolder> sharedFolders() { return {}; }

    // Opens a walk below `root` (a directory path ending with the separator).
    virtual std::unique_ptr<DirectoryTree> openTree(const std::string& root) = 0;

    // The temporary directory, ending with the separator, where OpenDirectory::copyToTemp
    // makes its copies.
    virtual std::string tempDirectory() = 0;

    // Deletes the file (or link) the request names, if it is still the file that was listed,
    // below the listing's start directory; `deleted` when the deletion was done by this call
    // (removal then looks whether the name still leads to the file: a file system may keep
    // a file whose deletion it accepted).
    // Never deletes a directory, and never a file that is in use or whose use cannot be
    // checked.
    virtual DeleteResult deleteFile(const DeleteRequest& request) = 0;

    // Gives the file the request names, found as deleteFile finds it, the name `newName` in
    // its own directory, never replacing an entry of that name (nameTaken). Used to give a lock
    // file that an interrupted removal left under a private name its name back. The default
    // cannot rename.
    virtual RenameResult renameListedFile(const DeleteRequest& request, std::string_view newName) {
        (void)request;
        (void)newName;
        return RenameResult{false, false, "cannot be renamed here"};
    }

    // Who has these files open, in one pass for all of them, with what `options` ask for.
    // The default cannot tell (searched is false): the platform has no way to look yet.
    virtual HolderSearch searchHolders(std::span<const HolderQuery> files, const HolderSearchOptions& options) {
        (void)files;
        (void)options;
        return {};
    }

    // Whether each of `files` is open, asked of each file itself where the platform can (on
    // Linux a write lease, taken and given up at once), else found by a search of the
    // processes' open files; another run's brief open of a file is waited out. Names nobody:
    // searchHolders does, for the files found in use. A platform answers Unknown only where its
    // deleteFile would refuse the file for that reason. The default, for a platform whose
    // deletion is its own check (Windows' open for deletion), asks searchHolders without
    // clients: a file with holders is in use, every other file free, and its note is passed on.
    virtual UseCheck checkUse(std::span<const HolderQuery> files) {
        return useFromHolders(searchHolders(files, HolderSearchOptions{false}), files.size());
    }

    // The configurations of the file servers that run on this machine, for a look at how
    // they let clients cache and lock files. May take seconds. The default cannot look.
    virtual ServerConfigurations serverConfigurations() { return {}; }

    // A sentence for the user when this process cannot check every lock file for use (on
    // Linux: when not running as root), so that some removals will be refused; empty when
    // there is nothing to say.
    virtual std::string removalNotice() { return {}; }

    // The entry at `path` itself (a link's own data, never followed).
    virtual FileInfo fileInfo(const std::string& path) = 0;

    // The time as the user's locale writes a short date and a long time (the time part is
    // left out at exactly midnight). Raises Error("Invalid argument to date encode") for
    // nullopt.
    virtual std::string dateTimeText(std::optional<DosDateTime> time) = 0;

    // Text that a Windows program wrote in its ANSI code page (the network path inside a
    // user-lock file), as UTF-8. Where the writers' code page is unknown, Windows-1252.
    virtual std::string ansiText(std::span<const unsigned char> bytes) { return windows1252ToUtf8(bytes); }
};

}  // namespace vardentil
