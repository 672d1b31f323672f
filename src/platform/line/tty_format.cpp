// Mapping between the UART's word format and a terminal's settings.
#include <linux/major.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <algorithm>
#include <cstdlib>

#include "platform/line/tty.h"

namespace platform::line {

namespace {

struct SpeedEntry {
    uint32_t bps;
    speed_t constant;
};

// B0 is left out, so speed_bps_of() gives 0 for it. The rising order decides ties in
// speed_constant().
constexpr SpeedEntry SPEEDS[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},      {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},    {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},  {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}};

constexpr uint32_t NO_RATE_START_BPS = 115200;
// The speed a new pty has: the kernel's default, not a rate anyone chose.
constexpr uint32_t PTY_DEFAULT_BPS = 38400;

bool is_pty(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned device_major = major(st.st_rdev);
    // Unix98 masters and slaves have adjoining majors, so one range covers both. The last test
    // below matches /dev/ptmx, which a master opened through it reports.
    return (device_major >= UNIX98_PTY_MASTER_MAJOR &&
            device_major < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT) ||
           device_major == PTY_MASTER_MAJOR || device_major == PTY_SLAVE_MAJOR ||
           (device_major == TTYAUX_MAJOR && minor(st.st_rdev) == 2);
}

}  // namespace

// A pty at 38400 or B0 gives 115200, and one set to 9600 gives 9600. A serial device at 38400
// keeps it, and at B0 gives 0. The descriptor is examined only when the speed counts as unset.
uint32_t line_start_bps(int fd, const termios& settings) {
    const speed_t constant = cfgetospeed(&settings);
    const uint32_t speed = speed_bps_of(constant);
    const bool unset = constant == B0 || speed == PTY_DEFAULT_BPS;
    return unset && is_pty(fd) ? NO_RATE_START_BPS : speed;
}

speed_t speed_constant(uint32_t speed_bps) {
    const SpeedEntry* best = &SPEEDS[0];
    for (const SpeedEntry& entry : SPEEDS) {
        const auto distance =
            std::labs(static_cast<long>(entry.bps) - static_cast<long>(speed_bps));
        // The strict comparison keeps the earlier entry on a tie: 14400 is 4800 away from both
        // 9600 and 19200, and 9600 is taken. Rates beyond the table get its nearest end, so
        // 1000000 becomes 460800.
        if (distance < std::labs(static_cast<long>(best->bps) - static_cast<long>(speed_bps)))
            best = &entry;
    }
    return best->constant;
}

uint32_t speed_bps_of(speed_t constant) {
    for (const SpeedEntry& entry : SPEEDS)
        if (entry.constant == constant) return entry.bps;
    return 0;
}

void apply_line_format(termios& settings, const LineFormat& format) {
    cfsetispeed(&settings, speed_constant(format.speed_bps));
    cfsetospeed(&settings, speed_constant(format.speed_bps));
    static constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    // Out-of-range sizes are pulled in, so the index stays within SIZES: 9 data bits become 8,
    // index 3.
    const int size_index = std::clamp(static_cast<int>(format.data_bits), 5, 8) - 5;
    // All format bits are cleared first because the steps below only set bits. Otherwise a change
    // from odd to no parity would leave PARENB on.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    settings.c_cflag |= SIZES[size_index];
    if (format.stop_bits == 2) settings.c_cflag |= CSTOPB;
    switch (format.parity) {
        case Parity::None:
            break;
        case Parity::Odd:
            settings.c_cflag |= PARENB | PARODD;
            break;
        case Parity::Even:
            settings.c_cflag |= PARENB;
            break;
        // With CMSPAR the parity bit is constant, and PARODD selects 1 (mark) or 0 (space).
        case Parity::Mark:
            settings.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::Space:
            settings.c_cflag |= PARENB | CMSPAR;
            break;
    }
}

// The reverse of apply_line_format(), except that a rate rounded there comes back as the table's:
// 14400 returns as 9600. Only the output speed is read.
LineFormat line_format_of(const termios& settings) {
    LineFormat format;
    format.speed_bps = speed_bps_of(cfgetospeed(&settings));
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            format.data_bits = 5;
            break;
        case CS6:
            format.data_bits = 6;
            break;
        case CS7:
            format.data_bits = 7;
            break;
        // CSIZE holds just four values, so this case is CS8.
        default:
            format.data_bits = 8;
            break;
    }
    format.stop_bits = (settings.c_cflag & CSTOPB) ? 2 : 1;
    const tcflag_t parity = settings.c_cflag & (PARENB | PARODD | CMSPAR);
    // PARENB is tested first: without it, leftover PARODD or CMSPAR bits mean nothing and the
    // format has no parity.
    if ((parity & PARENB) == 0) {
        format.parity = Parity::None;
    } else if (parity & CMSPAR) {
        format.parity = (parity & PARODD) ? Parity::Mark : Parity::Space;
    } else {
        format.parity = (parity & PARODD) ? Parity::Odd : Parity::Even;
    }
    return format;
}

}  // namespace platform::line
