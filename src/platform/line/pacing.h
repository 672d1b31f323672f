// Output pacing of a host line end: bytes leave no faster than the line's
// programmed character rate, scaled by the emulated PC's clock speed, so that
// a host stream that would swallow everything at once (a socket, a pty) still
// behaves like a wire and an XOFF stops the other side within a bounded
// number of bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/line/line_end.h"

namespace platform::line {

// Asks the host to end this process's timed waits on time: its default timer
// slack (50 us) is more than half a character at 115200 bps, so a wait for a
// character time would run late and the line would never run full.
void tighten_timer_slack();

// The emulated PC's speed factor from TARNWK_CLOCK_SPEED: a whole number of
// at least 1; unset or unreadable means 1.
uint32_t clock_speed_factor();

// Bits one character takes on the wire: start, data, parity, stop.
constexpr uint32_t bits_per_char(const LineFormat& format) {
    return 1u + format.data_bits + (format.parity == Parity::None ? 0u : 1u) + format.stop_bits;
}
static_assert(bits_per_char(LineFormat{}) == 10);
static_assert(bits_per_char(LineFormat{9600, 7, Parity::Even, 2}) == 11);

// Nanoseconds of host time one character takes at the given speed factor.
int64_t char_time_ns(const LineFormat& format, uint32_t speed_factor);

// The credit a pacer keeps is the catch-up of line_end.h: woken late, a
// stream sends what it owes at once. The UART in front never bursts after a
// quiet line (it starts again from the present), so the credit only ever
// makes up for time the host took.
class Pacer {
public:
    explicit Pacer(uint32_t speed_factor = 1) : m_speed_factor(speed_factor ? speed_factor : 1) {
        set_format(m_format);
    }

    void set_format(const LineFormat& format);
    // Moves the pacer's clock to now_ns (host nanoseconds); time never runs
    // backwards here.
    void advance(int64_t now_ns);
    // Whole characters that may leave now.
    std::size_t allowance() const;
    void spend(std::size_t count);
    // Host time until count more characters (at most credit_chars()) may
    // leave; 0 when they may now.
    int64_t wait_ns(std::size_t count = 1) const;
    uint32_t speed_factor() const { return m_speed_factor; }
    // Characters of credit a late wake-up can use.
    std::size_t credit_chars() const { return m_credit_chars; }

private:
    uint64_t cost() const;  // one character, in credit units
    uint64_t credit_cap() const { return uint64_t{m_credit_chars} * cost(); }

    uint32_t m_speed_factor;
    std::size_t m_credit_chars = 1;
    LineFormat m_format{};
    // Credit is kept in nanoseconds times bits per second, so that no
    // rounding of the character time accumulates over a long transfer.
    uint64_t m_credit = 0;
    int64_t m_last_ns = 0;
    bool m_started = false;
};

}  // namespace platform::line

namespace platform::line {

// The paced way out of a line end: bytes the UART hands over wait here until
// the host descriptor takes them, never more than IN_FLIGHT_BYTES at a time,
// so that one write can carry the characters of a whole wake-up.
class PacedWriter {
public:
    static constexpr std::size_t IN_FLIGHT_BYTES = MAX_CATCH_UP_CHARS;

    explicit PacedWriter(uint32_t speed_factor)
        : m_pacer(speed_factor), m_char_time_ns(char_time_ns(LineFormat{}, speed_factor)) {}

    void set_format(const LineFormat& format);
    void advance(int64_t now_ns);
    // Takes as many bytes as pace and room allow; the count taken.
    std::size_t accept(std::span<const std::byte> bytes);
    // Hands waiting bytes to fd; closed when fd's reader has gone.
    bool flush(int fd, bool poll_first);
    // As flush(), once due(): the bytes of one wake-up go in one write.
    bool flush_due(int fd, bool poll_first);
    // The oldest waiting byte has waited a character time or half the room
    // is taken.
    bool due() const;
    // For an end that encodes what it writes: the waiting bytes, and how
    // many of them it has taken on.
    std::span<const std::byte> waiting() const {
        return std::span(m_pending.data(), m_pending_count);
    }
    void taken(std::size_t count);
    void discard() { m_pending_count = 0; }
    std::size_t pending() const { return m_pending_count; }
    uint32_t speed_factor() const { return m_pacer.speed_factor(); }
    std::size_t credit_chars() const { return m_pacer.credit_chars(); }

private:
    Pacer m_pacer;
    std::array<std::byte, IN_FLIGHT_BYTES> m_pending{};
    std::size_t m_pending_count = 0;
    int64_t m_now_ns = 0;
    int64_t m_pending_since_ns = 0;
    int64_t m_char_time_ns;
};

}  // namespace platform::line
