// The sender's time stamp item: what counts as a valid date and time.
#include "receive/time_stamp.h"

#include <gtest/gtest.h>

namespace tarnwick::receive {
namespace {

// Feeds comma-separated stamp fields to the reader together with an earlier stamp, then checks the
// validity of date and time, or the DOS words packed from the result. Fields the text does not
// supply keep the earlier stamp's values, so the outcome depends on both inputs.
struct StampCase {
    const char* fields;
    bool date_valid;
    bool time_valid;
};

TEST(ReadTimeStamp, ChecksDateAndTimeSeparately) {
    const StampCase cases[] = {
        {"1995,6,15,13,45,31", true, true},
        {"2026,3,1,8,0,0", true, true},  // after 2020: still a date
        {"2107,12,31,23,59,58", true, true},
        {"2108,1,1,0,0,0", false, true},
        {"1979,12,31,0,0,0", false, true},
        {"1995,13,1,0,0,0", false, true},
        {"1995,6,0,0,0,0", false, true},
        {"1995,6,15,24,0,0", true, false},
        {"1995,6,15,13,60,0", true, false},
        {"67516,6,15,13,45,30", false, true},  // would wrap to 1980 in 16 bits
        {"", false, true},
    };
    for (const auto& c : cases) {
        const FileStamp s = read_time_stamp(c.fields, FileStamp{1990, 1, 1, 0, 0, 0});
        EXPECT_EQ(stamp_date_valid(s), c.date_valid) << c.fields;
        EXPECT_EQ(stamp_time_valid(s), c.time_valid) << c.fields;
    }
}

TEST(ReadTimeStamp, StopsAtTheFirstMissingComma) {
    // The earlier values differ from the new ones, so a kept field can be told from a read one:
    // year and month become 2001 and 2, while day 5 and hour -1 stay.
    const FileStamp before{-1, 4, 5, -1, 7, 8};
    const FileStamp s = read_time_stamp("2001,2", before);
    EXPECT_EQ(s.year, 2001);
    EXPECT_EQ(s.month, 2);
    EXPECT_EQ(s.day, 5);
    EXPECT_EQ(s.minute, 7);
    EXPECT_EQ(s.second, 8);
    EXPECT_EQ(s.hour, -1);  // kept -1: no valid time
}

TEST(DosWords, HoldTheStampWithSecondsHalved) {
    const FileStamp s = read_time_stamp("1995,6,15,13,45,31", FileStamp{});
    // 15 * 512 + 192 + 15 = 7887. A 16-bit word has room for years up to 1980 + 127 = 2107.
    EXPECT_EQ(dos_date_word(s), (1995 - 1980) * 512 + 6 * 32 + 15);
    // 31 seconds are stored as 15, which reads back as 30.
    EXPECT_EQ(dos_time_word(s), 13 * 2048 + 45 * 32 + 15);
}

}  // namespace
}  // namespace tarnwick::receive
