#include <gtest/gtest.h>

#include "controller/app_text.h"
#include "controller/lock_session.h"
#include "removal/removal.h"
#include "session_fixture.h"

namespace vardentil {
namespace {

using test::addFourDrives;
using test::addLockFiles;
using test::kScanFiles;
using test::ReadGate;

class Listing : public test::SessionTest {
protected:
    // Opens the session and starts a listing that is held at the directory `dir` until
    // gate().release(); false when it did not start or did not get there.
    bool startHeldAt(const std::string& dir) {
        gate_.emplace(platform, dir);
        return open().startListing() && gate_->waitReached();
    }
    ReadGate& gate() { return *gate_; }
    // The session goes before the gate that its listing calls.
    void TearDown() override { close(); }

private:
    std::optional<ReadGate> gate_;
};
class RemovalNotice : public test::SessionTest {};
class Holders : public test::SessionTest {};

// ---- List Automatically and drive changes.

struct AutoCase {
    const char* name;
    std::vector<std::string> steps;  // "tick", "untick", or a drive root
    int listings;
};

class AutomaticListing : public test::SessionTest, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(AutomaticListing, ListsWhenTickedAndOnAnotherDrive) {
    addFourDrives(platform);
    LockSession& session = open();
    int listings = 0;
    for (const std::string& step : GetParam().steps) {
        Next next = Next::Nothing;
        if (step == "tick" || step == "untick") {
            next = session.setListAutomatically(step == "tick");
        } else {
            const auto r = roots();
            next = session.chooseLocation(static_cast<int>(std::find(r.begin(), r.end(), step) - r.begin()));
        }
        if (next == Next::List) {
            driver().list();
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

TEST_F(Listing, RowsArriveWhenTheWorkerEndsAndEnableRemoval) {
    addLockFiles(platform);
    LockSession& session = open();
    EXPECT_FALSE(session.canRemoveAll());  // at start-up
    const Update update = driver().list();
    EXPECT_TRUE(update.rowsReplaced);
    EXPECT_TRUE(update.activityEnded);
    EXPECT_TRUE(update.errorBox.empty());
    EXPECT_EQ(files(), kScanFiles);
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Found, Mark::Found, Mark::DirLock, Mark::Found}));
    EXPECT_TRUE(session.canRemoveAll());
    EXPECT_TRUE(session.canList());
    EXPECT_EQ(status(), "c:\\: 4 lock files (3 may be removed, 1 directory lock kept)");
}

TEST_F(Listing, BeforeTheFirstActivationFindsNothing) {
    addLockFiles(platform);
    create();
    driver().list();
    EXPECT_TRUE(marks().empty());
    EXPECT_TRUE(session().nothingFound());
}

TEST_F(Listing, NothingFoundShowsOneRowThatSaysSoAndRefusesRemoval) {
    LockSession& session = open();
    driver().list();
    // The windows show one row that says so, after the rows, which are none.
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(session.nothingFound());
    EXPECT_EQ(session.shownRowCount(), 1u);
    EXPECT_FALSE(session.canRemoveAll());
    EXPECT_FALSE(session.startRemoveAll());
    EXPECT_EQ(status(), "c:\\: no lock files found");
}

TEST_F(Listing, WhileItRunsEveryCommandIsRefused) {
    addFourDrives(platform);
    addLockFiles(platform);
    ASSERT_TRUE(startHeldAt("c:\\DATA\\"));
    LockSession& session = this->session();
    EXPECT_TRUE(session.busy());
    EXPECT_EQ(session.activity(), Activity::Listing);
    EXPECT_FALSE(session.canList());
    EXPECT_FALSE(session.canRemoveAll());
    EXPECT_FALSE(session.startListing());
    EXPECT_FALSE(session.startRemoveAll());
    EXPECT_TRUE(session.sortByColumn(Column::File).empty());
    EXPECT_EQ(session.sortState().column, Column::Mark);
    EXPECT_EQ(session.chooseLocation(1), Next::Nothing);
    EXPECT_EQ(session.currentRoot(), "c:\\");
    EXPECT_EQ(status(), "Listing c:\\ ...");
    EXPECT_TRUE(session.rows().empty());  // rows appear when the listing ends
    gate().release();
    driver().finish();
    EXPECT_EQ(files(), kScanFiles);
    EXPECT_TRUE(platform.deleteCalls().empty());
}

TEST_F(Listing, ActivationDuringAListingWaitsForItsEnd) {
    addFourDrives(platform);
    addLockFiles(platform);
    ASSERT_TRUE(startHeldAt("c:\\DATA\\"));
    LockSession& session = this->session();
    platform.addDrive("f:\\", DriveType::Removable);
    EXPECT_FALSE(session.activate());
    EXPECT_EQ(session.locations().size(), 3u);  // unchanged while listing
    gate().release();
    const Update update = driver().finish();
    EXPECT_TRUE(update.locationsChanged);
    EXPECT_EQ(roots(), (std::vector<std::string>{"c:\\", ""}));
}

TEST_F(Listing, CancelKeepsTheRowsSoFarSaysSoAndRefusesRemoval) {
    platform.addFile("c:\\PARADOX.LCK");
    addLockFiles(platform);
    ASSERT_TRUE(startHeldAt("c:\\DATA\\SALES\\"));
    LockSession& session = this->session();
    session.cancel();
    gate().release();
    const Update update = driver().finish();
    EXPECT_TRUE(update.errorBox.empty());  // a cancel is no error
    EXPECT_EQ(files(), (std::vector<std::string>{"c:\\PARADOX.LCK", kScanFiles[0], kScanFiles[1]}));
    EXPECT_FALSE(session.canRemoveAll());
    EXPECT_FALSE(session.startRemoveAll());
    EXPECT_FALSE(session.startRemove({0, 1, 2}));
    EXPECT_TRUE(platform.deleteCalls().empty());
    EXPECT_EQ(
        status(),
        "c:\\: 3 lock files (3 may be removed). Listing cancelled: the list shows the lock files found until then");
}

TEST_F(Listing, AnErrorGivesTheErrorBoxTextAndRefusesRemoval) {
    platform.addFile("c:\\PARADOX.LCK");
    platform.addDirectory("c:\\DATA");
    platform.addFile("c:\\DATA\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\X\\"));
    platform.setCopyFails(true);
    LockSession& session = open();
    const Update update = driver().list();
    EXPECT_EQ(update.errorBox,
              "Cannot open file c:\\TEMP\\~temp1.lck (the temporary copy of c:\\DATA\\PDOXUSRS.LCK): disk full.");
    EXPECT_EQ(files(), (std::vector<std::string>{"c:\\PARADOX.LCK", "c:\\DATA\\PDOXUSRS.LCK"}));
    EXPECT_FALSE(session.canRemoveAll());
    EXPECT_TRUE(session.canList());
    // The user-lock file whose copy could not be made is listed, unread.
    EXPECT_EQ(status(),
              "c:\\: 2 lock files (1 may be removed, 1 not read). The listing ended with an error: the list shows the "
              "lock files found until then");

