/*
 * Builds the testparm command line and passes on RunProgram's output; an empty configFile adds no
 * argument, leaving testparm its default file.
 */
#include "platform/posix_testparm.h"

#include <vector>

#include "platform/posix_run.h"

namespace vardentil {

std::optional<std::string> RunTestparm(const std::string& configFile, std::chrono::milliseconds timeout) {
    std::vector<std::string> args{"testparm", "-s", "--suppress-prompt"};
    if (!configFile.empty()) args.push_back(configFile);
    return RunProgram(args, timeout).out;
}

}  // namespace vardentil
