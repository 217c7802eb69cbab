/*
 * Fetches an open directory's raw extended attributes and leaves decoding to decodeDosAttributes.
 * The constructor fixes the list of sources; hiddenOrSystem walks it in order until one yields a
 * value. The refusal flags change afterwards and are atomic because threads share them.
 */
#include "platform/posix/posix_dos_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <span>

#include "platform/platform.h"

namespace vardentil {

namespace {

// Reads an extended attribute of `fd` whose value is too long for the first buffer, at the
// size the kernel reports (it may grow in between). False with errno set when it cannot.
bool readLongAttribute(int fd, const char* name, std::vector<unsigned char>& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0) return false;
        // The spare byte keeps the size above zero, as a zero size asks only for the length: 300
        // reported gives a 301-byte buffer, trimmed after the read.
        value.resize(static_cast<std::size_t>(size) + 1);
        const ssize_t n = ::fgetxattr(fd, name, value.data(), value.size());
        if (n >= 0) {
            value.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

}  // namespace

DosAttributeReader::DosAttributeReader(std::string_view fsType) : sources_(dosAttributeSourcesFor(fsType)) {}

std::uint32_t DosAttributeReader::hiddenOrSystem(int fd) {
    std::array<unsigned char, 256> buffer;
    std::vector<unsigned char> longValue;
    for (const DosAttributeSource source : sources_) {
        auto& unsupported = unsupported_[static_cast<std::size_t>(source)];
        if (unsupported.load(std::memory_order_relaxed)) continue;
        const char* name = dosAttributeName(source);
        std::span<const unsigned char> value;
        if (const ssize_t n = ::fgetxattr(fd, name, buffer.data(), buffer.size()); n >= 0) {
            value = std::span<const unsigned char>(buffer.data(), static_cast<std::size_t>(n));
        } else if (errno == ERANGE && readLongAttribute(fd, name, longValue)) {
            value = longValue;
        } else {
            // Only ENOTSUP is remembered; a missing attribute concerns this directory alone.
            // Relaxed order is enough, as a stale flag costs just another refused call.
            if (errno == ENOTSUP) unsupported.store(true, std::memory_order_relaxed);
            continue;
        }
        // The first value found decides, even one that cannot be decoded: later sources are not
        // asked.
        const auto bits = decodeDosAttributes(source, value);
        return bits ? (*bits & (kAttrHidden | kAttrSystem)) : 0;
    }
    return 0;
}

}  // namespace vardentil
