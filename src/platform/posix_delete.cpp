#include "platform/posix_delete.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vardentil {

// Placeholder until the in-use protection lands: refuses directories, unlinks the rest.
bool deleteUnlessInUse(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return unlink(path.c_str()) == 0;
}

}  // namespace vardentil
