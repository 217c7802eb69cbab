#include "platform/posix/posix_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/posix/posix_copy.h"
#include "platform/posix/posix_dos_attributes.h"
#include "platform/posix/posix_file_info.h"
#include "platform/posix/posix_paths.h"
#include "platform/posix/posix_start_folder.h"

namespace vardentil {

namespace {

class PosixOpenDirectory final : public OpenDirectory {
public:
    PosixOpenDirectory(int fd, const std::string& path, bool unnamedCopies)
        : fd_(fd), path_(path), unnamedCopies_(unnamedCopies) {}

    FileInfo status(std::string_view name) override {
        const std::string n(name);
        struct stat st {};
        if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fileInfoError(errno);
        return fileInfoOf(st);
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
    PosixTree(std::string root, const std::string& fsType, MountChildren mountChildren, bool unnamedCopies)
        : root_(std::move(root)),
          // The start directory may be reached through a link that no other user can have
          // planted (the start-folder rule); nothing below it is.
          rootFd_(openStartFolder(root_)),
          rootError_(rootFd_.valid() ? 0 : errno),
          dosAttributes_(fsType),
          mountChildren_(std::move(mountChildren)),
          unnamedCopies_(unnamedCopies) {}

    ReadResult read(const std::string& dir, EntrySink& sink) override;

private:
    Fd openDirectory(const std::string& dir, bool& isRoot);

    std::string root_;  // as given, with a trailing "/"
    Fd rootFd_;
    int rootError_;  // why rootFd_ could not be opened
    DosAttributeReader dosAttributes_;
    MountChildren mountChildren_;  // directory path -> names of its subdirectories that are mount points
    bool unnamedCopies_;
};

// What a directory that cannot be opened means for the walk.
ReadResult openFailure(int error, EntrySink& sink) {
    switch (error) {
    case EACCES:
    case EPERM: return ReadResult::Denied;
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
    if (!fd.valid()) {
        // A start directory that became a link another user could have planted is no empty one.
        if (isRoot && errno == ELOOP) {
            sink.failure("it leads through a symbolic link that is not followed");
            return ReadResult::Failed;
        }
        return openFailure(errno, sink);
    }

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
    if (readError == 0 && !isRoot && dosAttributes_.asks() && sink.needsAttributes() &&
        dosAttributes_.hiddenOrSystem(fd.get()) != 0) {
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

}  // namespace

std::unique_ptr<DirectoryTree> makePosixTree(std::string root, const std::string& fsType, MountChildren mountChildren,
                                             bool unnamedCopies) {
    return std::make_unique<PosixTree>(std::move(root), fsType, std::move(mountChildren), unnamedCopies);
}

}  // namespace vardentil
