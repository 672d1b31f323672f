// The master 8259 interrupt controller as a PC program uses it: the mask
// register at 0x21, non-specific and specific EOI at 0x20, OCW3 register
// reads, edge-triggered requests (a rising input sets IRR, as on a PC/AT).
// It knows nothing of what drives its inputs.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/pc/io_bus.h"

namespace platform::pc {

class Pic8259 : public IoDevice {
public:
    static constexpr uint16_t COMMAND_PORT = 0x20;
    static constexpr uint16_t DATA_PORT = 0x21;

    // Drives input line (0..7).
    void set_input(int line, bool level);
    // The line the CPU would be interrupted for now: requested, unmasked,
    // and above everything in service.
    std::optional<int> pending() const;
    // The CPU's acknowledge: the line moves from IRR to ISR.
    void acknowledge(int line);
    // Clears the highest-priority in-service bit.
    void end_of_interrupt();

    uint8_t imr() const { return m_imr; }
    uint8_t irr() const { return m_irr; }
    uint8_t isr() const { return m_isr; }

    uint8_t io_read(uint16_t offset) override;
    void io_write(uint16_t offset, uint8_t value) override;

private:
    // As a PC BIOS leaves it: timer, keyboard, cascade and IRQ 6 unmasked.
    uint8_t m_imr = 0xB8;
    uint8_t m_irr = 0;
    uint8_t m_isr = 0;
    // Input levels, for edge detection.
    uint8_t m_levels = 0;
    bool m_read_isr = false;
};

}  // namespace platform::pc
