// The driver and display calls of the link layer, played by the test.
#include "link_doubles.h"

#include "display/transfer_codes.h"
#include "link/reception_hooks.h"
#include "serial/esc_pressed.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace link_test {

// Implements the driver calls of the link layer on plain memory, with this global as the single
// state behind them. A test calls reset_world first, which points the driver's ring and fill
// buffer into the world's arrays, then fills the ring or sets flags; the serial functions below
// read those flags and record what is sent.
LinkWorld world;

void reset_world() {
    world = LinkWorld{};
    auto& ring = tarnwick::serial::receive_ring;
    ring.start = world.ring_storage.data();
    ring.end = ring.start + world.ring_storage.size();
    ring.write_pos = ring.read_pos = ring.start;
    // One slot stays unused, because equal read and write positions mean an empty ring: 3000 bytes
    // of storage hold 2999.
    ring.free_count = static_cast<uint16_t>(world.ring_storage.size() - 1);
    auto& b = tarnwick::serial::transmit_buffers;
    b.fill_buffer = b.fill_pos = world.fill_storage.data();
    b.chunk_left = 30000;
    // The receiving side shows a time-out as its event; the test keeps it.
    tarnwick::link::reception_hooks = {};
    tarnwick::link::reception_hooks.sender_stopped = [] {
        world.events.push_back(tarnwick::display::RECEIVE_EVENT_SENDER_STOPPED);
    };
}

// Advances the write position before storing, so the oldest byte sits one past read_pos. Bytes
// that find the ring full are dropped without notice.
void ring_store(std::span<const uint8_t> bytes) {
    auto& ring = tarnwick::serial::receive_ring;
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
    return world.ring_storage.size() - 1 - tarnwick::serial::receive_ring.free_count;
}

int ring_head() {
    const auto& ring = tarnwick::serial::receive_ring;
    if (ring.write_pos == ring.read_pos) return -1;
    const uint8_t* next = ring.read_pos + 1;
    if (next == ring.end) next = ring.start;
    return *next;
}

std::vector<uint8_t> buffered_output() {
    const auto& b = tarnwick::serial::transmit_buffers;
    return {b.fill_buffer, b.fill_pos};
}

}  // namespace link_test

namespace tarnwick::serial {

RingBuffer receive_ring;
TransmitBuffers transmit_buffers;

// Every reading moves the clock, so a loop that waits for a time-out ends without real time
// passing. With the defaults the first reading after a reset is 1001.
TickTime tick_now() {
    link_test::world.ticks += link_test::world.ticks_per_read;
    return link_test::world.ticks;
}

tenths elapsed_tenths(TickTime since) {
    return tenths_between(since, tick_now());
}

void flow_resume_check() {
    ++link_test::world.flow_resume_calls;
    if (link_test::world.on_flow_resume) link_test::world.on_flow_resume();
}

bool carrier_lost() {
    return link_test::world.carrier_lost;
}

void send_byte_polled(uint8_t byte) {
    link_test::world.polled.push_back(byte);
}

void txbuf_chunk_end(uint8_t byte) {
    *transmit_buffers.fill_pos++ = byte;
    // Starts a new chunk in the same storage; fill_pos is never wrapped, so the output between two
    // resets has to fit in fill_storage.
    transmit_buffers.chunk_left = 30000;
}

bool esc_pressed() {
    return link_test::world.esc;
}

}  // namespace tarnwick::serial
