// The main loop: reads the sender's stream a block at a time and acts on
// what receive_frame reports. The Esc and carrier tests after each pass run
// only while the transfer goes on, so a key pressed as the transfer ends
// cannot turn a finished transfer into a cancelled one.
#include "display/receive_status.h"
#include "link/byte_slots.h"
#include "link/frame_reception.h"
#include "link/link_block.h"
#include "receive/receiver.h"
#include "serial/esc_pressed.h"
#include "serial/receive_ring.h"

namespace tarnwick::receive {

namespace {

using link::link_block;
using namespace display;

// The first cancel is put to the sender, and if it answers the loop goes on until its closing
// items arrive. A second one, or a request that fails, ends the transfer at once. The flag is
// shared with the Esc test inside the answer wait, so an Esc taken there counts as the first.
int16_t user_cancel() {
    if (link_block.user_cancel) return RECEIVE_USER_ABORT;
    link_block.user_cancel = 1;
    return request_cancel(RECEIVE_EVENT_USER_CANCELLED) ? RECEIVE_CONTINUE : RECEIVE_USER_ABORT;
}

int16_t restart_or(int16_t reason) {
    return request_restart(reason) ? RECEIVE_CONTINUE : RECEIVE_NO_SYNC;
}

// Moves the restart point up to what has been written; request_restart seeks back to this offset,
// so it may advance only after a good check. With 1024-byte blocks, the second good block moves it
// from 1024 to 2048.
void block_complete() {
    receiver_state.confirmed_offset = receiver_state.file_bytes_written;
    link::data_crc = 0;
    link::data_sum = 0;
    // Counts down what the block still lacks: partial_block accepts a tail of 1000 bytes in a
    // 1024-byte block only when 24 is left here.
    link_block.bytes_in_block = static_cast<int16_t>(link_block.block_length);
}

int16_t sender_message() {
    char type = ' ';
    const char* items = nullptr;
    switch (link::receive_message(type, items, DATA_TIMEOUT_TENTHS)) {
        case link::LINK_OK:
            return parse_sender_message(items);
        case link::LINK_TIMEOUT:
        case link::LINK_CHECK_ERROR:
        case link::LINK_MALFORMED:
            return restart_or(RECEIVE_EVENT_DATA_ERROR);
        case link::LINK_SEQUENCE_ERROR:
            return restart_or(RECEIVE_EVENT_DATA_LOST);
        case link::LINK_USER_ABORT:
            return user_cancel();
        default:
            // Carrier loss also lands here; the loop's own carrier test follows this call.
            return RECEIVE_CONTINUE;
    }
}

// Three time-outs in a row each force a report; the fourth ends the transfer, after about 40
// seconds at 10 seconds each.
int16_t silence(int& silences) {
    if (silences == SILENCE_LIMIT) {
        receiver_state.end_reason = RECEIVE_EVENT_SENDER_STOPPED;
        return RECEIVE_TIMEOUT;
    }
    ++silences;
    send_progress_report(true, true);
    // The sender may be held by a noise byte it took for XOFF.
    serial::flow_resume_repeat();
    return RECEIVE_CONTINUE;
}

int16_t act_on(link::LinkResult r, int& silences) {
    switch (r) {
        case link::LINK_OK:
            block_complete();
            return RECEIVE_CONTINUE;
        case link::LINK_TIMEOUT:
            return silence(silences);
        case link::LINK_FRAME_START:
            return sender_message();
        case link::LINK_USER_ABORT:
            return user_cancel();
        case link::LINK_SINK_ERROR:
            // An answered cancel keeps the loop reading, with the data now discarded, until the
            // sender's message ends it.
            return request_cancel(file_failure_event()) ? RECEIVE_CONTINUE : RECEIVE_DISK_ERROR;
        case link::LINK_CHECK_ERROR:
            return restart_or(RECEIVE_EVENT_DATA_ERROR);
        case link::LINK_SEQUENCE_ERROR:
            return restart_or(RECEIVE_EVENT_DATA_LOST);
        case link::LINK_DECOMPRESS_ERROR:
            return restart_or(RECEIVE_EVENT_DECOMPRESSION_ERROR);
        case link::LINK_CARRIER_LOST:
            // For this reason request_cancel only records the cause and sends nothing, so its
            // result is not needed.
            request_cancel(RECEIVE_EVENT_CARRIER_LOST);
            return RECEIVE_TIMEOUT;
        default:
            return RECEIVE_CONTINUE;
    }
}

}  // namespace

int16_t receiver_loop() {
    int16_t result = RECEIVE_CONTINUE;
    int silences = 0;
    while (result == RECEIVE_CONTINUE) {
        serial::flow_resume_check();
        send_progress_report(false, false);
        show_receive_progress(PROGRESS_PERIODIC);
        const link::LinkResult r =
            link::receive_frame(link_block.bytes_in_block, true, DATA_TIMEOUT_TENTHS);
        // Anything but a time-out restarts the count, and this must come before act_on tests it.
        if (r != link::LINK_TIMEOUT) silences = 0;
        result = act_on(r, silences);
        if (result == RECEIVE_CONTINUE && serial::esc_pressed()) result = user_cancel();
        if (result == RECEIVE_CONTINUE && serial::carrier_lost()) {
            request_cancel(RECEIVE_EVENT_CARRIER_LOST);
            result = RECEIVE_TIMEOUT;
        }
    }
    return result;
}

}  // namespace tarnwick::receive
