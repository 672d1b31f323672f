// The PC as the module sees it: I/O ports, the processor's interrupt flag,
// the interrupt vector table, the BIOS tick count and the BIOS configuration
// query. Every call first lets the emulated machine catch up (bytes move
// between UARTs and their line ends, pending interrupts are delivered), so
// interrupts arrive only at these calls, never in between.
#pragma once

#include <array>
#include <cstdint>

namespace platform::pc {

// Reads one byte from an I/O port. Unclaimed addresses read 0xFF.
uint8_t port_in(uint16_t address);
// Writes one byte to an I/O port. Writes to unclaimed addresses are ignored.
void port_out(uint16_t address, uint8_t value);

// The processor's interrupt flag (CLI / STI). Interrupts are delivered only
// while it is set; a handler is entered with it clear and the flag is set
// again when the handler returns.
void disable();
void enable();
bool interrupts_enabled();

using InterruptHandler = void (*)();

// The IBM interrupt-sharing header that precedes a handler's code, kept as
// data: a short jump over the header, the forward pointer, the signature
// 0x424B, the flags byte, a short jump to the reset routine, 7 reserved bytes.
struct SharingHeader {
    std::array<uint8_t, 2> entry_jump{};
    uint32_t forward_pointer = 0;
    uint16_t signature = 0;
    uint8_t flags = 0;
    std::array<uint8_t, 2> reset_jump{};
    std::array<uint8_t, 7> reserved{};
};

// One entry of the interrupt vector table. An entry the module did not
// install has no handler (the BIOS default, which does nothing).
struct InterruptVector {
    InterruptHandler handler = nullptr;
    const SharingHeader* header = nullptr;
    friend bool operator==(const InterruptVector&, const InterruptVector&) = default;
};

// DOS get-vector and set-vector (INT 21h functions 35h and 25h).
InterruptVector get_vector(int number);
void set_vector(int number, InterruptVector vector);

// The BIOS timer tick count at 0040:006C: ticks since local midnight,
// 1573040 a day, about 18.2 a second (faster by TARNWK_CLOCK_SPEED).
int32_t bios_tick_count();

// INT 15h function C0h. On success carry is clear, status is 0 and table
// points at the configuration table (feature byte 1 at offset 5).
struct SystemConfiguration {
    bool carry = true;
    uint8_t status = 0x86;
    const uint8_t* table = nullptr;
};
SystemConfiguration system_configuration();

// Lets the machine catch up: moves bytes between the UARTs and their line
// ends, finishes characters, advances the tick count and delivers pending
// interrupts. Every entry point above calls it first; other platform parts
// (the keyboard test) call it too. When many calls in a row find nothing
// new, it blocks in poll() until the next line event, character time, tick
// or wake fd, so a module that polls without pause costs no host CPU.
void service();

// Extra descriptors that end the idle wait when readable (the keyboard).
void add_wake_fd(int fd);
void remove_wake_fd(int fd);

// The speed factor of the emulated PC (TARNWK_CLOCK_SPEED, default 1): the
// tick count and the UARTs' character times run this many times faster.
int clock_speed();

}  // namespace platform::pc
