// The driver's interrupt handler. It serves every pending condition of the
// UART in one entry, reading the line status afresh in each pass (the
// identification register is not used), and acknowledges the controller
// once at the end. It does constant work per byte.
#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "serial/transmit.h"

namespace tarnwick::serial {

using platform::pc::port_in;
using platform::pc::port_out;

// jmp short +0x11 over the header and the reset routine's retf; forward
// pointer 0; signature 0x424B; flags 0; jmp short +7 to the retf at 18.
const platform::pc::SharingHeader uart_interrupt_header{
    {0xEB, 0x11}, 0, 0x424B, 0, {0xEB, 0x07}, {0, 0, 0, 0, 0, 0, 0}};

namespace {

constexpr uint8_t LSR_DATA_READY = 0x01, LSR_ERRORS = 0x0E, LSR_THR_EMPTY = 0x20;
constexpr uint8_t IER_THR_EMPTY = 0x02, MCR_OUT2 = 0x08, MSR_CHANGES = 0x0F;

uint16_t base() {
    return static_cast<uint16_t>(port_settings.base_address);
}
uint16_t at(uint16_t offset) {
    return static_cast<uint16_t>(base() + offset);
}

void count_errors(uint8_t lsr) {
    if (lsr & 0x04) ++port_settings.parity_errors;
    if (lsr & 0x02) ++port_settings.overrun_errors;
    if (lsr & 0x08) ++port_settings.framing_errors;
}

void set_thre_interrupt(bool on) {
    auto ier = port_in(at(reg::IER));
    port_out(at(reg::IER), static_cast<uint8_t>(on ? ier | IER_THR_EMPTY : ier & ~IER_THR_EMPTY));
}

void restart_transmission() {
    TransmitState& t = transmit_state;
    if (!(t.tx_state & TX_ACTIVE)) return;
    auto ier = port_in(at(reg::IER));
    if (!(ier & IER_THR_EMPTY)) port_out(at(reg::IER), static_cast<uint8_t>(ier | IER_THR_EMPTY));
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
        auto mcr = port_in(at(reg::MCR));
        port_out(at(reg::MCR), static_cast<uint8_t>((mcr & ~port_settings.raise_lines) | MCR_OUT2));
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
    auto msr = port_in(at(reg::MSR));
    if (!(msr & MSR_CHANGES)) return false;
    DriverState& d = driver_state;
    d.modem_status = msr;
    uint8_t gate = port_settings.gate_mask;
    if (gate != 0 && !(msr & gate)) {
        d.transmit_hold |= HOLD_MODEM;
    } else {
        d.transmit_hold = static_cast<uint8_t>(d.transmit_hold & ~HOLD_MODEM);
        restart_transmission();
    }
    return true;
}

bool service_pass() {
    auto lsr = port_in(at(reg::LSR));
    if (lsr & LSR_DATA_READY) {
        auto byte = port_in(at(reg::DATA));
        if (lsr & LSR_ERRORS) count_errors(lsr);
        handle_byte(byte);
        return true;
    }
    if (lsr & LSR_ERRORS) {
        count_errors(lsr);
        return true;
    }
    if ((lsr & LSR_THR_EMPTY) && (transmit_state.tx_state & TX_IRQ_ENABLED)) {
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