    platform.setCopyFails(false);
    EXPECT_TRUE(driver().list().errorBox.empty());
    EXPECT_TRUE(session.canRemoveAll());
}

TEST_F(Listing, DirectoriesThatCouldNotBeReadMakeItIncomplete) {
    addLockFiles(platform);
    SessionOptions options;
    // The listing reports what it could not read through ScanOptions::report.
    options.list = [](Platform& p, LockList& list, const std::string& root, const ScanOptions& scan) {
        const bool found = listLockFiles(p, list, root, scan);
        scan.report->unreadDirectories.push_back({"c:\\DATA\\X\\", "Input/output error"});
        scan.report->unreadDirectories.push_back({"c:\\DATA\\Y\\", "Input/output error"});
        return found;
    };
    LockSession& session = open(options);
    driver().list();
    EXPECT_EQ(status(),
              "c:\\: 4 lock files (3 may be removed, 1 directory lock kept). 2 directories could not be read: the "
              "list may be incomplete");
    EXPECT_TRUE(session.canRemoveAll());  // what was found is real
    // The tooltip names them and says why.
    EXPECT_EQ(statusToolTip(session.status(), session.rows()),
              status() +
                  "\n\nCould not be read:\nc:\\DATA\\X\\ (Input/output error)\nc:\\DATA\\Y\\ "
                  "(Input/output error)");
}

// An ordinary user's listing passes over a folder only root may open: the status line says so.
TEST_F(Listing, AFolderThisUserMayNotOpenMakesItIncomplete) {
    addLockFiles(platform);
    platform.addDirectory("c:\\DATA\\ROOTONLY");
    platform.setUnreadable("c:\\DATA\\ROOTONLY\\");
    LockSession& session = open();
    driver().list();
    EXPECT_NE(status().find("1 directory could not be read"), std::string::npos) << status();
    EXPECT_NE(statusToolTip(session.status(), session.rows()).find("c:\\DATA\\ROOTONLY\\ (permission denied)"),
              std::string::npos)
        << statusToolTip(session.status(), session.rows());
}

TEST_F(Listing, TheStatusToolTipListsTheFirstUnreadDirectoriesAndCountsTheRest) {
    SessionOptions options;
    options.list = [](Platform& p, LockList& list, const std::string& root, const ScanOptions& scan) {
        const bool found = listLockFiles(p, list, root, scan);
        for (std::size_t i = 0; i < kUnreadDirectoriesListed + 1002; ++i) {
            scan.report->unreadDirectories.push_back({"c:\\D" + std::to_string(i) + "\\", "Permission denied"});
        }
        return found;
    };
    LockSession& session = open(options);
    driver().list();
    const std::string tip = statusToolTip(session.status(), session.rows(), ",");
    const std::string line = statusText(session.status(), session.rows(), ",");
    EXPECT_NE(line.find("1,022 directories could not be read"), std::string::npos) << line;
    EXPECT_NE(tip.find("\nc:\\D19\\ (Permission denied)\nand 1,002 more"), std::string::npos) << tip;
    EXPECT_EQ(tip.find("c:\\D20\\"), std::string::npos) << tip;
}

TEST_F(Listing, StatusSaysWhoseRowsTheyAreAfterADriveChange) {
    addFourDrives(platform);
    addLockFiles(platform);
    LockSession& session = open();
    driver().list();
    EXPECT_EQ(session.chooseLocation(1), Next::Nothing);  // f:, List Automatically off
    EXPECT_EQ(status(),
              "c:\\ (listed before; List shows the entry chosen above): 4 lock files (3 may be removed, 1 "
              "directory lock kept)");
}

TEST_F(Listing, QuitDuringAListingCancelsItInsteadOfWaiting) {
    addLockFiles(platform);
    ASSERT_TRUE(startHeldAt("c:\\DATA\\SALES\\"));  // never released: only a cancel ends the walk soon
    LockSession& session = this->session();
    EXPECT_FALSE(session.requestQuit());
    // The gate's own ten seconds are the only other way out; the cancel ends the walk once
    // the blocked read returns, so release it as a user's slow directory read would.
    gate().release();
    const Update update = driver().finish();
    EXPECT_TRUE(update.quit);
    EXPECT_TRUE(session.requestQuit());
}

TEST_F(Listing, ProgressCountsAreGroupedAndFinalWhenTheListingEnds) {
    for (int i = 0; i < 1234; ++i) platform.addDirectory("c:\\D" + std::to_string(i));
    platform.addFile("c:\\D7\\PARADOX.LCK");
    LockSession& session = open();
    driver().list();
    // The counts stay readable after the end, so a progress window can show the final
    // numbers before it closes. 1,236 directories: the start, its TEMP and the 1,234 below it.
    EXPECT_EQ(progressText(session.progress(), "."), "Listing c:\\\n\nDirectories read: 1.236\nLock files found: 1");
    EXPECT_EQ(progressText(session.progress(), ""), "Listing c:\\\n\nDirectories read: 1236\nLock files found: 1");
    EXPECT_EQ(progressText(session.progress(), "\xc2\xa0"),
              "Listing c:\\\n\nDirectories read: 1\xc2\xa0"
              "236\nLock files found: 1");
}

// ---- Removal.

class Removal : public test::SessionTest {
protected:
    void SetUp() override {
        addLockFiles(platform);
        open();
        driver().list();
        ASSERT_EQ(files(), kScanFiles);
    }
    // The session's work calls the hook below until it has ended.
    void TearDown() override { close(); }
    // Starts Remove All with every deletion held until `proceed`, and waits for the first.
    void startHeldRemoveAll() {
        platform.onDelete([this](const std::string&) {
            ++deletions;
            for (int i = 0; i < 5000 && !proceed.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        ASSERT_TRUE(session().startRemoveAll());
        for (int i = 0; i < 5000 && deletions.load() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic<bool> proceed{false};
    std::atomic<int> deletions{0};
};

TEST_F(Removal, RemoveTriesTheSelectedRowsOnAWorker) {
    ASSERT_TRUE(session().startRemove({1, 2}));  // the user lock and the directory lock
    EXPECT_EQ(session().activity(), Activity::Removing);
    const Update update = driver().finish();
    EXPECT_TRUE(update.marksChanged);
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Found, Mark::Removed, Mark::DirLock, Mark::Found}));
    EXPECT_EQ(files(), kScanFiles);         // rows keep their place
    EXPECT_TRUE(session().canRemoveAll());  // removal never disables the buttons
    EXPECT_EQ(status(), "c:\\: 4 lock files (2 may be removed, 1 removed, 1 directory lock kept)");
}

TEST_F(Removal, RemoveIsOfferedOnlyForASelectionWithARowThatMayBeRemoved) {
    EXPECT_FALSE(session().canRemove({}));
    EXPECT_FALSE(session().canRemove({2}));  // the directory lock
    EXPECT_TRUE(session().canRemove({1, 2}));
    EXPECT_FALSE(session().canRemove({7}));  // no such row
    ASSERT_TRUE(session().startRemove({1}));
    EXPECT_FALSE(session().canRemove({1}));  // busy
    driver().finish();
    EXPECT_FALSE(session().canRemove({1}));  // removed
    EXPECT_TRUE(session().canRemoveAll());
    ASSERT_TRUE(session().startRemoveAll());
    driver().finish();
    EXPECT_FALSE(session().canRemoveAll());  // nothing left that may be removed
    EXPECT_FALSE(session().canRemove({0, 1, 2, 3}));
}

TEST_F(Removal, NothingRemovableSelectedStartsNothing) {
    EXPECT_FALSE(session().startRemove({}));
    EXPECT_FALSE(session().startRemove({2}));  // the directory lock
    EXPECT_FALSE(session().busy());
    EXPECT_TRUE(platform.deleteCalls().empty());
}

TEST_F(Removal, FailedRowsSayWhyAndAreTriedAgain) {
    platform.setInUse(kScanFiles[0], true);
    platform.setDeleteRefused(kScanFiles[3], kReasonReadOnly);
    ASSERT_TRUE(session().startRemoveAll());
    driver().finish();
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Failed, Mark::Removed, Mark::DirLock, Mark::Failed}));
    EXPECT_EQ(reasons(0), "Not removed: in use");
    EXPECT_EQ(reasons(3), "Not removed: read-only file system");
    EXPECT_EQ(reasons(1), "");
    // The tooltip has the whole path, what the picture means, then why.
    EXPECT_EQ(tip(0), kScanFiles[0] + "\nRemoval failed\nNot removed: in use");
    EXPECT_EQ(tip(1), kScanFiles[1] + "\nRemoved");
    EXPECT_EQ(tip(4), "");  // no such row
    EXPECT_EQ(status(), "c:\\: 4 lock files (1 removed, 2 not removed, 1 directory lock kept)");

