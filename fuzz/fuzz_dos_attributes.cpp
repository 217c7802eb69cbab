// The DOS-attribute decoder over every attribute source: the text and binary forms of
// user.DOSATTRIB and the 4-byte forms.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/dos_attributes.h"

using vardentil::decodeDosAttributes;
using vardentil::DosAttributeSource;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const unsigned char> value(data, size);
    for (const auto source :
         {DosAttributeSource::SambaDosAttrib, DosAttributeSource::CifsLe32, DosAttributeSource::NtfsLe32}) {
        const auto bits = decodeDosAttributes(source, value);
        if (source != DosAttributeSource::SambaDosAttrib && bits.has_value() != (size == 4)) std::abort();
    }
    // A binary value (a NUL before its last byte) that decodes keeps its meaning whatever
    // follows it: servers and readers ignore bytes after the structure.
    const auto bits = decodeDosAttributes(DosAttributeSource::SambaDosAttrib, value);
    bool binary = false;
    for (std::size_t i = 0; i + 1 < size && !binary; ++i) binary = data[i] == 0;
    if (bits && binary) {
        std::vector<unsigned char> longer(data, data + size);
        longer.insert(longer.end(), {0xEE, 0x00, 0x05});
        if (decodeDosAttributes(DosAttributeSource::SambaDosAttrib, longer) != bits) std::abort();
    }
    return 0;
}
