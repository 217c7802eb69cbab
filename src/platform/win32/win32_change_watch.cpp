/*
 * Answers each request to follow lock files with a null watch and the reason, ignoring its
 * arguments.
 */
#include "platform/change_watch.h"

namespace vardentil {

ChangeWatchStart makeNativeChangeWatch(std::span<const std::string>, std::span<const std::string_view>,
                                       const ChangeWatchOptions&) {
    return ChangeWatchStart{nullptr, "following lock files as they change is not available on Windows yet"};
}

}  // namespace vardentil
