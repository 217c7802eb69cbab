#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace vardentil {

// Packs a broken-down local time (as localtime_r gives it) into the DOS form, seconds
// rounded down to even; nullopt before 1980 or after 2107, the range the form can hold.
std::optional<DosDateTime> packDosDateTime(const std::tm& local);

// The broken-down time of a DOS date-time (tm_isdst = -1, tm_wday and tm_yday filled in).
std::tm unpackDosDateTime(DosDateTime t);

// True when every field of `t` is in its calendar range (month 1-12, day 1-31, hour < 24,
// minute < 60, seconds < 60).
bool isValidDosDateTime(DosDateTime t);

// Formats with strftime: the date format, then a space and the time format unless the
// time is exactly 00:00:00. Raises Error("Invalid argument to date encode") for nullopt.
std::string formatDosDateTime(std::optional<DosDateTime> t, const std::string& dateFormat,
                              const std::string& timeFormat);

}  // namespace vardentil
