#include <gtest/gtest.h>

#include "controller/locations.h"
#include "controller/lock_session.h"
#include "session_fixture.h"

namespace vardentil {
namespace {

using test::addFourDrives;
using test::addLockFiles;
using test::kScanFiles;

// The drive list as the session offers it: drives, shared folders, chosen folders.
class DriveList : public test::SessionTest {};

TEST_F(DriveList, OfferedDrivesThenOtherFolderStartingOnTheCurrentDrive) {
    addFourDrives(platform);
    platform.setCurrentDrive("f:\\");
    LockSession& session = create();
    EXPECT_EQ(texts(), (std::vector<std::string>{"c:\\ [SYSTEM]", "f:\\ [//server/data]", "Other folder..."}));
    EXPECT_EQ(session.locations().back().kind, LocationKind::ChooseFolder);
    EXPECT_EQ(session.currentRoot(), "f:\\");
    EXPECT_TRUE(session.lockFileNames().empty());  // set by the first activation
    session.activate();
    EXPECT_EQ(session.lockFileNames().size(), 5u);
}

TEST_F(DriveList, ActivationRereadsTheDrivesAndKeepsTheCurrentEntry) {
    addFourDrives(platform);
    LockSession& session = create();
    ASSERT_EQ(session.chooseLocation(1), Next::Nothing);  // f:
    EXPECT_FALSE(session.activate());                     // nothing changed

    platform.addDrive("m:\\", DriveType::Fixed, "mounted later");
    EXPECT_TRUE(session.activate());
    EXPECT_EQ(roots(), (std::vector<std::string>{"c:\\", "f:\\", "m:\\", ""}));
    EXPECT_EQ(session.currentRoot(), "f:\\");

    // The current share went away and came back as a removable medium: the list drops it and
    // falls back to the drive of the current directory.
    platform.addDrive("f:\\", DriveType::Removable);
    EXPECT_TRUE(session.activate());
    EXPECT_EQ(roots(), (std::vector<std::string>{"c:\\", "m:\\", ""}));
    EXPECT_EQ(session.currentRoot(), "c:\\");
}

TEST_F(DriveList, WithoutAnyDriveNothingCanBeListed) {
    platform.addDrive("c:\\", DriveType::CdRom);
    LockSession& session = open();
    EXPECT_EQ(session.currentLocation(), -1);
    EXPECT_FALSE(session.canList());
    EXPECT_FALSE(session.startListing());
    EXPECT_EQ(session.chooseLocation(0), Next::ChooseFolder);  // only "Other folder..." is left
}

TEST_F(DriveList, AFolderBecomesAnEntryAndCanBeListed) {
    addFourDrives(platform);
    addLockFiles(platform);
    platform.addFile("c:\\PARADOX.LCK");  // outside the folder: not listed
    LockSession& session = open();
    EXPECT_EQ(session.chooseLocation(2), Next::ChooseFolder);
    EXPECT_EQ(session.currentRoot(), "c:\\");  // choosing "Other folder..." changes nothing yet

    std::string error;
    ASSERT_TRUE(session.selectRoot("c:\\DATA\\SALES", error)) << error;
    EXPECT_EQ(roots(), (std::vector<std::string>{"c:\\", "f:\\", "c:\\DATA\\SALES\\", ""}));
    EXPECT_EQ(session.currentRoot(), "c:\\DATA\\SALES\\");
    EXPECT_EQ(session.locations()[2].kind, LocationKind::Folder);

    driver().list();
    EXPECT_EQ(files(), (std::vector<std::string>{kScanFiles[2], kScanFiles[3]}));

    // Choosing it again, or a drive root, adds nothing.
    ASSERT_TRUE(session.selectRoot("c:\\DATA\\SALES\\", error));
    ASSERT_TRUE(session.selectRoot("f:\\", error));
    EXPECT_EQ(session.locations().size(), 4u);
    EXPECT_EQ(session.currentRoot(), "f:\\");
    // Windows names ignore case: the same folder or drive in other letters is the same entry.
    ASSERT_TRUE(session.selectRoot("C:\\data\\Sales", error));
    EXPECT_EQ(session.currentRoot(), "c:\\DATA\\SALES\\");
    ASSERT_TRUE(session.selectRoot("F:\\", error));
    EXPECT_EQ(session.currentRoot(), "f:\\");
    EXPECT_EQ(session.locations().size(), 4u);
    // A folder stays through activations.
    EXPECT_FALSE(session.activate());
    EXPECT_EQ(session.locations().size(), 4u);
}

TEST_F(DriveList, WhatIsNoFolderIsRefusedWithAReason) {
    addLockFiles(platform);
    LockSession& session = create();
    for (const char* path : {"c:\\NOWHERE", "c:\\DATA\\PARADOX.LCK"}) {
        std::string error;
        EXPECT_FALSE(session.selectRoot(path, error));
        EXPECT_EQ(error, std::string("Cannot list ") + path + ": it is not a folder");
    }
    EXPECT_EQ(session.currentRoot(), "c:\\");
}

TEST_F(DriveList, SharedFoldersAreOfferedLabelledWithTheirNames) {
    addFourDrives(platform);
    platform.addDirectory("c:\\SRV");
    platform.addDirectory("c:\\SRV\\ACCT");
    platform.setSharedFolders({{"acct", "c:\\SRV\\ACCT"}, {"gone", "c:\\SRV\\GONE"}, {"root", "c:\\"}});
    LockSession& session = open();
    ASSERT_TRUE(driver().waitForNotification());
    const Update update = session.collect();
    EXPECT_TRUE(update.locationsChanged);
    // The share on c:\ is the drive itself; a share whose folder is missing is left out.
    EXPECT_EQ(texts(), (std::vector<std::string>{"c:\\ [SYSTEM]", "f:\\ [//server/data]", "c:\\SRV\\ACCT\\ [acct]",
                                                 "Other folder..."}));
    EXPECT_EQ(session.locations()[2].kind, LocationKind::Share);
    session.activate();
    EXPECT_EQ(platform.sharedFolderReads(), 1);  // read once
    EXPECT_EQ(session.currentRoot(), "c:\\");
}

// The platform's drives as given, whatever was added to the in-memory disk.
class GivenDrives : public MemoryPlatform {
public:
    std::vector<Drive> given;
    std::vector<Drive> drives() override { return given; }
};

TEST(DriveEntry, ShowsTheLabelOrElseTheFileSystemTypeInBrackets) {
    struct Case {
        const char* name;
        Drive drive;
        std::string text, toolTip;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"volume label", {"c:\\", "System", "NTFS", DriveType::Fixed, ""}, "c:\\ [System]", "c:\\ [System] (NTFS)"},
        {"device without label", {"/", "", "ext4", DriveType::Fixed, "/dev/vda"}, "/ [ext4]", "/ [ext4] from /dev/vda"},
        {"share", {"/mnt/acct/", "//server/acct", "cifs", DriveType::Remote, "//server/acct"},
         "/mnt/acct/ [//server/acct]", "/mnt/acct/ [//server/acct] (cifs)"},
        {"RAM disk", {"/run/", "", "tmpfs", DriveType::Ram, "tmpfs"}, "/run/ [tmpfs]", "/run/ [tmpfs]"},
        {"nothing known", {"d:\\", "", "", DriveType::Fixed, ""}, "d:\\", "d:\\"},
        {"label not UTF-8", {"/data/", "K\xf6ln", "ext4", DriveType::Fixed, ""}, "/data/ [K\\xf6ln]", "/data/ [K\\xf6ln] (ext4)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        GivenDrives platform;
        platform.given = {c.drive};
        const Locations locations(platform);
        ASSERT_EQ(locations.entries().size(), 2u) << c.name;
        EXPECT_EQ(locations.entries()[0].text, c.text) << c.name;
        EXPECT_EQ(locations.entries()[0].toolTip, c.toolTip) << c.name;
    }
}

}  // namespace
}  // namespace vardentil
