#pragma once

#include <string>
#include <vector>

#include "discovery/scan.h"

namespace vardentil {

// The work a session has in flight.
enum class Activity { Idle, Listing, Removing };

// What the status line says besides the rows: what the session did last and how it ended.
struct SessionStatus {
    Activity activity = Activity::Idle;  // the work in flight
    std::string listedRoot;              // where the shown rows come from
    bool listed = false;                 // false before the first listing
    bool otherEntryChosen = false;       // the drive list's current entry is not listedRoot
    bool listingCancelled = false;
    bool listingFailed = false;
    std::vector<UnreadDirectory> unreadDirectories;  // what the listing could not read
    bool removalCancelled = false;
    // What the last holder lookup could not see ("The open files of some processes could not
    // be read, so holders may be missing."); empty when it saw everything.
    std::string holdersNote;
};

}  // namespace vardentil
