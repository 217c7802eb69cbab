#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vardentil {

// One mount as a line of /proc/<pid>/mountinfo describes it (see proc(5)), escapes decoded.
struct MountInfo {
    std::string mountPoint;  // absolute, no trailing "/" except for "/" itself
    std::string source;      // "/dev/sda1", "//server/data", "tmpfs", possibly empty
    std::string fsType;      // "ext4", "fuse.sshfs", ...
    unsigned major = 0;
    unsigned minor = 0;

    friend bool operator==(const MountInfo&, const MountInfo&) = default;
};

// Decodes the octal escapes the kernel writes into mountinfo fields: a backslash and three
// octal digits (\040 space, \011 tab, \012 newline, \134 backslash) stand for that byte.
// A backslash not followed by three octal digits of a byte value is kept as it is.
std::string decodeMountInfoEscapes(std::string_view field);

// Parses one mountinfo line (without its newline). nullopt for a malformed line: too few
// fields, non-numeric ids, a device number without ":", no "-" separator, no filesystem
// type, or a mount point that is not absolute.
std::optional<MountInfo> parseMountInfoLine(std::string_view line);

// Every well-formed line of a mountinfo text, in order; malformed lines are left out.
std::vector<MountInfo> parseMountInfo(std::string_view text);

// Reads and parses a mountinfo file; nullopt when it cannot be read.
std::optional<std::vector<MountInfo>> readMountInfo(const std::string& path);

// One entry per mount point: where mounts are stacked on one mount point, the later (top)
// mount replaces the earlier one at the earlier one's place in the order.
std::vector<MountInfo> topMounts(std::vector<MountInfo> mounts);

// True when `path` is `dir` or lies below it, on path-component boundaries ("/srv" holds
// "/srv/a" but not "/srvdata"). Both are absolute; trailing slashes are ignored.
bool pathIsAtOrBelow(std::string_view path, std::string_view dir);

// The mount that holds `path` (an absolute path without "." or ".." components): the one
// with the longest mount point at or above it, the later one among equals. nullptr when
// none does.
const MountInfo* mountHolding(const std::vector<MountInfo>& mounts, std::string_view path);

// The system's own mounts: at or below /proc, /sys, /run or /dev, except /dev/shm and below.
bool isSystemMountPoint(std::string_view mountPoint);

// The drive type a filesystem type gives by itself: Ram, Remote, CdRom, Fixed (local
// block-device filesystems, which may turn out Removable) or Unknown.
DriveType filesystemDriveType(std::string_view fsType);

// The type of a mount, without looking at whether its root can be opened: Unknown for the
// system's own mounts, else the filesystem's type, with Fixed turned into Removable when
// `isRemovable(mount)` says so (it is asked only for Fixed filesystems).
DriveType classifyMount(const MountInfo& mount, const std::function<bool(const MountInfo&)>& isRemovable);

// True when the block device the mount's source names ("/dev/sdb1") says "1" in
// <sysClassBlock>/<device>/removable, or, for a partition (which has no such file but a
// "partition" file), in the removable file of the disk that holds it.
bool isRemovableBlockDevice(const std::string& sysClassBlock, const MountInfo& mount);

// The drive root of a mount point: the mount point with a trailing "/".
std::string driveRootOf(const std::string& mountPoint);

}  // namespace vardentil
