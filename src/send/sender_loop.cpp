// The sender never waits for the receiver between blocks or files: one poll
// per block, then the next block or, at the end of a file's data, the file
// transition.
#include "send/sender.h"

#include "display/send_status.h"
#include "link/link_block.h"
#include "send/sender_state.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace tarnwick::send {

namespace {

constexpr int32_t WAKE_UP_TENTHS = 10;
constexpr uint8_t CARRIAGE_RETURN = 13;

// A receiver in its start wait answers a carriage return with its start
// request at once. One still held by flow control is not queued again.
void send_wake_up() {
    if (serial::tx_active()) return;
    serial::txbuf_put(CARRIAGE_RETURN);
    serial::txbuf_flush();
}

void end_file_data(uint16_t file_count, int32_t total_bytes) {
    SenderState& s = sender_state;
    if (s.file_bytes_read > 0) --s.file_bytes_read;
    s.file_position = s.file_bytes_read;
    note_abandoned_compression();
    display::show_progress(display::PROGRESS_FILE_END);
    advance_file(file_count, total_bytes);
}

}  // namespace

void wait_for_start_request() {
    auto& lb = link::link_block;
    display::set_status(display::SEND_STATUS_WAITING_START);
    const auto started = serial::tick_now();
    int32_t next_wake_up_tenths = 0;
    for (int32_t waited = 0; waited < START_WAIT_TENTHS; waited = serial::elapsed_tenths(started)) {
        if (waited >= next_wake_up_tenths) {
            send_wake_up();
            next_wake_up_tenths = waited + WAKE_UP_TENTHS;
        }
        sender_state.last_heard = serial::tick_now();
        lb.start_time = sender_state.last_heard;
        poll_link();
        if (lb.user_cancel != 0) reach_abort_point(display::TRANSFER_USER_CANCELLED);
    }
    display::set_event(display::SEND_EVENT_NO_RESPONSE);
    reach_abort_point(display::TRANSFER_NO_RESPONSE);
}

void run_main_loop(uint16_t file_count, int32_t total_bytes) {
    for (;;) {
        poll_link();
        if (fill_block() == 1) {
            write_block_trailer();
        } else {
            end_file_data(file_count, total_bytes);
        }
    }
}

}  // namespace tarnwick::send
