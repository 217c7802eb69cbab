#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardentil {

// Removal moves a lock file to a private name in its own directory for the instant between
// its last check and its unlink, so that a rename of the real name cannot redirect the
// unlink. The private name says which lock file it was:
//
//     ".vardentil-" NAME "-" PID "-" SERIAL "-" RANDOM      ".vardentil-PARADOX.LCK-4711-0-93421..."
//
// (NAME as it was spelled; PID, SERIAL and RANDOM in decimal). A removal that is killed in
// that instant leaves the file there; listings recognise it, and a later removal removes it
// or gives it its name back. Releases before this one wrote ".vardentil-" PID "-" SERIAL "-"
// RANDOM, which does not say the name. Such a file is no lock file to the database engine.
inline constexpr std::string_view kPrivateNamePrefix = ".vardentil-";

// The private name for the lock file `name`. A name that the form cannot carry (empty, or
// with a "-" or a directory separator, which no lock-file name has) gives the older form.
std::string makePrivateName(std::string_view name, std::uint64_t pid, std::uint64_t serial, std::uint64_t random);

// For a private name of either form: the lock file's name it carries, empty for the older
// form. nullopt for any other name.
std::optional<std::string> privateNameOrigin(std::string_view name);

}  // namespace vardentil
