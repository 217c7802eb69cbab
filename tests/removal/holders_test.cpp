// Holders on the rows of a listing: one lookup for every lock file, recorded per row, and the
// texts that show them.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "controller/sorting.h"
#include "discovery/scan.h"
#include "removal/holders.h"
#include "removal/removal.h"
#include "support/lock_bytes.h"
#include "support/row_texts.h"
#include "testing/memory_platform.h"

namespace vardentil {
namespace {

Holder smbd(std::int64_t pid, const char* client, const char* user, const char* since = "08:01") {
    return Holder{pid, "smbd", "root", client, user, 1797404460, since};
}

Holder process(std::int64_t pid, const char* command, const char* user) {
    return Holder{pid, command, user, std::nullopt, std::nullopt, std::nullopt, {}};
}

class HoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs.addDirectory("c:\\A");
        fs.addFile("c:\\A\\PARADOX.LCK");
        fs.addFile("c:\\A\\PDOXUSRS.LCK", testing::dirLockBytes());
        fs.addFile("c:\\A\\PARADOX.NET");
        fs.addFile("c:\\A\\$PALMEM$");
        ASSERT_TRUE(listLockFiles(fs, rows, "c:\\", ScanOptions{nullptr, 1}));
        fs.onSearchHolders([this](std::span<const FileId> files) { asked.emplace_back(files.begin(), files.end()); });
    }

    std::vector<std::optional<std::size_t>> holderCounts() const {
        std::vector<std::optional<std::size_t>> counts;
        for (const LockRow& row : rows) {
            counts.push_back(row.heldBy ? std::optional<std::size_t>(row.heldBy->holders.size()) : std::nullopt);
        }
        return counts;
    }

    MemoryPlatform fs;
    LockList rows;
    std::vector<std::vector<FileId>> asked;
};

TEST_F(HoldersTest, OneQuestionForEveryListedFileThenOneSearchNamingThoseInUse) {
    fs.setHolders("c:\\A\\PARADOX.NET", {smbd(2896, "192.168.1.20", "bob"), process(3001, "pdoxwin", "alice")});
    fs.setHolders("c:\\A\\PDOXUSRS.LCK", {process(3001, "pdoxwin", "alice")});
    const RowsLookup lookup = lookUpRows(fs, rows, {});
    EXPECT_TRUE(lookup.searched);
    EXPECT_TRUE(lookup.complete);
    // One question for the whole listing, directory locks too (a program holds them), then one
    // search for the names of the two in use, with their clients.
    ASSERT_EQ(asked.size(), 2u);
    std::vector<FileId> listed;
    for (const LockRow& row : rows) listed.push_back(*row.id);
    EXPECT_EQ(asked[0], listed);
    EXPECT_EQ(asked[1], (std::vector<FileId>{*rows[1].id, *rows[2].id}));
    const std::vector<HolderSearchOptions> searches = fs.holderSearches();
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_TRUE(searches[1].clients);
    EXPECT_EQ(holderCounts(), (std::vector<std::optional<std::size_t>>{0, 1, 2, 0}));
    EXPECT_EQ(rows[2].heldBy->holders[0], smbd(2896, "192.168.1.20", "bob"));
    EXPECT_TRUE(rows[2].heldBy->complete);
    EXPECT_EQ(rows[2].use, (UseAnswer{FileUse::InUse, {}}));
    EXPECT_EQ(rows[0].use, (UseAnswer{FileUse::Free, {}}));
}

// Nothing in use: no search for names at all, which is what costs on a busy server.
TEST_F(HoldersTest, NoFileInUseNoSearchForNames) {
    lookUpRows(fs, rows, {});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(holderCounts(), (std::vector<std::optional<std::size_t>>{0, 0, 0, 0}));
    for (const LockRow& row : rows) EXPECT_TRUE(row.heldBy->complete);
}

