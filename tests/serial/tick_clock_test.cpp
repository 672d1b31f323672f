#include "serial/tick_clock.h"

#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace tarnwick::serial {
namespace {

struct ElapsedCase {
    TickTime since;
    TickTime now;
    tenths expected;
};

// Ticks are divided by 1.82 and truncated: 91 give 50, and the 50 ticks across midnight give
// 27.47, so 27.
const ElapsedCase elapsed_cases[] = {
    {5000, 5000, 0},      {5000, 5018, 9},               // 9.89 truncated
    {5000, 5091, 50},     {TICK_DAY_WRAP - 30, 20, 27},  // past midnight
    {0, 1573039, 864307},                                // a whole day stays within 32 bits
};

TEST(TickClock, ElapsedTenths) {
    platform::pc::TestMachine m;
    for (const auto& c : elapsed_cases) {
        SCOPED_TRACE(::testing::Message() << c.since << " -> " << c.now);
        m.set_ticks(c.now);
        EXPECT_EQ(elapsed_tenths(c.since), c.expected);
    }
}

TEST(TickClock, TickNowFollowsTheBiosCount) {
    platform::pc::TestMachine m({.start_ticks = 1234});
    EXPECT_EQ(tick_now(), 1234);
    m.set_ticks(1573039);
    // Reading the clock lets the machine run on, so this loop ends when the count passes midnight.
    while (tick_now() != 0) {
    }
    EXPECT_EQ(tick_now(), 0);
}

// The time-out rule's edge: a wait times out once the elapsed value is
// greater than its limit, so a limit of 100 tenths holds through 183 ticks
// (exactly 100) and is passed at 184 (101).
TEST(TickClock, LimitOfHundredTimesOutAtHundredAndOne) {
    platform::pc::TestMachine m;
    TickTime t0 = 10000;
    struct Step {
        TickTime ticks;
        tenths elapsed;
    };
    for (const Step s : {Step{182, 100}, Step{183, 100}, Step{184, 101}}) {
        SCOPED_TRACE(::testing::Message() << s.ticks << " ticks");
        m.set_ticks(t0 + s.ticks);
        EXPECT_EQ(elapsed_tenths(t0), s.elapsed);
    }
}

}  // namespace
}  // namespace tarnwick::serial
