// The command line's output of arbitrary rows and drives: terminal escaping must leave no
// control character and only strict UTF-8; the JSON must parse back, as strict UTF-8, to the
// texts that were valid UTF-8.

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/output.h"
#include "discovery/lock_list.h"
#include "text/escape_text.h"
#include "utf8.h"

using namespace vardentil;
using vardentil::fuzz::hasDisguisingCharacter;
using vardentil::fuzz::isStrictUtf8;

namespace {

// No C0 control other than the line ends allowed, no DEL, no C1 code point (U+0080..U+009F),
// nothing that reorders or hides text.
bool hasControl(std::string_view text, bool newlineAllowed) {
    // Most of the characters meant here take several bytes, so they are looked for apart from the
    // byte loop below, which knows the C0 range, DEL and the two-byte C1 forms.
    if (hasDisguisingCharacter(text)) return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tab and carriage return count as controls too; newlineAllowed lets through '\n' alone.
        if ((c < 0x20 && !(newlineAllowed && c == '\n')) || c == 0x7F) return true;
        // UTF-8 writes U+0080..U+009F as C2 80..C2 9F, so U+0085 (C2 85) is caught and the
        // no-break space (C2 A0) passes. The second byte has no lower bound here, which is why
        // callers test isStrictUtf8 first.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

void checkTerminalText(const std::string& text, bool newlineAllowed) {
    if (!isStrictUtf8(text) || hasControl(text, newlineAllowed)) std::abort();
}

// The raw bytes are checked before parsing, and a parse error aborts, so a caller that gets a
// document back knows it was well formed.
nlohmann::json parseStrict(const std::string& text) {
    if (!isStrictUtf8(text)) std::abort();
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        std::abort();
    }
}

// Holds the value to the original only when that was strict UTF-8. Other bytes cannot appear
// unchanged in strict output, so for them any string is accepted.
void checkSameText(const nlohmann::json& value, const std::string& original) {
    if (!value.is_string()) std::abort();
    if (isStrictUtf8(original) && value.get<std::string>() != original) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each value is drawn from the input in program order, so adding, removing or moving a Consume
    // call changes what saved inputs mean. Once the input runs out, ranges give their minimum,
    // booleans false and strings are empty.
    FuzzedDataProvider in(data, size);
    LockList rows(in.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (auto& row : rows) {
        // Wider than the 0 to 3 the benchmarks draw, so the printers and the later comparisons
        // with markNumber and cli::markWord also meet 4 and 5.
        row.mark = static_cast<Mark>(in.ConsumeIntegralInRange<int>(0, 5));
        if (in.ConsumeBool()) row.nameIndex = in.ConsumeIntegralInRange<std::size_t>(0, 6);
        // Drawn independently of modified below, so a row can have either time without the other.
        // The JSON check further down depends on modifiedSeconds alone.
        if (in.ConsumeBool()) row.modifiedSeconds = in.ConsumeIntegral<std::int64_t>();
        if (in.ConsumeBool()) row.modified = DosDateTime{in.ConsumeIntegral<std::uint32_t>()};
        row.file = in.ConsumeRandomLengthString(300);
        row.kind = static_cast<LockKind>(in.ConsumeIntegralInRange<int>(0, 5));
        if (in.ConsumeBool()) row.netPath = in.ConsumeRandomLengthString(300);
        row.reason = in.ConsumeRandomLengthString(100);
        if (in.ConsumeBool()) row.leftoverOf = in.ConsumeRandomLengthString(20);
        // Holders' names come from other processes and, for an SMB client, from the network.
        if (in.ConsumeBool()) {
            // Present with an empty holder list is a different state from absent, and the loop
            // below can leave it that way by drawing 0.
            row.heldBy = HeldBy{{}, in.ConsumeBool()};
            for (std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 2); n > 0; --n) {
                Holder h;
                h.pid = in.ConsumeIntegral<std::int64_t>();
                h.command = in.ConsumeRandomLengthString(40);
                h.user = in.ConsumeRandomLengthString(40);
                if (in.ConsumeBool()) h.client = in.ConsumeRandomLengthString(80);
                if (in.ConsumeBool()) h.clientUser = in.ConsumeRandomLengthString(80);
                if (in.ConsumeBool()) h.since = in.ConsumeIntegralInRange<std::int64_t>(-(1LL << 40), 1LL << 40);
                h.sinceText = in.ConsumeRandomLengthString(20);
                row.heldBy->holders.push_back(std::move(h));
            }
        }
    }
    std::vector<Drive> drives(in.ConsumeIntegralInRange<std::size_t>(0, 3));
    for (auto& drive : drives) {
        drive.root = in.ConsumeRandomLengthString(100);
        drive.label = in.ConsumeRandomLengthString(100);
        drive.type = static_cast<DriveType>(in.ConsumeIntegralInRange<int>(0, 6));
    }

    for (const auto& row : rows) {
        // The texts a row carries from the disk: its path and the network path read from it.
        std::vector<const std::string*> texts{&row.file};
        if (row.netPath) texts.push_back(&*row.netPath);
        for (const std::string* shown : texts) {
            const std::string& text = *shown;
            const std::string escaped = escapeText(text);
            checkTerminalText(escaped, false);
            // A column needs at least one byte: ASCII takes one byte for one column, a wide CJK
            // character three bytes for two.
            if (displayWidth(escaped) > escaped.size()) std::abort();
            // Text that needs no escape is shown as it is.
            if (isStrictUtf8(text) && !hasControl(text, false) && escaped != text) std::abort();
        }
    }

    std::ostringstream plainStream;
    cli::printRowsPlain(rows, plainStream);
    const std::string plain = plainStream.str();
    checkTerminalText(plain, true);
    // A header, a line per row, and "No lock files found" when there are none.
    const std::size_t lines = rows.size() + 1 + (rows.empty() ? 1 : 0);
    // checkTerminalText had to allow '\n' here, so this count is what catches a line end leaking
    // out of a row's text. Three rows must give 4 line ends, no rows 2.
    if (static_cast<std::size_t>(std::count(plain.begin(), plain.end(), '\n')) != lines) std::abort();

    std::ostringstream json;
    // The completeness flag and the error below are drawn separately, so every pairing of the two
    // gets printed.
    cli::ListingFacts facts{{"f:\\"}, in.ConsumeBool(), {}};
    if (in.ConsumeBool()) facts.errors.push_back({in.ConsumeRandomLengthString(100), in.ConsumeRandomLengthString(40)});
    cli::printRowsJson(rows, facts, json);
    const auto document = parseStrict(json.str());
    // The object test comes first because the key lookups need an object. The version is pinned to
    // 2, so a change of the printed version has to be made here as well.
    if (!document.is_object() || document["version"] != 2 || document["complete"] != facts.complete) std::abort();
    if (document["errors"].size() != facts.errors.size()) std::abort();
    const LockList& listed = rows;
    const auto& parsed = document["rows"];
    if (!parsed.is_array() || parsed.size() != listed.size()) std::abort();
    std::size_t counted = 0;
    // The states' counts must add up to the number of rows, so a row whose mark is outside the
    // usual ones still has to be counted somewhere.
    for (const auto& [state, count] : document["summary"].items()) counted += count.get<std::size_t>();
    if (counted != listed.size()) std::abort();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const auto& row = listed[i];
        const auto& item = parsed[i];
        if (item["mark"] != markNumber(row.mark) || item["state"] != cli::markWord(row.mark)) std::abort();
        const auto& heldBy = item["heldBy"];
        // Without heldBy the value must be null. With it the sizes must agree, and since a JSON
        // null has size 0, an empty holder list passes as either [] or null.
        if (row.heldBy ? heldBy.size() != row.heldBy->holders.size() : !heldBy.is_null()) std::abort();
        // The dereference relies on command having been set for every holder above. The other
        // holder fields are covered only by the strict parse of the whole document.
        for (std::size_t h = 0; row.heldBy && h < row.heldBy->holders.size(); ++h) {
            checkSameText(heldBy[h]["command"], *row.heldBy->holders[h].command);
        }
        // A time is ISO 8601 with its offset, "2026-12-16T13:27:22+01:00", or null.
        const auto& modified = item["modified"];
        // The 25 characters are 19 for date and time plus 6 for the offset. Null is accepted even
        // when modifiedSeconds is set, as it spans all 64-bit values, but a time without
        // modifiedSeconds is not.
        if (!modified.is_null() && (!row.modifiedSeconds || modified.get<std::string>().size() != 25)) std::abort();
        const auto& netFilePath = item["netFilePath"];
        if (!netFilePath.is_null()) {
            // A printed path must come from a user lock with a recorded path; this also guards the
            // dereference below.
            if (row.recordedNetPath() == nullptr || !row.isUserLock()) std::abort();
            checkSameText(netFilePath, *row.recordedNetPath());
        }
        if (item["directoryLock"] != row.isDirLock()) std::abort();
        checkSameText(item["file"], row.file);
        // An empty leftoverOf must come back as an empty string, an absent one as null.
        if (row.leftoverOf) {
            checkSameText(item["leftoverOf"], *row.leftoverOf);
        } else if (!item["leftoverOf"].is_null()) {
            std::abort();
        }
    }

    std::ostringstream drivesPlain;
    cli::printDrivesPlain(drives, true, drivesPlain);
    checkTerminalText(drivesPlain.str(), true);
    std::ostringstream drivesJson;
    cli::printDrivesJson(drives, drivesJson);
    const auto parsedDrives = parseStrict(drivesJson.str());
    if (!parsedDrives.is_array() || parsedDrives.size() != drives.size()) std::abort();
    for (std::size_t i = 0; i < drives.size(); ++i) {
        checkSameText(parsedDrives[i]["root"], drives[i].root);
        checkSameText(parsedDrives[i]["label"], drives[i].label);
        // The type is printed as its number, so it must match for every value drawn, 0 to 6.
        // Comparing by index also requires the drives to keep their order.
        if (parsedDrives[i]["type"] != static_cast<int>(drives[i].type)) std::abort();
    }
    return 0;
}
