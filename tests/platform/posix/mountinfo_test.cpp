/*
 * Checks the reading of Linux mountinfo and what is derived from it: the type of drive behind a
 * mount, the mounts in effect, and the mount that holds a path. Lines are parsed into MountInfo
 * values, classified by mount point, filesystem type and, last, a callback that tells whether the
 * device is removable. Paths are matched on whole components throughout. Most input comes from
 * fixture files or literal text, while the removable check runs on a small directory tree built
 * like the kernel's.
 */
#include "platform/posix/mountinfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace vardentil {
namespace {

const std::string kData = std::string(VARDENTIL_TEST_DATA) + "/mountinfo/";

// If the file can't be read, the test is marked failed and gets an empty list, so callers must
// check the size before they index into it.
std::vector<MountInfo> fixture(const std::string& name) {
    auto mounts = readMountInfo(kData + name);
    EXPECT_TRUE(mounts.has_value()) << name;
    return mounts.value_or(std::vector<MountInfo>{});
}

// The result points into the given vector, so that vector must stay alive and unchanged while it
// is used. Null means that no entry has exactly this mount point.
const MountInfo* find(const std::vector<MountInfo>& mounts, const std::string& mountPoint) {
    for (const auto& m : mounts) {
        if (m.mountPoint == mountPoint) return &m;
    }
    return nullptr;
}

TEST(MountInfoEscapes, DecodesOctalEscapes) {
    struct Case {
        std::string in, out;
    };
    // An escape is a backslash with exactly three octal digits that fit a byte: \040 is 32, a
    // space, and \377 is 255. \777 would be 511. Whatever does not qualify is kept as it stands,
    // backslash included, so no part of a path is lost.
    const std::vector<Case> cases = {
        {"/plain", "/plain"},
        {"/a\\040b", "/a b"},
        {"/a\\011b", "/a\tb"},
        {"/a\\012b", "/a\nb"},
        {"/a\\134b", "/a\\b"},
        {"\\040\\040", "  "},
        {"/end\\", "/end\\"},    // a lone backslash at the end stays
        {"/x\\04", "/x\\04"},    // too few digits
        {"/x\\08a", "/x\\08a"},  // 8 is no octal digit
        {"/x\\777", "/x\\777"},  // beyond a byte
        {"/x\\377", std::string("/x\xff")},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeMountInfoEscapes(c.in), c.out) << c.in;
}

TEST(MountInfoParse, ParsesAWellFormedLine) {
    // The fourth field, /mnt1, is the root within the filesystem and must not be taken for the
    // mount point, which is the fifth. The number of optional fields such as master:1 varies, so
    // type and source have to be found from the lone dash.
    const auto m = parseMountInfoLine("36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->mountPoint, "/mnt2");
    EXPECT_EQ(m->fsType, "ext3");
    EXPECT_EQ(m->source, "/dev/root");
    EXPECT_EQ(m->major, 98u);
    EXPECT_EQ(m->minor, 0u);
}

TEST(MountInfoParse, EscapesInFixture) {
    const auto mounts = fixture("escapes.txt");
    ASSERT_EQ(mounts.size(), 7u);
    EXPECT_EQ(mounts[0].mountPoint, "/mnt/with space");
    EXPECT_EQ(mounts[1].mountPoint, "/mnt/tab\tname");
    EXPECT_EQ(mounts[2].mountPoint, "/mnt/new\nline");
    EXPECT_EQ(mounts[3].mountPoint, "/mnt/back\\slash");
    // The source is decoded like the mount point; share names may hold spaces too.
    EXPECT_EQ(mounts[3].source, "//server/my share");
    EXPECT_EQ(mounts[4].mountPoint, "/mnt/lone\\x");
    EXPECT_EQ(mounts[5].mountPoint, "/mnt/short\\04");
    EXPECT_EQ(mounts[6].mountPoint, "/mnt/big\\777");
}

TEST(MountInfoParse, MalformedLinesGiveNoMount) {
    const auto mounts = fixture("malformed.txt");
    std::vector<std::string> points;
    for (const auto& m : mounts) points.push_back(m.mountPoint);
    // A bad line is dropped by itself and the lines around it still count. An empty source is no
    // reason to drop a mount, as the third entry shows.
    EXPECT_EQ(points, (std::vector<std::string>{"/mnt/ok", "/mnt/nosuper", "/mnt/emptysource"}));
    EXPECT_EQ(mounts[0].fsType, "ext4");
    EXPECT_EQ(mounts[0].source, "/dev/sda1");
    EXPECT_EQ(mounts[2].source, "");
}

TEST(MountInfoParse, RandomBytesNeverCrash) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    const std::string alphabet = "0123456789 :/-\\abcdef\n\t";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Lengths run from 0 to 199, so empty text is among the inputs.
        const int length = static_cast<int>(rng() % 200);
        for (int i = 0; i < length; ++i) {
            // Even rounds use any byte value. Odd rounds draw from characters that mean something
            // to the parser, which gets them further into a line than pure noise would.
            text.push_back(round % 2 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()]);
        }
        for (const auto& m : parseMountInfo(text)) {
            EXPECT_FALSE(m.mountPoint.empty());
            // On an empty string, index 0 yields the terminating NUL, so this check then fails as
            // well instead of reading out of bounds.
            EXPECT_EQ(m.mountPoint[0], '/');
            EXPECT_FALSE(m.fsType.empty());
        }
    }
}

