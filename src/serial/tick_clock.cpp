#include "serial/tick_clock.h"

#include "platform/pc/pc.h"

namespace tarnwick::serial {

static_assert(tenths_between(0, 18) == 9);
static_assert(tenths_between(0, 91) == 50);
static_assert(tenths_between(TICK_DAY_WRAP - 30, 20) == 27);

// The platform returns the 32-bit count in one read, so no masking is needed
// to keep its halves together.
TickTime tick_now() {
    return platform::pc::bios_tick_count();
}

tenths elapsed_tenths(TickTime since) {
    return tenths_between(since, tick_now());
}

int32_t elapsed_ticks(TickTime since) {
    return ticks_between(since, tick_now());
}

}  // namespace tarnwick::serial
