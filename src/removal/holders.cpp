#include "removal/holders.h"

#include <unordered_map>

namespace vardentil {

namespace {

constexpr char kHiddenHolder[] = "a process hidden from this user";
constexpr char kUnnamedHolder[] = "another program";

// A directory lock that an interrupted removal left under a private name: no Paradox client
// sees it there, so the directory is not locked for them, whoever holds it. Vardentil never
// removes a directory lock, so the row says who holds it and what to do.
std::string leftoverDirLockReason(const LockRow& row) {
    std::string text = row.reason;
    if (!text.empty()) text += "; ";
    text += "a directory lock that Paradox does not see under this name";
    if (row.heldBy && !row.heldBy->holders.empty()) {
        text += ", held by " + heldByText(*row.heldBy, false) +
                ": ask its holder to close the tables of this directory, then delete this file by hand";
    } else if (row.use && row.use->use == FileUse::InUse) {
        // Open, and its holders not named (asked for with --holders).
        text += ", held open: ask its holder to close the tables of this directory, then delete this file by hand";
    } else if ((row.heldBy && row.heldBy->complete) || (row.use && row.use->use == FileUse::Free)) {
        text += ", held by nobody: delete this file by hand";
    } else {
        text += ": once nobody holds it, delete this file by hand";
    }
    return text + " (Vardentil never removes a directory lock)";
}

bool looksUp(const LockRow& row) { return row.id && row.mark != Mark::Removed; }

// Found <-> InUse by what the row's use says; every other mark stays.
void markUse(LockRow& row) {
    if (row.mark != Mark::Found && row.mark != Mark::InUse) return;
    row.mark = row.use && row.use->use == FileUse::InUse ? Mark::InUse : Mark::Found;
}

}  // namespace

std::vector<HolderQuery> holderLookupFiles(const LockList& rows) {
    std::vector<HolderQuery> files;
    std::unordered_map<FileId, std::size_t, FileIdHash> seen;
    for (const LockRow& row : rows) {
        if (looksUp(row) && seen.emplace(*row.id, files.size()).second) files.push_back(HolderQuery{*row.id, row.file});
    }
    return files;
}

UseLookup lookUpUse(Platform& platform, std::span<const HolderQuery> files, const UseLookupOptions& options) {
    UseLookup lookup;
    if (files.empty()) {  // nothing to ask: spare the platform
        lookup.use.checked = true;
        lookup.namesAsked = options.names;
        lookup.holders.searched = true;
        lookup.holders.complete = true;
        return lookup;
    }
    lookup.use = platform.checkUse(files);
    if (!lookup.use.checked || lookup.use.answers.size() != files.size() || !options.names) return lookup;
    lookup.namesAsked = true;
    // Names cost a search of every process: only for the files in use.
    std::vector<HolderQuery> inUse;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (lookup.use.answers[i].use != FileUse::InUse) continue;
        inUse.push_back(files[i]);
        positions.push_back(i);
    }
    lookup.holders.searched = true;
    lookup.holders.complete = true;
    lookup.holders.holders.resize(files.size());
    if (inUse.empty()) return lookup;
    HolderSearch found = platform.searchHolders(inUse, HolderSearchOptions{options.clients});
    if (!found.searched || found.holders.size() != inUse.size()) {
        lookup.holders = HolderSearch{};
        return lookup;
    }
    for (std::size_t k = 0; k < inUse.size(); ++k) lookup.holders.holders[positions[k]] = std::move(found.holders[k]);
    lookup.holders.complete = found.complete;
    lookup.holders.note = std::move(found.note);
    lookup.holders.unseen = std::move(found.unseen);
    return lookup;
}

std::string lookupNote(const UseLookup& lookup) {
    const std::string& use = lookup.use.note;
    const std::string& names = lookup.holders.note;
    if (use.empty()) return names;
    if (names.empty() || names == use) return use;
    return use + " " + names;
}

