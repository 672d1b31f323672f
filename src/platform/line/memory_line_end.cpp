/*
 * Plays a serial line from queues in memory. Arriving bytes wait with the machine time from which
 * they count, pump() sets the present time, and receive() hands over what is due by then together
 * with any injected errors. What send() accepts is recorded until take_sent() collects it.
 */
#include "platform/line/memory_line_end.h"

#include <algorithm>

namespace platform::line {

void MemoryLineEnd::arrive(std::span<const uint8_t> bytes, int64_t at_ns) {
    for (uint8_t b : bytes)
        arrive_byte(b, at_ns);
}

void MemoryLineEnd::arrive(std::string_view bytes, int64_t at_ns) {
    for (char c : bytes)
        arrive_byte(static_cast<uint8_t>(c), at_ns);
}

void MemoryLineEnd::arrive_byte(uint8_t byte, int64_t at_ns) {
    // A byte cannot overtake the one queued before it.
    if (!m_incoming.empty()) at_ns = std::max(at_ns, m_incoming.back().at_ns);
    // A byte queued for time 50 behind one for time 100 is stored with 100. Times in the queue
    // thus never decrease, and looking at the front is enough.
    m_incoming.push_back({byte, at_ns});
}

std::optional<int64_t> MemoryLineEnd::next_arrival_ns() const {
    if (m_incoming.empty()) return std::nullopt;
    return m_incoming.front().at_ns;
}

std::vector<uint8_t> MemoryLineEnd::take_sent() {
    std::vector<uint8_t> out;
    out.swap(m_sent);
    return out;
}

std::size_t MemoryLineEnd::receive(std::span<std::byte> into) {
    std::size_t n = 0;
    while (n < into.size() && !m_incoming.empty() && m_incoming.front().at_ns <= m_now_ns) {
        into[n++] = std::byte{m_incoming.front().byte};
        m_incoming.pop_front();
        // Each byte replaces the errors of the one before, so to see injected errors, take a
        // single byte and then call take_errors().
        m_taken_errors = m_next_errors.value_or(LineErrors{});
        m_next_errors.reset();
    }
    return n;
}

std::size_t MemoryLineEnd::send(std::span<const std::byte> bytes) {
    std::size_t n = bytes.size();
    if (m_send_capacity) {
        // The capacity is a budget that is used up: with 5 set, two sends of 3 accept 3 and 2, and
        // later ones 0 until it is set again.
        n = std::min(n, *m_send_capacity);
        *m_send_capacity -= n;
    }
    for (std::size_t i = 0; i < n; ++i)
        m_sent.push_back(std::to_integer<uint8_t>(bytes[i]));
    return n;
}

LineErrors MemoryLineEnd::take_errors() {
    LineErrors e = m_taken_errors;
    m_taken_errors = {};
    return e;
}

bool MemoryLineEnd::present_format(LineFormat& format) const {
    if (!m_present) return false;
    format = *m_present;
    return true;
}

}  // namespace platform::line
