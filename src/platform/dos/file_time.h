// Conversion between host file times and DOS date and time words, in local
// time. Times outside the DOS range (1980 to 2107) are held at its ends.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform::dos {

void dos_date_time_of(std::time_t when, uint16_t& date, uint16_t& time);
// False when the words name no time the host can represent.
bool host_time_of(uint16_t date, uint16_t time, std::time_t& when);

}  // namespace platform::dos
