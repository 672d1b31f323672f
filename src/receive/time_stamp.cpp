// The t item. Values are checked at full width before they are narrowed, so
// an out-of-range number can never wrap into a valid-looking field.
#include "receive/time_stamp.h"

#include <array>

#include "link/protocol_items.h"

namespace tarnwick::receive {

namespace {

constexpr std::size_t STAMP_FIELDS = 6;

bool within(int64_t value, int64_t low, int64_t high) {
    return value >= low && value <= high;
}

// Clamps instead of casting, because a rejected date or time has only its year or hour replaced by
// -1. A month of 70000, for instance, still gets here and comes out as 32767.
int16_t narrowed(int64_t value) {
    if (value < INT16_MIN) return INT16_MIN;
    if (value > INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(value);
}

}  // namespace

FileStamp read_time_stamp(std::string_view fields, FileStamp stamp) {
    // Fields the item leaves out are checked along with the rest, so an hour preset to -1 stays -1
    // after a date-only item.
    std::array<int64_t, STAMP_FIELDS> value = {stamp.year, stamp.month,  stamp.day,
                                               stamp.hour, stamp.minute, stamp.second};
    std::string_view rest = fields;
    // No comma precedes the year, so it is read outside the loop and always replaces the old one.
    value[0] = link::read_number(rest);
    for (std::size_t i = 1; i < STAMP_FIELDS; ++i) {
        const auto next = link::after_comma(rest);
        if (!next) break;
        rest = *next;
        value[i] = link::read_number(rest);
    }
    if (!within(value[0], FIRST_STAMP_YEAR, LAST_STAMP_YEAR) || !within(value[1], 1, 12) ||
        !within(value[2], 1, 31)) {
        value[0] = -1;
    }
    // Judged apart from the date: 2020,5,17,12,75,0 keeps its date and loses only its time.
    if (!within(value[3], 0, 23) || !within(value[4], 0, 59) || !within(value[5], 0, 59)) {
        value[3] = -1;
    }
    return {narrowed(value[0]), narrowed(value[1]), narrowed(value[2]),
            narrowed(value[3]), narrowed(value[4]), narrowed(value[5])};
}

}  // namespace tarnwick::receive
