#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "controller/sorting.h"
#include "discovery/scan.h"
#include "removal/holders.h"
#include "removal/removal.h"
#include "support/lock_bytes.h"
#include "support/marks.h"
#include "support/row_texts.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

class RemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs.addDirectory("c:\\A");
        fs.addFile("c:\\A\\PARADOX.LCK");
        fs.addFile("c:\\A\\PDOXUSRS.LCK", testing::dirLockBytes());
        fs.addFile("c:\\A\\PARADOX.NET");
        fs.addFile("c:\\A\\$PALMEM$");
        ASSERT_TRUE(listLockFiles(fs, rows, "c:\\", ScanOptions{nullptr, 1}));
        ASSERT_EQ(marks(), (std::vector<Mark>{Mark::Found, Mark::DirLock, Mark::Found, Mark::Found}));
    }

    std::vector<Mark> marks() const { return testing::marks(rows); }

    MemoryPlatform fs;
    LockList rows;
};

TEST_F(RemovalTest, RemoveWithoutSelectionChangesNothing) {
    removeSelected(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Found, Mark::DirLock, Mark::Found, Mark::Found}));
    EXPECT_TRUE(fs.deleteCalls().empty());
}

TEST_F(RemovalTest, RemoveDeletesOnlySelectedEligibleRows) {
    rows[1].selected = true;  // the directory lock
    rows[2].selected = true;
    removeSelected(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Found, Mark::DirLock, Mark::Removed, Mark::Found}));
    EXPECT_EQ(fs.deleteCalls(), std::vector<std::string>{"c:\\A\\PARADOX.NET"});
    EXPECT_TRUE(fs.exists("c:\\A\\PDOXUSRS.LCK"));
    EXPECT_TRUE(rows[1].selected);
    EXPECT_TRUE(rows[2].selected);
}

TEST_F(RemovalTest, RemoveAllSkipsDirLocksAndMarksFailures) {
    fs.setInUse("c:\\A\\PARADOX.NET", true);
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Failed, Mark::Removed}));
    EXPECT_TRUE(fs.exists("c:\\A\\PARADOX.NET"));
    EXPECT_FALSE(fs.exists("c:\\A\\PARADOX.LCK"));
    EXPECT_EQ(test::rowTexts(rows[2]).size(), 3u);
}

TEST_F(RemovalTest, FailedRowIsTriedAgainAndRemovedRowIsNot) {
    fs.setInUse("c:\\A\\PARADOX.NET", true);
    removeAll(fs, rows, "c:\\");
    fs.setInUse("c:\\A\\PARADOX.NET", false);
    rows[0].selected = true;  // already removed
    rows[2].selected = true;
    removeSelected(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Removed, Mark::Removed}));
    EXPECT_EQ(fs.deleteCalls().size(), 4u);  // three by Remove All, one retry
}

// Each failed row keeps why; a row removed on a later try loses its reason.
TEST_F(RemovalTest, EachFailedRowSaysWhy) {
    fs.setInUse("c:\\A\\PARADOX.LCK", true);
    fs.setDeleteRefused("c:\\A\\PARADOX.NET", kReasonPermissionDenied);
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Failed, Mark::DirLock, Mark::Failed, Mark::Removed}));
    EXPECT_EQ(rows[0].reason, kReasonInUse);
    EXPECT_EQ(rows[1].reason, "");
    EXPECT_EQ(rows[2].reason, kReasonPermissionDenied);
    EXPECT_EQ(rows[3].reason, "");

    fs.setInUse("c:\\A\\PARADOX.LCK", false);
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Failed, Mark::Removed}));
    EXPECT_EQ(rows[0].reason, "");
    EXPECT_EQ(rows[2].reason, kReasonPermissionDenied);
}

// A file that is gone when its removal comes was removed by someone else (another removal,
// the database engine): the row counts as removed, with its own reason, and is not tried
// again.
TEST_F(RemovalTest, AFileAlreadyGoneCountsAsRemovedBySomeoneElse) {
    fs.removeEntry("c:\\A\\$PALMEM$");
    fs.removeEntry("c:\\A");  // its directory too
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Removed, Mark::Removed}));
    for (const std::size_t i : {0u, 2u, 3u}) EXPECT_EQ(rows[i].reason, kReasonRemovedElsewhere) << i;
    const std::size_t calls = fs.deleteCalls().size();
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(fs.deleteCalls().size(), calls);
}

