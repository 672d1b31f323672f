// Doubles for what the link layer calls in the driver and the display: a
// receive ring the test fills as the interrupt handler would, a tick clock
// that advances on every read, the Esc key, the carrier, the polled and
// buffered output, and the receiving side's last event. The link tests link
// neither tw_serial nor tw_display.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace link_test {

struct LinkWorld {
    std::array<uint8_t, 3000> ring_storage{};
    std::vector<uint8_t> polled;  // bytes sent with send_byte_polled
    std::array<uint8_t, 65536> fill_storage{};
    int32_t ticks = 1000;
    int32_t ticks_per_read = 1;  // the clock moves on at every tick_now
    bool esc = false;
    bool carrier_lost = false;
    std::vector<int16_t> events;  // set_receive_event
    int flow_resume_calls = 0;
    // Runs inside flow_resume_check (a peer that resumes on XON, say).
    std::function<void()> on_flow_resume;
};

extern LinkWorld world;

// Fresh doubles: an empty ring over world.ring_storage, an empty fill buffer.
void reset_world();
// Stores bytes in the receive ring as the interrupt handler does.
void ring_store(std::span<const uint8_t> bytes);
std::size_t ring_held();
// The next byte in the ring without taking it, or -1.
int ring_head();
// Bytes written with txbuf_put since reset_world.
std::vector<uint8_t> buffered_output();

}  // namespace link_test
