/*
 * Lists the shared folders of a Samba server by running testparm and reading its output as
 * configuration sections. sharedFolders joins the two steps: runTestparm gets the text,
 * parseTestparmOutput picks the shares.
 */
#include "platform/posix/posix_testparm.h"

#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_run.h"
#include "platform/samba_config.h"

namespace vardentil {

std::optional<std::string> runTestparm(const std::string& configFile, std::chrono::milliseconds timeout) {
    std::vector<std::string> args{"testparm", "-s", "--suppress-prompt"};
    if (!configFile.empty()) args.push_back(configFile);
    return runProgram(args, timeout).out;
}

std::vector<SharedFolder> parseTestparmOutput(std::string_view text) {
    std::vector<SharedFolder> shares;
    const std::vector<ConfigSection> sections = parseConfigSections(text);
    // The result of find is dereferenced unchecked, so shareSections must yield only sections that
    // have a "path".
    for (const ConfigSection* share : shareSections(sections)) shares.push_back({share->name, *share->find("path")});
    return shares;
}

std::vector<SharedFolder> PosixPlatform::sharedFolders() {
    // testparm reads smb.conf in a tenth of a second; a hung one is given up on.
    const std::optional<std::string> output = runTestparm({}, std::chrono::seconds(5));
    // A failed run gives an empty list, which callers cannot tell from a server without shares.
    return output ? parseTestparmOutput(*output) : std::vector<SharedFolder>{};
}

}  // namespace vardentil
