#pragma once

namespace vardentil::testing {

// Built with -fsanitize=address,undefined (VARDENTIL_SANITIZE=address). The runtime of these
// sanitizers needs resources of its own, which some tests take away on purpose: the
// undefined-behaviour check of a virtual call tests memory through a pipe, so it reports every
// call as invalid when no descriptor is free, and LeakSanitizer needs a thread at exit.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

inline constexpr const char* kNoDescriptorForTheSanitizer =
    "built with UndefinedBehaviorSanitizer, whose check of a virtual call needs a free descriptor";

}  // namespace vardentil::testing
