// Polled sends and the interrupt-driven buffer transmitter's main-line side.
#include "serial/transmit.h"

#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"

namespace tarnwick::serial {

using platform::pc::port_in;
using platform::pc::port_out;

TransmitState transmit_state;

namespace {
constexpr uint8_t LSR_THR_EMPTY = 0x20, IER_THR_EMPTY = 0x02;
constexpr tenths GATE_WAIT_TENTHS = 100;

uint16_t at(uint16_t offset) {
    return static_cast<uint16_t>(port_settings.base_address + offset);
}

// Waits for the modem gate; false when the byte must be dropped.
bool gate_open() {
    if (!(driver_state.transmit_hold & HOLD_MODEM)) return true;
    if (transmit_state.gate_timed_out) return false;
    TickTime t0 = tick_now();
    while (driver_state.transmit_hold & HOLD_MODEM) {
        if (elapsed_tenths(t0) > GATE_WAIT_TENTHS) {
            transmit_state.gate_timed_out = 1;
            return false;
        }
    }
    return true;
}
}  // namespace

void send_byte_polled(uint8_t byte) {
    if (!gate_open()) return;
    while (!(port_in(at(reg::LSR)) & LSR_THR_EMPTY)) {
    }
    port_out(at(reg::DATA), byte);
    transmit_state.gate_timed_out = 0;
}

bool tx_active() {
    return (transmit_state.tx_state & TX_ACTIVE) != 0;
}

int tx_start(const uint8_t* buffer, uint16_t length) {
    TransmitState& t = transmit_state;
    if (t.tx_state & TX_ACTIVE) return 0;
    t.tx_pointer = buffer;
    t.tx_count = length;
    t.tx_state |= TX_ACTIVE | TX_IRQ_ENABLED;
    platform::pc::disable();
    port_out(at(reg::IER), static_cast<uint8_t>(port_in(at(reg::IER)) | IER_THR_EMPTY));
    platform::pc::enable();
    return 1;
}

void tx_abort() {
    TransmitState& t = transmit_state;
    platform::pc::disable();
    t.tx_count = 0;
    if (port_settings.base_address >= 0) {
        port_out(at(reg::IER), static_cast<uint8_t>(port_in(at(reg::IER)) & ~IER_THR_EMPTY));
    }
    t.tx_state = static_cast<uint8_t>(t.tx_state & ~(TX_ACTIVE | TX_IRQ_ENABLED));
    platform::pc::enable();
}

void set_flush_poll(void (*poll)()) {
    transmit_state.flush_poll = poll;
}
void set_flush_report(void (*report)(bool held)) {
    transmit_state.flush_report = report;
}

}  // namespace tarnwick::serial
