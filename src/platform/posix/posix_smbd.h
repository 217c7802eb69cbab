#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vardentil {

// A process name that claims to be smbd serving a client: "smbd" (Samba 4.17), or "smbd[...]"
// where Samba names the process after its client. Any process may take any name.
bool claimsToBeSmbd(const std::optional<std::string>& command);

// The file name of a process's program, without the " (deleted)" that follows it once the
// file was replaced (a Samba upgrade while smbd runs); nullopt when it may not be read.
std::optional<std::string> programName(pid_t pid);

// The configuration that the smbd process `pid` was started with: the file its command line
// names, as that smbd resolved it (a relative name from its working directory); empty for
// Samba's own.
std::string smbdConfiguration(pid_t pid);

}  // namespace vardentil
