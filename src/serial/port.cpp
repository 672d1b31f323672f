/*
 * Takes over one UART at a time, programs it and puts it back as it was found. port_open() drives
 * everything: a new port is resolved to an address and interrupt line, probed, saved, given the
 * interrupt handler and then programmed, while the port already in use is only programmed again.
 * Selecting another port, or opening port 0, first restores the earlier one from its saved state.
 * All steps share port_settings, and the receive ring is allocated at the first open and kept for
 * later ones.
 */
#include "serial/port.h"

#include <new>

#include "serial/receive_ring.h"
#include "settings/settings.h"

namespace tarnwick::serial {

using platform::pc::port_in;
using platform::pc::port_out;

// The line values count only while selected is true; releasing a port leaves the old numbers in
// place, so readers must test selected first.
PortSettings port_settings;

namespace {

constexpr uint8_t MICRO_CHANNEL = 0x02;

uint16_t at(uint16_t base, uint16_t offset) {
    return register_at(base, offset);
}
uint8_t line_bit(int irq) {
    return static_cast<uint8_t>(1u << irq);
}

// A failed call, a nonzero status or a null table all count as no Micro Channel, so resolve() then
// uses the ordinary port rules.
bool micro_channel() {
    platform::pc::SystemConfiguration c = platform::pc::system_configuration();
    if (c.carry || c.status != 0 || !c.table) return false;
    return (c.table[5] & MICRO_CHANNEL) != 0;
}

void allocate_ring_once() {
    if (port_settings.ring_storage) return;
    // The nothrow form returns null on failure, which lets the test below report the shortage in
    // place of an exception.
    port_settings.ring_storage.reset(new (std::nothrow) uint8_t[RECEIVE_RING_SIZE]);
    if (!port_settings.ring_storage) {
        settings::fatal_error("Not enough memory to set up communications channel\n");
    }
    receive_ring.start = port_settings.ring_storage.get();
    receive_ring.end = receive_ring.start + RECEIVE_RING_SIZE;
    ring_reset(receive_ring);
}

SavedUartState save_uart(uint16_t base, int irq) {
    SavedUartState s;
    s.base_address = base;
    s.irq = static_cast<uint16_t>(irq);
    s.line_control = port_in(at(base, reg::LCR));
    s.modem_control = port_in(at(base, reg::MCR));
    // Read before the divisor latch is opened, because the latch's high byte shares this
    // register's address.
    s.interrupt_enable = port_in(at(base, reg::IER));
    port_out(at(base, reg::LCR), static_cast<uint8_t>(s.line_control | lcr::Dlab));
    s.divisor_low = port_in(at(base, reg::DIVISOR_LOW));
    s.divisor_high = port_in(at(base, reg::DIVISOR_HIGH));
    port_out(at(base, reg::LCR), static_cast<uint8_t>(s.line_control));
    s.vector = platform::pc::get_vector(irq + 8);
    s.line_was_masked = static_cast<uint8_t>(port_in(PIC_MASK) & line_bit(irq));
    return s;
}

void restore_uart(const SavedUartState& s) {
    uint16_t base = s.base_address;
    port_out(at(base, reg::IER), static_cast<uint8_t>(s.interrupt_enable));
    port_out(at(base, reg::MCR), static_cast<uint8_t>(s.modem_control));
    // Opens the divisor latch; the saved line control written after the divisor closes it again.
    port_out(at(base, reg::LCR), lcr::Dlab);
    port_out(at(base, reg::DIVISOR_LOW), s.divisor_low);
    port_out(at(base, reg::DIVISOR_HIGH), s.divisor_high);
    port_out(at(base, reg::LCR), static_cast<uint8_t>(s.line_control));
    // With interrupts off, none can arrive between the mask change and the return of the old
    // vector. The line is masked again only if it was masked when the port was taken.
    platform::pc::disable();
    if (s.line_was_masked) {
        port_out(PIC_MASK, static_cast<uint8_t>(port_in(PIC_MASK) | line_bit(s.irq)));
    }
    platform::pc::set_vector(s.irq + 8, s.vector);
    platform::pc::enable();
}

// Restores the selected port, if any, and forgets it.
void release_selected() {
    if (port_settings.selected && port_settings.saved) restore_uart(*port_settings.saved);
    port_settings.saved.reset();
    port_settings.selected = false;
}

struct Resolved {
    int32_t address;
    int irq;
};

// Ports 1 and 2, and 3 to 8 on a Micro Channel machine, have fixed lines and ignore the irq
// argument. Any other number is taken as a register address with the caller's line, so an address
// given with -1 ends in PORT_IRQ_RANGE if a UART is found there.
Resolved resolve(int port, int irq) {
    bool mca = micro_channel();
    if (port == 1 || port == 2 || (mca && port >= 3 && port <= 8)) {
        return {COM_PORT_ADDRESSES[static_cast<std::size_t>(port)], port == 1 ? 4 : 3};
    }
    if (port == 3) return {0x3E8, irq == -1 ? 3 : irq};
    if (port == 4) return {0x2E8, irq == -1 ? 3 : irq};
    return {port, irq};
}

void install_handler(int irq) {
    // The vector is set before the line is unmasked, so the first interrupt already finds the
    // handler.
    platform::pc::set_vector(irq + 8, {uart_interrupt, &uart_interrupt_header});
    port_out(PIC_MASK, static_cast<uint8_t>(port_in(PIC_MASK) & ~line_bit(irq)));
}

// Without KEEP_FLAGS all four settings are replaced, so a flag that is not passed switches its
// feature off.
void apply_flags(PortFlags flags) {
    if (flags & KEEP_FLAGS) return;
    PortSettings& p = port_settings;
    p.obey_xoff = (flags & FLOW_OBEY_XOFF) ? 1 : 0;
    p.send_xoff = (flags & FLOW_SEND_XOFF) ? 1 : 0;
    p.raise_lines = static_cast<uint8_t>(((flags & RAISE_DTR) ? mcr::Dtr : 0) |
                                         ((flags & RAISE_RTS) ? mcr::Rts : 0));
    p.gate_mask = static_cast<uint8_t>(((flags & GATE_CTS) ? msr::Cts : 0) |
                                       ((flags & GATE_DSR) ? msr::Dsr : 0) |
                                       ((flags & GATE_DCD) ? msr::Dcd : 0));
}

// Programs the selected port: the flow-control flags, the raised modem lines,
// the line's speed and word format, then the UART's interrupts on.
PortResult program_selected(int32_t baud, int parity, int data_bits, int stop_bits,
                            PortFlags flags) {
    PortSettings& p = port_settings;
    auto base = static_cast<uint16_t>(p.base_address);
    apply_flags(flags);
    if (p.raise_lines) {
        // Lines are only raised here, not lowered. This comes before program_line(), which carries
        // the modem outputs it finds into the value it writes.
        port_out(at(base, reg::MCR),
                 static_cast<uint8_t>(port_in(at(base, reg::MCR)) | p.raise_lines));
    }
    // The arguments go by reference and come back as what the UART was really set to; those values
    // are stored below.
    program_line(base, baud, parity, data_bits, stop_bits);
    p.baud = baud;
    p.parity = static_cast<int16_t>(parity);
    p.data_bits = static_cast<int16_t>(data_bits);
    p.stop_bits = static_cast<int16_t>(stop_bits);
    // Has to follow program_line(), which leaves the UART's interrupts off.
    port_out(at(base, reg::IER), ier::Programmed);
    p.parity_errors = p.overrun_errors = p.framing_errors = p.ring_overflows = 0;
    return PORT_OK;
}

// The old port is released before the new one is checked, so a failure leaves no port selected.
// The state is saved before anything is programmed, and selected is set last.
PortResult select_port(int port, int irq_argument) {
    release_selected();
    Resolved r = resolve(port, irq_argument);
    port_settings.base_address = r.address;
    if (r.address < 0 || r.address > 0xFFFF || !uart_present(static_cast<uint16_t>(r.address))) {
        return PORT_NOT_FOUND;
    }
    if (r.irq < 0 || r.irq > 7) return PORT_IRQ_RANGE;
    port_settings.irq = static_cast<int16_t>(r.irq);
    port_settings.saved = save_uart(static_cast<uint16_t>(r.address), r.irq);
    port_settings.selected = true;
    return PORT_OK;
}

// A newly selected port: its handler installed and the port programmed with
// interrupts masked throughout, so that none arrives while either is half done.
PortResult install_and_program(int32_t baud, int parity, int data_bits, int stop_bits,
                               PortFlags flags) {
    platform::pc::disable();
    install_handler(port_settings.irq);
    const PortResult result = program_selected(baud, parity, data_bits, stop_bits, flags);
    platform::pc::enable();
    return result;
}

}  // namespace

// Only reads registers, looking for bits a UART keeps at zero. An address with nothing behind it
// commonly reads 0xFF and fails the first test.
bool uart_present(uint16_t address) {
    if (port_in(at(address, reg::IER)) & ier::Unused) return false;
    uint8_t iir = port_in(at(address, reg::IIR));
    if (iir > iir::Largest || iir == iir::Invalid) return false;
    return (port_in(at(address, reg::MCR)) & mcr::Unused) == 0;
}

// Each argument is a request on entry and the actual setting on return. A baud of 0 or less, a
// parity of -1, or data or stop bits out of range keep what the UART already has.
void program_line(uint16_t address, int32_t& baud, int& parity, int& data_bits, int& stop_bits) {
    auto line = static_cast<uint8_t>(port_in(at(address, reg::LCR)) & ~(lcr::Dlab | lcr::Break));
    // On a PC, Out2 connects the UART's interrupt output to the interrupt controller; without it
    // no interrupt would arrive.
    auto modem = static_cast<uint8_t>((port_in(at(address, reg::MCR)) & mcr::Outputs) | mcr::Out2);
    port_out(at(address, reg::LCR), static_cast<uint8_t>(line | lcr::Dlab));
    int32_t divisor =
        port_in(at(address, reg::DIVISOR_LOW)) + 256 * port_in(at(address, reg::DIVISOR_HIGH));
    if (baud > 0) {
        // Works in tenths to round to the nearest divisor: 9600 gives (120 + 5) / 10 = 12, and
        // 50000 gives (23 + 5) / 10 = 2, which is reported back as 57600.
        divisor = (1152000 / baud + 5) / 10;
        port_out(at(address, reg::DIVISOR_HIGH), static_cast<uint8_t>(divisor >> 8));
        port_out(at(address, reg::DIVISOR_LOW), static_cast<uint8_t>(divisor & 0xFF));
    }
    baud = divisor == 0 ? 0 : 115200 / divisor;
    if (data_bits >= 5 && data_bits <= 8) {
        line = static_cast<uint8_t>((line & ~lcr::WordLength) | (data_bits - 5));
    }
    data_bits = (line & lcr::WordLength) + 5;
    if (stop_bits == 1) line = static_cast<uint8_t>(line & ~lcr::TwoStop);
    if (stop_bits == 2) line |= lcr::TwoStop;
    stop_bits = (line & lcr::TwoStop) ? 2 : 1;
    if (parity != -1) {
        constexpr uint8_t parity_bits[] = {0, lcr::ParityOdd, lcr::ParityEven, lcr::ParityMark,
                                           lcr::ParitySpace};
        line = static_cast<uint8_t>(line & ~lcr::ParityBits);
        // Zero or a number above 4 adds no bits, so parity is then off.
        if (parity >= 1 && parity <= 4) line |= parity_bits[parity];
    }
    switch (line & lcr::ParityBits) {
        case lcr::ParityOdd:
            parity = PARITY_ODD;
            break;
        case lcr::ParityEven:
            parity = PARITY_EVEN;
            break;
        case lcr::ParityMark:
            parity = PARITY_MARK;
            break;
        case lcr::ParitySpace:
            parity = PARITY_SPACE;
            break;
        default:
            parity = PARITY_NONE;
            break;
    }
    // This value has the latch bit clear, so the writes and reads below reach the interrupt and
    // data registers, not the divisor.
    port_out(at(address, reg::LCR), line);
    port_out(at(address, reg::MCR), modem);
    port_out(at(address, reg::IER), 0);
    // Two reads throw away received bytes still waiting from before the change.
    port_in(at(address, reg::DATA));
    port_in(at(address, reg::DATA));
}

PortResult port_open(int port, int irq, int32_t baud, int parity, int data_bits, int stop_bits,
                     PortFlags flags) {
    if (port == 0) {
        release_selected();
        return PORT_OK;
    }
    allocate_ring_once();
    // Compares with the register address, so opening the selected port by its address keeps its
    // handler and saved state and ignores irq.
    bool same = port_settings.selected && port == port_settings.base_address;
    if (port == PORT_KEEP) {
        if (!port_settings.selected) return PORT_NONE_IN_USE;
    } else if (!same) {
        PortResult r = select_port(port, irq);
        if (r != PORT_OK) return r;
        return install_and_program(baud, parity, data_bits, stop_bits, flags);
    }
    return program_selected(baud, parity, data_bits, stop_bits, flags);
}

// Gives the speed the divisor really produces, which may differ from the one asked for, or -1 with
// no port selected.
int32_t port_baud() {
    return port_settings.selected ? port_settings.baud : -1;
}

int16_t port_data_bits() {
    return port_settings.selected ? port_settings.data_bits : -1;
}

}  // namespace tarnwick::serial
