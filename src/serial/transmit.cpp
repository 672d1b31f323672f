// Polled sends and the interrupt-driven buffer transmitter's main-line side.
#include "serial/transmit.h"

#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"

namespace tarnwick::serial {

using platform::pc::port_in;
using platform::pc::port_out;

// Sends single bytes by polling and starts or stops buffers that the interrupt handler sends. Both
// sides share transmit_state: tx_start fills it in and enables the THRE interrupt, then the
// handler advances tx_pointer and counts tx_count down. The handler clears TX_ACTIVE when it finds
// nothing left.
TransmitState transmit_state;

namespace {
constexpr tenths GATE_WAIT_TENTHS = 100;

uint16_t at(uint16_t offset) {
    return port_register(offset);
}

// Waits for the modem gate; false when the byte must be dropped.
bool gate_open() {
    // Only the modem gate holds a polled byte back; HOLD_XOFF does not.
    if (!(driver_state.transmit_hold & HOLD_MODEM)) return true;
    // After one time-out, further bytes are dropped at once while the gate stays closed, instead
    // of each waiting again.
    if (transmit_state.gate_timed_out) return false;
    TickTime t0 = tick_now();
    while (driver_state.transmit_hold & HOLD_MODEM) {
        // Reading the clock is also the platform call at which the handler can run and clear the
        // hold.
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
    while (!(port_in(at(reg::LSR)) & lsr::ThrEmpty)) {
    }
    port_out(at(reg::DATA), byte);
    transmit_state.gate_timed_out = 0;
}

bool tx_active() {
    return (transmit_state.tx_state & TX_ACTIVE) != 0;
}

bool transmitter_empty() {
    if (tx_active() || driver_state.priority_byte != -1) return false;
    return (port_in(at(reg::LSR)) & lsr::TxIdle) != 0;
}

int tx_start(const uint8_t* buffer, uint16_t length) {
    TransmitState& t = transmit_state;
    // Also refuses while the handler is sending a lone XOFF, which sets TX_ACTIVE too.
    if (t.tx_state & TX_ACTIVE) return 0;
    t.tx_pointer = buffer;
    t.tx_count = length;
    t.tx_state |= TX_ACTIVE | TX_IRQ_ENABLED;
    // The handler rewrites IER as well, so the read and write must not be split.
    platform::pc::disable();
    port_out(at(reg::IER), static_cast<uint8_t>(port_in(at(reg::IER)) | ier::ThrEmpty));
    platform::pc::enable();
    return 1;
}

void tx_abort() {
    TransmitState& t = transmit_state;
    platform::pc::disable();
    t.tx_count = 0;
    // The base address is -1 until a port is first selected, so there is no register to touch.
    if (port_settings.base_address >= 0) {
        port_out(at(reg::IER), static_cast<uint8_t>(port_in(at(reg::IER)) & ~ier::ThrEmpty));
    }
    t.tx_state = static_cast<uint8_t>(t.tx_state & ~(TX_ACTIVE | TX_IRQ_ENABLED));
    platform::pc::enable();
}

namespace {

// True when the transmitter has sent at least one byte from buffer.
bool sent_from(const uint8_t* buffer) {
    const auto& t = transmit_state;
    // A pointer equal to buffer means nothing has gone out; one past the end means all of it has.
    return t.tx_pointer != nullptr && buffer != nullptr && t.tx_pointer > buffer &&
           t.tx_pointer <= buffer + transmit_buffers.buffer_size;
}

}  // namespace

bool tx_stop_unless_last_sent(const uint8_t* buffer, uint8_t byte, bool force) {
    platform::pc::disable();
    const bool stop = force || !sent_from(buffer) || transmit_state.tx_pointer[-1] != byte;
    // Only the count is cleared: tx_active() stays true until the handler's next transmit step
    // finds nothing left.
    if (stop) transmit_state.tx_count = 0;
    platform::pc::enable();
    return stop;
}

void set_flush_poll(void (*poll)()) {
    transmit_state.flush_poll = poll;
}
void set_flush_report(void (*report)(bool held)) {
    transmit_state.flush_report = report;
}

}  // namespace tarnwick::serial
