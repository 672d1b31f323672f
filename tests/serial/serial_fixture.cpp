/*
 * Clears the driver's global state and gives the tests shared steps: open COM1, deliver bytes
 * until the handler has taken them, and turn the machine's log into text. Tests that build their
 * own machine call the reset themselves.
 */
#include "serial_fixture.h"

#include "platform/pc/io_bus.h"

namespace tarnwick::serial::testing {

void reset_driver_state() {
    port_settings = {};
    receive_ring = {};
    driver_state = {};
    transmit_state = {};
    transmit_buffers = {};
}

void SerialTest::open_com1(PortFlags flags, int32_t baud) {
    // A failed ASSERT leaves this helper, not the calling test.
    ASSERT_EQ(port_open(1, -1, baud, PARITY_NONE, 8, 1, flags), PORT_OK) << m.trace();
}

void SerialTest::receive_bytes(const std::vector<uint8_t>& bytes) {
    std::size_t before = m.line(1).pending();
    m.line(1).arrive(bytes, m.now_ns());
    ASSERT_TRUE(run_until([&] { return m.line(1).pending() <= before; }, 20000)) << m.trace();
    // The last bytes may still be read ahead by the UART or wait in RBR.
    ASSERT_TRUE(run_until([&] {
        auto* u = m.machine().uart(1);
        return u && !u->next_event_ns() && !u->irq_level();
    }));
}

std::vector<std::string> SerialTest::log_lines() {
    std::vector<std::string> lines;
    for (const auto& e : m.take_log())
        lines.push_back(platform::pc::format_trace_entry(e));
    return lines;
}

}  // namespace tarnwick::serial::testing
