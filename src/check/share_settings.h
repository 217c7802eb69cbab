#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/samba_config.h"

// How a Samba share lets clients cache and lock the files of Paradox tables, from the
// configuration as `testparm --verbose` prints it. Pure functions over text.

namespace vardentil {

// One of the parameters that decide how a share's files are cached and locked.
struct ShareSetting {
    std::string name;          // as smb.conf spells it: "oplocks"
    std::string value;         // the effective value as testparm prints it: "Yes", "Auto", "/*.DB/"
    bool setForShare = false;  // in the share's own section; otherwise [global]'s value
    bool risk = false;         // as set, it puts Paradox tables at risk on this share
    std::string meaning;       // what the value does, after smb.conf(5)
};

// A share whose path holds a checked directory, and what its settings mean for Paradox.
struct ShareCheck {
    std::string configuration;  // the configuration file; empty: Samba's own
    std::string name;           // the share, as the configuration spells it
    std::string path;           // its path, as the configuration names it
    // oplocks, level2 oplocks, kernel oplocks, smb2 leases, strict locking, posix locking,
    // locking, veto oplock files: always all eight, in this order.
    std::vector<ShareSetting> settings;
    // The lines for the share's section that take the risks away; empty when there is none.
    std::vector<std::string> fixLines;
    bool atRisk() const { return !fixLines.empty(); }
};

// The names a Paradox application keeps open on a share and locks: tables, indexes, memos,
// validity checks, and the lock files. Samples, one of each kind, to test a wildcard list on.
inline constexpr std::string_view kParadoxSampleNames[] = {"CUSTOMER.DB",  "CUSTOMER.PX",  "CUSTOMER.MB",
                                                           "CUSTOMER.VAL", "CUSTOMER.XG0", "CUSTOMER.YG0",
                                                           "PDOXUSRS.LCK", "PARADOX.LCK",  "PDOXUSRS.NET",
                                                           "PARADOX.NET"};

// The `veto oplock files` value that covers every name Paradox uses for a table's files and
// its lock files.
// ("?\?" keeps the compiler from reading a trigraph.)
inline constexpr char kParadoxVetoOplockFiles[] = "/*.DB/*.PX/*.MB/*.VAL/*.X?\?/*.Y?\?/*.LCK/*.NET/";

// Whether `name` matches one of the patterns of a Samba name list ("/*.DB/*.LCK/": patterns
// between slashes, "*" any run of characters, "?" any one), ignoring ASCII case as Samba does
// for Windows clients.
bool nameListMatches(std::string_view list, std::string_view name);

// The effective settings of the share `share` (values it does not set come from `global`,
// which testparm --verbose prints with every default) and what they mean for Paradox tables.
ShareCheck checkShare(const ConfigSection& global, const ConfigSection& share, std::string configuration);

}  // namespace vardentil
