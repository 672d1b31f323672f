// The one clock every wait, time-out and timer display is measured against:
// the BIOS tick count since midnight, and elapsed time in tenths of a second.
//
// Every bounded wait has the same shape: take t0 = tick_now() once before the
// loop; in each pass test the condition first, then elapsed_tenths(t0); the
// wait has timed out when the elapsed value is strictly greater than its
// limit (a limit of 100 times out at 101, never at 100). No pass sleeps.
#pragma once

#include <cstdint>

namespace tarnwick::serial {

// BIOS ticks since midnight. 0 and -1 are also stored as markers (a wait not
// started, a test not armed) and survive storage unchanged.
using TickTime = int32_t;
// Elapsed time in tenths of a second.
using tenths = int32_t;

// Added to a difference whose count has passed midnight: ten ticks fewer
// than the 1573040 ticks of a BIOS day.
inline constexpr TickTime TICK_DAY_WRAP = 1573030;
// One BIOS tick (18.2065 a second) in microseconds.
inline constexpr int32_t TICK_MICROSECONDS = 54925;

// The current tick count, read as one consistent value.
TickTime tick_now();
// Tenths elapsed since `since` (one tick taken as 50/91 of a tenth); allows
// for one midnight.
tenths elapsed_tenths(TickTime since);
// Ticks elapsed since `since`, for waits shorter than a tenth can tell;
// allows for one midnight.
int32_t elapsed_ticks(TickTime since);
// The same two computations for a given `now`.
constexpr int32_t ticks_between(TickTime since, TickTime now) {
    return now < since ? now - since + TICK_DAY_WRAP : now - since;
}
constexpr tenths tenths_between(TickTime since, TickTime now) {
    return ticks_between(since, now) * 50 / 91;
}

}  // namespace tarnwick::serial