    platform.setInUse(kScanFiles[0], false);
    ASSERT_TRUE(session().startRemove({0}));
    driver().finish();
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::Removed, Mark::DirLock, Mark::Failed}));
    EXPECT_EQ(reasons(0), "");
}

// The window's Remove reads a user lock again before its deletion, as the command line does:
// written anew as a directory lock after the listing, it stays, with its picture and why.
TEST_F(Removal, AUserLockWrittenAsADirectoryLockSinceTheListingIsKept) {
    platform.rewriteFile(kScanFiles[1], testing::dirLockBytes());
    ASSERT_TRUE(session().startRemove({1}));
    driver().finish();
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Found, Mark::DirLock, Mark::DirLock, Mark::Found}));
    EXPECT_TRUE(platform.exists(kScanFiles[1]));
    EXPECT_NE(reasons(1).find("A directory lock now"), std::string::npos) << reasons(1);
    EXPECT_FALSE(session().canRemove({1}));
}

TEST_F(Removal, WhileItRunsCommandsAreRefusedAndCancelStopsBetweenRows) {
    startHeldRemoveAll();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(session().busy());
    EXPECT_FALSE(session().canList());
    EXPECT_FALSE(session().canRemoveAll());
    EXPECT_FALSE(session().startRemoveAll());
    EXPECT_TRUE(session().sortByColumn(Column::File).empty());
    EXPECT_EQ(progressText(session().progress(), ","), "Removing lock files in c:\\\n\nLock files tried: 0 of 3");
    // A removal's bar fills toward the rows it tries.
    const ProgressBar bar = progressBar(session().progress());
    EXPECT_EQ(bar.value, 0u);
    EXPECT_EQ(bar.maximum, 3u);
    EXPECT_EQ(marks()[0], Mark::Found);  // the shown rows change when the removal ends
    session().cancel();
    proceed.store(true);
    driver().finish();
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::Found, Mark::DirLock, Mark::Found}));
    EXPECT_EQ(reasons(1), "Not tried (interrupted)");
    EXPECT_EQ(platform.deleteCalls(), std::vector<std::string>{kScanFiles[0]});
    EXPECT_EQ(status(), "c:\\: 4 lock files (2 may be removed, 1 removed, 1 directory lock kept). Removal cancelled");
}

