// Every 0x01 of a frame goes out doubled and a frame start is followed by its
// type byte, so a run of 0x01 on the line is whole only where a byte other than
// 0x01 follows it. Cut just after a 0x01, the answer's frame start would join
// it into one escaped data byte, and the receiver, dropping data until the
// answer, would never see the answer.
#include "send/sender.h"

#include "link/link_block.h"
#include "platform/pc/pc.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace tarnwick::send {

namespace {

constexpr int32_t CLEAN_CUT_WAIT_TENTHS = 10;

// The start of the buffer the transmitter takes its bytes from: after a
// hand-over it is the double buffer's other buffer.
bool sent_from(const uint8_t* start) {
    const auto& t = serial::transmit_state;
    const auto size = serial::transmit_buffers.buffer_size;
    return t.tx_pointer != nullptr && start != nullptr && t.tx_pointer > start &&
           t.tx_pointer <= start + size;
}

bool line_ends_on_escape(const uint8_t* start) {
    return sent_from(start) && serial::transmit_state.tx_pointer[-1] == link::SOH;
}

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
    const uint8_t* start = serial::transmit_buffers.other_buffer;
    const auto started = serial::tick_now();
    for (;;) {
        // Reading the clock is also what lets the transmitter move on.
        const bool give_up = serial::driver_state.transmit_hold != 0 ||
                             serial::elapsed_tenths(started) > CLEAN_CUT_WAIT_TENTHS;
        platform::pc::disable();
        const bool done = give_up || !line_ends_on_escape(start);
        // Masked, so that no byte slips out between this look and the stop.
        if (done) serial::transmit_state.tx_count = 0;
        platform::pc::enable();
        if (done) return;
        if (serial::tx_active()) continue;
        if (start == serial::transmit_buffers.fill_buffer || !hand_over_rest_of_run()) return;
        start = serial::transmit_buffers.fill_buffer;
    }
}

}  // namespace tarnwick::send
