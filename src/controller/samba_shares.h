#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vardentil {

// A folder that the Samba server on this machine shares.
struct SambaShare {
    std::string name;  // the section name, as smb.conf spells it
    std::string path;  // the `path` parameter, as written
};

// The shares in the output of `testparm -s --suppress-prompt` (smb.conf syntax, as testparm
// normalises it): every section with a `path`, except [global] and the special sections
// [homes], [printers] and [print$], whose paths are templates or spools rather than data.
// Order as in the output. Comment lines (# and ;) and lines before the first section are
// ignored.
std::vector<SambaShare> ParseTestparmOutput(std::string_view text);

}  // namespace vardentil
