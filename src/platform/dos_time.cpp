#include "platform/dos_time.h"

#include <array>

#include "platform/error.h"

namespace vardentil {

std::optional<DosDateTime> packDosDateTime(const std::tm& local) {
    const int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return std::nullopt;
    const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) |
                                                 local.tm_mday);
    const int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
    const auto time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                                 (seconds / 2));
    return DosDateTime{(date << 16) | time};
}

std::tm unpackDosDateTime(DosDateTime t) {
    std::tm tm{};
    const std::uint32_t date = t.packed >> 16;
    const std::uint32_t time = t.packed & 0xFFFFu;
    tm.tm_year = static_cast<int>((date >> 9) + 1980 - 1900);
    tm.tm_mon = static_cast<int>(((date >> 5) & 0x0F)) - 1;
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
    tm.tm_isdst = -1;
    // Day of week and of year for formats such as %a or %j, without touching the time zone.
    std::tm copy = tm;
    copy.tm_hour = 12;
    const std::time_t when = timegm(&copy);
    std::tm utc{};
    if (gmtime_r(&when, &utc) != nullptr) {
        tm.tm_wday = utc.tm_wday;
        tm.tm_yday = utc.tm_yday;
    }
    return tm;
}

std::string formatDosDateTime(std::optional<DosDateTime> t, const std::string& dateFormat,
                              const std::string& timeFormat) {
    if (!t) throw Error("Invalid argument to date encode");
    const std::tm tm = unpackDosDateTime(*t);
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 59) {
        throw Error("Invalid argument to date encode");
    }
    std::string format = dateFormat;
    if (tm.tm_hour != 0 || tm.tm_min != 0 || tm.tm_sec != 0) format += " " + timeFormat;
    std::array<char, 256> buffer{};
    const std::size_t n = std::strftime(buffer.data(), buffer.size(), format.c_str(), &tm);
    return std::string(buffer.data(), n);
}

}  // namespace vardentil
