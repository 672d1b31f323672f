/*
 * Gives the CLOCK_MONOTONIC reading as one 64-bit count: 2 s and 5 ns become 2'000'000'005.
 */
#include "platform/line/host_clock.h"

#include <time.h>

namespace platform::line {

int64_t monotonic_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace platform::line
