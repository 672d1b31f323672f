// Selection, programming and release of the COM port's UART and interrupt
// line. Everything changed at selection is saved first and put back exactly
// as found at release; the driver's interrupt handler is installed in between.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/pc/pc.h"
#include "serial/uart_registers.h"

namespace tarnwick::serial {

enum PortResult : int16_t {
    PORT_OK = 0,           // selected, reprogrammed or released
    PORT_NONE_IN_USE = 1,  // PORT_KEEP given but no port is selected
    PORT_NOT_FOUND = 2,    // no UART answers at the resolved address
    PORT_IRQ_RANGE = 3,    // interrupt line outside 0..7
};

// The `port` argument that reprograms the port already selected, and the one
// that releases it.
inline constexpr int PORT_KEEP = -1;
inline constexpr int PORT_RELEASE = 0;
// Arguments of port_open that take the port's default line or keep what the
// line has.
inline constexpr int IRQ_DEFAULT = -1;
inline constexpr int32_t KEEP_BAUD = -1;
inline constexpr int KEEP_PARITY = -1;
inline constexpr int KEEP_DATA_BITS = -1;
inline constexpr int KEEP_STOP_BITS = -1;

using PortFlags = uint8_t;
inline constexpr PortFlags FLOW_SEND_XOFF = 0x01;  // throttle the remote with XOFF/XON
inline constexpr PortFlags FLOW_OBEY_XOFF = 0x02;  // stop sending on a received XOFF
inline constexpr PortFlags RAISE_RTS = 0x04;       // RTS is a raise line
inline constexpr PortFlags RAISE_DTR = 0x08;       // DTR is a raise line
inline constexpr PortFlags GATE_CTS = 0x10;        // send only while CTS is up
inline constexpr PortFlags GATE_DSR = 0x20;        // send only while DSR is up
inline constexpr PortFlags GATE_DCD = 0x40;        // send only while DCD is up
inline constexpr PortFlags KEEP_FLAGS = 0x80;      // leave all of the above

// Parity codes.
inline constexpr int PARITY_NONE = 0, PARITY_ODD = 1, PARITY_EVEN = 2, PARITY_MARK = 3,
                     PARITY_SPACE = 4;

// Indexed by port number 1..8; 3..8 are the Micro Channel addresses.
inline constexpr std::array<uint16_t, 9> COM_PORT_ADDRESSES{0,      0x3F8,  0x2F8,  0x3220, 0x3228,
                                                            0x4220, 0x4228, 0x5220, 0x5228};

// The UART, vector and controller mask as found at selection.
struct SavedUartState {
    uint16_t base_address = 0;
    uint16_t irq = 0;
    uint16_t line_control = 0;
    uint16_t modem_control = 0;
    uint16_t interrupt_enable = 0;
    uint8_t divisor_low = 0;
    uint8_t divisor_high = 0;
    platform::pc::InterruptVector vector;
    uint8_t line_was_masked = 0;
};

struct PortSettings {
    int32_t base_address = -1;  // -1 until a port is first selected
    int16_t irq = 0;
    // True from a successful selection until release.
    bool selected = false;
    int32_t baud = -1;
    int16_t parity = -1;
    int16_t data_bits = -1;
    int16_t stop_bits = -1;
    uint8_t obey_xoff = 0;
    uint8_t send_xoff = 0;
    uint8_t gate_mask = 0;    // modem status bits that must be up to transmit
    uint8_t raise_lines = 0;  // modem control bits raised at selection
    // Kept by the interrupt handler.
    uint16_t parity_errors = 0;
    uint16_t overrun_errors = 0;
    uint16_t framing_errors = 0;
    uint16_t ring_overflows = 0;
    std::optional<SavedUartState> saved;
    // The receive ring's storage, allocated by the first selection and kept
    // to the end of the program.
    std::unique_ptr<uint8_t[]> ring_storage;
};

extern PortSettings port_settings;

// The address of a register of the selected port.
inline uint16_t port_register(uint16_t offset) {
    return register_at(static_cast<uint16_t>(port_settings.base_address), offset);
}

// Selects and programs (port 1..8 or a base address), reprograms (PORT_KEEP)
// or releases (PORT_RELEASE; the other arguments are not read) the port. irq -1: the port's default
// line. baud <= 0, parity -1, data_bits outside 5..8, stop_bits other than 1 or 2: keep what the
// line has.
PortResult port_open(int port, int irq, int32_t baud, int parity, int data_bits, int stop_bits,
                     PortFlags flags);

// The baud rate and data bits in force; -1 when no port is selected.
int32_t port_baud();
int16_t port_data_bits();

// True when an 8250-family UART without FIFOs answers at address.
bool uart_present(uint16_t address);

// Programs the line at address; each argument is updated to the value in
// force (see port_open for the "keep" values).
void program_line(uint16_t address, int32_t& baud, int& parity, int& data_bits, int& stop_bits);

}  // namespace tarnwick::serial
