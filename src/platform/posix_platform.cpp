#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/dos_attributes.h"
#include "platform/dos_time.h"
#include "platform/error.h"
#include "platform/mountinfo.h"
#include "platform/posix_delete.h"
#include "platform/posix_open_files.h"
#include "platform/posix_paths.h"
#include "platform/posix_processes.h"
#include "platform/posix_smbstatus.h"

namespace vardentil {

namespace {

std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool rootOpens(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::optional<DosDateTime> dosTimeOf(const struct stat& st) {
    std::tm local{};
    const std::time_t seconds = st.st_mtim.tv_sec;
    if (::localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    return packDosDateTime(local);
}

FileStatus statusOf(const struct stat& st) {
    FileStatus status;
    status.found = true;
    if (S_ISREG(st.st_mode)) {
        status.kind = EntryKind::File;
    } else if (S_ISDIR(st.st_mode)) {
        status.kind = EntryKind::Directory;
    } else if (S_ISLNK(st.st_mode)) {
        status.kind = EntryKind::Symlink;
    } else {
        status.kind = EntryKind::Other;
    }
    status.modified = dosTimeOf(st);
    status.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return status;
}

// What a failed lstat means for an entry: gone (ENOENT; ENOTDIR where a directory on the
// way was replaced) or the system's reason.
FileStatus statusError(int error) {
    FileStatus status;
    if (error != ENOENT && error != ENOTDIR) status.error = std::strerror(error);
    return status;
}

bool outOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

std::string temporaryDirectory() {
    const char* env = std::getenv("TMPDIR");
    if (env != nullptr && env[0] == '/') {
        struct stat st {};
        if (::stat(env, &st) == 0 && S_ISDIR(st.st_mode) && ::access(env, W_OK | X_OK) == 0) {
            return withTrailingSlash(env);
        }
    }
    return "/tmp/";
}

class PosixTempCopy final : public TempCopy {
public:
    PosixTempCopy(Fd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

    std::size_t read(std::uint64_t offset, void* buffer, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pread(fd_.get(), static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }
    const std::string& name() const override { return name_; }

    int fd() const { return fd_.get(); }

private:
    Fd fd_;  // the copy has no name any more: closing it is all the cleaning up there is
    std::string name_;
};

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Error copyError(const std::string& copyName, const std::string& file, int error) {
    return Error("Cannot open file " + copyName + " (the temporary copy of " + file + "): " + std::strerror(error));
}

// A fresh, empty temporary file that no other process can reach by name: O_TMPFILE gives it
// no name at all, so not even SIGKILL can leave it behind; where the file system lacks
// O_TMPFILE, a mkostemps name that is removed at once. nullptr with `error` set when the
// process is out of descriptors; raises when the file cannot be made for another reason.
std::unique_ptr<PosixTempCopy> makeTempFile(bool unnamed, const std::string& file, int& error) {
    const std::string dir = temporaryDirectory();
    std::string name = dir + "~tempXXXXXX.lck";
    if (unnamed) {
        Fd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
        if (fd.valid()) return std::make_unique<PosixTempCopy>(std::move(fd), name);
        error = errno;
        // EISDIR, EINVAL: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
            if (outOfDescriptors(error)) return nullptr;
            throw copyError(name, file, error);
        }
    }
    Fd fd(::mkostemps(name.data(), 4, O_CLOEXEC));  // O_EXCL, mode 0600
    if (!fd.valid()) {
        error = errno;
        if (outOfDescriptors(error)) return nullptr;
        throw copyError(dir + "~tempXXXXXX.lck", file, error);
    }
    ::unlink(name.c_str());
    return std::make_unique<PosixTempCopy>(std::move(fd), name);
}

EntryCopy failedCopy(int error) {
    EntryCopy result;
    if (error == ENOENT || error == ENOTDIR) {
        result.gone = true;
    } else {
        result.error = error == ELOOP ? "not a regular file" : std::strerror(error);
        result.tryLater = outOfDescriptors(error);
    }
    return result;
}

// Copies at most maxBytes from the start of the regular file `name` in the directory
// `dirFd` (known to the user as `file`). The source is read and closed before the copy is
// made: with the directory, one more descriptor at a time is all a copy needs.
EntryCopy copyEntry(int dirFd, const std::string& name, const std::string& file, std::size_t maxBytes, bool unnamed) {
    std::string bytes;
    {
        // O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused below anyway),
        // and a file under another process's lease answers at once, not after the break time.
        const Fd source(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!source.valid()) return failedCopy(errno);
        struct stat st {};
        if (::fstat(source.get(), &st) != 0) return failedCopy(errno);
        if (!S_ISREG(st.st_mode)) {
            EntryCopy result;
            result.error = "not a regular file";
            return result;
        }
        // No more than the file held when it was opened, should it grow meanwhile (a size of
        // 0 may also mean a file system that does not know: then up to the end).
        const std::size_t known = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
        bytes.resize(known > 0 ? std::min(maxBytes, known) : maxBytes);
        std::size_t total = 0;
        while (total < bytes.size()) {
            const ssize_t n =
                ::pread(source.get(), bytes.data() + total, bytes.size() - total, static_cast<off_t>(total));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failedCopy(errno);  // the file could not be read, not the copy made
            if (n == 0) break;
            total += static_cast<std::size_t>(n);
        }
        bytes.resize(total);
    }

    int error = 0;
    std::unique_ptr<PosixTempCopy> copy = makeTempFile(unnamed, file, error);
    if (!copy) return failedCopy(error);
    if (!writeAll(copy->fd(), bytes.data(), bytes.size())) throw copyError(copy->name(), file, errno);
    EntryCopy result;
    result.copy = std::move(copy);
    return result;
}

class PosixOpenDirectory final : public OpenDirectory {
public:
    PosixOpenDirectory(int fd, const std::string& path, bool unnamedCopies)
        : fd_(fd), path_(path), unnamedCopies_(unnamedCopies) {}

    FileStatus status(std::string_view name) override {
        const std::string n(name);
        struct stat st {};
        if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return statusError(errno);
        return statusOf(st);
    }

    EntryCopy copyToTemp(std::string_view name, std::size_t maxBytes) override {
        const std::string n(name);
        return copyEntry(fd_, n, path_ + n, maxBytes, unnamedCopies_);
    }

private:
    int fd_;
    const std::string& path_;
    bool unnamedCopies_;
};

// The layout of a struct linux_dirent64 record as getdents64 writes it.
constexpr std::size_t kDirentRecLenOffset = 16;  // unsigned short d_reclen
constexpr std::size_t kDirentTypeOffset = 18;    // unsigned char d_type
constexpr std::size_t kDirentNameOffset = 19;    // char d_name[], NUL-terminated

class PosixTree final : public DirectoryTree {
public:
    using MountChildren = std::unordered_map<std::string, std::vector<std::string>>;

    PosixTree(std::string root, const std::string& fsType, MountChildren mountChildren, bool unnamedCopies)
        : root_(std::move(root)),
          // The start directory the user chose may be reached through a link; nothing below it is.
          rootFd_(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)),
          rootError_(rootFd_.valid() ? 0 : errno),
          sources_(dosAttributeSourcesFor(fsType)),
          mountChildren_(std::move(mountChildren)),
          unnamedCopies_(unnamedCopies) {}

    ReadResult read(const std::string& dir, EntrySink& sink) override;

private:
    Fd openDirectory(const std::string& dir, bool& isRoot);
    std::uint32_t dosBits(int fd);

    std::string root_;  // as given, with a trailing "/"
    Fd rootFd_;
    int rootError_;                                   // why rootFd_ could not be opened
    std::vector<DosAttributeSource> sources_;         // extended attributes to ask, in order
    std::array<std::atomic<bool>, 3> unsupported_{};  // per source: the filesystem refuses it
    MountChildren mountChildren_;  // directory path -> names of its subdirectories that are mount points
    bool unnamedCopies_;
};

// What a directory that cannot be opened means for the walk.
ReadResult openFailure(int error, EntrySink& sink) {
    switch (error) {
    case EACCES:
    case EPERM:  // no permission: passed over, as a user expects
    case ENOENT:
    case ENOTDIR:  // gone, or no directory any more
    case ELOOP:    // swapped for a link
    case EXDEV:    // now another mount, or a way out of the root
        return ReadResult::Unreadable;
    default:
        sink.failure(std::strerror(error));
        return outOfDescriptors(error) ? ReadResult::TryLater : ReadResult::Failed;
    }
}

// Reads an extended attribute of `fd` whose value is too long for the first buffer, at the
// size the kernel reports (it may grow in between). False with errno set when it cannot.
bool readLongAttribute(int fd, const char* name, std::vector<unsigned char>& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size) + 1);
        const ssize_t n = ::fgetxattr(fd, name, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

std::uint32_t PosixTree::dosBits(int fd) {
    std::array<unsigned char, 256> buffer;
    std::vector<unsigned char> longValue;
    for (const DosAttributeSource source : sources_) {
        auto& unsupported = unsupported_[static_cast<std::size_t>(source)];
        if (unsupported.load(std::memory_order_relaxed)) continue;
        const char* name = dosAttributeName(source);
        std::span<const unsigned char> value;
        if (const ssize_t n = ::fgetxattr(fd, name, buffer.data(), buffer.size()); n >= 0) {
            value = std::span<const unsigned char>(buffer.data(), static_cast<std::size_t>(n));
        } else if (errno == ERANGE && readLongAttribute(fd, name, longValue)) {
            value = longValue;
        } else {
            if (errno == ENOTSUP) unsupported.store(true, std::memory_order_relaxed);
            continue;
        }
        const auto bits = decodeDosAttributes(source, value);
        return bits ? (*bits & (kAttrHidden | kAttrSystem)) : 0;
    }
    return 0;
}

// Opens a directory below the root relative to the root's descriptor, refusing every
// symbolic link and mount crossing on the way, so a directory swapped for a link between
// two reads cannot lead the walk elsewhere.
Fd PosixTree::openDirectory(const std::string& dir, bool& isRoot) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    isRoot = dir == root_;
    if (!rootFd_.valid()) {
        errno = rootError_;
        return Fd();
    }
    if (isRoot) {
        // Opening "." below a directory needs the right to search it, which a directory of
        // mode r-- does not give; its descriptor's /proc link reopens it without a lookup.
        Fd again(::open(("/proc/self/fd/" + std::to_string(rootFd_.get())).c_str(), kFlags | O_DIRECTORY));
        if (again.valid()) return again;
        return Fd(openDirectoryBeneath(rootFd_.get(), "", kFlags));
    }
    if (dir.compare(0, root_.size(), root_) != 0) {
        errno = EXDEV;  // not below the root: never read
        return Fd();
    }
    return Fd(openDirectoryBeneath(rootFd_.get(), std::string_view(dir).substr(root_.size()), kFlags));
}

ReadResult PosixTree::read(const std::string& dir, EntrySink& sink) {
    if (dir.empty()) return ReadResult::Unreadable;
    bool isRoot = false;
    const Fd fd = openDirectory(dir, isRoot);
    if (!fd.valid()) return openFailure(errno, sink);

    const std::vector<std::string>* mountNames = nullptr;
    if (!mountChildren_.empty()) {
        const auto it = mountChildren_.find(dir);
        if (it != mountChildren_.end()) mountNames = &it->second;
    }

    alignas(8) std::array<char, 32 * 1024> buffer;
    int readError = 0;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readError = errno;  // what was read before stands
        if (n <= 0) break;
        for (long pos = 0; pos < n;) {
            const char* record = buffer.data() + pos;
            unsigned short recordLength = 0;
            std::memcpy(&recordLength, record + kDirentRecLenOffset, sizeof recordLength);
            if (recordLength <= kDirentNameOffset || pos + recordLength > n) break;  // a malformed record
            pos += recordLength;
            const char* name = record + kDirentNameOffset;
            const std::size_t nameLength = ::strnlen(name, recordLength - kDirentNameOffset);
            if (nameLength == 0) continue;
            if (name[0] == '.' && (nameLength == 1 || (nameLength == 2 && name[1] == '.'))) continue;

            unsigned char type = static_cast<unsigned char>(record[kDirentTypeOffset]);
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                    type = static_cast<unsigned char>(IFTODT(st.st_mode));
                } else if (errno == ENOENT) {
                    continue;  // gone
                }
                // Otherwise (a directory that may be read but not searched) the kind stays
                // unknown: reported as Other, and a closer look tells the caller why.
            }
            DirEntry e;
            e.name = std::string_view(name, nameLength);
            switch (type) {
            case DT_REG: e.kind = EntryKind::File; break;
            case DT_DIR: e.kind = EntryKind::Directory; break;
            case DT_LNK: e.kind = EntryKind::Symlink; break;
            default: e.kind = EntryKind::Other; break;
            }
            if (e.kind == EntryKind::Directory) {
                e.attributes = kAttrDirectory | (name[0] == '.' ? kAttrHidden : 0);
                if (mountNames != nullptr) {
                    e.otherDrive = std::find(mountNames->begin(), mountNames->end(), e.name) != mountNames->end();
                }
            }
            sink.entry(e);
        }
    }
    // A directory's DOS attributes are read here, from its own descriptor, rather than by
    // path while its parent is listed: no path lookup, and no call at all for a directory
    // the caller kept nothing from. The start directory is searched whatever its attributes.
    if (readError == 0 && !isRoot && !sources_.empty() && sink.needsAttributes() &&
        (dosBits(fd.get()) & (kAttrHidden | kAttrSystem)) != 0) {
        return ReadResult::Hidden;
    }
    PosixOpenDirectory open(fd.get(), dir, unnamedCopies_);
    sink.inspect(open);
    if (readError != 0) {
        sink.failure(std::strerror(readError));
        return ReadResult::Failed;
    }
    return ReadResult::Read;
}