TEST_F(Removal, QuitDuringARemovalCancelsIt) {
    startHeldRemoveAll();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(session().requestQuit());
    proceed.store(true);
    EXPECT_TRUE(driver().finish().quit);
    EXPECT_EQ(platform.deleteCalls().size(), 1u);
}

TEST_F(RemovalNotice, ComesFromThePlatform) {
    platform.setRemovalNotice("Not running as root: some lock files cannot be checked for use.");
    LockSession& session = create();
    EXPECT_EQ(session.noticeText(), "Not running as root: some lock files cannot be checked for use.");
    MemoryPlatform rootPlatform;
    EXPECT_EQ(LockSession(rootPlatform).noticeText(), "");
}

// ---- Holders: looked up off the UI thread after each listing and removal.

Holder smbdFor(const char* client, const char* user) {
    return Holder{2896, "smbd", "root", client, user, 1797404460, "08:01"};
}

TEST_F(Holders, ArriveAfterTheListingWhichDoesNotWaitForThem) {
    addLockFiles(platform);
    platform.setHolders(kScanFiles[0], {smbdFor("192.168.1.20", "bob")});
    platform.setHolders(kScanFiles[2], {Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});
    test::HolderGate gate(platform, 1);
    LockSession& session = open();
    driver().list();
    // The listing has ended while the lookup is held back: the window can go on.
    EXPECT_FALSE(session.busy());
    EXPECT_TRUE(session.canRemoveAll());
    EXPECT_TRUE(session.lookingUpHolders());
    EXPECT_EQ(reasons(0), "");
    EXPECT_FALSE(session.collect().holdersChanged);
    EXPECT_FALSE(reasonColumnShown(session.rows()));

    gate.release();
    EXPECT_TRUE(driver().finishHolders());
    // The status column shows, with who holds each file.
    EXPECT_TRUE(reasonColumnShown(session.rows()));
    EXPECT_EQ(cellText(platform, session.rows(), 0, Column::Reason), "in use by smbd[2896] for 192.168.1.20 (bob)");
    EXPECT_EQ(cellText(platform, session.rows(), 1, Column::Reason), "");
    EXPECT_EQ(cellText(platform, session.rows(), 2, Column::Reason), "in use by pdoxwin[3001] (alice)");
    EXPECT_EQ(reasons(0), "In use by smbd[2896] for 192.168.1.20 (bob) since 08:01");
    EXPECT_EQ(reasons(2), "In use by pdoxwin[3001] (alice)");  // a directory lock has holders too
    EXPECT_EQ(reasons(1), "");
    // One question for the whole listing, then one search for the names of the two in use.
    ASSERT_EQ(gate.asked().size(), 2u);
    EXPECT_EQ(gate.asked()[0].size(), 4u);
    EXPECT_EQ(gate.asked()[1].size(), 2u);
    // In use at a glance: the held lock file has its own state, counted in the status line;
    // the mark column's header explains the picture.
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::InUse, Mark::Found, Mark::DirLock, Mark::Found}));
    EXPECT_EQ(tip(0), kScanFiles[0] + "\nIn use, not removed\nIn use by smbd[2896] for 192.168.1.20 (bob) since 08:01");
    EXPECT_EQ(status(), "c:\\: 4 lock files (2 may be removed, 1 in use, 1 directory lock kept)");
    EXPECT_NE(columnHeaderToolTip(Column::Mark).find("in use ("), std::string::npos);
    // Remove is not offered for the row in use alone.
    EXPECT_FALSE(session.canRemove({0}));
    EXPECT_TRUE(session.canRemove({0, 1}));
}

