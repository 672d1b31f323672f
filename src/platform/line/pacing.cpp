// Credit-based pacing: credit grows with time at the line's bit rate and each
// character costs its bits, up to the catch-up a late host wake-up needs.
#include "platform/line/pacing.h"

#include <poll.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdlib>

#include "platform/line/fd_io.h"

namespace platform::line {

// Meters characters onto a line and holds them until the host takes them. Pacer::advance turns
// elapsed time into credit, allowance reads it as whole characters and spend removes what was
// used. PacedWriter::accept copies no more than that into m_pending, and flush or flush_due writes
// from there while taken closes the gap. advance has to run first, since allowance is 0 until the
// pacer has a starting time.
void tighten_timer_slack() {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

namespace {

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;

uint64_t bit_rate(const LineFormat& format, uint32_t speed_factor) {
    // The floor of 1 bps keeps the divisions by this rate away from zero when a format carries
    // speed 0.
    return static_cast<uint64_t>(std::max<uint32_t>(format.speed_bps, 1)) * speed_factor;
}

}  // namespace

uint32_t clock_speed_factor() {
    const char* text = std::getenv("TARNWK_CLOCK_SPEED");
    if (text == nullptr || *text == '\0') return 1;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Trailing text, as in "8x", or a number out of range falls back to 1; "-1" wraps to a huge
    // value and is refused too.
    if (*end != '\0' || value < 1 || value > 1'000'000) return 1;
    return static_cast<uint32_t>(value);
}

int64_t char_time_ns(const LineFormat& format, uint32_t speed_factor) {
    const uint64_t rate = bit_rate(format, speed_factor ? speed_factor : 1);
    // Rounded up: 8N1 at 115200 gives 10 * 1e9 / 115200 = 86805.6, so 86806 ns.
    return static_cast<int64_t>((bits_per_char(format) * NS_PER_SECOND + rate - 1) / rate);
}

void Pacer::set_format(const LineFormat& format) {
    m_format = format;
    m_credit_chars =
        static_cast<std::size_t>(catch_up_chars_for(char_time_ns(format, m_speed_factor)));
    // credit_cap() reads the format and character count set just above, so this comes last; a
    // smaller cap trims credit already saved.
    m_credit = std::min(m_credit, credit_cap());
}

uint64_t Pacer::cost() const {
    return bits_per_char(m_format) * NS_PER_SECOND;
}

void Pacer::advance(int64_t now_ns) {
    if (!m_started) {
        m_started = true;
        m_last_ns = now_ns;
        m_credit = credit_cap();
        return;
    }
    if (now_ns <= m_last_ns) return;
    // A long gap only refills the cap; clamping first keeps the product small.
    const auto elapsed =
        static_cast<uint64_t>(std::min<int64_t>(now_ns - m_last_ns, 1'000'000'000));
    m_last_ns = now_ns;
    m_credit = std::min(m_credit + elapsed * bit_rate(m_format, m_speed_factor), credit_cap());
}

std::size_t Pacer::allowance() const {
    if (!m_started) return 0;
    return static_cast<std::size_t>(m_credit / cost());
}

void Pacer::spend(std::size_t count) {
    const uint64_t total = count * cost();
    m_credit = total >= m_credit ? 0 : m_credit - total;
}

int64_t Pacer::wait_ns(std::size_t count) const {
    // Credit stops at the cap, so a wait for more characters than that would never be satisfied; a
    // count of 0 is treated as 1.
    const uint64_t needed = std::clamp<std::size_t>(count, 1, m_credit_chars) * cost();
    if (m_credit >= needed) return 0;
    const uint64_t rate = bit_rate(m_format, m_speed_factor);
    return static_cast<int64_t>((needed - m_credit + rate - 1) / rate);
}

}  // namespace platform::line

namespace platform::line {

void PacedWriter::set_format(const LineFormat& format) {
    m_pacer.set_format(format);
    m_char_time_ns = char_time_ns(format, m_pacer.speed_factor());
}

void PacedWriter::advance(int64_t now_ns) {
    m_now_ns = std::max(m_now_ns, now_ns);
    m_pacer.advance(now_ns);
}

bool PacedWriter::due() const {
    return m_pending_count >= IN_FLIGHT_BYTES / 2 ||
           (m_pending_count > 0 && m_now_ns - m_pending_since_ns >= m_char_time_ns);
}

bool PacedWriter::flush_due(int fd, bool poll_first) {
    return !due() || flush(fd, poll_first);
}

void PacedWriter::taken(std::size_t count) {
    count = std::min(count, m_pending_count);
    std::copy(m_pending.begin() + static_cast<std::ptrdiff_t>(count),
              m_pending.begin() + static_cast<std::ptrdiff_t>(m_pending_count), m_pending.begin());
    m_pending_count -= count;
}

std::size_t PacedWriter::accept(std::span<const std::byte> bytes) {
    const std::size_t room = IN_FLIGHT_BYTES - m_pending_count;
    const std::size_t count = std::min({bytes.size(), room, m_pacer.allowance()});
    // Stamped only while the buffer is empty: bytes that join later, or stay after a partial
    // write, keep the earlier time for due().
    if (m_pending_count == 0) m_pending_since_ns = m_now_ns;
    std::copy_n(bytes.begin(), count,
                m_pending.begin() + static_cast<std::ptrdiff_t>(m_pending_count));
    m_pending_count += count;
    m_pacer.spend(count);
    return count;
}

bool PacedWriter::flush(int fd, bool poll_first) {
    if (m_pending_count == 0) return true;
    // A descriptor that is not ready is no failure: the bytes stay for a later call, and false is
    // kept for a closed one.
    if (poll_first && !fd_ready(fd, POLLOUT)) return true;
    const IoResult result = write_fd(fd, waiting());
    if (result.closed) {
        m_pending_count = 0;
        return false;
    }
    taken(result.count);
    return true;
}

}  // namespace platform::line
