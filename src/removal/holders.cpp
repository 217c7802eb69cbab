#include "removal/holders.h"

#include <unordered_map>

namespace vardentil {

namespace {

constexpr char kHiddenHolder[] = "a process hidden from this user";
constexpr char kUnnamedHolder[] = "another program";

bool looksUp(const LockRow& row) { return row.id && row.mark != Mark::Placeholder && row.mark != Mark::Removed; }

// Found <-> InUse by what the row's holders say; every other mark stays.
void markUse(LockRow& row) {
    if (row.mark != Mark::Found && row.mark != Mark::InUse) return;
    row.mark = row.heldBy && !row.heldBy->holders.empty() ? Mark::InUse : Mark::Found;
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

void applyHolders(LockList& rows, std::span<const HolderQuery> files, const HolderSearch& search) {
    if (!search.searched || search.holders.size() != files.size()) return;
    std::unordered_map<FileId, std::size_t, FileIdHash> position;
    for (std::size_t i = 0; i < files.size(); ++i) position.emplace(files[i].id, i);
    for (LockRow& row : rows) {
        row.heldBy.reset();
        const auto it = looksUp(row) ? position.find(*row.id) : position.end();
        if (it != position.end()) row.heldBy = HeldBy{search.holders[it->second], search.complete};
        markUse(row);
    }
}

std::vector<std::string> useCheckRefusals(Platform& platform, std::span<const HolderQuery> files) {
    std::vector<std::string> refusals;
    refusals.reserve(files.size());
    for (const HolderQuery& file : files) refusals.push_back(platform.useCheckRefusal(file));
    return refusals;
}

void applyUseChecks(LockList& rows, std::span<const HolderQuery> files, const std::vector<std::string>& refusals) {
    std::unordered_map<FileId, std::size_t, FileIdHash> position;
    if (refusals.size() == files.size()) {
        for (std::size_t i = 0; i < files.size(); ++i) position.emplace(files[i].id, i);
    }
    for (LockRow& row : rows) {
        const auto it = row.mark == Mark::Found && row.id ? position.find(*row.id) : position.end();
        row.cannotCheckUse = it != position.end() ? refusals[it->second] : std::string();
    }
}

HolderLookup lookUpHolders(Platform& platform, LockList& rows, const HolderSearchOptions& options) {
    const std::vector<HolderQuery> files = holderLookupFiles(rows);
    if (files.empty()) {  // nothing to ask about: spare the platform its search
        applyHolders(rows, files, HolderSearch{true, true, {}, {}});
        return HolderLookup{true, true, {}};
    }
    const HolderSearch search = platform.findHolders(files, options);
    applyHolders(rows, files, search);
    return HolderLookup{search.searched, search.complete, search.note};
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

std::string shownReason(const LockRow& row) {
    if (row.reason != kReasonInUse || !row.heldBy) return row.reason;
    // Nobody found although the file is in use: its holder is a process this user may not
    // look into (another user's, without root).
    if (row.heldBy->holders.empty()) return row.heldBy->complete ? row.reason : row.reason + " by " + kHiddenHolder;
    return row.reason + " by " + heldByText(*row.heldBy, false);
}

}  // namespace vardentil