// A row the lookup found held turns InUse, and Remove All keeps it without a try; a later
// lookup that finds it free turns it back to Found.
TEST_F(Holders, ARowFoundHeldIsInUseAndKeptByRemoveAll) {
    addLockFiles(platform);
    platform.setHolders(kScanFiles[0], {smbdFor("192.168.1.20", "bob")});
    platform.setHolders(kScanFiles[2], {Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});
    // The listing's question and its search for names, then the question after the removal,
    // each answer once released: the last only once the file is free.
    test::HolderGate gate(platform, 3);
    LockSession& session = open();
    driver().list();
    EXPECT_EQ(marks()[0], Mark::Found);  // until the lookup has answered
    gate.release();
    gate.release();
    EXPECT_TRUE(driver().finishHolders());
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::InUse, Mark::Found, Mark::DirLock, Mark::Found}));
    ASSERT_TRUE(session.startRemoveAll());
    driver().finish();
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::InUse, Mark::Removed, Mark::DirLock, Mark::Removed}));
    EXPECT_EQ(platform.deleteCalls(), (std::vector<std::string>{kScanFiles[1], kScanFiles[3]}));
    platform.setHolders(kScanFiles[0], {});
    gate.release();
    EXPECT_TRUE(driver().finishHolders());
    EXPECT_EQ(marks()[0], Mark::Found);
}

