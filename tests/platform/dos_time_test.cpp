/*
 * Checks the packed 32-bit DOS date and time: packing from calendar fields, unpacking with weekday
 * and day of the year, and formatting. The year is held in 7 bits from 1980 and seconds in steps
 * of two, which sets the range and the rounding expected here.
 */
#include "platform/dos_time.h"

#include <gtest/gtest.h>

#include "platform/error.h"
#include "support/calendar_time.h"

namespace vardentil {
namespace {

DosDateTime pack(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    const auto packed = packDosDateTime(test::calendarTime(year, month, day, hour, minute, second));
    // On failure the test is marked failed and goes on with an empty value, so the optional is
    // never read while empty.
    EXPECT_TRUE(packed.has_value());
    return packed.value_or(DosDateTime{});
}

TEST(DosTime, PackingKeepsTheRangeTheFormCanHold) {
    // Only the year is out of range here, since month 0 of std::tm is January. 1980 + 127 = 2107
    // is the last year that fits.
    std::tm tm{};
    tm.tm_mday = 1;
    tm.tm_year = 1979 - 1900;
    EXPECT_FALSE(packDosDateTime(tm).has_value());
    tm.tm_year = 2108 - 1900;
    EXPECT_FALSE(packDosDateTime(tm).has_value());
    // The date is year << 25, month << 21 and day << 16, so the first day gives 0x200000 +
    // 0x10000. In the last one, second 59 is stored as 29.
    EXPECT_EQ(pack(1980, 1, 1).packed, 0x00210000u);
    EXPECT_EQ(pack(2107, 12, 31, 23, 59, 59).packed, 0xFF9FBF7Du);
}

// The weekday and day of the year come from the calendar; formats such as %a and %j use them.
TEST(DosTime, UnpackingFillsInWeekdayAndDayOfYear) {
    struct Case {
        int year, month, day, wday, yday;
    };
    // tm_yday counts from 0 and tm_wday from Sunday. 1 March is day 60 in 2024 but 59 in 2100,
    // which is no leap year.
    const Case cases[] = {
        {1980, 1, 1, 2, 0},  {2000, 2, 29, 2, 59}, {2000, 12, 31, 0, 365},
        {2024, 3, 1, 5, 60}, {2100, 3, 1, 1, 59},  {2107, 12, 31, 6, 364},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << '-' << c.month << '-' << c.day);
        // Second 16 is even, so it survives being stored in steps of two.
        const std::tm tm = unpackDosDateTime(pack(c.year, c.month, c.day, 13, 14, 16));
        EXPECT_EQ(tm.tm_year + 1900, c.year);
        EXPECT_EQ(tm.tm_mon + 1, c.month);
        EXPECT_EQ(tm.tm_mday, c.day);
        EXPECT_EQ(tm.tm_hour, 13);
        EXPECT_EQ(tm.tm_min, 14);
        EXPECT_EQ(tm.tm_sec, 16);
        EXPECT_EQ(tm.tm_wday, c.wday);
        EXPECT_EQ(tm.tm_yday, c.yday);
    }
}

TEST(DosTime, FormattingLeavesOutMidnightAndRejectsAMissingTime) {
    // Second 7 is stored as 3 and comes back as 6. %j counts from 1, so tm_yday 60 is printed as
    // 061.
    EXPECT_EQ(formatDosDateTime(pack(2024, 3, 1, 9, 5, 7), "%Y-%m-%d %a %j", "%H:%M:%S"),
              "2024-03-01 Fri 061 09:05:06");
    EXPECT_EQ(formatDosDateTime(pack(2024, 3, 1), "%d.%m.%Y", "%H:%M:%S"), "01.03.2024");
    EXPECT_THROW(formatDosDateTime(std::nullopt, "%x", "%X"), Error);
    EXPECT_THROW(formatDosDateTime(DosDateTime{0}, "%x", "%X"), Error);  // month 0
}

}  // namespace
}  // namespace vardentil
