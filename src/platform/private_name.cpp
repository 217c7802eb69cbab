/*
 * Builds private names and takes them apart again. Both directions use carriable, which keeps "-"
 * out of the lock file's name, so that splitting at each "-" gives three fields for the older form
 * and four for the newer.
 */
#include "platform/private_name.h"

#include <vector>

namespace vardentil {

namespace {

// Accepts 1 to 20 digits, as the largest std::uint64_t, 18446744073709551615, has 20.
bool decimal(std::string_view s) {
    if (s.empty() || s.size() > 20) return false;
    for (const char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool carriable(std::string_view name) {
    return !name.empty() && name.find_first_of("-/\\") == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

std::string makePrivateName(std::string_view name, std::uint64_t pid, std::uint64_t serial, std::uint64_t random) {
    std::string privateName(kPrivateNamePrefix);
    if (carriable(name)) {
        privateName += name;
        privateName += '-';
    }
    return privateName + std::to_string(pid) + "-" + std::to_string(serial) + "-" + std::to_string(random);
}

std::optional<std::string> privateNameOrigin(std::string_view name) {
    if (name.substr(0, kPrivateNamePrefix.size()) != kPrivateNamePrefix) return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = name.substr(kPrivateNamePrefix.size());
    for (std::size_t dash = rest.find('-'); dash != std::string_view::npos; dash = rest.find('-')) {
        fields.push_back(rest.substr(0, dash));
        rest.remove_prefix(dash + 1);
    }
    // The loop stops at the last "-", so the field after it is added here; after a trailing "-" it
    // is empty, which decimal refuses.
    fields.push_back(rest);
    if (fields.size() < 3 || fields.size() > 4) return std::nullopt;
    // With four fields the numbers start at index 1, behind the name; with three, at 0.
    const std::size_t numbers = fields.size() - 3;  // PID, SERIAL and RANDOM come last
    if (!decimal(fields[numbers]) || !decimal(fields[numbers + 1]) || !decimal(fields[numbers + 2])) {
        return std::nullopt;
    }
    if (fields.size() == 3) return std::string();
    if (!carriable(fields[0]) || decimal(fields[0])) return std::nullopt;
    return std::string(fields[0]);
}

}  // namespace vardentil
