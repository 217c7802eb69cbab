// The reader of `smbstatus --json`, whose text comes from Samba and, in its client names and
// user names, from the network; and the holder texts made of what it reads.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/output.h"
#include "platform/posix/posix_smbstatus.h"
#include "removal/holders.h"
#include "text/escape_text.h"
#include "utf8.h"

using namespace vardentil;

namespace {

// No C0 control, no DEL, no C1 code point once escaped, nothing that reorders or hides
// text: the text cannot drive a terminal nor pass for another.
bool hasControl(std::string_view text) {
    if (fuzz::hasDisguisingCharacter(text)) return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A time in UTC reads back to the same text: only real calendar dates are taken.
    if (const auto at = parseIsoTime(text)) {
        if (text.size() < 20) std::abort();  // "YYYY-MM-DDTHH:MM:SS" and an offset at least
        if (text.size() == 20 && text[10] == 'T' && text[19] == 'Z' && cli::utcText(*at) != text) std::abort();
    }
    const auto opens = parseSmbstatusJson(text, [](const std::string&) {
        return std::optional<FileId>(FileId{7, 77});
    });
    if (!opens) return 0;
    for (const SmbOpen& open : *opens) {
        Holder holder{open.pid, "smbd", "root", open.client, open.clientUser, open.openedAt, "08:01"};
        if (hasControl(escapeText(holderText(holder)))) std::abort();
    }
    return 0;
}
