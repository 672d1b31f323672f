// The world the link tests run in: the real driver on a test machine's COM1
// (9600 8N1, XOFF/XON towards the remote), a test console for the Esc key,
// and the receiving side's last events as its hook reports them. The tests
// fill the receive ring as the interrupt handler would, or send bytes down
// the line to the real handler.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/test_console.h"
#include "support/test_machine.h"

namespace link_test {

struct LinkWorld {
    std::optional<platform::pc::TestMachine> machine;
    std::optional<platform::console::TestConsole> console;
    std::array<uint8_t, 65536> fill_storage{};
    std::vector<int16_t> events;  // the sender_stopped hook, as the receiving side shows it
};

extern LinkWorld world;

// A fresh machine with COM1 selected, an empty receive ring, a fill buffer
// over world.fill_storage, no key waiting.
void reset_world();
// Removes the machine and the console again; every test ends with it, since
// they must not outlive the platform's own state at the program's end.
void end_world();
platform::pc::TestMachine& machine();
// Stores bytes in the receive ring as the interrupt handler does.
void ring_store(std::span<const uint8_t> bytes);
std::size_t ring_held();
// The next byte in the ring without taking it, or -1.
int ring_head();
// Sends bytes down COM1's line and lets the interrupt handler store them all.
void line_arrive(std::span<const uint8_t> bytes);
// Bytes written with txbuf_put since reset_world.
std::vector<uint8_t> buffered_output();
// Bytes the UART has put on the line since reset_world (the polled sends).
const std::vector<uint8_t>& polled();
// An Esc key waiting.
void press_esc();
// Drops the carrier and lets the driver's grace time pass.
void lose_carrier();

}  // namespace link_test
