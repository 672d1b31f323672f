// The driver's interrupt handler. It serves every pending condition of the
// UART in one entry, reading the line status afresh in each pass (the
// identification register is not used), and acknowledges the controller
// once at the end. It does constant work per byte.
#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "serial/transmit.h"
#include "serial/uart_registers.h"

namespace tarnwick::serial {

using platform::pc::port_in;
using platform::pc::port_out;

// jmp short +0x11 over the header and the reset routine's retf; forward
// pointer 0; signature 0x424B; flags 0; jmp short +7 to the retf at 18.
const platform::pc::SharingHeader uart_interrupt_header{
    {0xEB, 0x11}, 0, 0x424B, 0, {0xEB, 0x07}, {0, 0, 0, 0, 0, 0, 0}};

namespace {

uint16_t at(uint16_t offset) {
    return port_register(offset);
}

void count_errors(uint8_t status) {
    if (status & lsr::Parity) ++port_settings.parity_errors;
    if (status & lsr::Overrun) ++port_settings.overrun_errors;
    if (status & lsr::Framing) ++port_settings.framing_errors;
}

void set_thre_interrupt(bool on) {
    auto ier = port_in(at(reg::IER));
    port_out(at(reg::IER), static_cast<uint8_t>(on ? ier | ier::ThrEmpty : ier & ~ier::ThrEmpty));
}

void restart_transmission() {
    TransmitState& t = transmit_state;
    if (!(t.tx_state & TX_ACTIVE)) return;
    auto ier = port_in(at(reg::IER));
    if (!(ier & ier::ThrEmpty)) port_out(at(reg::IER), static_cast<uint8_t>(ier | ier::ThrEmpty));
    t.tx_state |= TX_IRQ_ENABLED;
}

void throttle_remote() {
    DriverState& d = driver_state;
    if (port_settings.send_xoff) {
        d.xoff_sent = 1;
        d.flow_stopped = 1;
        d.priority_byte = XOFF;
        if (!(transmit_state.tx_state & TX_ACTIVE)) {
            set_thre_interrupt(true);
            transmit_state.tx_state |= TX_ACTIVE | TX_IRQ_ENABLED;
        }
    }
    if (port_settings.raise_lines) {
        d.lines_dropped = 1;
        d.flow_stopped = 1;
        // Only the raise lines fall; DTR and OUT1 stay as they are unless
        // DTR is itself a raise line, so the remote does not see the
        // carrier go while it is only being throttled.
        auto modem = port_in(at(reg::MCR));
        port_out(at(reg::MCR),
                 static_cast<uint8_t>((modem & ~port_settings.raise_lines) | mcr::Out2));
    }
}

void store_byte(uint8_t byte) {
    RingBuffer& r = receive_ring;
    if (r.free_count == 0) {
        ++port_settings.ring_overflows;
        return;
    }
    uint8_t* next = r.write_pos + 1;
    if (next == r.end) next = r.start;
    *next = byte;
    r.write_pos = next;
    --r.free_count;
    if (r.free_count > FLOW_STOP_FREE || driver_state.flow_stopped) return;
    throttle_remote();
}

void handle_byte(uint8_t byte) {
    if (port_settings.obey_xoff) {
        if ((byte & 0x7F) == XOFF) {
            if (!(driver_state.transmit_hold & HOLD_XOFF)) ++driver_state.holds;
            driver_state.transmit_hold |= HOLD_XOFF;
            return;
        }
        if ((byte & 0x7F) == XON) {
            driver_state.transmit_hold =
                static_cast<uint8_t>(driver_state.transmit_hold & ~HOLD_XOFF);
            restart_transmission();
            return;
        }
    }
    store_byte(byte);
}

void transmit_step() {
    TransmitState& t = transmit_state;
    if (driver_state.transmit_hold) {
        set_thre_interrupt(false);
        t.tx_state = static_cast<uint8_t>(t.tx_state & ~TX_IRQ_ENABLED);
    } else if (driver_state.priority_byte != -1) {
        port_out(at(reg::DATA), static_cast<uint8_t>(driver_state.priority_byte));
        driver_state.priority_byte = -1;
    } else if (t.tx_count > 0) {
        port_out(at(reg::DATA), *t.tx_pointer++);
        --t.tx_count;
    } else {
        set_thre_interrupt(false);
        t.tx_state = static_cast<uint8_t>(t.tx_state & ~(TX_ACTIVE | TX_IRQ_ENABLED));
    }
}

// False when the pass found nothing to do.
bool modem_change() {
    auto status = port_in(at(reg::MSR));
    if (!(status & msr::Deltas)) return false;
    DriverState& d = driver_state;
    d.modem_status = status;
    uint8_t gate = port_settings.gate_mask;
    if (gate != 0 && !(status & gate)) {
        if (!(d.transmit_hold & HOLD_MODEM)) ++d.holds;
        d.transmit_hold |= HOLD_MODEM;
    } else {
        d.transmit_hold = static_cast<uint8_t>(d.transmit_hold & ~HOLD_MODEM);
        restart_transmission();
    }
    return true;
}

bool service_pass() {
    auto status = port_in(at(reg::LSR));
    if (status & lsr::DataReady) {
        auto byte = port_in(at(reg::DATA));
        if (status & lsr::CountedErrors) count_errors(status);
        handle_byte(byte);
        return true;
    }
    if (status & lsr::CountedErrors) {
        count_errors(status);
        return true;
    }
    if ((status & lsr::ThrEmpty) && (transmit_state.tx_state & TX_IRQ_ENABLED)) {
        transmit_step();
        return true;
    }
    return modem_change();
}

}  // namespace

void xoff_hold_release() {
    platform::pc::disable();
    if (driver_state.transmit_hold & HOLD_XOFF) {
        driver_state.transmit_hold = static_cast<uint8_t>(driver_state.transmit_hold & ~HOLD_XOFF);
        restart_transmission();
    }
    platform::pc::enable();
}

void uart_interrupt() {
    while (service_pass()) {
    }
    port_out(PIC_COMMAND, PIC_EOI);
}

}  // namespace tarnwick::serial
