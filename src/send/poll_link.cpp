// The periodic check of every sender loop: the receiver's messages first (they
// may answer a restart or end the transfer), then Esc, the carrier and the
// silence limit.
#include "display/send_status.h"
#include "link/byte_slots.h"
#include "link/link_block.h"
#include "send/sender.h"
#include "send/sender_state.h"
#include "serial/esc_pressed.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"

namespace tarnwick::send {

namespace {

// A second Esc ends the transfer at once; the first ends the current file's
// data so that the next file transition sends the cancel message.
void take_user_cancel() {
    auto& lb = link::link_block;
    display::set_event(display::SEND_EVENT_USER_CANCELLED);
    if (lb.user_cancel != 0) reach_abort_point(display::TRANSFER_USER_CANCELLED);
    lb.user_cancel = 1;
    link::byte_source = end_of_data;
}

int32_t silence_limit_tenths() {
    return 2 * (link::link_block.timeout_tenths + 50);
}

}  // namespace

void poll_link() {
    scan_receiver_messages();
    if (serial::esc_pressed()) take_user_cancel();
    if (serial::carrier_lost()) reach_abort_point(display::TRANSFER_CARRIER_LOST);
    if (serial::elapsed_tenths(sender_state.last_heard) > silence_limit_tenths()) {
        display::set_event(display::SEND_EVENT_NO_RESPONSE);
        reach_abort_point(display::TRANSFER_NO_RESPONSE);
    }
}

}  // namespace tarnwick::send
