// Drives of the POSIX backend: fixture mountinfo files, the real machine, and mounts made
// in a private mount namespace below a walk's root.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "platform/posix/mountinfo.h"
#include "platform/posix/posix_platform.h"
#include "posix_test_util.h"
#include "support/child_process.h"
#include "support/file_holder.h"

namespace vardentil {
namespace {

using posix_test::CollectSink;
using posix_test::enterPrivateMountNamespace;
using posix_test::TempDir;

// Escapes a path as the kernel writes it into mountinfo.
std::string escape(const std::string& path) {
    // Mountinfo separates its fields by spaces and its records by newlines, so a path may hold
    // these characters only as a backslash and three octal digits: "/with space" becomes
    // "/with\040space". The backslash is escaped too, or a path that holds one would read as the
    // start of such a code. Each input character is looked at once, so the added backslashes are
    // not escaped again.
    std::string out;
    for (const char c : path) {
        if (c == ' ') {
            out += "\\040";
        } else if (c == '\t') {
            out += "\\011";
        } else if (c == '\n') {
            out += "\\012";
        } else if (c == '\\') {
            out += "\\134";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Puts the working directory back when the scope ends, also when a failed ASSERT returns early. As
// a local of the test body it does so before the fixture's directory t_ is destroyed.
class CwdGuard {
public:
    CwdGuard() : saved_(std::filesystem::current_path()) {}
    ~CwdGuard() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

// A mountinfo file whose mount points lie in a temporary directory.
class PosixDrivesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        t_.dir("srv");
        t_.dir("srvdata/x");
        t_.dir("net");
        t_.dir("dup");
        t_.dir("with space");
        t_.dir("usb");
        // The source of usb is /dev/sdq and the platform gets T + "/sys" as its second option, so
        // this file is what makes that disk removable. The other disks have no such file and are
        // expected to be fixed.
        t_.file("sys/sdq/removable", "1\n");
        const std::string& T = t_.path();
        std::ostringstream text;
        // A well-formed line holds the mount's id, its parent's id, major:minor, root, mount point
        // and options, then optional fields up to a lone "-", then type, source and super options.
        // Only the first line has an optional field (shared:1), so the type has to be found from
        // the dash and not by a fixed position. No directory is made for missing and
        // pseudo-missing.
        text << "1 0 254:0 / / rw,relatime shared:1 - ext4 /dev/sdp1 rw\n"
             << "2 1 0:20 / /proc rw - proc proc rw\n"
             << "3 1 8:2 / " << escape(T + "/srv") << " rw - ext4 /dev/sdp2 rw\n"
             << "4 1 0:30 / " << escape(T + "/srvdata") << " rw - tmpfs tmpfs rw\n"
             << "5 1 0:31 / " << escape(T + "/net") << " rw - cifs //server/data rw\n"
             << "6 1 8:3 / " << escape(T + "/missing") << " rw - ext4 /dev/sdp3 rw\n"
             << "7 1 8:4 / " << escape(T + "/dup") << " rw - ext4 /dev/sdp4 rw\n"
             << "8 7 0:32 / " << escape(T + "/dup") << " rw - nfs4 server:/export rw\n"
             << "9 1 0:33 / " << escape(T + "/with space") << " rw - tmpfs my\\040ram rw\n"
             << "10 1 8:16 / " << escape(T + "/usb") << " rw - vfat /dev/sdq rw\n"
             << "this line is malformed\n"
             << "11 1 0:34 / " << escape(T + "/pseudo-missing") << " rw - autofs systemd-1 rw\n";
        mountinfo_ = t_.file("mountinfo", text.str());
        platform_ = std::make_unique<PosixPlatform>(PosixPlatform::Options{mountinfo_, T + "/sys"});
    }

    TempDir t_;
    std::string mountinfo_;
    std::unique_ptr<PosixPlatform> platform_;
};

// Twelve lines give ten drives: the malformed one is skipped, and the two mounts on dup count
// once, as the nfs4 one, whose parent id 7 shows that it lies over the ext4 mount.
TEST_F(PosixDrivesFixture, DrivesAreTheTopMountsInOrder) {
    const std::string& T = t_.path();
    const auto drives = platform_->drives();
    struct Expected {
        std::string root, source, label, fsType;  // a share is a network drive's label
        DriveType type;
    };
    // Neither missing nor pseudo-missing exists, yet only the ext4 one is NoRootDir: for autofs
    // the absent folder does not decide, and the type is Unknown. The source written as my\040ram
    // comes back decoded.
    const std::vector<Expected> expected = {
        {"/", "/dev/sdp1", "", "ext4", DriveType::Fixed},
        {"/proc/", "proc", "", "proc", DriveType::Unknown},
        {T + "/srv/", "/dev/sdp2", "", "ext4", DriveType::Fixed},
        {T + "/srvdata/", "tmpfs", "", "tmpfs", DriveType::Ram},
        {T + "/net/", "//server/data", "//server/data", "cifs", DriveType::Remote},
        {T + "/missing/", "/dev/sdp3", "", "ext4", DriveType::NoRootDir},
        {T + "/dup/", "server:/export", "server:/export", "nfs4", DriveType::Remote},
        {T + "/with space/", "my ram", "", "tmpfs", DriveType::Ram},
        {T + "/usb/", "/dev/sdq", "", "vfat", DriveType::Removable},
        {T + "/pseudo-missing/", "systemd-1", "", "autofs", DriveType::Unknown},
    };
    // Must end the test on a mismatch, because the loop below indexes expected with the positions
    // of drives.
    ASSERT_EQ(drives.size(), expected.size());
    for (std::size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].root, expected[i].root) << i;
        EXPECT_EQ(drives[i].source, expected[i].source) << i;
        EXPECT_EQ(drives[i].label, expected[i].label) << i;
        EXPECT_EQ(drives[i].fsType, expected[i].fsType) << i;
        EXPECT_EQ(drives[i].type, expected[i].type) << drives[i].root;
    }
}

TEST_F(PosixDrivesFixture, DriveTypeOfRoots) {
    const std::string& T = t_.path();
    EXPECT_EQ(platform_->driveType(T + "/srvdata/"), DriveType::Ram);
    EXPECT_EQ(platform_->driveType(T + "/srvdata"), DriveType::Ram);
    EXPECT_EQ(platform_->driveType(T + "/srv/"), DriveType::Fixed);
    EXPECT_EQ(platform_->driveType(T + "/net/"), DriveType::Remote);
    EXPECT_EQ(platform_->driveType(T + "/dup/"), DriveType::Remote);
    EXPECT_EQ(platform_->driveType(T + "/with space/"), DriveType::Ram);
    EXPECT_EQ(platform_->driveType(T + "/usb/"), DriveType::Removable);
    EXPECT_EQ(platform_->driveType(T + "/missing/"), DriveType::NoRootDir);
    EXPECT_EQ(platform_->driveType("/proc/"), DriveType::Unknown);
    // Paths that are no mount point: the mount that holds them, or 1 when they do not exist.
    EXPECT_EQ(platform_->driveType(T + "/srvdata/x/"), DriveType::Ram);
    // The name is resolved before it is matched: x/../x is x again, which lies on the tmpfs at
    // srvdata.
    EXPECT_EQ(platform_->driveType(T + "/srvdata/x/../x"), DriveType::Ram);
    // The mount on "/" would hold this path by its prefix, but a path that does not exist has no
    // drive type of its own to borrow.
    EXPECT_EQ(platform_->driveType(T + "/nothing/"), DriveType::NoRootDir);
    EXPECT_EQ(platform_->driveType(""), DriveType::NoRootDir);
    EXPECT_EQ(platform_->driveType("/"), DriveType::Fixed);
}

TEST_F(PosixDrivesFixture, CurrentDriveIsTheLongestPrefixOnComponentBoundary) {
    const std::string& T = t_.path();
    CwdGuard guard;
    // This directory also begins with the text of the mount point srv, which comes earlier in the
    // file. That mount must not win: after "srv" the path goes on with "d" and not with a slash.
    std::filesystem::current_path(T + "/srvdata/x");
    EXPECT_EQ(platform_->currentDriveRoot(), T + "/srvdata/");
    std::filesystem::current_path(T + "/srv");
    EXPECT_EQ(platform_->currentDriveRoot(), T + "/srv/");
    std::filesystem::current_path(T + "/with space");
    EXPECT_EQ(platform_->currentDriveRoot(), T + "/with space/");
    // The fixture's mounts lie below this directory, not above it, so only "/" holds it.
    std::filesystem::current_path(T);
    EXPECT_EQ(platform_->currentDriveRoot(), "/");
}

TEST(PosixDrives, UnreadableMountinfo) {
    // With no mount table to read, drives() is empty instead of raising an error and the current
    // root falls back to "/". The type then depends on existence alone: Unknown for a folder that
    // is there, NoRootDir for one that is not.
    PosixPlatform platform(PosixPlatform::Options{"/nonexistent/mountinfo", "/nonexistent"});
    EXPECT_TRUE(platform.drives().empty());
    EXPECT_EQ(platform.currentDriveRoot(), "/");
    EXPECT_EQ(platform.driveType("/nonexistent-root/"), DriveType::NoRootDir);
    EXPECT_EQ(platform.driveType("/"), DriveType::Unknown);
    TempDir t;
    t.file("f");
    CollectSink sink;
    // Reading a tree must not depend on the mount table: the listing still succeeds and holds the
    // one file.
    EXPECT_EQ(platform.openTree(t.path() + "/")->read(t.path() + "/", sink), ReadResult::Read);
    EXPECT_EQ(sink.entries.size(), 1u);
}

TEST(PosixDrives, ThisMachine) {
    // Default options read the real mount table, whose content differs between machines, so the
    // checks below are relations that hold on all of them and not a fixed list.
    PosixPlatform platform;
    const auto drives = platform.drives();
    ASSERT_FALSE(drives.empty());
    std::set<std::string> roots;
    bool haveRoot = false;
    for (const auto& d : drives) {
        EXPECT_EQ(d.root.back(), '/') << d.root;
        // insert reports false for a root already in the set, which would happen if stacked mounts
        // were not merged into one drive.
        EXPECT_TRUE(roots.insert(d.root).second) << "listed twice: " << d.root;
        if (d.root == "/") {
            haveRoot = true;
            EXPECT_NE(d.type, DriveType::NoRootDir);
        }
        if (d.root == "/proc/" || d.root == "/sys/") {
            EXPECT_EQ(d.type, DriveType::Unknown) << d.root;
        }
    }
    EXPECT_TRUE(haveRoot);
    const std::string current = platform.currentDriveRoot();
    // The current root has to be spelled exactly like one of the listed roots, or a caller could
    // not find its drive by comparing texts.
    EXPECT_TRUE(roots.count(current)) << current;
    EXPECT_EQ(platform.driveType("/proc"), DriveType::Unknown);
}

// --- mounts below a walk's root, in a private mount namespace -----------------------------

std::string describe(const CollectSink& sink) {
    // Turns a listing into one comparable line, such as "a=same b=same ". Entries other than
    // directories are left out, the names are sorted because a directory is read in no fixed
    // order, and an empty listing gives an empty text.
    std::vector<std::string> lines;
    for (const auto& e : sink.entries) {
        if (e.kind == EntryKind::Directory) lines.push_back(e.name + (e.otherDrive ? "=other" : "=same"));
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l + " ";
    return out;
}

// Where a listing of a folder the user names starts: the folder's real path, and whether the
// name led through a link, which removal would refuse.
TEST(PosixStartFolder, AbsoluteAndWithoutLinks) {
    TempDir t;
    const std::string real = t.dir("share/data");
    ASSERT_EQ(::symlink(real.c_str(), (t / "link").c_str()), 0);
    ASSERT_EQ(::symlink((t / "share").c_str(), (t / "up").c_str()), 0);
    const std::string file = t.file("share/data/PARADOX.LCK");
    PosixPlatform platform;

    const auto plain = platform.resolveStartFolder(real + "/");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->path, real);
    EXPECT_FALSE(plain->throughLink);
    // The last name shows that links are resolved before "..": link leads to share/data, its
    // parent is share, and data below that is the real folder. Cancelling "link/.." as text would
    // give data directly below t, which does not exist.
    for (const std::string& linked : {t / "link", t / "up/data", t / "link/../data"}) {
        const auto start = platform.resolveStartFolder(linked);
        ASSERT_TRUE(start.has_value()) << linked;
        EXPECT_EQ(start->path, real) << linked;
        EXPECT_TRUE(start->throughLink) << linked;
    }
    // A relative name is made absolute.
    char* cwd = ::getcwd(nullptr, 0);
    // With a null buffer getcwd allocates the text itself, so it has to be freed below.
    ASSERT_NE(cwd, nullptr);
    ASSERT_EQ(::chdir(t.path("share").c_str()), 0);
    const auto relative = platform.resolveStartFolder("data");
    // An EXPECT, so that a failure here still reaches the free. The results are asserted only
    // after the working directory is back, as a failed ASSERT would otherwise leave later tests in
    // share.
    EXPECT_EQ(::chdir(cwd), 0);
    std::free(cwd);
    ASSERT_TRUE(relative.has_value());
    EXPECT_EQ(relative->path, real);
    EXPECT_FALSE(relative->throughLink);
    // What is no folder is no start.
    EXPECT_FALSE(platform.resolveStartFolder(file).has_value());
    EXPECT_FALSE(platform.resolveStartFolder(t / "missing").has_value());
    EXPECT_FALSE(platform.resolveStartFolder("").has_value());
}

// Which links a start folder is reached through: only those that no other user can have
// planted or can change, for root and for an ordinary user alike. `share/DATA` is a link to a
// folder only the caller may enter.
constexpr uid_t kOtherUser = 4242;  // a user that is neither root nor the caller

// One arrangement of owners and modes for the folder share and the link in it. When
// shareOwnedByOther is false the folder belongs to root, even if the caller is an ordinary user.
struct LinkCase {
    const char* name;
    bool shareOwnedByOther;
    mode_t shareMode;
    bool linkOwnedByOther;  // else the caller's
    bool followed;
};

// Write permission for the group or for others is enough to refuse a link, since whoever may write
// a folder can replace its entries. The sticky bit lifts this for the caller's own link: there
// only the owner of the entry, the owner of the folder or root may remove or rename it. Another
// user's link is refused in both kinds of folder.
const LinkCase kLinkCases[] = {
    {"CallersLinkInAFolderOnlyRootWrites", false, 0755, false, true},
    {"LinkOfAnotherUser", false, 0755, true, false},
    {"LinkInAFolderOthersMayWrite", false, 0777, false, false},
    {"LinkInAFolderItsGroupMayWrite", false, 0775, false, false},
    {"LinkInAFolderOfAnotherUser", true, 0755, false, false},
    {"CallersLinkInAStickyFolder", false, 01777, false, true},
    {"LinkOfAnotherUserInAStickyFolder", false, 01777, true, false},
};

// Found by GoogleTest through argument-dependent lookup, so a failure shows the case's name
// instead of its raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class StartFolderLinkTest : public ::testing::TestWithParam<std::tuple<LinkCase, bool>> {};

TEST_P(StartFolderLinkTest, IsFollowedOnlyWhenNoOtherUserCouldHavePlantedIt) {
    const LinkCase& c = std::get<0>(GetParam());
    const bool asNobody = std::get<1>(GetParam());
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links and folders to other users";
    const uid_t caller = asNobody ? testing::kNobody : 0;
    TempDir t;
    // The child may run as nobody and has to pass through this directory to reach share.
    ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
    const std::string share = t.dir("share");
    const std::string secret = t.dir("private/acct");
    ASSERT_EQ(::chown(t.path("private").c_str(), caller, caller), 0);
    ASSERT_EQ(::chmod(t.path("private").c_str(), 0700), 0);
    ASSERT_EQ(::chown(secret.c_str(), caller, caller), 0);
    ASSERT_EQ(::symlink(secret.c_str(), (t / "share/DATA").c_str()), 0);
    // lchown changes the link itself, while chown would follow it and give away the folder secret.
    ASSERT_EQ(::lchown((t / "share/DATA").c_str(), c.linkOwnedByOther ? kOtherUser : caller, 0), 0);
    ASSERT_EQ(::chown(share.c_str(), c.shareOwnedByOther ? kOtherUser : 0, 0), 0);
    ASSERT_EQ(::chmod(share.c_str(), c.shareMode), 0);

    std::string skipped;
    // The user is changed in a child process, because this one has to stay root for the cases that
    // follow. The lambda's text comes back as the result.
    const auto said = testing::inChild(
        asNobody ? testing::ChildSetup::AsNobody : testing::ChildSetup::Plain,
        [&] {
            const auto start = PosixPlatform().resolveStartFolder(t / "share/DATA");
            if (!start) return std::string("not resolved");
            return start->untrustedLink.empty() ? "followed to " + start->path : "refused: " + start->untrustedLink;
        },
        skipped);
    ASSERT_TRUE(said) << skipped;
    if (c.followed) {
        EXPECT_EQ(*said, "followed to " + secret);
    } else {
        // rfind from position 0 is a prefix test. The text after "which " gives the reason and
        // differs between the cases, so it is not compared here.
        EXPECT_EQ(said->rfind("refused: it leads through the symbolic link " + (t / "share/DATA") + " (to " + secret +
                                  "), which ",
                              0),
                  0u)
            << *said;
    }
}

// Seven cases, each as root and as nobody, make fourteen tests with names such as
// LinkOfAnotherUser_AsRoot.
INSTANTIATE_TEST_SUITE_P(Cases, StartFolderLinkTest,
                         ::testing::Combine(::testing::ValuesIn(kLinkCases), ::testing::Bool()), [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_AsNobody" : "_AsRoot");
                         });

// A link met inside a link's target is judged as well, in the folder where it lies; and a
// trusted link still resolves as realpath(3) does.
TEST(PosixStartFolder, ALinkInsideALinksTargetIsJudgedToo) {
    TempDir t;
    const std::string secret = t.dir("private");
    t.dir("open");
    // Set explicitly, because the umask may have taken write permission away when the folder was
    // made.
    ASSERT_EQ(::chmod(t.path("open").c_str(), 0777), 0);
    ASSERT_EQ(::symlink(secret.c_str(), (t / "open/planted").c_str()), 0);
    ASSERT_EQ(::symlink((t / "open").c_str(), (t / "trusted").c_str()), 0);
    // The walk goes through trusted into open and meets planted there. The refusal has to name
    // open/planted, where the link really lies, and not the name as it was passed in.
    const auto start = PosixPlatform().resolveStartFolder(t / "trusted/planted");
    ASSERT_TRUE(start.has_value());
    // A refusal still returns a value, so a caller has to look at untrustedLink before it uses the
    // path, which is empty.
    EXPECT_EQ(start->path, "");
    EXPECT_NE(start->untrustedLink.find("symbolic link " + (t / "open/planted") + " (to " + secret + ")"),
              std::string::npos)
        << start->untrustedLink;
    EXPECT_NE(start->untrustedLink.find("lies in a folder that other users may write (mode 0777)"), std::string::npos)
        << start->untrustedLink;
}

TEST(PosixMounts, MountPointsBelowTheRootAreOtherDrives) {
    TempDir t;
    t.dir("a/mnt");
    t.dir("a/bind");
    t.dir("a/plain");
    t.dir("b/src/inside");
    t.dir("b/deep/er/mnt2");
    t.dir("b/mnt sp");
    // Lies beside the temporary directory and not in it, so this test removes it itself.
    const std::string link = t.path() + "-link";
    std::filesystem::create_directory_symlink(t.path(), link);
    const std::string& T = t.path();

    // The namespace and its mounts belong to the child and vanish with it. Exit code 77 means that
    // the mounts could not be made here, which skips the test, and the text written to out says
    // why.
    const auto result = posix_test::runInChild([&](int out) {
        const std::string why = enterPrivateMountNamespace();
        if (!why.empty()) {
            posix_test::writeText(out, why);
            return 77;
        }
        if (::mount("vardentil-test", (T + "/a/mnt").c_str(), "tmpfs", 0, "size=1m") != 0) {
            posix_test::writeText(out, std::string("mount tmpfs: ") + std::strerror(errno));
            return 77;
        }
        // The bind mount shows a folder of the same file system, so its device number equals that
        // of its parent. Comparing device numbers would miss it; bind=other below needs the mount
        // table.
        if (::mount((T + "/b/src").c_str(), (T + "/a/bind").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount("x", (T + "/b/deep/er/mnt2").c_str(), "tmpfs", 0, "size=1m") != 0 ||
            ::mount("y", (T + "/b/mnt sp").c_str(), "tmpfs", 0, "size=1m") != 0) {
            posix_test::writeText(out, std::string("mount: ") + std::strerror(errno));
            return 77;
        }
        std::string report;
        PosixPlatform platform;
        const auto readDir = [&](DirectoryTree& tree, const std::string& dir) {
            CollectSink sink;
            // Cuts off whatever stands before the temporary directory's own name, so the report
            // does not depend on where it was made. The marker has to be in the path, as substr
            // throws when find gives npos.
            report += dir.substr(dir.find("vardentil-test-")) + ": ";
            report += tree.read(dir, sink) == ReadResult::Read ? describe(sink) : "unreadable";
            report += "\n";
        };
        auto tree = platform.openTree(T + "/");
        readDir(*tree, T + "/");
        readDir(*tree, T + "/a/");
        readDir(*tree, T + "/b/");
        readDir(*tree, T + "/b/deep/er/");
        // The root spelled through a link: the walk's paths begin with the link.
        auto viaLink = platform.openTree(link);
        readDir(*viaLink, link + "/a/");
        readDir(*viaLink, link + "/b/deep/er/");
        // A tree rooted on the tmpfs itself.
        auto onTmpfs = platform.openTree(T + "/a/mnt/");
        readDir(*onTmpfs, T + "/a/mnt/");
        // The type is sent as its number because only text passes between the processes; the
        // expected 6 is that of a tmpfs.
        report += "type " + std::to_string(static_cast<int>(platform.driveType(T + "/a/mnt/"))) + "\n";
        posix_test::writeText(out, report);
        return 0;
    });
    // Done before the skip and the assertions, which may return and would leave the link behind.
    std::filesystem::remove(link);
    if (result.exitCode == 77) GTEST_SKIP() << "no private mount namespace here: " << result.output;
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const std::string name = std::filesystem::path(T).filename().string();
    // Only the mount point itself is another drive. deep stays "same" although mnt2 is mounted
    // further down, and so does src, which is merely the source of the bind mount. The tmpfs has
    // no entries, so its line ends after the colon.
    const std::string expected = name + "/: a=same b=same \n" + name + "/a/: bind=other mnt=other plain=same \n" +
                                 name + "/b/: deep=same mnt sp=other src=same \n" + name +
                                 "/b/deep/er/: mnt2=other \n" + name + "-link/a/: bind=other mnt=other plain=same \n" +
                                 name + "-link/b/deep/er/: mnt2=other \n" + name + "/a/mnt/: \n" + "type 6\n";
    EXPECT_EQ(result.output, expected);
}

}  // namespace
}  // namespace vardentil
