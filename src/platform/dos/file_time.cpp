// DOS date and time words of a file, kept in the host file's modification time.
#include "platform/dos/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/dos/dos.h"
#include "platform/dos/dos_time.h"

namespace platform::dos {

void dos_date_time_of(std::time_t when, uint16_t& date, uint16_t& time) {
    std::tm local{};
    // tm_year counts from 1900. A time in 1979 gives date word 0x0021, 1 January 1980, at
    // midnight.
    if (localtime_r(&when, &local) == nullptr || local.tm_year + 1900 < DOS_EPOCH_YEAR) {
        date = pack_dos_date(DOS_EPOCH_YEAR, 1, 1);
        time = 0;
        return;
    }
    // The year has seven bits: 2108 - 1980 = 128 would overflow them and read back as 1980.
    if (local.tm_year + 1900 > DOS_LAST_YEAR) {
        date = pack_dos_date(DOS_LAST_YEAR, 12, 31);
        time = pack_dos_time(23, 59, 58);
        return;
    }
    date = pack_dos_date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    time = pack_dos_time(local.tm_hour, local.tm_min, local.tm_sec);
}

// mktime carries fields that are out of range into their neighbours instead of refusing them. A
// zero date word has month 0 and day 0, and so becomes 30 November 1979.
bool host_time_of(uint16_t date, uint16_t time, std::time_t& when) {
    std::tm local{};
    local.tm_year = dos_date_year(date) - 1900;
    local.tm_mon = dos_date_month(date) - 1;
    local.tm_mday = dos_date_day(date);
    local.tm_hour = dos_time_hour(time);
    local.tm_min = dos_time_minute(time);
    local.tm_sec = dos_time_second(time);
    // Lets mktime work out whether daylight saving time applies on that date.
    local.tm_isdst = -1;
    when = std::mktime(&local);
    return when != static_cast<std::time_t>(-1);
}

bool get_file_date_time(std::FILE* stream, uint16_t& date, uint16_t& time) {
    struct stat info {};
    if (stream == nullptr || fstat(fileno(stream), &info) != 0) return false;
    dos_date_time_of(info.st_mtime, date, time);
    return true;
}

bool set_file_date_time(std::FILE* stream, uint16_t date, uint16_t time) {
    std::time_t when = 0;
    if (stream == nullptr || !host_time_of(date, time, when)) return false;
    // Data still buffered would be written at close and move the time again.
    if (std::fflush(stream) != 0) return false;
    // The first entry is the access time, which stays as it is; the second sets the modification
    // time to a whole second.
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    return futimens(fileno(stream), times) == 0;
}

}  // namespace platform::dos
