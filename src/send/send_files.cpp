// One whole SEND transfer. The two resume points are the two catch clauses
// here: a restart starts the main loop afresh, an abort carries the result to
// the ending, which closes, logs and frees everything.
#include "send/send_files.h"

#include <algorithm>

#include "compress/lzw_table.h"
#include "display/send_status.h"
#include "link/link_block.h"
#include "send/sender.h"
#include "send/sender_state.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"

namespace tarnwick::send {

namespace {

// Runs the transfer up to its abort point and returns the code it carries.
int16_t run_transfer(uint16_t file_count, int32_t total_bytes) {
    try {
        serial::ring_reset(serial::receive_ring);
        bool started = false;
        for (;;) {
            try {
                if (!started) {
                    started = true;
                    wait_for_start_request();
                }
                display::set_status(display::SEND_STATUS_SENDING);
                display::show_progress(display::PROGRESS_PERIODIC);
                run_main_loop(file_count, total_bytes);
            } catch (const RestartPoint&) {
            }
        }
    } catch (const AbortPoint& abort) {
        return abort.code;
    }
}

int16_t end_transfer(int16_t code) {
    SenderState& s = sender_state;
    auto& lb = link::link_block;
    const int16_t result =
        code == display::TRANSFER_COMPLETE ? int16_t{display::TRANSFER_OK} : code;
    if (code != display::TRANSFER_COMPLETE) {
        lb.total_elapsed = serial::elapsed_tenths(lb.start_time);
        mark_unfinished_entries(static_cast<uint8_t>(code));
        close_open_stream();
    }
    display::set_status(result == 0 ? display::SEND_STATUS_COMPLETED
                                    : display::SEND_STATUS_CANCELLED);
    lb.sizes_before_file += current_entry().size;
    lb.bytes_before_file += s.file_bytes_read;
    s.file_position = 0;
    s.file_bytes_read = 0;
    display::show_progress(display::PROGRESS_TRANSFER_END);
    retire_entries(true);
    sender_teardown(result);
    compress::lzw_release();
    return result;
}

}  // namespace

int16_t send_files(uint16_t file_count, int32_t total_bytes) {
    connect_display();
    if (sender_setup(file_count, total_bytes) == 0) return display::TRANSFER_NO_MEMORY;
    set_initial_values(file_count, total_bytes);
    return end_transfer(run_transfer(file_count, total_bytes));
}

}  // namespace tarnwick::send