// A lock file that an interrupted removal left under a private name: removed when nobody
// holds it; held, it gets its name back, or, when a new lock file has the name, it stays
// and the reason says that the directory has two lock files and who holds each.
struct LeftoverCase {
    const char* name;
    const char* privateName;  // the private name in c:\DATA
    bool held;
    bool nameTaken;          // a new PARADOX.LCK exists
    Mark mark;               // after Remove All
    const char* reason;      // its start
    const char* afterwards;  // where the file is then, in c:\DATA ("" gone)
};

const LeftoverCase kLeftoverCases[] = {
    {"NotHeld", ".vardentil-PARADOX.LCK-4711-0-93421", false, false, Mark::Removed, "", ""},
    {"NotHeldNameTaken", ".vardentil-PARADOX.LCK-4711-0-93421", false, true, Mark::Removed, "", ""},
    {"HeldNameFree", ".vardentil-PARADOX.LCK-4711-0-93421", true, false, Mark::Failed,
     "in use; given back its name (an interrupted removal had left it as .vardentil-PARADOX.LCK-4711-0-93421)",
     "PARADOX.LCK"},
    {"HeldNameTaken", ".vardentil-PARADOX.LCK-4711-0-93421", true, true, Mark::Failed,
     "in use, and the directory has two lock files: PARADOX.LCK (held by pdoxwin[12] (alice)) and this one (held "
     "by smbd[34] for 10.0.0.5 (bob))",
     ".vardentil-PARADOX.LCK-4711-0-93421"},
    {"HeldOlderFormWithoutAName", ".vardentil-4711-0-93421", true, false, Mark::Failed,
     "in use; the name it had before an interrupted removal is not known, so it keeps this one",
     ".vardentil-4711-0-93421"},
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverRemoval : public ::testing::TestWithParam<LeftoverCase> {};

void checkLeftoverRemoval(const LeftoverCase& c, bool lookUpFirst) {
    MemoryPlatform fs;
    fs.addDirectory("c:\\DATA");
    const std::string privateName = std::string("c:\\DATA\\") + c.privateName;
    fs.addFile(privateName, "privateName");
    if (c.nameTaken) fs.addFile("c:\\DATA\\PARADOX.LCK", "new");
    LockList rows;
    ASSERT_TRUE(listLockFiles(fs, rows, "c:\\", ScanOptions{nullptr, 1}));
    ASSERT_EQ(rows.size(), c.nameTaken ? 2u : 1u);
    LockRow& row = rows.back();
    ASSERT_TRUE(row.leftoverOf.has_value());
    const FileId id = *row.id;
    if (c.held) {
        fs.setInUse(privateName, true);
        fs.setHolders(privateName, {Holder{34, "smbd", "root", "10.0.0.5", "bob", {}, {}}});
        if (c.nameTaken) fs.setHolders("c:\\DATA\\PARADOX.LCK", {Holder{12, "pdoxwin", "alice", {}, {}, {}, {}}});
    }
    if (lookUpFirst) {
        lookUpRows(fs, rows, {});
        EXPECT_EQ(row.mark, c.held ? Mark::InUse : Mark::Found);
        EXPECT_EQ(row.leftoverOf.has_value(), true);
    }
    row.selected = true;  // the new lock file is not asked for
    removeSelected(fs, rows, "c:\\");
    EXPECT_EQ(row.mark, c.mark);
    EXPECT_EQ(row.reason.substr(0, std::string(c.reason).size()), c.reason);
    const std::string now = fs.pathOf(id);
    EXPECT_EQ(now, *c.afterwards == '\0' ? "" : std::string("c:\\DATA\\") + c.afterwards);
    if (c.nameTaken) {
        EXPECT_TRUE(fs.exists("c:\\DATA\\PARADOX.LCK"));
    }
    // A row that got its name back is the lock file under that name from now on.
    if (std::string(c.name) == "HeldNameFree") {
        EXPECT_EQ(row.file, "c:\\DATA\\PARADOX.LCK");
        EXPECT_FALSE(row.leftoverOf.has_value());
        fs.setInUse("c:\\DATA\\PARADOX.LCK", false);
        removeSelected(fs, rows, "c:\\");
        EXPECT_EQ(row.mark, Mark::Removed);
        EXPECT_EQ(fs.pathOf(id), "");
    }
}

// Once for a leftover as listed, and once after a holder lookup, which makes a held one InUse:
// removal tries it all the same.
TEST_P(LeftoverRemoval, RemovedOrGivenItsNameBack) {
    for (const bool lookedUp : {false, true}) {
        SCOPED_TRACE(lookedUp ? "holders looked up first" : "as listed");
        checkLeftoverRemoval(GetParam(), lookedUp);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftoverRemoval, ::testing::ValuesIn(kLeftoverCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Removal deletes only the entry the listing saw; whatever took its place after the
// listing stays, and so does the listed file wherever it went.
struct ChangeCase {
    const char* name;
    std::function<void(MemoryPlatform&)> change;
    std::vector<const char*> kept;
};

const ChangeCase kChangeCases[] = {
    {"FileReplacedByAnother",
     [](MemoryPlatform& fs) { fs.addFile("c:\\A\\PARADOX.NET", "new"); },
     {"c:\\A\\PARADOX.NET"}},
    {"FileReplacedByADirectory",
     [](MemoryPlatform& fs) {
         fs.removeEntry("c:\\A\\PARADOX.NET");
         fs.addDirectory("c:\\A\\PARADOX.NET");
     },
     {"c:\\A\\PARADOX.NET\\"}},
    {"DirectoryExchangedWithOneOutsideTheListing",
     [](MemoryPlatform& fs) {
         fs.addDirectory("c:\\O");
         fs.addFile("c:\\O\\PARADOX.NET", "outside");
         fs.exchange("c:\\A", "c:\\O");
     },
     {"c:\\A\\PARADOX.NET", "c:\\O\\PARADOX.NET"}},
    {"NamesExchanged",
     [](MemoryPlatform& fs) {
         fs.addFile("c:\\A\\other", "held");
         fs.exchange("c:\\A\\PARADOX.NET", "c:\\A\\other");
     },
     {"c:\\A\\PARADOX.NET", "c:\\A\\other"}},
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class ChangedAfterListing : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedAfterListing, IsNotDeleted) {
    MemoryPlatform fs;
    fs.addDirectory("c:\\A");
    fs.addFile("c:\\A\\PARADOX.NET");
    LockList rows;
    ASSERT_TRUE(listLockFiles(fs, rows, "c:\\A\\", ScanOptions{nullptr, 1}));
    ASSERT_EQ(rows.size(), 1u);
    GetParam().change(fs);
    removeAll(fs, rows, "c:\\A\\");
    EXPECT_EQ(rows[0].mark, Mark::Failed);
    EXPECT_EQ(rows[0].reason, kReasonChanged);
    for (const char* path : GetParam().kept) EXPECT_TRUE(fs.exists(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedAfterListing, ::testing::ValuesIn(kChangeCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A row that a holder lookup found in use is kept without a try, by Remove All and when
// selected; once a later lookup finds it free, it is removed like any other.
TEST_F(RemovalTest, InUseRowsAreKeptWithoutATry) {
    fs.setHolders("c:\\A\\PARADOX.NET", {Holder{34, "smbd", "root", {}, {}, {}, {}}});
    lookUpRows(fs, rows, {});
    ASSERT_EQ(marks(), (std::vector<Mark>{Mark::Found, Mark::DirLock, Mark::InUse, Mark::Found}));
    EXPECT_FALSE(isRemovable(rows[2]));
    rows[2].selected = true;
    removeSelected(fs, rows, "c:\\");
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::InUse, Mark::Removed}));
    EXPECT_EQ(fs.deleteCalls(), (std::vector<std::string>{"c:\\A\\PARADOX.LCK", "c:\\A\\$PALMEM$"}));
    EXPECT_TRUE(fs.exists("c:\\A\\PARADOX.NET"));

    fs.setHolders("c:\\A\\PARADOX.NET", {});
    lookUpRows(fs, rows, {});
    ASSERT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Found, Mark::Removed}));
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Removed, Mark::Removed}));
}

