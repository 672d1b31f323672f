// The 8250's registers as the driver sees them: offsets from the port's base
// address and the bits of each register, named as the device model
// (platform/pc/uart8250.h) names them, and the interrupt controller's ports.
// Every driver file reads and writes the UART through these names.
#pragma once

#include <cstdint>

namespace tarnwick::serial {

namespace reg {  // Offsets from the base address.
inline constexpr uint16_t DATA = 0, IER = 1, IIR = 2, LCR = 3, MCR = 4, LSR = 5, MSR = 6;
// With lcr::Dlab set, DATA and IER are the divisor latch.
inline constexpr uint16_t DIVISOR_LOW = DATA, DIVISOR_HIGH = IER;
}  // namespace reg

namespace ier {  // Interrupt enable bits.
inline constexpr uint8_t RxData = 0x01, ThrEmpty = 0x02, LineStatus = 0x04, ModemStatus = 0x08;
// What the driver enables at selection; THRE is switched on and off as
// buffers are sent.
inline constexpr uint8_t Programmed = RxData | LineStatus | ModemStatus;
// Bits an 8250-family UART without FIFOs always reads as 0.
inline constexpr uint8_t Unused = 0xF0;
}  // namespace ier

namespace iir {  // Interrupt identification: the largest value the chip gives, and one it never
                 // does.
inline constexpr uint8_t Largest = 0x06, Invalid = 0x05;
}

namespace lcr {  // Line control bits.
inline constexpr uint8_t WordLength = 0x03, TwoStop = 0x04, ParityOn = 0x08, EvenParity = 0x10,
                         StickParity = 0x20, Break = 0x40, Dlab = 0x80;
inline constexpr uint8_t ParityBits = ParityOn | EvenParity | StickParity;
inline constexpr uint8_t ParityOdd = ParityOn, ParityEven = ParityOn | EvenParity,
                         ParityMark = ParityOn | StickParity, ParitySpace = ParityBits;
}  // namespace lcr

namespace mcr {  // Modem control bits.
inline constexpr uint8_t Dtr = 0x01, Rts = 0x02, Out1 = 0x04, Out2 = 0x08, Loopback = 0x10;
inline constexpr uint8_t Outputs = Dtr | Rts | Out1 | Out2;
// Bits an 8250-family UART always reads as 0.
inline constexpr uint8_t Unused = 0xE0;
}  // namespace mcr

namespace lsr {  // Line status bits.
inline constexpr uint8_t DataReady = 0x01, Overrun = 0x02, Parity = 0x04, Framing = 0x08,
                         Break = 0x10, ThrEmpty = 0x20, TxIdle = 0x40;
// The errors the driver counts (a break is not one of them).
inline constexpr uint8_t CountedErrors = Overrun | Parity | Framing;
}  // namespace lsr

namespace msr {  // Modem status bits.
inline constexpr uint8_t DeltaCts = 0x01, DeltaDsr = 0x02, TrailingRi = 0x04, DeltaDcd = 0x08,
                         Cts = 0x10, Dsr = 0x20, Ri = 0x40, Dcd = 0x80;
inline constexpr uint8_t Deltas = DeltaCts | DeltaDsr | TrailingRi | DeltaDcd;
}  // namespace msr

// The address of a register of the UART at base.
constexpr uint16_t register_at(uint16_t base, uint16_t offset) {
    return static_cast<uint16_t>(base + offset);
}

// The master 8259: its command and mask ports and the non-specific EOI.
inline constexpr uint16_t PIC_COMMAND = 0x20, PIC_MASK = 0x21;
inline constexpr uint8_t PIC_EOI = 0x20;

}  // namespace tarnwick::serial
