#pragma once

#include <span>
#include <string>
#include <vector>

#include "discovery/lock_list.h"
#include "platform/platform.h"

namespace vardentil {

// The files whose holders a lookup asks about: those of the rows that have an identity and
// are not removed (nor the placeholder), each once (with the path of its first row), in list
// order.
std::vector<HolderQuery> holderLookupFiles(const LockList& rows);

// Records what a lookup of `files` found: each row whose file is among them gets that file's
// holders, every other row none (nullopt). Rows are matched by identity, so their order may
// have changed since `files` was taken. Changes nothing when the platform could not search.
//
// The one rule of the in-use state: a Found row whose file has holders becomes InUse, and an
// InUse row whose file has none (or that was not asked about) becomes Found again. A leftover
// (leftoverOf) does the same and keeps leftoverOf. Directory locks, unread, failed and removed
// rows keep their marks; their holders are recorded all the same.
void applyHolders(LockList& rows, std::span<const HolderQuery> files, const HolderSearch& search);

// Asks the platform about each of `files` whether a removal could check it for use
// (Platform::useCheckRefusal): the reason it could not, or empty, in the order of `files`.
std::vector<std::string> useCheckRefusals(Platform& platform, std::span<const HolderQuery> files);

// Records what useCheckRefusals found, matching rows by identity as applyHolders does: the one
// rule of the rows that removal keeps because it could not check them. A Found row whose file
// cannot be checked gets the reason (LockRow::cannotCheckUse); every other row has none. An
// empty `refusals` (the size of `files` or nothing) clears them all.
void applyUseChecks(LockList& rows, std::span<const HolderQuery> files, const std::vector<std::string>& refusals);

// How a lookup went, beyond what it recorded on the rows.
struct HolderLookup {
    bool searched = false;  // the platform can look up holders
    bool complete = false;  // every process was searched
    std::string note;       // the platform's note: what it could not see
};

// Looks up the holders of the rows' files in one platform call (holderLookupFiles) and
// records them (applyHolders).
HolderLookup lookUpHolders(Platform& platform, LockList& rows, const HolderSearchOptions& options);

// One holder as the user reads it: "smbd[2896] for 192.168.1.20 (bob) since 08:01" for a
// file server's client, "paradox[1234] (alice)" for a process and its user, "another program"
// for a holder the platform could not name (on Windows every holder). `withSince` adds the
// time when it is known.
std::string holderText(const Holder& holder, bool withSince = true);

// The holders, joined with ", ", and " (others may be hidden)" when the lookup could not
// search every process. Empty when there are none.
std::string heldByText(const HeldBy& heldBy, bool withSince = true);

// The reason shown for a row: its reason, and for a row that failed as in use whose holders
// were looked up, who holds it: "in use by smbd[2896] for 192.168.1.20 (bob)", or "in use by a
// process hidden from this user" when the lookup found none and could not search everyone.
std::string shownReason(const LockRow& row);

}  // namespace vardentil
