// Acting on the items of one receiver message, left to right. R and E leave
// through a resume point, so nothing after them in the same message is read.
#include <algorithm>
#include <string_view>

#include "display/send_status.h"
#include "link/byte_slots.h"
#include "link/control_message.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "send/sender.h"
#include "send/sender_state.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"

namespace tarnwick::send {

namespace {

// The item's "%d" number. One beyond 16 bits reads as the nearest value they
// hold: every such value has a meaning here (files below it acknowledged, a
// request for no file in the table, a check type other than 2, a time-out or
// block length the handling bounds).
int16_t item_number(std::string_view item) {
    return link::read_saturated<int16_t>(item.substr(1));
}

// A start request (the receiver's identification, then R0,0) is answered as
// the first one was and is not a retry: a carriage return of the start wait
// still on its way provokes a second one.
void handle_restart(std::string_view item, int16_t request_sequence, bool identified) {
    SenderState& s = sender_state;
    const int16_t file_number = item_number(item);
    const auto offset_text = link::after_comma(item);
    // An offset past 32 bits reads as the largest, past the end of any file.
    const uint32_t offset = offset_text ? link::read_saturated<uint32_t>(*offset_text) : 0;
    const bool start_request = identified && file_number == 0 && offset == 0;
    if (s.start_received == 0 || start_request) {
        display::set_event(display::SEND_EVENT_START_REQUEST);
        s.start_received = 1;
    } else {
        display::set_event(display::SEND_EVENT_RETRY_REQUEST);
        ++link::link_block.retry_count;
        display::show_retries(link::link_block.retry_count);
    }
    mark_acknowledged(file_number);
    answer_restart_request(file_number, offset, request_sequence);
}

void handle_block_length(int16_t n) {
    auto& lb = link::link_block;
    if (lb.current_file_number != 0) return;
    lb.block_length = static_cast<uint16_t>(
        std::min<int32_t>(lb.block_length, std::max<int32_t>(n, MIN_BLOCK_LENGTH)));
}

void handle_timing(int16_t seconds) {
    auto& lb = link::link_block;
    lb.timeout_tenths = std::min<int32_t>(lb.timeout_tenths, std::max<int32_t>(seconds, 10) * 10);
}

// The receiver refuses a file: the current one stops at once, an earlier one
// is marked. While the sender waits for room the current file's data are over
// already, and what the slot holds belongs to the next file, so it is kept.
void handle_refusal(int16_t file_number) {
    SenderState& s = sender_state;
    mark_acknowledged(file_number);
    const bool streaming = s.current_index <= s.last_index;
    if (file_number == link::link_block.current_file_number && streaming) {
        s.file_table[s.current_index].result = display::TRANSFER_REMOTE_CANCELLED;
        link::byte_source = end_of_data;
        return;
    }
    mark_refused(file_number);
}

void handle_remote_cancel(std::string_view item) {
    if (item.size() > 1) mark_acknowledged(item_number(item));
    display::set_event(display::SEND_EVENT_REMOTE_CANCELLED);
    sender_state.remote_cancel = 1;
    link::byte_source = end_of_data;
}

// A final answer before this side's end or cancel message has gone out is a
// stray or forged message, never the end of the transfer. An Esc after the
// end message cancels nothing once the answer confirms every file.
[[noreturn]] void handle_final_answer(std::string_view item) {
    auto& lb = link::link_block;
    if (sender_state.final_message_sent == 0) {
        display::set_event(display::SEND_EVENT_ILLEGAL_MESSAGE);
        reach_abort_point(display::TRANSFER_MESSAGE_FORMAT);
    }
    lb.total_elapsed = serial::elapsed_tenths(lb.start_time);
    sender_state.final_copies = 1;
    if (item.size() > 1) mark_acknowledged(item_number(item));
    display::set_event(display::SEND_EVENT_ACKNOWLEDGMENT);
    const bool all_delivered = sender_state.end_message_sent != 0 && all_files_acknowledged();
    if (lb.user_cancel != 0 && !all_delivered) reach_abort_point(display::TRANSFER_USER_CANCELLED);
    if (sender_state.remote_cancel != 0) reach_abort_point(display::TRANSFER_REMOTE_CANCELLED);
    reach_abort_point(display::TRANSFER_COMPLETE);
}

void handle_item(std::string_view item, int16_t request_sequence, bool identified) {
    switch (item[0]) {
        case 'R':
            handle_restart(item, request_sequence, identified);
            break;
        case 'T':
            sender_state.requested_check = item_number(item);
            break;
        case 'B':
            handle_block_length(item_number(item));
            break;
        case 'D':
            handle_timing(item_number(item));
            break;
        case 'C':
            if (item.size() == 1) sender_state.receiver_decompresses = 1;
            break;
        case 'f':
            mark_acknowledged(item_number(item));
            break;
        case 'A':
            handle_refusal(item_number(item));
            break;
        case 'X':
            handle_remote_cancel(item);
            break;
        case 'E':
            handle_final_answer(item);
        case 't':
            sender_state.resend_requested = 1;
            break;
        default:
            break;  // V and unknown letters
    }
}

}  // namespace

void parse_receiver_message(std::string_view text) {
    if (text.size() < 3 || text[0] != 'c') return;
    const auto request_sequence =
        static_cast<int16_t>(static_cast<uint8_t>(text[2]) - link::PRINTABLE_OFFSET);
    std::string_view rest = text.substr(3);
    std::string_view item;
    bool identified = false;
    while (link::next_item(rest, item)) {
        handle_item(item, request_sequence, identified);
        if (item[0] == 'V') identified = true;
    }
}

}  // namespace tarnwick::send