TEST_F(HoldersTest, RemovedRowsAndAnEmptyListingAreNotAskedAbout) {
    fs.setHolders("c:\\A\\PARADOX.NET", {process(3001, "pdoxwin", "alice")});
    fs.setInUse("c:\\A\\PARADOX.NET", true);
    lookUpRows(fs, rows, {});
    removeAll(fs, rows, "c:\\");
    // A removed file has nobody to show; the one kept in use keeps what the lookup said.
    EXPECT_EQ(holderCounts(), (std::vector<std::optional<std::size_t>>{std::nullopt, 0, 1, std::nullopt}));
    asked.clear();
    lookUpRows(fs, rows, {});
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], (std::vector<FileId>{*rows[1].id, *rows[2].id}));

    LockList empty;
    fs.addDirectory("c:\\EMPTY");
    ASSERT_FALSE(listLockFiles(fs, empty, "c:\\EMPTY", ScanOptions{nullptr, 1}));
    const RowsLookup nothing = lookUpRows(fs, empty, {});
    EXPECT_TRUE(nothing.searched);
    EXPECT_EQ(asked.size(), 2u);  // nothing to ask: the platform is spared
    EXPECT_TRUE(empty.empty());
}

TEST_F(HoldersTest, APlatformThatCannotSearchLeavesTheRowsAlone) {
    fs.setHolderSearch(false, {}, false);
    const RowsLookup lookup = lookUpRows(fs, rows, {});
    EXPECT_FALSE(lookup.searched);
    EXPECT_EQ(holderCounts(), std::vector<std::optional<std::size_t>>(4, std::nullopt));
    for (const LockRow& row : rows) EXPECT_FALSE(row.use.has_value());
}

// A search for names that could not see every process: the file in use says others may be
// hidden, and how a holder it could not see is named; a file that is free by its own answer
// has nobody else. The note is passed on.
TEST_F(HoldersTest, AnIncompleteSearchSaysSoOnTheRowsInUseAndPassesItsNoteOn) {
    fs.setHolders("c:\\A\\PARADOX.NET", {process(3001, "pdoxwin", "alice")});
    fs.setHolderSearch(false, "Other users' processes could not be searched.");
    const RowsLookup lookup = lookUpRows(fs, rows, {});
    EXPECT_FALSE(lookup.complete);
    EXPECT_EQ(lookup.note, "Other users' processes could not be searched.");
    EXPECT_FALSE(rows[2].heldBy->complete);
    EXPECT_TRUE(rows[0].heldBy->complete);
}

// The note for the user names what the use check and the search for names could not see,
// each once.
TEST(LookupNoteTest, JoinsTheNotesOfUseAndNamesOnce) {
    struct Case {
        const char* use;
        const char* names;
        const char* note;
    };
    const Case cases[] = {
        {"", "", ""},
        {"Another machine's clients are not seen.", "", "Another machine's clients are not seen."},
        {"", "smbstatus failed.", "smbstatus failed."},
        {"Other users' processes could not be searched.", "Other users' processes could not be searched.",
         "Other users' processes could not be searched."},
        {"Another machine's clients are not seen.", "smbstatus failed.",
         "Another machine's clients are not seen. smbstatus failed."},
    };
    for (const Case& c : cases) {
        UseLookup lookup;
        lookup.use.note = c.use;
        lookup.holders.note = c.names;
        EXPECT_EQ(lookupNote(lookup), c.note) << c.use << " | " << c.names;
    }
}

