// Frames are cut out of the receiver's output as they complete, then read
// by wire_peer's own decoder, so that the two readings of the format agree.
#include "scripted_sender.h"

#include <algorithm>

namespace receive_test {

ScriptedSender::ScriptedSender(platform::pc::TestMachine& machine) : m_machine(machine) {
    m_machine.set_peer([this](platform::line::MemoryLineEnd& line) { step(line); }, 1);
}

void ScriptedSender::send(const Bytes& bytes, int64_t delay_ns) {
    m_machine.line(1).arrive(bytes, m_machine.now_ns() + delay_ns);
}

int ScriptedSender::copies_of(const ReceivedMessage& message) const {
    return static_cast<int>(std::count_if(m_copies.begin(), m_copies.end(), [&](const auto& c) {
        return c.sequence == message.sequence && c.text == message.text;
    }));
}

void ScriptedSender::step(platform::line::MemoryLineEnd& line) {
    if (!line.sent().empty()) {
        for (uint8_t byte : line.take_sent())
            take(byte);
    }
    if (m_on_step) m_on_step(*this);
}

void ScriptedSender::take(uint8_t byte) {
    m_line.push_back(byte);
    if (byte == wire_peer::BS) return;
    if (byte == wire_peer::SOH) {
        m_in_frame = true;
        m_frame.clear();
        return;
    }
    if (!m_in_frame || byte < 0x20 || byte > 0x7E) return;
    m_frame.push_back(byte);
    if (m_frame.size() < 2) return;
    // The second character gives, less 32, the count of characters after it: '#' (35) means 3, so
    // the frame is complete at 5. A count below 3 drops the frame until the next SOH.
    const int n = m_frame[1] - 32;
    if (n < 3) {
        m_in_frame = false;
        return;
    }
    if (m_frame.size() == static_cast<std::size_t>(n) + 2) frame_complete();
}

void ScriptedSender::frame_complete() {
    m_in_frame = false;
    Bytes frame{wire_peer::SOH};
    frame.insert(frame.end(), m_frame.begin(), m_frame.end());
    for (const auto& e : wire_peer::decode_printable(frame)) {
        if (e.kind != wire_peer::WireEvent::Kind::Message || !e.check_ok) continue;
        ReceivedMessage m{m_machine.now_ns(), e.sequence, e.text, e.items};
        m_copies.push_back(m);
        // Only the last distinct message is compared, so a sequence number may come round again
        // later.
        const bool repeat = !m_messages.empty() && m_messages.back().sequence == m.sequence &&
                            m_messages.back().text == m.text;
        if (repeat) continue;
        m_messages.push_back(m);
        if (m_on_message) m_on_message(*this, m_messages.back());
    }
}

}  // namespace receive_test