void applyUse(LockList& rows, std::span<const HolderQuery> files, const UseLookup& lookup) {
    if (!lookup.use.checked || lookup.use.answers.size() != files.size()) return;
    const bool named = lookup.namesAsked && lookup.holders.searched && lookup.holders.holders.size() == files.size();
    std::unordered_map<FileId, std::size_t, FileIdHash> position;
    for (std::size_t i = 0; i < files.size(); ++i) position.emplace(files[i].id, i);
    for (LockRow& row : rows) {
        row.use.reset();
        row.heldBy.reset();
        const auto it = looksUp(row) ? position.find(*row.id) : position.end();
        if (it != position.end()) {
            const UseAnswer& answer = lookup.use.answers[it->second];
            row.use = answer;
            if (named) {
                // A file that is free, as its own answer says, has nobody to name; nobody can say
                // that of one whose use could not be told.
                const bool complete = answer.use == FileUse::Free ||
                                      (answer.use == FileUse::InUse && lookup.holders.complete);
                row.heldBy = HeldBy{lookup.holders.holders[it->second], complete,
                                    complete ? std::string() : lookup.holders.unseen};
            }
        }
        markUse(row);
    }
}

const std::string* useUnknownReason(const LockRow& row) {
    if (!row.use || row.use->use != FileUse::Unknown) return nullptr;
    return &row.use->why;
}

RowsLookup lookUpRows(Platform& platform, LockList& rows, const UseLookupOptions& options) {
    const std::vector<HolderQuery> files = holderLookupFiles(rows);
    const UseLookup lookup = lookUpUse(platform, files, options);
    applyUse(rows, files, lookup);
    bool complete = lookup.use.checked;
    for (const UseAnswer& answer : lookup.use.answers) complete = complete && answer.use != FileUse::Unknown;
    if (lookup.namesAsked) complete = complete && lookup.holders.searched && lookup.holders.complete;
    return RowsLookup{lookup.use.checked, complete, lookupNote(lookup)};
}

std::string holderText(const Holder& holder, bool withSince) {
    if (!holder.pid && !holder.command && !holder.client) return kUnnamedHolder;
    std::string text = holder.command ? *holder.command : std::string("process");
    if (holder.pid) {
        text += '[';
        text += std::to_string(*holder.pid);
        text += ']';
    }
    if (holder.client) {
        text += " for " + *holder.client;
        if (holder.clientUser) text += " (" + *holder.clientUser + ")";
    } else if (!holder.clientUnknown.empty()) {
        text += " (" + (holder.user ? *holder.user + "; " : std::string()) +
                "its client is not named: " + holder.clientUnknown + ")";
    } else if (holder.user) {
        text += " (" + *holder.user + ")";
    }
    if (withSince && !holder.sinceText.empty()) text += " since " + holder.sinceText;
    return text;
}

std::string heldByText(const HeldBy& heldBy, bool withSince) {
    std::string text;
    for (const Holder& holder : heldBy.holders) text += (text.empty() ? "" : ", ") + holderText(holder, withSince);
    if (!text.empty() && !heldBy.complete) text += " (others may be hidden)";
    return text;
}

namespace {

// How a holder that a lookup could not see is named.
std::string unseenHolder(const HeldBy& heldBy) { return heldBy.unseen.empty() ? kHiddenHolder : heldBy.unseen; }

}  // namespace

std::string holdersShown(const LockRow& row) {
    if (!row.heldBy) return {};
    if (row.heldBy->holders.empty() && !row.heldBy->complete && row.mark == Mark::InUse) {
        return unseenHolder(*row.heldBy);
    }
    return heldByText(*row.heldBy);
}

std::string shownReason(const LockRow& row) {
    if (row.isDirLock() && row.leftoverOf) return leftoverDirLockReason(row);
    // Kept because its use cannot be checked: that comes first, before why it lacks its time.
    if (const std::string* why = useUnknownReason(row);
        why != nullptr && row.reason != *why && (row.mark == Mark::Found || row.mark == Mark::InUse)) {
        return row.reason.empty() ? *why : *why + "; " + row.reason;
    }
    if (row.reason != kReasonInUse || !row.heldBy) return row.reason;
    if (!row.heldBy->holders.empty()) return row.reason + " by " + heldByText(*row.heldBy, false);
    // Nobody found although the file is in use: its holder is a process this user may not
    // look into (another user's, without root), or one even root may not.
    if (row.heldBy->complete) return row.reason;
    return row.reason + " by " + unseenHolder(*row.heldBy);
}

}  // namespace vardentil