// A file opened after the listing's lookup fails its removal; the lookup after the removal
// names who holds it, and the row stays Failed.
TEST_F(Holders, AFailedRowNamesThemAfterTheRemoval) {
    addLockFiles(platform);
    platform.setHolderSearch(false);  // as an ordinary user sees it
    test::HolderGate gate(platform, 0);
    LockSession& session = open();
    driver().list();
    driver().finishHolders();
    EXPECT_EQ(marks()[0], Mark::Found);
    platform.setInUse(kScanFiles[0], true);
    platform.setHolders(kScanFiles[0], {smbdFor("192.168.1.20", "bob")});
    ASSERT_TRUE(session.startRemoveAll());
    EXPECT_TRUE(driver().finish().marksChanged);
    EXPECT_TRUE(driver().finishHolders());
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Failed, Mark::Removed, Mark::DirLock, Mark::Removed}));
    EXPECT_EQ(reasons(0), "Not removed: in use by smbd[2896] for 192.168.1.20 (bob) (others may be hidden)");
    // The status column names the holders once.
    EXPECT_EQ(cellText(platform, session.rows(), 0, Column::Reason),
              "in use by smbd[2896] for 192.168.1.20 (bob) (others may be hidden)");
    // The removal names who holds the file it found in use; after it, only the files still
    // there are asked about (and the names of the one in use looked up).
    ASSERT_EQ(gate.asked().size(), 4u);
    EXPECT_EQ(gate.asked()[1], (std::vector<FileId>{*session.rows()[0].id}));
    EXPECT_EQ(gate.asked()[2], (std::vector<FileId>{*session.rows()[0].id, *session.rows()[2].id}));
}

// A lookup still running when its rows are replaced is dropped, and the new rows get a
// lookup of their own once it ends.