// The effective capability set of this process, as /proc/self/status shows it; 0 when it
// cannot be read.
std::uint64_t effectiveCapabilities() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 16);
    }
    return 0;
}

// The user's name, or the number where the user database has none.
std::string userName(uid_t uid) {
    std::vector<char> buffer(1024);
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (error == 0 && found != nullptr && found->pw_name != nullptr) return found->pw_name;
        return std::to_string(uid);
    }
}

std::optional<FileId> idOfPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A process name that claims to be smbd serving a client: "smbd" (Samba 4.17), or "smbd[...]"
// where Samba names the process after its client. Any process may take any name.
bool claimsToBeSmbd(const std::optional<std::string>& command) {
    return command && (*command == "smbd" || command->rfind("smbd[", 0) == 0);
}

// The file name of a process's program, without the " (deleted)" that follows it once the
// file was replaced (a Samba upgrade while smbd runs).
std::optional<std::string> programName(pid_t pid) {
    auto path = processExecutable(pid);
    if (!path) return std::nullopt;
    constexpr std::string_view kDeleted = " (deleted)";
    if (path->size() > kDeleted.size() &&
        path->compare(path->size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        path->resize(path->size() - kDeleted.size());
    }
    return path->substr(path->rfind('/') + 1);
}

// smbd serving a client, for certain: a process of that name that runs the program smbd (the
// file /proc/PID/exe names, wherever Samba is installed: /usr/sbin on Debian,
// /usr/local/samba/sbin when built from source) as root (its real user id: smbd takes on each
// client's user as its effective id). Only root can start a process whose real user is root,
// and root could run smbd anyway; the program's name tells smbd from root's other programs,
// which may call themselves smbd as freely as anyone. smbd's helpers (smbd-notifyd, cleanupd)
// run the same program under other names and serve no client.
bool isVerifiedSmbd(pid_t pid, const Holder& holder, std::optional<uid_t> realUid) {
    return claimsToBeSmbd(holder.command) && realUid == 0u && programName(pid) == "smbd";
}

// The configuration that the smbd process `pid` was started with: the file its command line
// names, as that smbd resolved it (a relative name from its working directory); empty for
// Samba's own.
std::string smbdConfiguration(pid_t pid) {
    const auto arguments = processArguments(pid);
    const auto file = arguments ? smbdConfigFile(*arguments) : std::nullopt;
    if (!file) return {};
    if ((*file)[0] == '/') return *file;
    std::array<char, PATH_MAX> cwd{};
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), cwd.data(), cwd.size() - 1);
    return n > 0 ? std::string(cwd.data(), static_cast<std::size_t>(n)) + "/" + *file : *file;
}

