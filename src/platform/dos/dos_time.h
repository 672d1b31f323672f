// DOS date and time words: the packed forms DOS keeps in a directory entry.
// Date: year since 1980 in bits 15-9, month 8-5, day 4-0. Time: hour 15-11,
// minute 10-5, seconds / 2 in 4-0, so a time word has two-second resolution.
#pragma once

#include <cstdint>

namespace platform::dos {

inline constexpr int DOS_EPOCH_YEAR = 1980;
inline constexpr int DOS_LAST_YEAR = 2107;

constexpr uint16_t pack_dos_date(int year, int month, int day) {
    return static_cast<uint16_t>(((year - DOS_EPOCH_YEAR) << 9) | (month << 5) | day);
}
constexpr uint16_t pack_dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

constexpr int dos_date_year(uint16_t date) {
    return DOS_EPOCH_YEAR + (date >> 9);
}
constexpr int dos_date_month(uint16_t date) {
    return (date >> 5) & 0x0F;
}
constexpr int dos_date_day(uint16_t date) {
    return date & 0x1F;
}
constexpr int dos_time_hour(uint16_t time) {
    return time >> 11;
}
constexpr int dos_time_minute(uint16_t time) {
    return (time >> 5) & 0x3F;
}
constexpr int dos_time_second(uint16_t time) {
    return (time & 0x1F) * 2;
}

static_assert(pack_dos_time(23, 59, 58) == 0xBF7D);
static_assert(pack_dos_time(23, 59, 59) == 0xBF7D);  // odd seconds round down
static_assert(pack_dos_date(1980, 1, 1) == 0x0021);
static_assert(pack_dos_date(2024, 2, 29) == 0x585D);
static_assert(dos_date_year(0x585D) == 2024 && dos_date_month(0x585D) == 2 &&
              dos_date_day(0x585D) == 29);
static_assert(dos_time_hour(0xBF7D) == 23 && dos_time_minute(0xBF7D) == 59 &&
              dos_time_second(0xBF7D) == 58);

}  // namespace platform::dos