TEST(MountInfoParse, MissingFileGivesNullopt) { EXPECT_FALSE(readMountInfo(kData + "does-not-exist.txt").has_value()); }

// The type must match exactly, case included, so EXT4 is Unknown while ext4 is Fixed. A fuse.
// prefix does not settle the answer: fuse.sshfs is Remote but fuse.gvfsd-fuse is Unknown. ntfs and
// fuseblk count as Fixed here; whether such a device is removable is decided later, in
// classifyMount.
TEST(MountInfoClassify, FilesystemTypesTable) {
    struct Case {
        const char* fsType;
        DriveType type;
    };
    // clang-format off
    const Case cases[] = {
        {"tmpfs", DriveType::Ram},        {"ramfs", DriveType::Ram},
        {"cifs", DriveType::Remote},      {"smb3", DriveType::Remote},
        {"smbfs", DriveType::Remote},     {"nfs", DriveType::Remote},
        {"nfs4", DriveType::Remote},      {"ceph", DriveType::Remote},
        {"9p", DriveType::Remote},        {"afs", DriveType::Remote},
        {"fuse.sshfs", DriveType::Remote}, {"fuse.rclone", DriveType::Remote},
        {"fuse.s3fs", DriveType::Remote}, {"davfs", DriveType::Remote},
        {"glusterfs", DriveType::Remote}, {"lustre", DriveType::Remote},
        {"iso9660", DriveType::CdRom},    {"udf", DriveType::CdRom},
        {"squashfs", DriveType::CdRom},   {"ext2", DriveType::Fixed},
        {"ext3", DriveType::Fixed},       {"ext4", DriveType::Fixed},
        {"xfs", DriveType::Fixed},        {"btrfs", DriveType::Fixed},
        {"zfs", DriveType::Fixed},        {"f2fs", DriveType::Fixed},
        {"jfs", DriveType::Fixed},        {"reiserfs", DriveType::Fixed},
        {"ntfs", DriveType::Fixed},       {"ntfs3", DriveType::Fixed},
        {"fuseblk", DriveType::Fixed},    {"vfat", DriveType::Fixed},
        {"exfat", DriveType::Fixed},      {"overlay", DriveType::Fixed},
        {"proc", DriveType::Unknown},     {"sysfs", DriveType::Unknown},
        {"devtmpfs", DriveType::Unknown}, {"devpts", DriveType::Unknown},
        {"cgroup", DriveType::Unknown},   {"cgroup2", DriveType::Unknown},
        {"securityfs", DriveType::Unknown}, {"debugfs", DriveType::Unknown},
        {"tracefs", DriveType::Unknown},  {"bpf", DriveType::Unknown},
        {"mqueue", DriveType::Unknown},   {"hugetlbfs", DriveType::Unknown},
        {"pstore", DriveType::Unknown},   {"configfs", DriveType::Unknown},
        {"fusectl", DriveType::Unknown},  {"autofs", DriveType::Unknown},
        {"binfmt_misc", DriveType::Unknown}, {"nsfs", DriveType::Unknown},
        {"fuse.gvfsd-fuse", DriveType::Unknown}, {"EXT4", DriveType::Unknown},
        {"", DriveType::Unknown},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_EQ(filesystemDriveType(c.fsType), c.type) << c.fsType;
}

TEST(MountInfoClassify, SystemSubtrees) {
    struct Case {
        const char* mountPoint;
        bool system;
    };
    // Everything at or below /proc, /sys, /run and /dev belongs to the system, except /dev/shm and
    // what lies under it. Names are compared by component, so /procdata is not below /proc, and
    // /dev/shmem does not share the exception made for /dev/shm.
    const Case cases[] = {
        {"/proc", true},      {"/proc/sys/fs/binfmt_misc", true},
        {"/sys", true},       {"/sys/fs/cgroup", true},
        {"/run", true},       {"/run/user/1000", true},
        {"/dev", true},       {"/dev/pts", true},
        {"/dev/shm", false},  {"/dev/shm/x", false},
        {"/dev/shmem", true}, {"/", false},
        {"/procdata", false}, {"/srv/proc", false},
        {"/system", false},   {"/running", false},
        {"/device", false},   {"/tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSystemMountPoint(c.mountPoint), c.system) << c.mountPoint;
}

TEST(MountInfoClassify, DesktopFixture) {
    const auto mounts = fixture("desktop.txt");
    // A stub in place of the block device lookup, so the result does not depend on the disks of
    // the machine that runs the test.
    const auto removable = [](const MountInfo& m) { return m.source == "/dev/sdb1"; };
    struct Case {
        const char* mountPoint;
        DriveType type;
    };
    // The mount point outranks the type: a tmpfs on /tmp or /dev/shm is Ram, but /run/lock and
    // /run/user/1000 stay Unknown because they lie in a system subtree.
    const Case cases[] = {
        {"/sys", DriveType::Unknown},
        {"/proc", DriveType::Unknown},
        {"/dev", DriveType::Unknown},
        {"/dev/pts", DriveType::Unknown},
        {"/run", DriveType::Unknown},  // tmpfs, but the system's own
        {"/", DriveType::Fixed},
        {"/sys/kernel/security", DriveType::Unknown},
        {"/dev/shm", DriveType::Ram},
        {"/run/lock", DriveType::Unknown},
        {"/sys/fs/cgroup", DriveType::Unknown},
        {"/proc/sys/fs/binfmt_misc", DriveType::Unknown},
        {"/boot/efi", DriveType::Fixed},
        {"/tmp", DriveType::Ram},
        {"/snap/core/123", DriveType::CdRom},
        {"/srv/paradox", DriveType::Remote},
        {"/mnt/nfs", DriveType::Remote},
        {"/run/user/1000", DriveType::Unknown},
        {"/run/user/1000/gvfs", DriveType::Unknown},
        {"/media/user/USB STICK", DriveType::Removable},
        {"/media/user/CDROM", DriveType::CdRom},
        {"/home/user/remote", DriveType::Remote},
        {"/var/lib/docker/overlay2/abc/merged", DriveType::Fixed},
    };
    // With equal counts and a lookup for each row, a mount added to the fixture can't go untested.
    // It needs a row here as well.
    ASSERT_EQ(mounts.size(), std::size(cases));
    for (const auto& c : cases) {
        const MountInfo* m = find(mounts, c.mountPoint);
        ASSERT_NE(m, nullptr) << c.mountPoint;
        EXPECT_EQ(classifyMount(*m, removable), c.type) << c.mountPoint;
    }
    EXPECT_EQ(find(mounts, "/srv/paradox")->source, "//server/data");
}

TEST(MountInfoClassify, RemovableIsAskedOnlyForFixedFilesystems) {
    int asked = 0;
    // Says yes to everything, so any mount that is not Removable below was settled before the
    // callback could matter.
    const auto removable = [&](const MountInfo&) {
        ++asked;
        return true;
    };
    EXPECT_EQ(classifyMount(MountInfo{"/media/x", "/dev/sdb1", "vfat"}, removable), DriveType::Removable);
    EXPECT_EQ(classifyMount(MountInfo{"/media/cd", "/dev/sr0", "iso9660"}, removable), DriveType::CdRom);
    EXPECT_EQ(classifyMount(MountInfo{"/tmp", "tmpfs", "tmpfs"}, removable), DriveType::Ram);
    // The type is vfat, as in the first call, but the mount point is below /run, so the answer is
    // Unknown without asking. That leaves a single call for all four mounts.
    EXPECT_EQ(classifyMount(MountInfo{"/run/media/x", "/dev/sdb1", "vfat"}, removable), DriveType::Unknown);
    EXPECT_EQ(asked, 1);
}

TEST(MountInfoTop, LaterMountOnTheSameMountPointWins) {
    // Three mounts are stacked on /data and only the last, nfs4, can be reached through that path.
    // The result keeps one entry for each mount point, and /data comes before /tmp although its
    // winning line follows the one for /tmp.
    const auto mounts =
        topMounts(parseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                 "2 1 0:30 / /data rw - ext4 /dev/sda2 rw\n"
                                 "3 1 0:31 / /tmp rw - tmpfs tmpfs rw\n"
                                 "4 2 0:32 / /data rw - cifs //server/data rw\n"
                                 "5 4 0:33 / /data rw - nfs4 server:/x rw\n"));
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[1].mountPoint, "/data");
    EXPECT_EQ(mounts[1].fsType, "nfs4");
    EXPECT_EQ(mounts[2].mountPoint, "/tmp");
}

TEST(MountInfoHolding, LongestPrefixOnComponentBoundary) {
    // The list is kept in a variable because mountHolding returns a pointer into it.
    const auto mounts =
        topMounts(parseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                 "2 1 0:30 / /srv rw - ext4 /dev/sda2 rw\n"
                                 "3 1 0:31 / /srvdata rw - tmpfs tmpfs rw\n"
                                 "4 2 0:32 / /srv/share rw - cifs //server/data rw\n"));
    struct Case {
        const char* path;
        const char* mountPoint;
    };
    // The longest mount point wins, but only if it ends where a path component ends: /srv/shared
    // begins with the letters of /srv/share and yet belongs to /srv. Likewise /srvx falls back to
    // the root mount. A trailing slash makes no difference.
    const Case cases[] = {
        {"/", "/"},
        {"/home/user", "/"},
        {"/srv", "/srv"},
        {"/srv/", "/srv"},
        {"/srv/a/b", "/srv"},
        {"/srvdata", "/srvdata"},
        {"/srvdata/x", "/srvdata"},
        {"/srvx", "/"},
        {"/srv/share", "/srv/share"},
        {"/srv/shared", "/srv"},
        {"/srv/share/deep/er", "/srv/share"},
    };
    for (const auto& c : cases) {
        const MountInfo* m = mountHolding(mounts, c.path);
        ASSERT_NE(m, nullptr) << c.path;
        EXPECT_EQ(m->mountPoint, c.mountPoint) << c.path;
    }
    // Null is the answer when no mount holds the path. With a root mount in the list, each path in
    // the table above finds one.
    EXPECT_EQ(mountHolding({}, "/x"), nullptr);
}

