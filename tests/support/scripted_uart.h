// A stand-in for a UART on the I/O bus, for tests of code that programs one:
// it records every write as (port, value) and answers reads from a script.
// Reads of IER, LCR, MCR and scratch give back what was last written there;
// with LCR bit 0x80 set, offsets 0 and 1 are the divisor latch. Any offset's
// answer can be fixed with set_register or scripted value by value.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/pc/io_bus.h"

namespace platform::pc {

struct PortWrite {
    uint16_t port = 0;
    uint8_t value = 0;
    friend bool operator==(const PortWrite&, const PortWrite&) = default;
};

class ScriptedUart : public IoDevice {
public:
    explicit ScriptedUart(uint16_t base) : m_base(base) {}
    uint16_t base() const { return m_base; }

    // The value reads of base + offset give when no scripted value is left.
    void set_register(uint16_t offset, uint8_t value);
    // The divisor latch as read with DLAB set.
    void set_divisor(uint16_t divisor);
    // Values the next reads of base + offset give, in order, before falling
    // back to the register's value.
    void script_reads(uint16_t offset, std::vector<uint8_t> values);

    const std::vector<PortWrite>& writes() const { return m_writes; }
    void clear_writes() { m_writes.clear(); }
    // Bytes written to base + 0 with DLAB clear (what it "sent").
    const std::vector<uint8_t>& sent() const { return m_sent; }

    uint8_t io_read(uint16_t offset) override;
    void io_write(uint16_t offset, uint8_t value) override;

private:
    bool dlab() const { return (m_values[3] & 0x80) != 0; }

    uint16_t m_base;
    // Power-on answers: IIR "no interrupt", LSR transmitter empty.
    std::array<uint8_t, 8> m_values{0, 0, 0x01, 0, 0, 0x60, 0, 0};
    std::array<uint8_t, 2> m_divisor{0x0C, 0x00};
    std::array<std::deque<uint8_t>, 8> m_script;
    std::vector<PortWrite> m_writes;
    std::vector<uint8_t> m_sent;
};

}  // namespace platform::pc