// A file whose use cannot be told: the row stays found, says why, and removal keeps it
// without a try, with that reason.
TEST_F(HoldersTest, AFileWhoseUseCannotBeToldIsKeptWithItsReason) {
    fs.setDeleteRefused("c:\\A\\PARADOX.LCK", kReasonCannotCheck);
    lookUpRows(fs, rows, UseLookupOptions{false});
    ASSERT_EQ(rows[0].file, "c:\\A\\PARADOX.LCK");
    EXPECT_EQ(rows[0].mark, Mark::Found);
    ASSERT_NE(useUnknownReason(rows[0]), nullptr);
    EXPECT_EQ(*useUnknownReason(rows[0]), kReasonCannotCheck);
    EXPECT_EQ(shownReason(rows[0]), kReasonCannotCheck);
    EXPECT_TRUE(isRemovable(rows[0]));
    EXPECT_FALSE(willBeTried(rows[0]));
    EXPECT_TRUE(willBeTried(rows[2]));
    fs.setDeleteRefused("c:\\A\\PARADOX.LCK", "");  // the platform would delete it now: not asked
    removeAll(fs, rows, "c:\\");
    EXPECT_EQ(rows[0].mark, Mark::Failed);
    EXPECT_EQ(rows[0].reason, kReasonCannotCheck);
    EXPECT_TRUE(fs.exists("c:\\A\\PARADOX.LCK"));
    EXPECT_EQ(rows[2].mark, Mark::Removed);
}

// The lookup's answer is matched to rows by identity, so a sort in between does not mix it up.
TEST_F(HoldersTest, AnswersFindTheirRowsAfterASort) {
    fs.setHolders("c:\\A\\PARADOX.NET", {process(3001, "pdoxwin", "alice")});
    const std::vector<HolderQuery> files = holderLookupFiles(rows);
    const UseLookup lookup = lookUpUse(fs, files, {});
    SortState sort;
    sort.columnClick(Column::File);
    sort.columnClick(Column::File);  // File, descending: PDOXUSRS.LCK, PARADOX.NET, PARADOX.LCK, $PALMEM$
    applyPermutation(sortPermutation(sort, rows), rows);
    ASSERT_EQ(rows[1].file, "c:\\A\\PARADOX.NET");
    applyUse(rows, files, lookup);
    EXPECT_EQ(holderCounts(), (std::vector<std::optional<std::size_t>>{0, 1, 0, 0}));
    EXPECT_EQ(rows[1].mark, Mark::InUse);
}

// The one rule of the in-use state, row by row: which marks a lookup moves, and which it only
// records holders on.
struct InUseCase {
    const char* name;
    Mark before;
    bool leftover;
    bool askedAbout;  // the row has an identity and is not removed
    bool held;
    Mark after;
};

const InUseCase kInUseCases[] = {
    {"FoundHeld", Mark::Found, false, true, true, Mark::InUse},
    {"FoundFree", Mark::Found, false, true, false, Mark::Found},
    {"InUseStillHeld", Mark::InUse, false, true, true, Mark::InUse},
    {"InUseReleased", Mark::InUse, false, true, false, Mark::Found},
    {"InUseNoLongerAskedAbout", Mark::InUse, false, false, false, Mark::Found},
    {"LeftoverHeld", Mark::Found, true, true, true, Mark::InUse},
    {"LeftoverReleased", Mark::InUse, true, true, false, Mark::Found},
    {"DirLockHeld", Mark::DirLock, false, true, true, Mark::DirLock},
    {"UnreadHeld", Mark::Unread, false, true, true, Mark::Unread},
    {"FailedHeld", Mark::Failed, false, true, true, Mark::Failed},
    {"FailedFree", Mark::Failed, false, true, false, Mark::Failed},
    {"Removed", Mark::Removed, false, false, false, Mark::Removed},
};

void PrintTo(const InUseCase& c, std::ostream* os) { *os << c.name; }

class InUseRule : public ::testing::TestWithParam<InUseCase> {};

