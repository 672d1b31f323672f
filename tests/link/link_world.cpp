// The link tests' machine, driver and console.
#include "link_world.h"

#include <cstdio>
#include <cstdlib>

#include "display/transfer_codes.h"
#include "link/reception_hooks.h"
#include "platform/pc/uart8250.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace link_test {

namespace serial = tarnwick::serial;

// Builds and tears down the machine on which the real serial driver runs, and gives tests two ways
// to deliver input: ring_store writes straight into the ring, while line_arrive and lose_carrier
// go through the simulated line and wait for the driver to react. The machine and console live in
// this global, so reset_world must come before any other call that uses them. Waits are bounded
// and abort the program when the driver does not respond.
LinkWorld world;

namespace {

// The world is shared with the fuzz target, which has no test framework.
void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "link world: %s\n", what);
    std::abort();
}

}  // namespace

void end_world() {
    world.console.reset();
    world.machine.reset();
}

// Clears the driver's global state before the new machine exists, then opens the port on that
// machine. The fill buffer is attached last, because clearing transmit_buffers left it without
// storage.
void reset_world() {
    end_world();
    serial::port_settings = {};
    serial::receive_ring = {};
    serial::driver_state = {};
    serial::transmit_state = {};
    serial::transmit_buffers = {};
    world.events.clear();
    world.machine.emplace();
    world.console.emplace();
    require(serial::port_open(1, -1, 9600, serial::PARITY_NONE, 8, 1, serial::FLOW_SEND_XOFF) ==
                serial::PORT_OK,
            "COM1 could not be selected");
    auto& b = serial::transmit_buffers;
    b.fill_buffer = b.fill_pos = world.fill_storage.data();
    b.chunk_left = 30000;
    // The receiving side shows a time-out as its event; the test keeps it.
    tarnwick::link::reception_hooks = {};
    tarnwick::link::reception_hooks.sender_stopped = [] {
        world.events.push_back(tarnwick::display::RECEIVE_EVENT_SENDER_STOPPED);
    };
}

// Valid only between reset_world and end_world, since the optional is dereferenced without a
// check. A reference kept across a reset refers to a destroyed machine.
platform::pc::TestMachine& machine() {
    return *world.machine;
}

// Bypasses the UART and the handler, so filling the ring this way sends no XOFF; a test of flow
// control needs line_arrive.
void ring_store(std::span<const uint8_t> bytes) {
    auto& ring = serial::receive_ring;
    for (uint8_t byte : bytes) {
        if (ring.free_count == 0) return;
        uint8_t* next = ring.write_pos + 1;
        if (next == ring.end) next = ring.start;
        *next = byte;
        ring.write_pos = next;
        --ring.free_count;
    }
}

std::size_t ring_held() {
    return serial::RECEIVE_RING_SIZE - 1u - serial::receive_ring.free_count;
}

int ring_head() {
    return serial::ring_peek(serial::receive_ring);
}

void line_arrive(std::span<const uint8_t> bytes) {
    auto& m = machine();
    m.line(1).arrive(bytes, m.now_ns());
    const serial::TickTime t0 = serial::tick_now();
    auto stored = [&] {
        const auto* uart = m.machine().uart(1);
        // Bytes may still be on the line, inside the UART or waiting behind a raised interrupt, so
        // all three have to be clear.
        return m.line(1).pending() == 0 && uart && !uart->next_event_ns() && !uart->irq_level();
    };
    while (!stored()) {
        // The tick reading in this check is the loop's only step that can move the machine on. The
        // limit is 100 seconds in total; at 9600 8N1 about 960 bytes pass per second.
        require(serial::elapsed_tenths(t0) < 1000, "the handler did not take the bytes");
    }
}

std::vector<uint8_t> buffered_output() {
    const auto& b = serial::transmit_buffers;
    return {b.fill_buffer, b.fill_pos};
}

const std::vector<uint8_t>& polled() {
    return machine().line(1).sent();
}

void press_esc() {
    world.console->push_key(27);
}

void lose_carrier() {
    namespace msr = platform::pc::msr;
    auto& line = machine().line(1);
    auto& driver = serial::driver_state;
    const serial::TickTime t0 = serial::tick_now();
    auto wait_for = [&](auto done, const char* what) {
        while (!done())
            require(serial::elapsed_tenths(t0) < 1000, what);
    };
    // The driver learns of DCD from a modem status change, and counts a loss
    // only after it has seen the carrier present.
    platform::line::ModemInputs inputs;
    inputs.dcd = false;
    line.set_inputs(inputs);
    // All three waits share t0, so the limit covers the whole sequence and not each step.
    wait_for([&] { return (driver.modem_status & msr::DeltaDcd) != 0; }, "no modem change");
    line.set_inputs(platform::line::ModemInputs::all_asserted());
    wait_for([&] { return (driver.modem_status & msr::Dcd) != 0; }, "the carrier was never up");
    // The result is dropped on purpose: this call lets the driver notice the carrier while it is
    // up, before it is taken away again.
    serial::carrier_lost();
    line.set_inputs(inputs);
    // Asks repeatedly, because the loss is not reported at once; on return carrier_lost has
    // already answered true.
    wait_for([] { return serial::carrier_lost(); }, "the carrier loss was never seen");
}

}  // namespace link_test