// The text with a full stop, unless it ends with one already (or with "!" or "?").
std::string sentence(std::string text) {
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += '.';
    return text;
}

// Gives each holder of files[i] that is one of `smbds` the client of its open of that file:
// the session's machine and user, and since when (the earliest open, when it opened the file
// more than once).
void addSmbClients(HolderSearch& search, std::span<const FileId> files, const std::set<std::int64_t>& smbds,
                   const std::vector<SmbOpen>& opens) {
    std::tm now{};
    const std::time_t nowSeconds = std::time(nullptr);
    ::localtime_r(&nowSeconds, &now);
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (Holder& holder : search.holders[i]) {
            if (!holder.pid || smbds.count(*holder.pid) == 0) continue;
            for (const SmbOpen& open : opens) {
                if (open.file != files[i] || open.pid != holder.pid) continue;
                if (!holder.client) holder.client = open.client;
                if (!holder.clientUser) holder.clientUser = open.clientUser;
                if (open.openedAt && (!holder.since || *open.openedAt < *holder.since)) holder.since = open.openedAt;
            }
            if (!holder.since) continue;
            std::tm at{};
            const auto seconds = static_cast<std::time_t>(*holder.since);
            if (::localtime_r(&seconds, &at) != nullptr) holder.sinceText = sinceText(at, now);
        }
    }
}