TEST(MountInfoHolding, PathIsAtOrBelow) {
    EXPECT_TRUE(pathIsAtOrBelow("/srv", "/srv"));
    // A trailing slash on either argument is ignored. The root needs care, as it ends in a slash
    // already: every absolute path is below it, but a relative one is not.
    EXPECT_TRUE(pathIsAtOrBelow("/srv/", "/srv"));
    EXPECT_TRUE(pathIsAtOrBelow("/srv/a", "/srv/"));
    EXPECT_FALSE(pathIsAtOrBelow("/srvdata", "/srv"));
    EXPECT_FALSE(pathIsAtOrBelow("/sr", "/srv"));
    EXPECT_TRUE(pathIsAtOrBelow("/anything", "/"));
    EXPECT_TRUE(pathIsAtOrBelow("/", "/"));
    EXPECT_FALSE(pathIsAtOrBelow("relative", "/"));
}

TEST(MountInfoRoot, DriveRootEndsWithSlash) {
    // The root must not become "//"; other mount points get exactly one slash added.
    EXPECT_EQ(driveRootOf("/"), "/");
    EXPECT_EQ(driveRootOf("/srv/data"), "/srv/data/");
}

// A fixture /sys/class/block built like the kernel's: a partition's entry is a link into its
// disk's directory and has a "partition" file but no "removable" file.
class RemovableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vardentil-sys-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        namespace fs = std::filesystem;
        // Makes the parent directories first, because ofstream does not create them. The stream is
        // a temporary, so the content is flushed and the file closed by the end of the statement.
        const auto file = [&](const std::string& path, const std::string& content) {
            fs::create_directories(fs::path(dir_ + "/" + path).parent_path());
            std::ofstream(dir_ + "/" + path) << content;
        };
        // sdb, sdc and mmcblk0 are removable and sda is not. sdc has no partition and stands for a
        // stick formatted as a whole.
        file("devices/sdb/removable", "1\n");
        file("devices/sdb/sdb1/partition", "1\n");
        file("devices/sda/removable", "0\n");
        file("devices/sda/sda1/partition", "1\n");
        file("devices/sdc/removable", "1\n");
        file("devices/mmcblk0/removable", "1\n");
        file("devices/mmcblk0/mmcblk0p1/partition", "1\n");
        fs::create_directories(dir_ + "/block");
        for (const char* link : {"sda", "sdb", "sdc", "mmcblk0"}) {
            fs::create_directory_symlink(dir_ + "/devices/" + link, dir_ + "/block/" + link);
        }
        // The links for partitions lead into the directory of their disk, so the answer for sdb1
        // is found one level up, in devices/sdb/removable. The name alone would not do: taking the
        // digits off mmcblk0p1 leaves mmcblk0p, which is no disk.
        fs::create_directory_symlink(dir_ + "/devices/sda/sda1", dir_ + "/block/sda1");
        fs::create_directory_symlink(dir_ + "/devices/sdb/sdb1", dir_ + "/block/sdb1");
        fs::create_directory_symlink(dir_ + "/devices/mmcblk0/mmcblk0p1", dir_ + "/block/mmcblk0p1");
    }
    // remove_all deletes symbolic links themselves and does not follow them.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Only the source varies between cases; the mount point and type are fixed fillers.
    bool removable(const std::string& source) {
        return isRemovableBlockDevice(dir_ + "/block", MountInfo{"/media/x", source, "vfat"});
    }

    std::string dir_;
};

