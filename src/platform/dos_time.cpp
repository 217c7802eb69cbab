/*
 * Converts between std::tm and the packed DOS date-time, and turns a packed value into text.
 * Formatting first validates the value, and validation works by unpacking it and testing the
 * fields, so both rely on the bit layout that packing writes. The functions share no state.
 */
#include "platform/dos_time.h"

#include <array>

#include "platform/error.h"

namespace vardentil {

std::optional<DosDateTime> packDosDateTime(const std::tm& local) {
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return std::nullopt;
    // Year since 1980 from bit 9 up, month 1-12 in bits 5-8, day in bits 0-4: 15 March 2024 gives
    // (44 << 9) | (3 << 5) | 15 = 0x586F.
    const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    // Five bits hold the seconds in pairs: 59 is stored as 29 and unpacks as 58.
    const auto time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
    return DosDateTime{(date << 16) | time};
}

std::tm unpackDosDateTime(DosDateTime t) {
    std::tm tm{};
    const std::uint32_t date = t.packed >> 16;
    const std::uint32_t time = t.packed & 0xFFFFu;
    tm.tm_year = static_cast<int>((date >> 9) + 1980 - 1900);
    // A stored month of 0 becomes -1, which skips the table lookup below and fails
    // isValidDosDateTime.
    tm.tm_mon = static_cast<int>(((date >> 5) & 0x0F)) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
    tm.tm_isdst = -1;
    // Day of week and of year for formats such as %a or %j, from the calendar alone (no
    // time zone is involved).
    const int year = tm.tm_year + 1900;
    const auto isLeap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    static constexpr std::array<int, 12> kDaysBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    if (tm.tm_mon >= 0 && tm.tm_mon < 12) {
        tm.tm_yday = kDaysBefore[static_cast<std::size_t>(tm.tm_mon)] + tm.tm_mday - 1;
        if (isLeap(year) && tm.tm_mon > 1) ++tm.tm_yday;
        // 1 January 1980 was a Tuesday.
        long days = tm.tm_yday;
        for (int y = 1980; y < year; ++y) days += isLeap(y) ? 366 : 365;
        // tm_wday counts from Sunday as 0, so day 0 gives 2, Tuesday.
        tm.tm_wday = static_cast<int>((days + 2) % 7);
    }
    return tm;
}

bool isValidDosDateTime(DosDateTime t) {
    const std::tm tm = unpackDosDateTime(t);
    return tm.tm_mon >= 0 && tm.tm_mon <= 11 && tm.tm_mday >= 1 && tm.tm_mday <= 31 && tm.tm_hour <= 23 &&
           tm.tm_min <= 59 && tm.tm_sec <= 59;
}

std::string formatDosDateTime(std::optional<DosDateTime> t, const std::string& dateFormat,
                              const std::string& timeFormat) {
    if (!t || !isValidDosDateTime(*t)) throw Error("Invalid argument to date encode");
    const std::tm tm = unpackDosDateTime(*t);
    std::string format = dateFormat;
    if (tm.tm_hour != 0 || tm.tm_min != 0 || tm.tm_sec != 0) format += " " + timeFormat;
    std::array<char, 256> buffer{};
    // When the text and its NUL do not fit the buffer, strftime returns 0 and the result is empty.
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), format.c_str(), &tm);
    return std::string(buffer.data(), n);
}

}  // namespace vardentil
