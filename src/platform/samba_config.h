#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vardentil {

// One section of a Samba configuration (smb.conf syntax, as testparm prints it): its name and
// its parameters as written, in order.
struct ConfigSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> parameters;
    // The first value of `parameter`, nullptr when the section does not set it. Parameter names
    // ignore ASCII case, spaces and underscores, as Samba's do ("Path", "pa_th").
    const std::string* find(std::string_view parameter) const;
};

// The sections of a configuration. Lines before the first section, blank lines, comment lines
// (# and ;) and lines without "=" are left out; names and values are trimmed.
std::vector<ConfigSection> parseConfigSections(std::string_view text);

// The sections that share a folder: every section with a non-empty path except [global] and
// the special sections [homes], [printers] and [print$] (any case), whose paths are templates
// or spools rather than data. In order.
std::vector<const ConfigSection*> shareSections(const std::vector<ConfigSection>& sections);

}  // namespace vardentil
