/*
 * Derives the tick count from elapsed time in integer arithmetic. ticks_in rounds down and
 * scaled_start_of rounds up, so a predicted tick change agrees with the count read at that moment.
 * Both work from a start time and start count, which set_ticks replaces together.
 */
#include "platform/pc/bios.h"

#include <ctime>

namespace platform::pc {

namespace {
// 1573040 ticks in 86400 s, reduced: 98315 ticks every 5.4e12 ns. Scaled
// times are split into whole days first, so products stay within 64 bits.
constexpr int64_t TICKS_NUM = 98315;
constexpr int64_t NS_DEN = 5'400'000'000'000;
static_assert(TICKS_NUM * (NS_PER_DAY / NS_DEN) == BIOS_TICKS_PER_DAY);

int64_t ticks_in(int64_t scaled_ns) {
    int64_t days = scaled_ns / NS_PER_DAY;
    int64_t rest = scaled_ns % NS_PER_DAY;
    return days * BIOS_TICKS_PER_DAY + rest * TICKS_NUM / NS_DEN;
}

// The scaled time at which tick number n (counted from 0) begins.
int64_t scaled_start_of(int64_t n) {
    int64_t days = n / BIOS_TICKS_PER_DAY;
    int64_t rest = n % BIOS_TICKS_PER_DAY;
    // Rounding up gives the first whole nanosecond that ticks_in counts as n: tick 1 is due at
    // about 54925494.6, so 54925495.
    return days * NS_PER_DAY + (rest * NS_DEN + TICKS_NUM - 1) / TICKS_NUM;
}
}  // namespace

int32_t local_ticks_since_midnight() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    localtime_r(&ts.tv_sec, &local);
    int64_t ns =
        (int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * 1'000'000'000 +
        ts.tv_nsec;
    // A leap second (23:59:60) comes out as a full day of ticks, which the modulo turns into 0.
    return static_cast<int32_t>(ticks_in(ns) % BIOS_TICKS_PER_DAY);
}

Bios::Bios(int speed_factor, int64_t start_ns, int32_t start_ticks)
    : m_speed_factor(speed_factor < 1 ? 1 : speed_factor),
      m_start_ns(start_ns),
      m_start_ticks(start_ticks) {}

int64_t Bios::ticks_elapsed(int64_t now_ns) const {
    int64_t since = now_ns - m_start_ns;
    return since <= 0 ? 0 : ticks_in(since * m_speed_factor);
}

int32_t Bios::ticks(int64_t now_ns) const {
    return static_cast<int32_t>((m_start_ticks + ticks_elapsed(now_ns)) % BIOS_TICKS_PER_DAY);
}

int64_t Bios::next_tick_ns(int64_t now_ns) const {
    int64_t scaled = scaled_start_of(ticks_elapsed(now_ns) + 1);
    int64_t at = m_start_ns + (scaled + m_speed_factor - 1) / m_speed_factor;
    return at > now_ns ? at : now_ns + 1;
}

// Moving the start time also restarts the current tick, so the next change comes a whole tick
// after now_ns.
void Bios::set_ticks(int32_t ticks, int64_t now_ns) {
    m_start_ticks = ticks;
    m_start_ns = now_ns;
}

}  // namespace platform::pc