TEST_P(InUseRule, ALookupMovesFoundAndInUseOnly) {
    const InUseCase& c = GetParam();
    LockList rows(1);
    LockRow& row = rows[0];
    row.mark = c.before;
    row.file = "c:\\A\\PARADOX.NET";
    if (c.leftover) row.leftoverOf = "PARADOX.NET";
    if (c.askedAbout) row.id = FileId{0, 7};
    const std::vector<HolderQuery> files = holderLookupFiles(rows);
    ASSERT_EQ(files.size(), c.askedAbout ? 1u : 0u);
    UseLookup lookup;
    lookup.use.checked = true;
    lookup.namesAsked = true;
    lookup.holders = HolderSearch{true, true, {}, {}, {}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        lookup.use.answers.push_back(UseAnswer{c.held ? FileUse::InUse : FileUse::Free, {}});
        lookup.holders.holders.push_back(c.held ? std::vector<Holder>{process(3001, "pdoxwin", "alice")}
                                                : std::vector<Holder>{});
    }
    applyUse(rows, files, lookup);
    EXPECT_EQ(row.mark, c.after);
    EXPECT_EQ(row.heldBy.has_value(), c.askedAbout);
    EXPECT_EQ(row.use.has_value(), c.askedAbout);
    if (c.askedAbout) {
        EXPECT_EQ(row.heldBy->holders.size(), c.held ? 1u : 0u);
    }
    EXPECT_EQ(row.leftoverOf.has_value(), c.leftover);

    // A platform that cannot tell changes nothing, the mark included.
    const Mark now = row.mark;
    applyUse(rows, files, UseLookup{});
    EXPECT_EQ(row.mark, now);
}

INSTANTIATE_TEST_SUITE_P(Cases, InUseRule, ::testing::ValuesIn(kInUseCases),
                         [](const auto& p) { return std::string(p.param.name); });

// In use without anybody named (the holder is the kernel's NFS server, or lies outside this
// PID namespace): the row is in use all the same. Use that cannot be told leaves found found.
TEST(InUseRule, TheFileItselfDecidesNotTheNamesFound) {
    LockList rows(2);
    rows[0].file = "c:\\A\\PARADOX.NET";
    rows[0].id = FileId{0, 7};
    rows[1].file = "c:\\A\\PARADOX.LCK";
    rows[1].id = FileId{0, 8};
    const std::vector<HolderQuery> files = holderLookupFiles(rows);
    UseLookup lookup;
    lookup.use = UseCheck{true, {UseAnswer{FileUse::InUse, {}}, UseAnswer{FileUse::Unknown, "cannot check"}}, {}};
    applyUse(rows, files, lookup);
    EXPECT_EQ(rows[0].mark, Mark::InUse);
    EXPECT_FALSE(rows[0].heldBy.has_value());  // names were not asked
    EXPECT_EQ(rows[1].mark, Mark::Found);
    EXPECT_EQ(shownReason(rows[1]), "cannot check");
}

// Asked without names: one question whether each file is open, no search, no holders.
TEST_F(HoldersTest, WithoutNamesOnlyWhetherEachFileIsOpen) {
    fs.setHolders("c:\\A\\PARADOX.NET", {smbd(2896, "192.168.1.20", "bob")});
    const RowsLookup lookup = lookUpRows(fs, rows, UseLookupOptions{false});
    EXPECT_TRUE(lookup.complete);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(fs.holderSearches()[0].clients);
    EXPECT_EQ(rows[2].mark, Mark::InUse);
    EXPECT_EQ(holderCounts(), std::vector<std::optional<std::size_t>>(4, std::nullopt));
}

TEST(HolderText, AsTheUserReadsIt) {
    const struct {
        Holder holder;
        const char* withSince;
        const char* withoutSince;
    } cases[] = {
        {smbd(2896, "192.168.1.20", "bob"), "smbd[2896] for 192.168.1.20 (bob) since 08:01",
         "smbd[2896] for 192.168.1.20 (bob)"},
        {smbd(2896, "192.168.1.20", "bob", "2026-12-15 23:59"),
         "smbd[2896] for 192.168.1.20 (bob) since 2026-12-15 23:59", "smbd[2896] for 192.168.1.20 (bob)"},
        // smbstatus could not tell: the process and its user.
        {process(2896, "smbd", "root"), "smbd[2896] (root)", "smbd[2896] (root)"},
        {Holder{2896, "smbd", "root", "WS07", std::nullopt, std::nullopt, {}}, "smbd[2896] for WS07",
         "smbd[2896] for WS07"},
        {process(3001, "pdoxwin", "alice"), "pdoxwin[3001] (alice)", "pdoxwin[3001] (alice)"},
        {Holder{3001, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}}, "process[3001]",
         "process[3001]"},
        // Windows tells that a file is held, not by whom.
        {Holder{}, "another program", "another program"},
        // smbd whose client smbstatus could not name, and why.
        {Holder{2896, "smbd", "daemon", std::nullopt, std::nullopt, std::nullopt, {}, "smbstatus failed: timed out"},
         "smbd[2896] (daemon; its client is not named: smbstatus failed: timed out)",
         "smbd[2896] (daemon; its client is not named: smbstatus failed: timed out)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(holderText(c.holder), c.withSince);
        EXPECT_EQ(holderText(c.holder, false), c.withoutSince);
    }
}

