/*
 * Answers a read from the offset's script first, then from the divisor latch if it is selected,
 * then from the stored register value. A write is logged before it is sorted into latch, sent
 * bytes or register, so the log also holds writes that change nothing else.
 */
#include "support/scripted_uart.h"

namespace platform::pc {

void ScriptedUart::set_register(uint16_t offset, uint8_t value) {
    m_values.at(offset) = value;
}

void ScriptedUart::set_divisor(uint16_t divisor) {
    // Low byte first: 0x0180 is kept as 0x80 and 0x01, for offsets 0 and 1.
    m_divisor[0] = static_cast<uint8_t>(divisor & 0xFF);
    m_divisor[1] = static_cast<uint8_t>(divisor >> 8);
}

void ScriptedUart::script_reads(uint16_t offset, std::vector<uint8_t> values) {
    for (uint8_t v : values)
        m_script.at(offset).push_back(v);
}

uint8_t ScriptedUart::io_read(uint16_t offset) {
    if (offset >= m_values.size()) return 0xFF;
    auto& script = m_script[offset];
    if (!script.empty()) {
        uint8_t v = script.front();
        script.pop_front();
        return v;
    }
    if (offset < 2 && dlab()) return m_divisor[offset];
    return m_values[offset];
}

void ScriptedUart::io_write(uint16_t offset, uint8_t value) {
    m_writes.push_back({static_cast<uint16_t>(m_base + offset), value});
    if (offset < 2 && dlab()) {
        m_divisor[offset] = value;
        return;
    }
    switch (offset) {
        case 0:
            m_sent.push_back(value);
            break;
        case 1:
        case 3:
        case 4:
        case 7:
            m_values[offset] = value;
            break;
        default:
            break;  // FCR, LSR, MSR: no read-back
    }
}

}  // namespace platform::pc