// A source with no entry in the block directory counts as not removable, and so does one that is
// no device path at all. "/dev/" has the right prefix but no device name after it, and must not be
// looked up as the block directory itself.
TEST_F(RemovableTest, Table) {
    EXPECT_TRUE(removable("/dev/sdb1"));  // partition of a removable disk
    EXPECT_TRUE(removable("/dev/sdc"));   // a removable whole disk
    EXPECT_TRUE(removable("/dev/mmcblk0p1"));
    EXPECT_FALSE(removable("/dev/sda1"));  // partition of a fixed disk
    EXPECT_FALSE(removable("/dev/sda"));
    EXPECT_FALSE(removable("/dev/sdz9"));      // unknown device
    EXPECT_FALSE(removable("//server/data"));  // no block device
    EXPECT_FALSE(removable("tmpfs"));
    EXPECT_FALSE(removable(""));
    EXPECT_FALSE(removable("/dev/"));
}

TEST_F(RemovableTest, ClassifiesThroughTheSysDirectory) {
    // Joins the two parts that are tested apart above: the real lookup now serves as the callback
    // of classifyMount.
    const auto isRemovable = [&](const MountInfo& m) { return isRemovableBlockDevice(dir_ + "/block", m); };
    EXPECT_EQ(classifyMount(MountInfo{"/media/stick", "/dev/sdb1", "exfat"}, isRemovable), DriveType::Removable);
    EXPECT_EQ(classifyMount(MountInfo{"/", "/dev/sda1", "ext4"}, isRemovable), DriveType::Fixed);
    // sdc is marked removable, yet the iso9660 type decides first and the mount stays a CdRom.
    EXPECT_EQ(classifyMount(MountInfo{"/media/cd", "/dev/sdc", "iso9660"}, isRemovable), DriveType::CdRom);
}

}  // namespace
}  // namespace vardentil
