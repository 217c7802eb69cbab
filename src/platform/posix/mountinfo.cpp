/*
 * Turns the text of a mountinfo file into mount records and answers questions about them: which
 * mount holds a path, and what type of drive a mount is. Text is cut into lines, lines into
 * fields, and fields are decoded once, so the later functions compare plain paths. Stacked mounts
 * stay in the parsed list until topMounts collapses them. Classification goes from mount point to
 * filesystem type and then to a caller-supplied removable check, for which the sysfs lookup here
 * can serve. No state is kept between calls.
 */
#include "platform/posix/mountinfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace vardentil {

namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The digit check turns away empty text and signs; from_chars then reports a number too large for
// unsigned as an error, so overflow fails instead of wrapping.
bool parseUnsigned(std::string_view s, unsigned& value) {
    if (!allDigits(s)) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

// Stops at one character, so "/" survives while "/mnt//" becomes "/mnt". The result is a view into
// the caller's text and must not outlive it.
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The first bytes of a small file such as a sysfs attribute; nullopt when it cannot be read.
std::optional<std::string> readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::array<char, 32> buffer{};
    ssize_t n;
    // A signal can interrupt the read before any byte arrives; that is retried, not taken for a
    // failure.
    do {
        n = ::read(fd, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Sysfs ends the value with a newline, so the first character is compared, not the whole text. An
// unreadable or empty file counts as no.
bool saysOne(const std::optional<std::string>& value) { return value && !value->empty() && (*value)[0] == '1'; }

}  // namespace

std::string decodeMountInfoEscapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a space. Three octal digits can reach
            // 511 (\777), which no byte holds, so such a sequence is copied through unchanged.
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF) {
                out.push_back(static_cast<char>(value));
                // Skips the three digits; the loop's own step passes the backslash.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::optional<MountInfo> parseMountInfoLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (true) {
        // Splits at each single space, so two in a row yield an empty field. That keeps an empty
        // source in its place instead of shifting the fields after it.
        const std::size_t next = line.find(' ', pos);
        if (next == std::string_view::npos) {
            fields.push_back(line.substr(pos));
            break;
        }
        fields.push_back(line.substr(pos, next - pos));
        pos = next + 1;
    }
    // id parent major:minor root mount-point options [optional...] - fstype source [super-options]
    if (fields.size() < 9) return std::nullopt;
    unsigned id = 0, parent = 0;
    if (!parseUnsigned(fields[0], id) || !parseUnsigned(fields[1], parent)) return std::nullopt;
    MountInfo m;
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos || !parseUnsigned(device.substr(0, colon), m.major) ||
        !parseUnsigned(device.substr(colon + 1), m.minor)) {
        return std::nullopt;
    }
    // The first six fields are fixed, so the search for the separator starts behind them and a
    // root or mount point of "-" cannot be mistaken for it. With no optional fields the separator
    // is at 6, the type at 7 and the source at 8, hence the minimum of nine.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) return std::nullopt;  // no filesystem type and source
    m.mountPoint = decodeMountInfoEscapes(fields[4]);
    m.fsType = decodeMountInfoEscapes(fields[dash + 1]);
    m.source = decodeMountInfoEscapes(fields[dash + 2]);
    if (m.fsType.empty() || m.mountPoint.empty() || m.mountPoint[0] != '/') return std::nullopt;
    m.mountPoint = std::string(withoutTrailingSlashes(m.mountPoint));
    return m;
}

std::vector<MountInfo> parseMountInfo(std::string_view text) {
    std::vector<MountInfo> mounts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = text.find('\n', pos);
        if (next == std::string_view::npos) next = text.size();
        if (auto m = parseMountInfoLine(text.substr(pos, next - pos))) mounts.push_back(std::move(*m));
        // For a last line without a newline, next is the text's size, so this moves past the end
        // and stops the loop.
        pos = next + 1;
    }
    return mounts;
}

std::optional<std::vector<MountInfo>> readMountInfo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return parseMountInfo(text.str());
}

std::vector<MountInfo> topMounts(std::vector<MountInfo> mounts) {
    std::vector<MountInfo> out;
    out.reserve(mounts.size());
    std::unordered_map<std::string, std::size_t> index;  // mount point -> place in `out`
    for (auto& m : mounts) {
        // The key is copied into the index before the mount is moved out below. For "/", "/mnt",
        // "/mnt" the third entry finds place 1 and overwrites it, leaving two mounts.
        const auto [it, fresh] = index.emplace(m.mountPoint, out.size());
        if (fresh) {
            out.push_back(std::move(m));
        } else {
            out[it->second] = std::move(m);
        }
    }
    return out;
}

