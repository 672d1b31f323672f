// Pacing is driven with explicit times: bytes accepted over an interval must
// stay within the line's character rate (times the clock speed) plus the
// catch-up credit, and a late caller must get its lost time back.
#include "platform/line/pacing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace platform::line {
namespace {

struct PaceCase {
    LineFormat format;
    uint32_t speed_factor;
    int64_t interval_ns;
};

constexpr PaceCase pace_cases[] = {
    {{115200, 8, Parity::None, 1}, 1, 1'000'000'000},  // 11520 chars/s
    {{9600, 7, Parity::Even, 2}, 1, 2'000'000'000},    // 11 bits a char
    {{2400, 8, Parity::None, 1}, 50, 500'000'000},     // sped-up clock
    {{300, 5, Parity::Odd, 1}, 1, 3'000'000'000},
};

// Offers bytes at every step of step_ns and counts what the pacer let go.
std::size_t paced_count(Pacer& pacer, int64_t start_ns, int64_t interval_ns, int64_t step_ns) {
    std::size_t sent = 0;
    for (int64_t t = start_ns; t <= start_ns + interval_ns; t += step_ns) {
        pacer.advance(t);
        const std::size_t n = std::min<std::size_t>(pacer.allowance(), 7);
        pacer.spend(n);
        sent += n;
    }
    return sent;
}

TEST(Pacer, SendsNoFasterThanTheLineAndKeepsItFull) {
    for (const auto& c : pace_cases) {
        SCOPED_TRACE(c.format.speed_bps);
        Pacer pacer(c.speed_factor);
        pacer.set_format(c.format);
        const double chars_per_s =
            double(c.format.speed_bps) * c.speed_factor / bits_per_char(c.format);
        const double expected = chars_per_s * double(c.interval_ns) / 1e9;
        for (int64_t step_ns : {int64_t{1'000}, int64_t{333'333}, int64_t{10'000'000}}) {
            SCOPED_TRACE(step_ns);
            Pacer fresh = pacer;
            const std::size_t sent = paced_count(fresh, 5'000, c.interval_ns, step_ns);
            EXPECT_LE(double(sent), expected + double(fresh.credit_chars()));
            // Called at least once a character, the line stays full.
            if (step_ns <= char_time_ns(c.format, c.speed_factor)) {
                EXPECT_GE(double(sent), expected - 1);
            }
        }
    }
}

TEST(Pacer, LongSilenceAllowsOnlyTheCatchUpCredit) {
    Pacer pacer(1);
    pacer.set_format({115200, 8, Parity::None, 1});
    pacer.advance(0);
    pacer.spend(pacer.allowance());
    pacer.advance(60'000'000'000);
    EXPECT_EQ(pacer.allowance(), pacer.credit_chars());
    EXPECT_LE(pacer.credit_chars(), std::size_t{MAX_CATCH_UP_CHARS});
}

// The credit is host time: at 115200 a wake-up several milliseconds late
// still finds every character it owes; at a slow speed the credit is a few
// characters, and a sped-up clock keeps it within the bound.
TEST(Pacer, CreditRidesOutAWakeUpSeveralMillisecondsLate) {
    struct CreditCase {
        LineFormat format;
        uint32_t speed_factor;
        std::size_t chars;
    };
    constexpr CreditCase credit_cases[] = {
        {{115200, 8, Parity::None, 1}, 1, 138},
        {{9600, 8, Parity::None, 1}, 1, MIN_CATCH_UP_CHARS},
        {{115200, 8, Parity::None, 1}, 100, MAX_CATCH_UP_CHARS},
    };
    for (const auto& c : credit_cases) {
        SCOPED_TRACE(c.format.speed_bps * c.speed_factor);
        Pacer pacer(c.speed_factor);
        pacer.set_format(c.format);
        EXPECT_EQ(pacer.credit_chars(), c.chars);
    }
    Pacer pacer(1);
    pacer.set_format({115200, 8, Parity::None, 1});
    const int64_t char_ns = char_time_ns({115200, 8, Parity::None, 1}, 1);
    pacer.advance(0);
    pacer.spend(pacer.allowance());
    // A stream woken every character, then once 8 ms late: nothing is lost.
    std::size_t sent = 0;
    int64_t t = 0;
    for (int i = 0; i < 100; ++i) {
        pacer.advance(t += char_ns);
        sent += pacer.allowance();
        pacer.spend(pacer.allowance());
    }
    pacer.advance(t += 8'000'000);
    sent += pacer.allowance();
    pacer.spend(pacer.allowance());
    EXPECT_NEAR(double(sent), double(t / char_ns), 1.0);
    EXPECT_GT(pacer.wait_ns(1), 0);
    EXPECT_LE(pacer.wait_ns(1), char_ns);
    EXPECT_GT(pacer.wait_ns(10), 9 * char_ns);
}

TEST(Pacer, TimeGoingBackwardsGivesNothing) {
    Pacer pacer(1);
    pacer.set_format({9600, 8, Parity::None, 1});
    pacer.advance(1'000'000'000);
    pacer.spend(pacer.allowance());
    pacer.advance(500'000'000);
    EXPECT_EQ(pacer.allowance(), 0u);
    EXPECT_GT(pacer.wait_ns(), 0);
    EXPECT_LE(pacer.wait_ns(), char_time_ns({9600, 8, Parity::None, 1}, 1));
}

TEST(ClockSpeed, ReadsTheFactorAndFallsBackToOne) {
    struct FactorCase {
        const char* value;
        uint32_t factor;
    };
    constexpr FactorCase factor_cases[] = {{"8", 8}, {"1", 1},  {"0", 1},
                                           {"x", 1}, {"3x", 1}, {"", 1}};
    for (const auto& c : factor_cases) {
        SCOPED_TRACE(c.value);
        setenv("TARNWK_CLOCK_SPEED", c.value, 1);
        EXPECT_EQ(clock_speed_factor(), c.factor);
    }
    unsetenv("TARNWK_CLOCK_SPEED");
    EXPECT_EQ(clock_speed_factor(), 1u);
}

// After the other side says stop, only what is already in flight leaves:
// a writer whose host descriptor takes nothing holds a bounded number.
TEST(PacedWriter, KeepsAtMostAFewBytesInFlight) {
    std::array<int, 2> pipe_fds{};
    ASSERT_EQ(pipe2(pipe_fds.data(), O_NONBLOCK), 0);
    std::vector<std::byte> filler(1 << 16, std::byte{0x55});
    while (write(pipe_fds[1], filler.data(), filler.size()) > 0) {
    }
    PacedWriter writer(1000);
    writer.set_format({115200, 8, Parity::None, 1});
    const std::array<std::byte, 1> one{std::byte{0x41}};
    std::size_t taken = 0;
    for (int64_t t = 0; t < 100'000'000; t += 1'000) {
        writer.advance(t);
        taken += writer.accept(one);
        EXPECT_TRUE(writer.flush(pipe_fds[1], false));
    }
    EXPECT_EQ(taken, PacedWriter::IN_FLIGHT_BYTES);
    EXPECT_LE(PacedWriter::IN_FLIGHT_BYTES, std::size_t{MAX_CATCH_UP_CHARS});
    close(pipe_fds[0]);
    close(pipe_fds[1]);
}

}  // namespace
}  // namespace platform::line
