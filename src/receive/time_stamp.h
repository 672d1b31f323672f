// The sender's file time stamp: reading the t item and turning it into the
// DOS date and time words set on the saved file.
#pragma once

#include <cstdint>
#include <string_view>

#include "receive/receiver_state.h"

namespace tarnwick::receive {

// Dates are valid from 1980 to 2107, the years a DOS date word holds.
inline constexpr int16_t FIRST_STAMP_YEAR = 1980;
inline constexpr int16_t LAST_STAMP_YEAR = 2107;

// Reads "t%d,%d,%d,%d,%d,%d" (fields after the letter) over `stamp`: reading
// stops at the first missing ",", the fields not reached keep their values.
// Then an invalid date sets the year to -1 and an invalid time the hour.
FileStamp read_time_stamp(std::string_view fields, FileStamp stamp);

constexpr bool stamp_date_valid(const FileStamp& s) {
    return s.year >= 0;
}
constexpr bool stamp_time_valid(const FileStamp& s) {
    return s.hour >= 0;
}

constexpr uint16_t dos_date_word(const FileStamp& s) {
    return static_cast<uint16_t>((s.year - 1980) * 512 + s.month * 32 + s.day);
}
constexpr uint16_t dos_time_word(const FileStamp& s) {
    return static_cast<uint16_t>(s.hour * 2048 + s.minute * 32 + s.second / 2);
}
static_assert(dos_date_word({2107, 12, 31, 0, 0, 0}) == 0xFF9F);
static_assert(dos_time_word({1995, 6, 15, 13, 45, 31}) == 0x6DAF);

}  // namespace tarnwick::receive