// A row whose use the removal could not check, told before removal, is kept without a try:
// it fails with that reason, and nothing asks the platform to delete it; once a later look
// finds it checkable it is tried like any other.
TEST_F(RemovalTest, RowsWhoseUseCannotBeCheckedAreKeptWithoutATry) {
    fs.setUseCheckRefused("c:\\A\\PARADOX.NET", kReasonCannotCheck);
    lookUpRows(fs, rows, {});
    ASSERT_NE(useUnknownReason(rows[2]), nullptr);
    EXPECT_EQ(*useUnknownReason(rows[2]), kReasonCannotCheck);
    EXPECT_EQ(useUnknownReason(rows[1]), nullptr);  // a directory lock: kept anyway, and it answers
    EXPECT_FALSE(willBeTried(rows[2]));
    rows[2].selected = true;
    removeSelected(fs, rows, "c:\\");
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Failed, Mark::Removed}));
    EXPECT_EQ(rows[2].reason, kReasonCannotCheck);
    EXPECT_TRUE(fs.exists("c:\\A\\PARADOX.NET"));
    EXPECT_EQ(fs.deleteCalls(), (std::vector<std::string>{"c:\\A\\PARADOX.LCK", "c:\\A\\$PALMEM$"}));

    fs.setUseCheckRefused("c:\\A\\PARADOX.NET", "");
    lookUpRows(fs, rows, {});
    EXPECT_TRUE(willBeTried(rows[2]));
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Removed, Mark::Removed}));
}

