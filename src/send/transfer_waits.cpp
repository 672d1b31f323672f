// The two waits of a file transition. Neither sends file data; the wait for
// room has no limit of its own beyond the poll's silence limit.
#include "send/sender.h"

#include "display/send_status.h"
#include "link/control_message.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "send/sender_state.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace tarnwick::send {

namespace {

void send_message() {
    link::message_send(1, link::link_block.use_crc, link::NO_ERASE);
}

}  // namespace

void wait_for_room() {
    SenderState& s = sender_state;
    display::set_event(display::SEND_EVENT_PIPELINE_FULL);
    display::set_status(display::SEND_STATUS_WAITING_ACK);
    link::message_add_item(link::INQUIRY_ITEM);
    send_message();
    link::message_begin('C');
    // The loop below sends nothing more, so an inquiry left in a part-filled buffer would not
    // reach the receiver.
    serial::txbuf_flush();
    note_closings_handed_over();
    // Ends once the last index is below the capacity: with a capacity of 8 it waits at 8 and goes
    // on at 7.
    while (s.last_index >= s.capacity) {
        poll_link();
        retire_entries(false);
    }
    display::set_event(display::SEND_EVENT_ACKNOWLEDGMENT);
    display::set_status(display::SEND_STATUS_SENDING);
}

void await_final_answer(bool end_message) {
    SenderState& s = sender_state;
    send_message();
    s.resend_requested = 0;
    serial::txbuf_flush();
    note_closings_handed_over();
    // Set only after the flush, because the receiver's final answer counts only once the message
    // has gone out.
    s.final_message_sent = 1;
    s.end_message_sent = end_message ? 1 : 0;
    display::set_status(display::SEND_STATUS_WAITING_ACK);
    const auto started = serial::tick_now();
    // The 600 tenths run from the first sending; sending again does not extend them.
    while (serial::elapsed_tenths(started) < START_WAIT_TENTHS) {
        poll_link();
        if (s.resend_requested == 0) continue;
        send_message();
        serial::txbuf_flush();
        // Cleared after the flush, so a request raised while the flush was polling is met by the
        // copy just sent.
        s.resend_requested = 0;
    }
    display::set_event(display::SEND_EVENT_NO_RESPONSE);
    reach_abort_point(display::TRANSFER_NO_RESPONSE);
}

}  // namespace tarnwick::send
