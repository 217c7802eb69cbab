#pragma once

#include <ctime>

namespace vardentil::test {

// The broken-down time of a date and time as people write them (months and days from 1),
// for the tests of time conversions.
inline std::tm calendarTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

}  // namespace vardentil::test