// Removed means gone: a deletion that the platform accepted but that left the file under its
// name (as Windows does when the deletion at the close of the handle fails) makes the row
// failed, with the reason, and the next removal tries it again.
TEST_F(RemovalTest, AFileStillThereAfterItsDeletionIsNotRemoved) {
    fs.setKeptOnDelete("c:\\A\\PARADOX.LCK", true);
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Failed, Mark::DirLock, Mark::Removed, Mark::Removed}));
    EXPECT_EQ(rows[0].reason, kReasonStillThere);
    EXPECT_TRUE(fs.exists("c:\\A\\PARADOX.LCK"));

    fs.setKeptOnDelete("c:\\A\\PARADOX.LCK", false);
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(rows[0].mark, Mark::Removed);
    EXPECT_EQ(rows[0].reason, "");
}

// A client that creates the lock file anew the moment it is gone: the listed file is gone, so
// the row is removed; the new file is another file.
TEST(Removal, ANewFileUnderTheNameAfterTheDeletionIsAnotherFile) {
    class RecreatingPlatform : public MemoryPlatform {
    public:
        DeleteResult deleteFile(const DeleteRequest& request) override {
            DeleteResult result = MemoryPlatform::deleteFile(request);
            if (result.deleted) addFile(std::string(request.path));
            return result;
        }
    } fs;
    fs.addDirectory("c:\\A");
    fs.addFile("c:\\A\\PARADOX.LCK");
    LockList rows;
    ASSERT_TRUE(listLockFiles(fs, rows, "c:\\", ScanOptions{nullptr, 1}));
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(rows[0].mark, Mark::Removed);
    EXPECT_TRUE(fs.exists("c:\\A\\PARADOX.LCK"));
    EXPECT_NE(fs.idOf("c:\\A\\PARADOX.LCK"), rows[0].id);
}

TEST_F(RemovalTest, ARowWithoutIdentityIsNotDeletedBlind) {
    rows[2].id.reset();
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Failed, Mark::Removed}));
    EXPECT_EQ(rows[2].reason, kReasonChanged);
    EXPECT_TRUE(fs.exists("c:\\A\\PARADOX.NET"));
}

TEST_F(RemovalTest, AFileOutsideTheListingsStartIsNotDeleted) {
    removeAll(fs, rows, "c:\\A\\B\\");
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Failed, Mark::DirLock, Mark::Failed, Mark::Failed}));
    EXPECT_EQ(rows[0].reason, kReasonChanged);
    EXPECT_TRUE(fs.exists("c:\\A\\PARADOX.LCK"));
}

TEST_F(RemovalTest, VisitsRowsInTheOrderShownAfterSorting) {
    SortState sort;
    sort.columnClick(Column::File);
    sort.columnClick(Column::File);  // File, descending
    sortRows(sort, rows);
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(fs.deleteCalls(),
              (std::vector<std::string>{"c:\\A\\PARADOX.NET", "c:\\A\\PARADOX.LCK", "c:\\A\\$PALMEM$"}));
}