bool pathIsAtOrBelow(std::string_view path, std::string_view dir) {
    path = withoutTrailingSlashes(path);
    dir = withoutTrailingSlashes(dir);
    // The root is handled apart because its own slash is already the boundary: the check below
    // would look for a second slash at path[1] and refuse "/srv".
    if (dir == "/") return !path.empty() && path[0] == '/';
    if (path.size() < dir.size() || path.substr(0, dir.size()) != dir) return false;
    return path.size() == dir.size() || path[dir.size()] == '/';
}

const MountInfo* mountHolding(const std::vector<MountInfo>& mounts, std::string_view path) {
    const MountInfo* best = nullptr;
    for (const auto& m : mounts) {
        if (!pathIsAtOrBelow(path, m.mountPoint)) continue;
        // Candidates are all prefixes of the same path, so longer means deeper and equal length
        // means the same mount point. The pointer refers into the caller's vector and lasts only
        // as long as that element.
        if (best == nullptr || m.mountPoint.size() >= best->mountPoint.size()) best = &m;
    }
    return best;
}

bool isSystemMountPoint(std::string_view mountPoint) {
    // Has to come first, since the /dev test below would match it too.
    if (pathIsAtOrBelow(mountPoint, "/dev/shm")) return false;
    return pathIsAtOrBelow(mountPoint, "/proc") || pathIsAtOrBelow(mountPoint, "/sys") ||
           pathIsAtOrBelow(mountPoint, "/run") || pathIsAtOrBelow(mountPoint, "/dev");
}

DriveType filesystemDriveType(std::string_view fsType) {
    static constexpr std::string_view kRam[] = {"tmpfs", "ramfs"};
    static constexpr std::string_view kRemote[] = {"cifs",      "smb3",  "smbfs",     "nfs",        "nfs4",
                                                   "ceph",      "9p",    "afs",       "fuse.sshfs", "fuse.rclone",
                                                   "fuse.s3fs", "davfs", "glusterfs", "lustre"};
    static constexpr std::string_view kCdRom[] = {"iso9660", "udf", "squashfs"};
    static constexpr std::string_view kFixed[] = {"ext2",  "ext3",    "ext4", "xfs",      "btrfs",
                                                  "zfs",   "f2fs",    "jfs",  "reiserfs", "ntfs",
                                                  "ntfs3", "fuseblk", "vfat", "exfat",    "overlay"};
    for (auto t : kRam)
        if (fsType == t) return DriveType::Ram;
    for (auto t : kRemote)
        if (fsType == t) return DriveType::Remote;
    for (auto t : kCdRom)
        if (fsType == t) return DriveType::CdRom;
    for (auto t : kFixed)
        if (fsType == t) return DriveType::Fixed;
    return DriveType::Unknown;
}

DriveType classifyMount(const MountInfo& mount, const std::function<bool(const MountInfo&)>& isRemovable) {
    if (isSystemMountPoint(mount.mountPoint)) return DriveType::Unknown;
    const DriveType type = filesystemDriveType(mount.fsType);
    // An empty function is skipped, because calling one would throw.
    if (type == DriveType::Fixed && isRemovable && isRemovable(mount)) return DriveType::Removable;
    return type;
}

bool isRemovableBlockDevice(const std::string& sysClassBlock, const MountInfo& mount) {
    if (mount.source.rfind("/dev/", 0) != 0) return false;
    std::string device = mount.source;
    std::array<char, PATH_MAX> resolved{};
    // Sources are often symbolic links, such as those below /dev/disk, while sysfs lists devices
    // by kernel name. If resolving fails, the name is taken from the source as written.
    if (::realpath(mount.source.c_str(), resolved.data()) != nullptr) device = resolved.data();
    const std::size_t slash = device.rfind('/');
    const std::string name = device.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    const std::string base = sysClassBlock + "/" + name;
    // A readable file settles the answer even when it says 0; the partition route is for devices
    // without one.
    if (const auto removable = readSmallFile(base + "/removable")) return saysOne(removable);
    // A partition has no removable file of its own; its directory lies in the disk's.
    if (::access((base + "/partition").c_str(), F_OK) != 0) return false;
    // The class entry is a link into the device tree: sdb1 resolves to a path ending in sdb/sdb1,
    // and cutting the last component leaves the disk's directory.
    if (::realpath(base.c_str(), resolved.data()) == nullptr) return false;
    std::string disk = resolved.data();
    const std::size_t diskSlash = disk.rfind('/');
    if (diskSlash == std::string::npos || diskSlash == 0) return false;
    disk.resize(diskSlash);
    return saysOne(readSmallFile(disk + "/removable"));
}

std::string driveRootOf(const std::string& mountPoint) {
    if (!mountPoint.empty() && mountPoint.back() == '/') return mountPoint;
    return mountPoint + "/";
}

}  // namespace vardentil