TEST(HolderText, SeveralHoldersAndASearchThatMissedSome) {
    HeldBy heldBy{{smbd(2896, "192.168.1.20", "bob"), process(3001, "pdoxwin", "alice")}, true};
    EXPECT_EQ(heldByText(heldBy), "smbd[2896] for 192.168.1.20 (bob) since 08:01, pdoxwin[3001] (alice)");
    heldBy.complete = false;
    EXPECT_EQ(heldByText(heldBy, false),
              "smbd[2896] for 192.168.1.20 (bob), pdoxwin[3001] (alice) (others may be hidden)");
    EXPECT_EQ(heldByText(HeldBy{{}, false}), "");
}

TEST(ShownReason, AFileInUseNamesItsHoldersOnceKnown) {
    LockRow row = test::rowWithTexts(Mark::Failed, {"c:\\A\\PARADOX.NET"});
    row.reason = kReasonInUse;
    EXPECT_EQ(shownReason(row), "in use");
    row.heldBy = HeldBy{{}, true};
    EXPECT_EQ(shownReason(row), "in use");
    row.heldBy = HeldBy{{smbd(2896, "192.168.1.20", "bob")}, true};
    EXPECT_EQ(shownReason(row), "in use by smbd[2896] for 192.168.1.20 (bob)");
    row.heldBy->complete = false;
    EXPECT_EQ(shownReason(row), "in use by smbd[2896] for 192.168.1.20 (bob) (others may be hidden)");
    row.heldBy = HeldBy{{Holder{}}, true};
    EXPECT_EQ(shownReason(row), "in use by another program");
    // In use, and nobody to be seen: the holder is a process this user may not look into.
    row.heldBy = HeldBy{{}, false};
    EXPECT_EQ(shownReason(row), "in use by a process hidden from this user");
    // Root, whom a process kept out: that process, as the search names it.
    row.heldBy = HeldBy{{}, false, "a process whose open files could not be read (process 1 (init))"};
    EXPECT_EQ(shownReason(row), "in use by a process whose open files could not be read (process 1 (init))");
    row.reason = kReasonPermissionDenied;  // holders do not explain another refusal
    EXPECT_EQ(shownReason(row), "permission denied");
}

// A found row whose use cannot be told shows why first, then what else it says.
TEST(ShownReason, AFoundRowWhoseUseCannotBeToldSaysWhy) {
    LockRow row = test::rowWithTexts(Mark::Found, {"c:\\A\\PARADOX.NET"});
    row.use = UseAnswer{FileUse::Unknown, kReasonCannotCheck};
    EXPECT_EQ(shownReason(row), kReasonCannotCheck);
    row.reason = "no Modified time: the file is dated before 1980";
    EXPECT_EQ(shownReason(row), std::string(kReasonCannotCheck) + "; no Modified time: the file is dated before 1980");
    row.mark = Mark::Failed;  // its removal failed with that reason: said once
    row.reason = kReasonCannotCheck;
    EXPECT_EQ(shownReason(row), kReasonCannotCheck);
}

}  // namespace
}  // namespace vardentil
