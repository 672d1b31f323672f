// Every 0x01 of a frame goes out doubled and a frame start is followed by its
// type byte, so a run of 0x01 on the line is whole only where a byte other than
// 0x01 follows it. Cut just after a 0x01, the answer's frame start would join
// it into one escaped data byte, and the receiver, dropping data until the
// answer, would never see the answer.
#include "send/sender.h"

#include "link/link_block.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace tarnwick::send {

namespace {

constexpr int32_t CLEAN_CUT_WAIT_TENTHS = 10;

// The transmitter ran dry just after a 0x01: what completes the run is at
// the front of the fill buffer, up to and with the first other byte.
bool hand_over_rest_of_run() {
    const auto& b = serial::transmit_buffers;
    const uint8_t* end = b.fill_buffer;
    while (end < b.fill_pos && *end == link::SOH)
        ++end;
    if (end < b.fill_pos) ++end;
    if (end == b.fill_buffer) return false;
    return serial::tx_start(b.fill_buffer, static_cast<uint16_t>(end - b.fill_buffer)) == 1;
}

}  // namespace

void stop_stream_clear_of_escape() {
    // The buffer the transmitter takes its bytes from: after a hand-over it is
    // the double buffer's other buffer.
    const uint8_t* start = serial::transmit_buffers.other_buffer;
    const auto started = serial::tick_now();
    for (;;) {
        // Reading the clock is also what lets the transmitter move on.
        const bool give_up = serial::driver_state.transmit_hold != 0 ||
                             serial::elapsed_tenths(started) > CLEAN_CUT_WAIT_TENTHS;
        if (serial::tx_stop_unless_last_sent(start, link::SOH, give_up)) return;
        if (serial::tx_active()) continue;
        if (start == serial::transmit_buffers.fill_buffer || !hand_over_rest_of_run()) return;
        start = serial::transmit_buffers.fill_buffer;
    }
}

}  // namespace tarnwick::send