// What one run of smbstatus told about the smbd processes `smbds`, all started with the
// configuration `config` (empty: Samba's own): their clients go to `search`, and what could
// not be told to the returned note.
std::string askSmbstatus(HolderSearch& search, std::span<const FileId> files, const std::set<std::int64_t>& smbds,
                         const std::string& config, std::chrono::milliseconds timeout, std::size_t maxOutput) {
    const ProgramOutput run = runSmbstatus(config, timeout, maxOutput);
    const bool tooDeep = run.out && jsonNestedDeeperThan(*run.out, kSmbstatusMaxDepth);
    const auto opens = run.out && !tooDeep ? parseSmbstatusJson(*run.out, idOfPath) : std::nullopt;
    if (opens) {
        addSmbClients(search, files, smbds, *opens);
        std::set<std::int64_t> unknown;
        for (const auto& holders : search.holders) {
            for (const Holder& h : holders) {
                if (h.pid && smbds.count(*h.pid) != 0 && !h.client) unknown.insert(*h.pid);
            }
        }
        if (unknown.empty()) return {};
        std::string pids;
        for (const std::int64_t pid : unknown) pids += (pids.empty() ? "smbd[" : ", smbd[") + std::to_string(pid) + "]";
        return "smbstatus (with " + (config.empty() ? std::string("Samba's own configuration") : config) +
               ") names no client for " + pids + ".";
    }
    std::string why;
    if (tooDeep) {
        why = "smbstatus wrote JSON nested deeper than " + std::to_string(kSmbstatusMaxDepth) + " levels";
    } else if (run.out) {
        why = "smbstatus listed no open files" +
              (run.errLine.empty() ? std::string(" (smbstatus --json needs Samba 4.16 or later)") : ": " + run.errLine);
    } else if (run.failure == "not installed") {
        why = "smbstatus is not installed (Debian: samba-common-bin)";
    } else {
        why = "smbstatus failed: " + run.failure;
    }
    return "The SMB clients behind smbd are not shown: " + sentence(why);
}

}  // namespace

