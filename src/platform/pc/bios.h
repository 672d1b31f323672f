// The BIOS timer tick count: ticks since local midnight, 1573040 a day
// (about 18.2 a second), back to 0 at midnight. It is computed from machine
// time rather than counted, so it never drifts; the speed factor makes it
// run that many times faster.
#pragma once

#include <cstdint>

namespace platform::pc {

inline constexpr int32_t BIOS_TICKS_PER_DAY = 1573040;
inline constexpr int64_t NS_PER_DAY = 86'400'000'000'000;

// Ticks since midnight of the host's local time, now.
int32_t local_ticks_since_midnight();

class Bios {
public:
    Bios(int speed_factor, int64_t start_ns, int32_t start_ticks);
    int32_t ticks(int64_t now_ns) const;
    // The first machine time after now_ns at which the count changes.
    int64_t next_tick_ns(int64_t now_ns) const;
    // From now_ns on the count goes on from ticks.
    void set_ticks(int32_t ticks, int64_t now_ns);

private:
    int64_t ticks_elapsed(int64_t now_ns) const;

    int m_speed_factor;
    int64_t m_start_ns;
    int32_t m_start_ticks;
};

}  // namespace platform::pc
