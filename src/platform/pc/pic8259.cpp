/*
 * Turns input edges into latched requests and hands the CPU one line at a time, lowest number
 * first. A request passes from IRR to ISR through pending() and then acknowledge(), and its ISR
 * bit holds back that line and those above it in number until an EOI clears it. The mask hides a
 * request without dropping it.
 */
#include "platform/pc/pic8259.h"

namespace platform::pc {

namespace {
constexpr uint8_t bit(int line) {
    return static_cast<uint8_t>(1u << line);
}
constexpr uint8_t OCW2_EOI = 0x20, OCW2_SPECIFIC = 0x40, ICW1 = 0x10, OCW3 = 0x08;
}  // namespace

void Pic8259::set_input(int line, bool level) {
    uint8_t b = bit(line);
    if (level && !(m_levels & b)) m_irr |= b;
    m_levels = level ? (m_levels | b) : static_cast<uint8_t>(m_levels & ~b);
}

std::optional<int> Pic8259::pending() const {
    uint8_t requests = static_cast<uint8_t>(m_irr & ~m_imr);
    for (int line = 0; line < 8; ++line) {
        if (m_isr & bit(line)) return std::nullopt;  // same or higher in service
        if (requests & bit(line)) return line;
    }
    return std::nullopt;
}

void Pic8259::acknowledge(int line) {
    m_irr = static_cast<uint8_t>(m_irr & ~bit(line));
    m_isr |= bit(line);
}

void Pic8259::end_of_interrupt() {
    for (int line = 0; line < 8; ++line) {
        if (m_isr & bit(line)) {
            m_isr = static_cast<uint8_t>(m_isr & ~bit(line));
            return;
        }
    }
}

uint8_t Pic8259::io_read(uint16_t offset) {
    if (offset == 1) return m_imr;
    return m_read_isr ? m_isr : m_irr;
}

void Pic8259::io_write(uint16_t offset, uint8_t value) {
    if (offset == 1) {
        m_imr = value;
        return;
    }
    if (value & ICW1) {
        // Re-initialisation; the BIOS has set up the rest, keep it.
        m_isr = 0;
        // m_levels stays, so an input still high requests again only after it falls and rises.
        m_irr = 0;
        return;
    }
    if (value & OCW3) {
        if (value & 0x02) m_read_isr = (value & 0x01) != 0;
        return;
    }
    if (!(value & OCW2_EOI)) return;
    if (value & OCW2_SPECIFIC) {
        m_isr = static_cast<uint8_t>(m_isr & ~bit(value & 0x07));
    } else {
        end_of_interrupt();
    }
}

}  // namespace platform::pc