TEST_F(Holders, ALookupWhoseRowsWereReplacedIsDropped) {
    platform.addDirectory("c:\\DATA");
    platform.addFile("c:\\DATA\\PARADOX.LCK");
    test::HolderGate gate(platform, 2);
    LockSession& session = open();
    driver().list();
    ASSERT_TRUE(session.lookingUpHolders());
    driver().list();  // while the first lookup is held back

    // The first lookup answers for rows that are gone: nothing changes.
    platform.setHolders("c:\\DATA\\PARADOX.LCK", {Holder{3001, "pdoxwin", "alice", {}, {}, {}, {}}});
    gate.release();
    for (int i = 0; i < 500 && gate.asked().size() < 2; ++i) {
        EXPECT_FALSE(session.collect().holdersChanged);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(gate.asked().size(), 2u);  // the second lookup started once the first was collected
    EXPECT_EQ(reasons(0), "");

    platform.setHolders("c:\\DATA\\PARADOX.LCK", {smbdFor("192.168.1.20", "bob")});
    gate.release();
    EXPECT_TRUE(driver().finishHolders());
    EXPECT_EQ(reasons(0), "In use by smbd[2896] for 192.168.1.20 (bob) since 08:01");
}

// Rows that the removal could not check for use (another user's files, without root) are
// known before removal: their own picture, the reason in the status column and tooltip, counted
// apart in the status line and in the removal's question, and kept by Remove without a try.
TEST_F(Holders, RowsWhoseUseCannotBeCheckedShowItBeforeRemoval) {
    addLockFiles(platform);
    platform.setUseCheckRefused(kScanFiles[0], kReasonCannotCheck);
    platform.setUseCheckRefused(kScanFiles[2], kReasonCannotCheck);  // a directory lock: kept anyway
    LockSession& session = open();
    driver().list();
    EXPECT_TRUE(driver().finishHolders());
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Found, Mark::Found, Mark::DirLock, Mark::Found}));
    EXPECT_EQ(markPicture(session.rows()[0]), MarkPicture::Unchecked);
    EXPECT_EQ(markPicture(session.rows()[2]), MarkPicture::DirLock);
    EXPECT_EQ(cellText(platform, session.rows(), 0, Column::Reason), kReasonCannotCheck);
    EXPECT_EQ(tip(0), kScanFiles[0] + "\nWhether it is in use cannot be checked, not removed\nKept by Remove: " +
                          kReasonCannotCheck);
    EXPECT_EQ(status(),
              "c:\\: 4 lock files (2 may be removed, 1 kept: its use cannot be checked, 1 directory lock "
              "kept)");
    EXPECT_FALSE(session.canRemove({0}));
    EXPECT_EQ(session.removeAllQuestion(","),
              "Remove 2 lock files in c:\\?\n\n2 are kept: 1 whose use cannot be checked, 1 directory lock.\n\n"
              "(Tools > Ask Before Removing turns this question off.)");
    ASSERT_TRUE(session.startRemoveAll());
    driver().finish();
    EXPECT_EQ(platform.deleteCalls(), (std::vector<std::string>{kScanFiles[1], kScanFiles[3]}));
    // Not tried: it fails with the reason, as the command line's removal does.
    EXPECT_EQ(session.rows()[0].mark, Mark::Failed);
    EXPECT_EQ(session.rows()[0].reason, kReasonCannotCheck);
    // Once it can be checked (run as its owner, say) it is a found row again.
    platform.setUseCheckRefused(kScanFiles[0], "");
    driver().finishHolders();
    ASSERT_TRUE(session.startListing());
    driver().finish();
    driver().finishHolders();
    EXPECT_EQ(markPicture(session.rows()[0]), MarkPicture::Found);
    EXPECT_TRUE(session.canRemove({0}));
}

// What the holder lookup could not see is said in the status line, as the command line says it.
TEST_F(Holders, TheStatusLineSaysThatHoldersMayBeMissing) {
    addLockFiles(platform);
    platform.setHolderSearch(false, "The open files of some processes could not be read, so holders may be missing.");
    open();
    driver().list();
    EXPECT_TRUE(driver().finishHolders());
    EXPECT_EQ(status(),
              "c:\\: 4 lock files (3 may be removed, 1 directory lock kept). The open files of some "
              "processes could not be read, so holders may be missing");
}

TEST_F(Holders, APlatformThatCannotTellShowsNone) {
    addLockFiles(platform);
    platform.setHolders(kScanFiles[0], {smbdFor("192.168.1.20", "bob")});
    platform.setHolderSearch(false, {}, false);
    LockSession& session = open();
    driver().list();
    EXPECT_FALSE(driver().finishHolders());
    EXPECT_EQ(reasons(0), "");
    EXPECT_FALSE(session.rows()[0].heldBy.has_value());
}

}  // namespace
}  // namespace vardentil
