#include <gtest/gtest.h>

#include "controller/app_text.h"
#include "controller/drives.h"
#include "controller/lock_session.h"
#include "removal/removal.h"
#include "session_fixture.h"

namespace vardentil {
namespace {

using test::addFourDrives;
using test::addLockFiles;
using test::dosTime;
using test::kScanFiles;
using test::ReadGate;
using test::SessionDriver;

std::vector<std::string> roots(const LockSession& s) {
    std::vector<std::string> out;
    for (const Location& l : s.locations()) out.push_back(l.root);
    return out;
}
std::vector<std::string> texts(const LockSession& s) {
    std::vector<std::string> out;
    for (const Location& l : s.locations()) out.push_back(l.text);
    return out;
}
std::vector<std::string> files(const LockSession& s) {
    std::vector<std::string> out;
    for (const LockRow& r : s.rows()) out.push_back(r.texts.empty() ? "" : r.texts[0]);
    return out;
}
std::vector<int> marks(const LockSession& s) {
    std::vector<int> out;
    for (const LockRow& r : s.rows()) out.push_back(r.mark);
    return out;
}

// ---- Drives.

TEST(OfferedDrives, FixedRemoteAndRamOnly) {
    const struct {
        DriveType type;
        bool offered;
    } cases[] = {{DriveType::Unknown, false}, {DriveType::NoRootDir, false}, {DriveType::Removable, false},
                 {DriveType::Fixed, true},    {DriveType::Remote, true},     {DriveType::CdRom, false},
                 {DriveType::Ram, true}};
    for (const auto& c : cases) EXPECT_EQ(IsOfferedDrive(c.type), c.offered) << static_cast<int>(c.type);

    MemoryPlatform platform;
    addFourDrives(platform);
    platform.addDrive("r:\\", DriveType::Ram);
    std::vector<std::string> offered;
    for (const Drive& d : OfferedDrives(platform)) offered.push_back(d.root);
    EXPECT_EQ(offered, (std::vector<std::string>{"c:\\", "f:\\", "r:\\"}));
}

TEST(Locations, OfferedDrivesThenOtherFolderStartingOnTheCurrentDrive) {
    MemoryPlatform platform;
    addFourDrives(platform);
    platform.setCurrentDrive("f:\\");
    LockSession session(platform);
    EXPECT_EQ(texts(session), (std::vector<std::string>{"c:\\ SYSTEM", "f:\\ //server/data", "Other folder..."}));
    EXPECT_EQ(session.locations().back().kind, LocationKind::ChooseFolder);
    EXPECT_EQ(session.currentRoot(), "f:\\");
    EXPECT_TRUE(session.lockFileNames().empty());  // set by the first activation
    session.activate();
    EXPECT_EQ(session.lockFileNames().size(), 5u);
}

TEST(Locations, ActivationRereadsTheDrivesAndKeepsTheCurrentEntry) {
    MemoryPlatform platform;
    addFourDrives(platform);
    LockSession session(platform);
    ASSERT_EQ(session.chooseLocation(1), Next::Nothing);  // f:
    EXPECT_FALSE(session.activate());                     // nothing changed

    platform.addDrive("m:\\", DriveType::Fixed, "mounted later");
    EXPECT_TRUE(session.activate());
    EXPECT_EQ(roots(session), (std::vector<std::string>{"c:\\", "f:\\", "m:\\", ""}));
    EXPECT_EQ(session.currentRoot(), "f:\\");

    // The current share went away and came back as a removable medium: the list drops it and
    // falls back to the drive of the current directory.
    platform.addDrive("f:\\", DriveType::Removable);
    EXPECT_TRUE(session.activate());
    EXPECT_EQ(roots(session), (std::vector<std::string>{"c:\\", "m:\\", ""}));
    EXPECT_EQ(session.currentRoot(), "c:\\");
}

TEST(Locations, WithoutAnyDriveNothingCanBeListed) {
    MemoryPlatform platform;
    platform.addDrive("c:\\", DriveType::CdRom);
    LockSession session(platform);
    session.activate();
    EXPECT_EQ(session.currentLocation(), -1);
    EXPECT_FALSE(session.canList());
    EXPECT_FALSE(session.startListing());
    EXPECT_EQ(session.chooseLocation(0), Next::ChooseFolder);  // only "Other folder..." is left
}

TEST(Locations, AFolderBecomesAnEntryAndCanBeListed) {
    MemoryPlatform platform;
    addFourDrives(platform);
    addLockFiles(platform);
    platform.addFile("c:\\PARADOX.LCK");  // outside the folder: not listed
    LockSession session(platform);
    session.activate();
    EXPECT_EQ(session.chooseLocation(2), Next::ChooseFolder);
    EXPECT_EQ(session.currentRoot(), "c:\\");  // choosing "Other folder..." changes nothing yet

    std::string error;
    ASSERT_TRUE(session.selectRoot("c:\\DATA\\SALES", error)) << error;
    EXPECT_EQ(roots(session), (std::vector<std::string>{"c:\\", "f:\\", "c:\\DATA\\SALES\\", ""}));
    EXPECT_EQ(session.currentRoot(), "c:\\DATA\\SALES\\");
    EXPECT_EQ(session.locations()[2].kind, LocationKind::Folder);

    SessionDriver driver(session);
    driver.list();
    EXPECT_EQ(files(session), (std::vector<std::string>{kScanFiles[2], kScanFiles[3]}));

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

TEST(Locations, WhatIsNoFolderIsRefusedWithAReason) {
    MemoryPlatform platform;
    addLockFiles(platform);
    LockSession session(platform);
    for (const char* path : {"c:\\NOWHERE", "c:\\DATA\\PARADOX.LCK"}) {
        std::string error;
        EXPECT_FALSE(session.selectRoot(path, error));
        EXPECT_EQ(error, std::string("Cannot list ") + path + ": it is not a folder");
    }
    EXPECT_EQ(session.currentRoot(), "c:\\");
}

TEST(Locations, SambaSharesAreOfferedLabelledWithTheirNames) {
    MemoryPlatform platform;
    addFourDrives(platform);
    platform.addDirectory("c:\\SRV");
    platform.addDirectory("c:\\SRV\\ACCT");
    SessionOptions options;
    std::atomic<int> reads{0};
    options.readShares = [&reads] {
        ++reads;
        return std::vector<SambaShare>{{"acct", "c:\\SRV\\ACCT"}, {"gone", "c:\\SRV\\GONE"}, {"root", "c:\\"}};
    };
    LockSession session(platform, options);
    SessionDriver driver(session);
    session.activate();
    ASSERT_TRUE(driver.waitForNotification());
    const Update update = session.collect();
    EXPECT_TRUE(update.locationsChanged);
    // The share on c:\ is the drive itself; a share whose folder is missing is left out.
    EXPECT_EQ(texts(session), (std::vector<std::string>{"c:\\ SYSTEM", "f:\\ //server/data", "c:\\SRV\\ACCT\\ [acct]",
                                                        "Other folder..."}));
    EXPECT_EQ(session.locations()[2].kind, LocationKind::Share);
    session.activate();
    EXPECT_EQ(reads.load(), 1);  // read once
    EXPECT_EQ(session.currentRoot(), "c:\\");
}

// ---- List Automatically and drive changes.

struct AutoCase {
    const char* name;
    std::vector<std::string> steps;  // "tick", "untick", or a drive root
    int listings;
};

class AutomaticListing : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutomaticListing, ListsWhenTickedAndOnAnotherDrive) {
    MemoryPlatform platform;
    addFourDrives(platform);
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    int listings = 0;
    for (const std::string& step : GetParam().steps) {
        Next next = Next::Nothing;
        if (step == "tick" || step == "untick") {
            next = session.setListAutomatically(step == "tick");
        } else {
            const auto r = roots(session);
            next = session.chooseLocation(static_cast<int>(std::find(r.begin(), r.end(), step) - r.begin()));
        }
        if (next == Next::List) {
            driver.list();
            ++listings;
        }
    }
    EXPECT_EQ(listings, GetParam().listings);
}

INSTANTIATE_TEST_SUITE_P(Session, AutomaticListing,
                         ::testing::Values(AutoCase{"TickingLists", {"tick"}, 1},
                                           AutoCase{"UntickingDoesNot", {"tick", "untick"}, 1},
                                           AutoCase{"TickedAnotherDriveLists", {"tick", "f:\\"}, 2},
                                           AutoCase{"TickedSameDriveDoesNot", {"tick", "c:\\"}, 1},
                                           AutoCase{"TickedBackAndForth", {"tick", "f:\\", "c:\\"}, 3},
                                           AutoCase{"UntickedAnotherDriveDoesNot", {"f:\\", "c:\\"}, 0},
                                           AutoCase{"UntickThenAnotherDrive", {"tick", "untick", "f:\\"}, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Listing.

TEST(Listing, RowsArriveWhenTheWorkerEndsAndEnableRemoval) {
    MemoryPlatform platform;
    addLockFiles(platform);
    LockSession session(platform);
    session.activate();
    EXPECT_FALSE(session.canRemove());  // at start-up
    SessionDriver driver(session);
    const Update update = driver.list();
    EXPECT_TRUE(update.rowsReplaced);
    EXPECT_TRUE(update.activityEnded);
    EXPECT_TRUE(update.errorBox.empty());
    EXPECT_EQ(files(session), kScanFiles);
    EXPECT_EQ(marks(session), (std::vector<int>{kMarkFound, kMarkFound, kMarkDirLock, kMarkFound}));
    EXPECT_TRUE(session.canRemove());
    EXPECT_TRUE(session.canList());
    EXPECT_EQ(session.statusText(), "c:\\: 4 lock files");
}

TEST(Listing, BeforeTheFirstActivationFindsNothing) {
    MemoryPlatform platform;
    addLockFiles(platform);
    LockSession session(platform);
    SessionDriver driver(session);
    driver.list();
    EXPECT_EQ(marks(session), std::vector<int>{kMarkPlaceholder});
}

TEST(Listing, NothingFoundShowsThePlaceholderAndRefusesRemoval) {
    MemoryPlatform platform;
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    EXPECT_EQ(files(session), std::vector<std::string>{"No lock files found"});
    EXPECT_EQ(session.stateToolTip(0), "");
    EXPECT_FALSE(session.canRemove());
    EXPECT_FALSE(session.startRemoveAll());
    EXPECT_EQ(session.statusText(), "c:\\: no lock files found");
}

TEST(Listing, WhileItRunsEveryCommandIsRefused) {
    MemoryPlatform platform;
    addFourDrives(platform);
    addLockFiles(platform);
    ReadGate gate(platform, "c:\\DATA\\");
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    ASSERT_TRUE(session.startListing());
    ASSERT_TRUE(gate.waitReached());
    EXPECT_TRUE(session.busy());
    EXPECT_EQ(session.activity(), Activity::Listing);
    EXPECT_FALSE(session.canList());
    EXPECT_FALSE(session.canRemove());
    EXPECT_FALSE(session.startListing());
    EXPECT_FALSE(session.startRemoveAll());
    EXPECT_TRUE(session.ListView1ColumnClick(1).empty());
    EXPECT_EQ(session.SortColumn(), 0);
    EXPECT_EQ(session.chooseLocation(1), Next::Nothing);
    EXPECT_EQ(session.currentRoot(), "c:\\");
    EXPECT_EQ(session.statusText(), "Listing c:\\ ...");
    EXPECT_TRUE(session.rows().empty());  // rows appear when the listing ends
    gate.release();
    driver.finish();
    EXPECT_EQ(files(session), kScanFiles);
    EXPECT_TRUE(platform.deleteCalls().empty());
}

TEST(Listing, ActivationDuringAListingWaitsForItsEnd) {
    MemoryPlatform platform;
    addFourDrives(platform);
    addLockFiles(platform);
    ReadGate gate(platform, "c:\\DATA\\");
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    ASSERT_TRUE(session.startListing());
    ASSERT_TRUE(gate.waitReached());
    platform.addDrive("f:\\", DriveType::Removable);
    EXPECT_FALSE(session.activate());
    EXPECT_EQ(session.locations().size(), 3u);  // unchanged while listing
    gate.release();
    const Update update = driver.finish();
    EXPECT_TRUE(update.locationsChanged);
    EXPECT_EQ(roots(session), (std::vector<std::string>{"c:\\", ""}));
}

TEST(Listing, CancelKeepsTheRowsSoFarSaysSoAndRefusesRemoval) {
    MemoryPlatform platform;
    platform.addFile("c:\\PARADOX.LCK");
    addLockFiles(platform);
    ReadGate gate(platform, "c:\\DATA\\SALES\\");
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    ASSERT_TRUE(session.startListing());
    ASSERT_TRUE(gate.waitReached());
    session.cancel();
    gate.release();
    const Update update = driver.finish();
    EXPECT_TRUE(update.errorBox.empty());  // a cancel is no error
    EXPECT_EQ(files(session), (std::vector<std::string>{"c:\\PARADOX.LCK", kScanFiles[0], kScanFiles[1]}));
    EXPECT_FALSE(session.canRemove());
    EXPECT_FALSE(session.startRemoveAll());
    EXPECT_FALSE(session.startRemove({0, 1, 2}));
    EXPECT_TRUE(platform.deleteCalls().empty());
    EXPECT_EQ(session.statusText(),
              "c:\\: 3 lock files. Listing cancelled: the list shows the lock files found until then");
}

TEST(Listing, AnErrorGivesTheErrorBoxTextAndRefusesRemoval) {
    MemoryPlatform platform;
    platform.addFile("c:\\PARADOX.LCK");
    platform.addDirectory("c:\\DATA");
    platform.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\X\\"));
    platform.setCopyFails(true);
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    const Update update = driver.list();
    EXPECT_EQ(update.errorBox,
              "Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of c:\\DATA\\PDOXUSRS.LCK): disk full.");
    EXPECT_EQ(files(session), (std::vector<std::string>{"c:\\PARADOX.LCK", "c:\\DATA\\PDOXUSRS.LCK"}));
    EXPECT_FALSE(session.canRemove());
    EXPECT_TRUE(session.canList());
    // The user-lock file whose copy could not be made is listed, unread.
    EXPECT_EQ(session.statusText(),
              "c:\\: 2 lock files (1 not read). The listing ended with an error: the list shows the "
              "lock files found until then");

    platform.setCopyFails(false);
    EXPECT_TRUE(driver.list().errorBox.empty());
    EXPECT_TRUE(session.canRemove());
}

TEST(Listing, DirectoriesThatCouldNotBeReadMakeItIncomplete) {
    MemoryPlatform platform;
    addLockFiles(platform);
    SessionOptions options;
    // The listing reports what it could not read through ScanOptions::report.
    options.list = [](Platform& p, LockList& list, const std::string& root, const ScanOptions& scan) {
        const bool found = ListLockFiles(p, list, root, scan);
        scan.report->unreadDirectories.push_back({"c:\\DATA\\X\\", "Input/output error"});
        scan.report->unreadDirectories.push_back({"c:\\DATA\\Y\\", "Input/output error"});
        return found;
    };
    LockSession session(platform, options);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    EXPECT_EQ(session.statusText(),
              "c:\\: 4 lock files. Some directories could not be read (2): the list may be incomplete");
    EXPECT_TRUE(session.canRemove());  // what was found is real
}

TEST(Listing, StatusSaysWhoseRowsTheyAreAfterADriveChange) {
    MemoryPlatform platform;
    addFourDrives(platform);
    addLockFiles(platform);
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    EXPECT_EQ(session.chooseLocation(1), Next::Nothing);  // f:, List Automatically off
    EXPECT_EQ(session.statusText(), "c:\\ (listed before; List shows the entry chosen above): 4 lock files");
}

TEST(Listing, QuitDuringAListingCancelsItInsteadOfWaiting) {
    MemoryPlatform platform;
    addLockFiles(platform);
    ReadGate gate(platform, "c:\\DATA\\SALES\\");  // never released: only a cancel ends the walk soon
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    ASSERT_TRUE(session.startListing());
    ASSERT_TRUE(gate.waitReached());
    EXPECT_FALSE(session.requestQuit());
    // The gate's own ten seconds are the only other way out; the cancel ends the walk once
    // the blocked read returns, so release it as a user's slow directory read would.
    gate.release();
    const Update update = driver.finish();
    EXPECT_TRUE(update.quit);
    EXPECT_TRUE(session.requestQuit());
}

TEST(Listing, ProgressCountsAreGroupedAndFinalWhenTheListingEnds) {
    MemoryPlatform platform;
    for (int i = 0; i < 1234; ++i) platform.addDirectory("c:\\D" + std::to_string(i));
    platform.addFile("c:\\D7\\PARADOX.LCK");
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    // The counts stay readable after the end, so a progress window can show the final
    // numbers before it closes. 1,236 directories: the start, its TEMP and the 1,234 below it.
    EXPECT_EQ(session.progressText("."), "Listing c:\\\n\nDirectories read: 1.236\nLock files found: 1");
    EXPECT_EQ(session.progressText(""), "Listing c:\\\n\nDirectories read: 1236\nLock files found: 1");
    EXPECT_EQ(session.progressText("\xc2\xa0"),
              "Listing c:\\\n\nDirectories read: 1\xc2\xa0"
              "236\nLock files found: 1");
}

// ---- Removal.

class Removal : public ::testing::Test {
protected:
    void SetUp() override {
        addLockFiles(platform);
        session.activate();
        driver.list();
        ASSERT_EQ(files(session), kScanFiles);
    }
    // Starts Remove All with every deletion held until `proceed`, and waits for the first.
    void startHeldRemoveAll() {
        platform.onDelete([this](const std::string&) {
            ++deletions;
            for (int i = 0; i < 5000 && !proceed.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        ASSERT_TRUE(session.startRemoveAll());
        for (int i = 0; i < 5000 && deletions.load() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic<bool> proceed{false};  // before the session: its worker may still read them
    std::atomic<int> deletions{0};
    MemoryPlatform platform;
    LockSession session{platform};
    SessionDriver driver{session};
};

TEST_F(Removal, RemoveTriesTheSelectedRowsOnAWorker) {
    ASSERT_TRUE(session.startRemove({1, 2}));  // the user lock and the directory lock
    EXPECT_EQ(session.activity(), Activity::Removing);
    const Update update = driver.finish();
    EXPECT_TRUE(update.marksChanged);
    EXPECT_EQ(marks(session), (std::vector<int>{kMarkFound, kMarkRemoved, kMarkDirLock, kMarkFound}));
    EXPECT_EQ(files(session), kScanFiles);  // rows keep their place
    EXPECT_TRUE(session.canRemove());       // removal never disables the buttons
    EXPECT_EQ(session.statusText(), "c:\\: 4 lock files (1 removed)");
}

TEST_F(Removal, NothingRemovableSelectedStartsNothing) {
    EXPECT_FALSE(session.startRemove({}));
    EXPECT_FALSE(session.startRemove({2}));  // the directory lock
    EXPECT_FALSE(session.busy());
    EXPECT_TRUE(platform.deleteCalls().empty());
}

TEST_F(Removal, FailedRowsSayWhyAndAreTriedAgain) {
    platform.setInUse(kScanFiles[0], true);
    platform.setDeleteRefused(kScanFiles[3], kReasonReadOnly);
    ASSERT_TRUE(session.startRemoveAll());
    driver.finish();
    EXPECT_EQ(marks(session), (std::vector<int>{kMarkFailed, kMarkRemoved, kMarkDirLock, kMarkFailed}));
    EXPECT_EQ(session.rowToolTip(0), "Not removed: in use");
    EXPECT_EQ(session.rowToolTip(3), "Not removed: read-only file system");
    EXPECT_EQ(session.rowToolTip(1), "");
    // The state column says what the mark means, then why.
    EXPECT_EQ(session.stateToolTip(0), "Removal failed\nNot removed: in use");
    EXPECT_EQ(session.stateToolTip(1), "Removed");
    EXPECT_EQ(session.stateToolTip(4), "");  // no such row
    EXPECT_EQ(session.statusText(), "c:\\: 4 lock files (1 removed, 2 not removed)");

    platform.setInUse(kScanFiles[0], false);
    ASSERT_TRUE(session.startRemove({0}));
    driver.finish();
    EXPECT_EQ(marks(session), (std::vector<int>{kMarkRemoved, kMarkRemoved, kMarkDirLock, kMarkFailed}));
    EXPECT_EQ(session.rowToolTip(0), "");
}

TEST_F(Removal, WhileItRunsCommandsAreRefusedAndCancelStopsBetweenRows) {
    startHeldRemoveAll();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(session.busy());
    EXPECT_FALSE(session.canList());
    EXPECT_FALSE(session.canRemove());
    EXPECT_FALSE(session.startRemoveAll());
    EXPECT_TRUE(session.ListView1ColumnClick(1).empty());
    EXPECT_EQ(session.progressText(","), "Removing lock files in c:\\\n\nLock files tried: 0 of 3");
    EXPECT_EQ(marks(session)[0], kMarkFound);  // the shown rows change when the removal ends
    session.cancel();
    proceed.store(true);
    driver.finish();
    EXPECT_EQ(marks(session), (std::vector<int>{kMarkRemoved, kMarkFound, kMarkDirLock, kMarkFound}));
    EXPECT_EQ(platform.deleteCalls(), std::vector<std::string>{kScanFiles[0]});
    EXPECT_EQ(session.statusText(), "c:\\: 4 lock files (1 removed). Removal cancelled");
}

TEST_F(Removal, QuitDuringARemovalCancelsIt) {
    startHeldRemoveAll();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(session.requestQuit());
    proceed.store(true);
    EXPECT_TRUE(driver.finish().quit);
    EXPECT_EQ(platform.deleteCalls().size(), 1u);
}

TEST(RemovalNotice, ComesFromThePlatform) {
    MemoryPlatform platform;
    platform.setRemovalNotice("Not running as root: some lock files cannot be checked for use.");
    LockSession session(platform);
    EXPECT_EQ(session.noticeText(), "Not running as root: some lock files cannot be checked for use.");
    MemoryPlatform rootPlatform;
    EXPECT_EQ(LockSession(rootPlatform).noticeText(), "");
}

// ---- Rows as shown.

TEST(Rows, NamesThatAreNoUtf8AreShownEscapedAndTheRightFileIsRemoved) {
    MemoryPlatform platform;
    platform.addDirectory("c:\\K\xf6ln");
    platform.addFile("c:\\K\xf6ln\\PARADOX.LCK");
    platform.addDirectory("c:\\K\xc3\xb6ln");
    platform.addFile("c:\\K\xc3\xb6ln\\PARADOX.LCK");
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    ASSERT_EQ(session.rows().size(), 2u);
    EXPECT_EQ(session.cellText(0, kColumnFile), "c:\\K\\xf6ln\\PARADOX.LCK");
    EXPECT_EQ(session.cellText(1, kColumnFile), "c:\\K\xc3\xb6ln\\PARADOX.LCK");
    EXPECT_EQ(session.copyText({0, 1}), "c:\\K\\xf6ln\\PARADOX.LCK\nc:\\K\xc3\xb6ln\\PARADOX.LCK\n");
    EXPECT_EQ(session.containingFolder(0), "c:\\K\xf6ln\\");
    ASSERT_TRUE(session.startRemove({0}));
    driver.finish();
    EXPECT_FALSE(platform.exists("c:\\K\xf6ln\\PARADOX.LCK"));
    EXPECT_TRUE(platform.exists("c:\\K\xc3\xb6ln\\PARADOX.LCK"));
}

TEST(Rows, ToolTipsSayWhatTheMarkDoesNot) {
    MemoryPlatform platform;
    platform.addFile("c:\\PDOXUSRS.LCK", "");  // empty
    platform.addDirectory("c:\\A");
    platform.addFile("c:\\A\\pdoxusrs.lck", std::string(10, '\0'));  // short, lower case
    platform.addDirectory("c:\\B");
    platform.addFile("c:\\B\\PDOXUSRS.LCK", testing::netPathBytes("\\\\S\\D\\"));
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    ASSERT_EQ(session.rows().size(), 3u);
    EXPECT_EQ(session.cellText(0, kColumnNetFilePath), "");  // the text the reader returns
    EXPECT_EQ(session.rowToolTip(0), "empty user-lock file");
    EXPECT_EQ(session.rowToolTip(1), "empty user-lock file");
    EXPECT_EQ(session.rowToolTip(2), "");
    EXPECT_EQ(session.cellText(2, kColumnNetFilePath), "\\\\S\\D\\");
    EXPECT_EQ(session.cellText(2, kColumnState), "");
    EXPECT_EQ(session.cellText(9, kColumnFile), "");
}

TEST(Rows, UnreadRowsGiveTheirReason) {
    MemoryPlatform platform;
    SessionOptions options;
    options.list = [](Platform&, LockList& list, const std::string&, const ScanOptions&) {
        LockRow row{kMarkUnread, {"c:\\PDOXUSRS.LCK", "", ""}, false, {}, {}, "permission denied"};
        list = {row};
        return true;
    };
    LockSession session(platform, options);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    EXPECT_EQ(session.rowToolTip(0), "Could not be read: permission denied");
    EXPECT_FALSE(IsRemovable(session.rows()[0]));
    EXPECT_FALSE(session.startRemoveAll());
    EXPECT_EQ(session.statusText(), "c:\\: 1 lock file (1 not read)");
}

// Every row with a reason shows it, once: an unread row's reason already says that it could
// not be read, a found row without a time says why its Modified is empty, and a file that an
// interrupted removal left says so.
TEST(Rows, EveryReasonIsShownOnce) {
    MemoryPlatform platform;
    platform.addFile("c:\\PDOXUSRS.LCK", testing::netPathBytes("\\\\S\\D\\"));
    platform.failCopies("c:\\PDOXUSRS.LCK", "Permission denied");
    platform.addFile("c:\\PARADOX.NET", "", std::nullopt);
    platform.addFile("c:\\.vardentil-PARADOX.LCK-4711-0-93421");
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    ASSERT_EQ(session.rows().size(), 3u);
    EXPECT_EQ(session.stateToolTip(2), "Lock file found\nLeft by an interrupted removal of PARADOX.LCK");
    EXPECT_EQ(session.rowToolTip(0), "Could not be read: Permission denied");
    EXPECT_EQ(session.stateToolTip(0), "Could not be read, never removed\nCould not be read: Permission denied");
    EXPECT_EQ(session.cellText(1, kColumnModified), "");
    EXPECT_EQ(session.rowToolTip(1),
              "No Modified time: the file is dated before 1980 or after 2107, which a DOS date cannot hold");
}

// ---- Holders: looked up off the UI thread after each listing and removal.

Holder smbdFor(const char* client, const char* user) {
    return Holder{2896, "smbd", "root", client, user, 1797404460, "08:01"};
}

TEST(Holders, ArriveAfterTheListingWhichDoesNotWaitForThem) {
    MemoryPlatform platform;
    addLockFiles(platform);
    platform.setHolders(kScanFiles[0], {smbdFor("192.168.1.20", "bob")});
    platform.setHolders(kScanFiles[2], {Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});
    test::HolderGate gate(platform, 1);
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    // The listing has ended while the lookup is held back: the window can go on.
    EXPECT_FALSE(session.busy());
    EXPECT_TRUE(session.canRemove());
    EXPECT_TRUE(session.lookingUpHolders());
    EXPECT_EQ(session.rowToolTip(0), "");
    EXPECT_FALSE(session.collect().holdersChanged);

    gate.release();
    EXPECT_TRUE(driver.finishHolders());
    EXPECT_EQ(session.rowToolTip(0), "In use by smbd[2896] for 192.168.1.20 (bob) since 08:01");
    EXPECT_EQ(session.rowToolTip(2), "In use by pdoxwin[3001] (alice)");  // a directory lock has holders too
    EXPECT_EQ(session.rowToolTip(1), "");
    ASSERT_EQ(gate.asked().size(), 1u);  // one lookup for the whole listing
    EXPECT_EQ(gate.asked()[0].size(), 4u);
}

TEST(Holders, AFailedRowNamesThemAfterTheRemoval) {
    MemoryPlatform platform;
    addLockFiles(platform);
    platform.setInUse(kScanFiles[0], true);
    platform.setHolders(kScanFiles[0], {smbdFor("192.168.1.20", "bob")});
    platform.setHolderSearch(false);  // as an ordinary user sees it
    test::HolderGate gate(platform, 0);
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    driver.finishHolders();
    ASSERT_TRUE(session.startRemoveAll());
    EXPECT_TRUE(driver.finish().marksChanged);
    EXPECT_TRUE(driver.finishHolders());
    EXPECT_EQ(marks(session), (std::vector<int>{kMarkFailed, kMarkRemoved, kMarkDirLock, kMarkRemoved}));
    EXPECT_EQ(session.rowToolTip(0), "Not removed: in use by smbd[2896] for 192.168.1.20 (bob) (others may be hidden)");
    // After the removal, only the files still there are asked about.
    ASSERT_EQ(gate.asked().size(), 2u);
    EXPECT_EQ(gate.asked()[1], (std::vector<FileId>{*session.rows()[0].id, *session.rows()[2].id}));
}

// A lookup still running when its rows are replaced is dropped, and the new rows get a
// lookup of their own once it ends.
TEST(Holders, ALookupWhoseRowsWereReplacedIsDropped) {
    MemoryPlatform platform;
    platform.addDirectory("c:\\DATA");
    platform.addFile("c:\\DATA\\PARADOX.LCK");
    test::HolderGate gate(platform, 2);
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    ASSERT_TRUE(session.lookingUpHolders());
    driver.list();  // while the first lookup is held back

    // The first lookup answers for rows that are gone: nothing changes.
    platform.setHolders("c:\\DATA\\PARADOX.LCK", {Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});
    gate.release();
    for (int i = 0; i < 500 && gate.asked().size() < 2; ++i) {
        EXPECT_FALSE(session.collect().holdersChanged);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(gate.asked().size(), 2u);  // the second lookup started once the first was collected
    EXPECT_EQ(session.rowToolTip(0), "");

    platform.setHolders("c:\\DATA\\PARADOX.LCK", {smbdFor("192.168.1.20", "bob")});
    gate.release();
    EXPECT_TRUE(driver.finishHolders());
    EXPECT_EQ(session.rowToolTip(0), "In use by smbd[2896] for 192.168.1.20 (bob) since 08:01");
}

TEST(Holders, APlatformThatCannotTellShowsNone) {
    MemoryPlatform platform;
    addLockFiles(platform);
    platform.setHolders(kScanFiles[0], {smbdFor("192.168.1.20", "bob")});
    platform.setHolderSearch(false, {}, false);
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    EXPECT_FALSE(driver.finishHolders());
    EXPECT_EQ(session.rowToolTip(0), "");
    EXPECT_FALSE(session.rows()[0].heldBy.has_value());
}

TEST(Rows, MarkTexts) {
    EXPECT_EQ(LockSession::markText(kMarkFound), "Lock file found");
    EXPECT_EQ(LockSession::markText(kMarkRemoved), "Removed");
    EXPECT_EQ(LockSession::markText(kMarkFailed), "Removal failed");
    EXPECT_EQ(LockSession::markText(kMarkDirLock), "Directory lock, never removed");
    EXPECT_EQ(LockSession::markText(kMarkUnread), "Could not be read, never removed");
    EXPECT_EQ(LockSession::markText(kMarkPlaceholder), "");
    EXPECT_FALSE(LockSession::columnHeaderToolTip(kColumnState).empty());
    EXPECT_TRUE(LockSession::columnHeaderToolTip(kColumnFile).empty());
}

// ---- Sorting.

TEST(Sorting, StateMachineAndPermutation) {
    MemoryPlatform platform;
    platform.addDirectory("c:\\DATA");
    platform.addDirectory("c:\\DATA\\a");
    platform.addDirectory("c:\\DATA\\B");
    platform.addDirectory("c:\\DATA\\c");
    platform.addFile("c:\\DATA\\PARADOX.NET");  // 14/03/2025 09:26:52
    platform.addFile("c:\\DATA\\a\\PARADOX.LCK", {}, dosTime(2024, 5, 1, 10, 0, 0));
    platform.addFile("c:\\DATA\\B\\PARADOX.LCK", {}, dosTime(2023, 12, 31, 23, 59, 58));
    platform.addFile("c:\\DATA\\c\\PDOXUSRS.LCK", testing::dirLockBytes(), dosTime(1981, 6, 15));
    platform.setInUse("c:\\DATA\\B\\PARADOX.LCK", true);
    platform.setDateTimeFormats("%d/%m/%y", "%H:%M:%S");  // two-digit years, as the C locale writes them
    const std::string net = "c:\\DATA\\PARADOX.NET", a = "c:\\DATA\\a\\PARADOX.LCK", b = "c:\\DATA\\B\\PARADOX.LCK",
                      c = "c:\\DATA\\c\\PDOXUSRS.LCK";
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    ASSERT_EQ(files(session), (std::vector<std::string>{net, a, b, c}));
    EXPECT_EQ(session.SortColumn(), 0);
    EXPECT_FALSE(session.SortAscending());

    struct Step {
        const char* what;
        int header;  // -1: Remove All instead of a click
        std::vector<std::string> order;
        std::vector<std::size_t> permutation;
        int column;
        bool ascending;
    };
    const Step steps[] = {
        {"first click on File sorts ascending by bytes", 1, {b, net, a, c}, {2, 0, 1, 3}, 1, true},
        {"second click on File sorts descending", 1, {c, a, net, b}, {3, 2, 1, 0}, 1, false},
        {"Modified sorts by time, 1981 first", 3, {c, b, a, net}, {0, 3, 1, 2}, 3, true},
        {"Remove All keeps the order", -1, {c, b, a, net}, {}, 3, true},
        // Marks: c 3, b 2 (in use), a 1, net 1.
        {"state column groups by mark, ascending", 0, {a, net, b, c}, {2, 3, 1, 0}, 0, true},
        {"state column again, descending", 0, {c, b, a, net}, {3, 2, 0, 1}, 0, false},
    };
    for (const Step& step : steps) {
        if (step.header < 0) {
            ASSERT_TRUE(session.startRemoveAll());
            driver.finish();
        } else {
            EXPECT_EQ(session.ListView1ColumnClick(step.header), step.permutation) << step.what;
        }
        EXPECT_EQ(files(session), step.order) << step.what;
        EXPECT_EQ(session.SortColumn(), step.column) << step.what;
        EXPECT_EQ(session.SortAscending(), step.ascending) << step.what;
    }
    EXPECT_EQ(marks(session), (std::vector<int>{kMarkDirLock, kMarkFailed, kMarkRemoved, kMarkRemoved}));
    EXPECT_EQ(session.ListView1Compare(session.rows()[0], session.rows()[1]), -1);  // descending: c before b
}

TEST(Sorting, ANewListingKeepsTheSortStateAndShowsScanOrder) {
    MemoryPlatform platform;
    addLockFiles(platform);
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    session.ListView1ColumnClick(1);
    session.ListView1ColumnClick(1);
    EXPECT_EQ(files(session), (std::vector<std::string>{kScanFiles[2], kScanFiles[3], kScanFiles[1], kScanFiles[0]}));
    driver.list();
    EXPECT_EQ(files(session), kScanFiles);
    EXPECT_EQ(session.SortColumn(), 1);
    EXPECT_FALSE(session.SortAscending());
    session.ListView1ColumnClick(1);
    EXPECT_TRUE(session.SortAscending());
}

TEST(Sorting, RemovalAfterASortFollowsTheShownOrder) {
    MemoryPlatform platform;
    addLockFiles(platform);
    LockSession session(platform);
    session.activate();
    SessionDriver driver(session);
    driver.list();
    session.ListView1ColumnClick(1);
    session.ListView1ColumnClick(1);  // File, descending: 2, 3, 1, 0
    ASSERT_TRUE(session.startRemove({1, 3}));
    driver.finish();
    EXPECT_EQ(platform.deleteCalls(), (std::vector<std::string>{kScanFiles[3], kScanFiles[0]}));
    EXPECT_EQ(marks(session), (std::vector<int>{kMarkDirLock, kMarkRemoved, kMarkFound, kMarkRemoved}));
}

// ---- Application texts.

TEST(AppText, ErrorBoxTextAddsAFullStopAfterBytesAboveIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {{"Cannot open file c:\\TEMP\\~temp1.lck", "Cannot open file c:\\TEMP\\~temp1.lck."},
                 {"Invalid argument.", "Invalid argument."},
                 {"Error 42", "Error 42."},
                 {"in c:/", "in c:/."},
                 {"Stop!", "Stop!"},
                 {"failed (busy)", "failed (busy)"},
                 {"a-", "a-"},
                 {"trailing ", "trailing "},
                 {"caf\xc3\xa9", "caf\xc3\xa9."},
                 {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message;
}

TEST(AppText, TitleAndAbout) {
    EXPECT_STREQ(kApplicationTitle, "Vardentil.exe");
    const std::string about = aboutText();
    for (const char* part : {"Vardentil 1.0.0.1", "Utility for removing BDE lock files", "MIT",
                             "\"Removal and files in use\"", "README"}) {
        EXPECT_NE(about.find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace vardentil