PosixPlatform::PosixPlatform() : PosixPlatform(Options{}) {}
PosixPlatform::PosixPlatform(Options options) : options_(std::move(options)) {}
PosixPlatform::~PosixPlatform() = default;

DriveType PosixPlatform::typeOf(const MountInfo& mount, const std::string& root) const {
    const DriveType type = classifyMount(mount, [this](const MountInfo& m) {
        return isRemovableBlockDevice(options_.sysClassBlockPath, m);
    });
    if (type != DriveType::Unknown && !rootOpens(root)) return DriveType::NoRootDir;
    return type;
}

std::vector<Drive> PosixPlatform::drives() {
    std::vector<Drive> result;
    auto mounts = readMountInfo(options_.mountInfoPath);
    if (!mounts) return result;
    for (const auto& m : topMounts(std::move(*mounts))) {
        result.push_back(Drive{driveRootOf(m.mountPoint), m.source, m.fsType, typeOf(m, m.mountPoint)});
    }
    return result;
}

DriveType PosixPlatform::driveType(const std::string& root) {
    if (root.empty()) return DriveType::NoRootDir;
    const std::string key(withoutTrailingSlashes(root));
    auto all = readMountInfo(options_.mountInfoPath);
    const std::vector<MountInfo> mounts = all ? topMounts(std::move(*all)) : std::vector<MountInfo>{};
    for (const auto& m : mounts) {
        if (m.mountPoint == key) return typeOf(m, key);
    }
    const auto real = realPath(key);
    if (!real) return DriveType::NoRootDir;
    for (const auto& m : mounts) {
        if (m.mountPoint == *real) return typeOf(m, key);
    }
    // Not a mount point: the type of the mount that holds it.
    if (const MountInfo* holder = mountHolding(mounts, *real)) return typeOf(*holder, key);
    return rootOpens(key) ? DriveType::Unknown : DriveType::NoRootDir;
}

