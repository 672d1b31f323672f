// Crossing bytes: noise is applied as bytes enter the cable, pacing as they
// leave it.
#include "direction.h"

#include <algorithm>
#include <vector>

namespace tarnwick::cable_tool {

// Carries bytes one way through a small queue: take_incoming fills m_held through the noise, and
// deliver empties it as pacing, byte limit and receiver allow. Each byte popped from the sending
// joint is acknowledged to it once, when it is delivered, dropped by the noise or lost. run must
// come before wait_ns, which reads the queue and the blocked flag that run leaves behind.
Direction::Direction(CableJoint& from, CableJoint& to, const NoiseSettings& noise, uint64_t seed,
                     uint32_t speed_bps, uint32_t clock_speed)
    : m_from(from), m_to(to), m_noise(noise, seed), m_paced(speed_bps > 0), m_pacer(clock_speed) {
    m_pacer.set_format({speed_bps, 8, platform::line::Parity::None, 1});
}

void Direction::run(int64_t now_ns, bool cut, std::optional<uint64_t> byte_limit) {
    m_now_ns = now_ns;
    take_incoming(cut);
    m_pacer.advance(now_ns);
    if (!m_to.connected()) {
        // With no receiver the held bytes count as lost, not carried.
        m_lost += m_held.size();
        m_from.acknowledge(m_held.size());
        m_held.clear();
        return;
    }
    deliver(byte_limit);
}

void Direction::take_incoming(bool cut) {
    std::deque<std::byte>& incoming = m_from.incoming();
    std::size_t finished = 0;  // taken off the cable without arriving
    while (!incoming.empty() && m_held.size() < HELD_BYTES) {
        const std::byte value = incoming.front();
        incoming.pop_front();
        if (cut) {
            ++m_lost;
            ++finished;
            continue;
        }
        if (const auto arriving = m_noise.apply(value)) {
            m_held.push_back(*arriving);
        } else {
            // A byte dropped by the noise is not added to m_lost; the noise counts it separately.
            ++finished;
        }
    }
    if (cut) {
        m_lost += m_held.size();
        finished += m_held.size();
        m_held.clear();
    }
    m_from.acknowledge(finished);
}

void Direction::deliver(std::optional<uint64_t> byte_limit) {
    std::size_t count = m_held.size();
    if (m_paced) count = std::min(count, m_pacer.allowance());
    // The inner min keeps the unsigned subtraction from wrapping. With a limit of 100, 90 carried
    // and 64 held, count becomes 10.
    if (byte_limit)
        count = static_cast<std::size_t>(
            std::min<uint64_t>(count, *byte_limit - std::min(*byte_limit, m_carried)));
    m_blocked = false;
    if (count == 0) return;
    const std::vector<std::byte> chunk(m_held.begin(),
                                       m_held.begin() + static_cast<std::ptrdiff_t>(count));
    const std::size_t taken = m_to.deliver(chunk);
    // The joint may take only part of the chunk; the rest stays at the front, in order, for a
    // later pass.
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(taken));
    m_pacer.spend(taken);
    m_blocked = taken == 0;
    m_carried += taken;
    m_from.acknowledge(taken);
    if (taken == 0) return;
    if (m_first_ns < 0) m_first_ns = m_now_ns;
    m_last_ns = m_now_ns;
}

double Direction::busy_seconds() const {
    return m_first_ns < 0 ? 0.0 : double(m_last_ns - m_first_ns) / 1e9;
}

int64_t Direction::wait_ns() const {
    if (m_held.empty() && m_from.incoming().empty()) return -1;
    // A joint that takes nothing wakes the wait itself when it drains.
    if (m_blocked) return BLOCKED_RETRY_NS;
    if (!m_paced) return 0;
    // With 30 characters of credit and 50 bytes waiting this asks for the time until 10 can go;
    // with 4 waiting, until 4 can.
    const std::size_t waiting = m_held.size() + m_from.incoming().size();
    return m_pacer.wait_ns(std::min(waiting, m_pacer.credit_chars() / WAKE_SHARE));
}

}  // namespace tarnwick::cable_tool
