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

// What a lookup asks beyond whether each file is open.
struct UseLookupOptions {
    // Who holds each file found in use, file servers' clients included (on Linux a search of
    // every process's open files, and smbstatus for smbd), which costs far more than asking
    // whether the files are open. Without it no row's holders are recorded (heldBy stays unset).
    bool names = true;
    // With names: also a file server's clients (smbstatus), which takes far longer than the
    // processes alone.
    bool clients = true;
};

// What one lookup found about `files`, to be recorded on rows (applyUse).
struct UseLookup {
    UseCheck use;  // whether each file is open (Platform::checkUse)
    bool namesAsked = false;
    // With names: who holds each file in use, one list per file of `files` (empty for a file
    // not in use); searched is false when the platform could not tell.
    HolderSearch holders;
};

// What a lookup could not see, for the user: the notes of its use check and of its names,
// each once, joined with a space. Empty when there is nothing to say.
std::string lookupNote(const UseLookup& lookup);

// Asks the platform whether each of `files` is open (one Platform::checkUse for all) and, with
// names, who holds those found in use (one Platform::searchHolders for them, with clients).
// Touches no rows, so that a window runs it on a thread of its own.
UseLookup lookUpUse(Platform& platform, std::span<const HolderQuery> files, const UseLookupOptions& options);

// Records what a lookup of `files` found: each row whose file is among them gets that file's
// use and, when names were asked, its holders; every other row none (nullopt). Rows are
// matched by identity, so their order may have changed since `files` was taken. Changes
// nothing when the platform could not tell whether files are open.
//
// The one rule of the in-use state: a Found row whose file is in use becomes InUse, and an
// InUse row whose file is not (or that was not asked about) becomes Found again; a file whose
// use cannot be told keeps a Found row Found, with `use` saying why (useUnknownReason). A
// leftover (leftoverOf) does the same and keeps leftoverOf. Directory locks, unread, failed
// and removed rows keep their marks; their use and holders are recorded all the same.
void applyUse(LockList& rows, std::span<const HolderQuery> files, const UseLookup& lookup);

// Why removal would keep the row because whether its file is in use cannot be checked (the
// reason it would fail with); nullptr when it can be checked, or was not looked up.
const std::string* useUnknownReason(const LockRow& row);

// How a lookup went, beyond what it recorded on the rows.
struct RowsLookup {
    bool searched = false;  // the platform can tell whether files are open
    bool complete = false;  // every file's use could be told, and with names every holder named
    std::string note;       // the platform's notes: what it could not see
};

// Looks up whether the rows' files are open (holderLookupFiles, lookUpUse) and records it
// (applyUse).
RowsLookup lookUpRows(Platform& platform, LockList& rows, const UseLookupOptions& options);

// One holder as the user reads it: "smbd[2896] for 192.168.1.20 (bob) since 08:01" for a
// file server's client, "smbd[2896] (root; its client is not named: smbstatus failed: ...)"
// for one whose client could not be named, "paradox[1234] (alice)" for a process and its user,
// "another program" for a holder the platform could not name (on Windows every holder).
// `withSince` adds the time when it is known.
std::string holderText(const Holder& holder, bool withSince = true);

// The holders, joined with ", ", and " (others may be hidden)" when the lookup could not
// search every process. Empty when there are none.
std::string heldByText(const HeldBy& heldBy, bool withSince = true);

// Who holds a row's file, as the HELD BY column shows it: its holders (heldByText), or for a
// row in use whose holder the lookup could not see, how it names that holder ("a process
// hidden from this user"). Empty when the holders were not looked up or there are none.
std::string holdersShown(const LockRow& row);

// The reason shown for a row: its reason, and
// - for a row that failed as in use whose holders were looked up, who holds it: "in use by
//   smbd[2896] for 192.168.1.20 (bob)", or when the lookup found nobody and could not search
//   everyone, how it names a holder it could not see ("in use by a process hidden from this
//   user");
// - for a row that removal would keep because its use cannot be checked, why (first);
// - for a directory lock that an interrupted removal left under a private name, who holds it
//   and what to do, since removal never touches it.
std::string shownReason(const LockRow& row);

}  // namespace vardentil