std::string PosixPlatform::currentDriveRoot() {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return {};  // deleted, or above a directory we may not search
    const std::string current(cwd);
    std::free(cwd);
    auto all = readMountInfo(options_.mountInfoPath);
    if (!all) return "/";
    const auto mounts = topMounts(std::move(*all));
    const MountInfo* holder = mountHolding(mounts, current);
    return holder == nullptr ? std::string("/") : driveRootOf(holder->mountPoint);
}

std::optional<StartFolder> PosixPlatform::resolveStartFolder(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::optional<std::string> real = realPath(path);
    struct stat st {};
    if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    // Opened without following a link, the folder as named fails for a link on the way only.
    const Fd named(openDirectoryNoSymlinks(path));
    const bool throughLink = !named.valid() && (errno == ELOOP || errno == ENOTDIR);
    return StartFolder{std::move(*real), throughLink};
}

std::unique_ptr<DirectoryTree> PosixPlatform::openTree(const std::string& root) {
    const std::string given = withTrailingSlash(root);
    std::string fsType;
    PosixTree::MountChildren children;
    const auto real = realPath(given);
    auto all = readMountInfo(options_.mountInfoPath);
    if (real && all) {
        // Mount points strictly below the root, as the walk spells them: the root as given,
        // then the path below it.
        for (const auto& m : *all) {
            if (m.mountPoint == *real || !pathIsAtOrBelow(m.mountPoint, *real)) continue;
            const std::string below = m.mountPoint.substr(*real == "/" ? 1 : real->size() + 1);
            const std::size_t slash = below.rfind('/');
            const std::string parent = slash == std::string::npos ? given : given + below.substr(0, slash + 1);
            std::string name = slash == std::string::npos ? below : below.substr(slash + 1);
            auto& names = children[parent];
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
        const auto mounts = topMounts(std::move(*all));
        if (const MountInfo* holder = mountHolding(mounts, *real)) fsType = holder->fsType;
    }
    return std::make_unique<PosixTree>(given, fsType, std::move(children), options_.unnamedTempCopies);
}

std::string PosixPlatform::tempDirectory() { return temporaryDirectory(); }

DeleteResult PosixPlatform::deleteFile(const DeleteRequest& request) { return deleteListedFile(request); }

RenameResult PosixPlatform::renameListedFile(const DeleteRequest& request, std::string_view newName) {
    return vardentil::renameListedFile(request, newName);
}

std::string PosixPlatform::removalNotice() {
    // Checking any lock file for use needs a lease on any file (CAP_LEASE) or a look into
    // every process's descriptors (CAP_SYS_PTRACE and CAP_DAC_READ_SEARCH).
    constexpr std::uint64_t kNeeded = (1ULL << 28) | (1ULL << 19) | (1ULL << 2);
    if (::geteuid() == 0 && (effectiveCapabilities() & kNeeded) == kNeeded) return {};
    return std::string(::geteuid() == 0 ? "Running without full root rights" : "Not running as root") +
           ": a lock file is removed only when Vardentil can check that no program has it open, which needs root or "
           "the file's owner. Other lock files stay and are marked failed.";
}

HolderSearch PosixPlatform::findHolders(std::span<const FileId> files) {
    HolderSearch search;
    search.searched = true;
    if (files.empty()) {
        search.complete = true;
        return search;
    }
    const ProcessHolders processes = findHoldingProcesses(files);
    search.complete = processes.complete;
    search.holders.resize(files.size());
    std::map<pid_t, Holder> known;  // each process looked at once, however many files it holds
    // The smbd processes among the holders, by the configuration smbstatus must read for them.
    std::map<std::string, std::set<std::int64_t>> smbds;
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const pid_t pid : processes.pids[i]) {
            auto it = known.find(pid);
            if (it == known.end()) {
                Holder holder;
                holder.pid = pid;
                holder.command = processCommand(pid);
                const auto uid = processRealUid(pid);
                if (uid) holder.user = userName(*uid);
                if (isVerifiedSmbd(pid, holder, uid)) {
                    smbds[options_.smbConfig.empty() ? smbdConfiguration(pid) : options_.smbConfig].insert(pid);
                } else if (claimsToBeSmbd(holder.command)) {
                    // Not smbd, whatever it calls itself ("smbd[10.0.0.99]" names no client):
                    // shown by its program's name where it can be read.
                    holder.command = programName(pid);
                }
                it = known.emplace(pid, std::move(holder)).first;
            }
            search.holders[i].push_back(it->second);
        }
    }

    std::string note;
    if (!search.complete) {
        note = ::geteuid() == 0 ? "The open files of some processes could not be read, so holders may be missing."
                                : "Other users' processes could not be searched, so holders may be missing (run as "
                                  "root to see them).";
    }
    for (const auto& [config, pids] : smbds) {
        const std::string said =
            askSmbstatus(search, files, pids, config, options_.smbstatusTimeout, options_.smbstatusMaxOutput);
        if (!said.empty()) note += (note.empty() ? "" : " ") + said;
    }
    search.note = std::move(note);
    return search;
}

FileStatus PosixPlatform::fileStatus(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return statusError(errno);
    return statusOf(st);
}

std::string PosixPlatform::dateTimeText(std::optional<DosDateTime> time) {
    const std::string dateFormat = ::nl_langinfo(D_FMT);
    const std::string timeFormat = ::nl_langinfo(T_FMT);
    return formatDosDateTime(time, dateFormat, timeFormat);
}

}  // namespace vardentil