TEST_F(RemovalTest, CancelStopsBetweenRowsAndLeavesTheRestUntried) {
    RemovalProgress progress;
    fs.onDelete([&](const std::string&) { progress.cancelRequested.store(true); });
    EXPECT_FALSE(removeAll(fs, rows, "c:\\", &progress));
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Found, Mark::Found}));
    EXPECT_EQ(fs.deleteCalls(), std::vector<std::string>{"c:\\A\\PARADOX.LCK"});
    EXPECT_EQ(progress.rowsTried.load(), 1u);

    // The rows after the one at hand say that they were not tried; the directory lock, which
    // would not have been, says nothing.
    EXPECT_EQ(rows[2].reason, kReasonNotTried);
    EXPECT_EQ(rows[3].reason, kReasonNotTried);
    EXPECT_EQ(rows[1].reason, "");

    progress.cancelRequested.store(false);
    fs.onDelete({});
    EXPECT_TRUE(removeAll(fs, rows, "c:\\", &progress));
    EXPECT_EQ(marks(), (std::vector<Mark>{Mark::Removed, Mark::DirLock, Mark::Removed, Mark::Removed}));
    EXPECT_EQ(progress.rowsTried.load(), 3u);
}

// A user-lock file is read again right before its deletion: one written anew as a directory
// lock since the listing (while the question waited, say), or that can no longer be read,
// stays, as what it now is. Only PDOXUSRS.LCK is read.
struct RecheckCase {
    const char* name;
    const char* file;
    std::function<void(MemoryPlatform&, const std::string&)> change;
    Mark mark;
    const char* reason;
    const char* netFilePath;  // nullptr: as listed
};

const RecheckCase kRecheckCases[] = {
    {"UnchangedUserLock", "c:\\A\\PDOXUSRS.LCK", [](MemoryPlatform&, const std::string&) {}, Mark::Removed, "",
     nullptr},
    {"RewrittenAsADirectoryLock", "c:\\A\\PDOXUSRS.LCK",
     [](MemoryPlatform& fs, const std::string& f) { fs.rewriteFile(f, testing::dirLockBytes()); }, Mark::DirLock,
     kReasonBecameDirLock, "DIRLOCK"},
    {"NoLongerReadable", "c:\\A\\PDOXUSRS.LCK",
     [](MemoryPlatform& fs, const std::string& f) { fs.failCopies(f, "Permission denied", false, 1); }, Mark::Unread,
     "could not be read: Permission denied", ""},
    {"OtherNamesAreNotRead", "c:\\A\\PARADOX.LCK",
     [](MemoryPlatform& fs, const std::string& f) { fs.rewriteFile(f, testing::dirLockBytes()); }, Mark::Removed, "",
     nullptr},
};

void PrintTo(const RecheckCase& c, std::ostream* os) { *os << c.name; }

class RecheckedBeforeDeletion : public ::testing::TestWithParam<RecheckCase> {};

TEST_P(RecheckedBeforeDeletion, TheBytesOfNowDecide) {
    const RecheckCase& c = GetParam();
    MemoryPlatform fs;
    fs.addDirectory("c:\\A");
    fs.addFile("c:\\A\\PARADOX.LCK");
    fs.addFile("c:\\A\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\DATA\\"));
    LockList rows;
    ASSERT_TRUE(listLockFiles(fs, rows, "c:\\", ScanOptions{nullptr, 1}));
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const LockRow& r) { return r.file == c.file; });
    ASSERT_NE(row, rows.end());
    const std::optional<std::string> listedPath = test::netFilePathWord(*row);
    c.change(fs, c.file);
    row->selected = true;
    removeSelected(fs, rows, "c:\\");
    EXPECT_EQ(row->mark, c.mark);
    EXPECT_EQ(row->reason, c.reason);
    EXPECT_EQ(test::netFilePathWord(*row),
              c.netFilePath != nullptr ? std::optional<std::string>(c.netFilePath) : listedPath);
    EXPECT_EQ(fs.exists(c.file), c.mark != Mark::Removed);
    EXPECT_FALSE(isRemovable(*row));  // never tried again
}

INSTANTIATE_TEST_SUITE_P(Cases, RecheckedBeforeDeletion, ::testing::ValuesIn(kRecheckCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Removal, NothingFoundDeletesNothing) {
    MemoryPlatform fs;
    LockList rows;
    ASSERT_FALSE(listLockFiles(fs, rows, "c:\\"));
    EXPECT_TRUE(rows.empty());
    removeAll(fs, rows, "c:\\");
    removeSelected(fs, rows, "c:\\");
    EXPECT_TRUE(fs.deleteCalls().empty());
}

}  // namespace
}  // namespace vardentil
