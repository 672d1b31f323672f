// The items of a sender message, handled left to right. Items after the end
// or cancel item are never looked at; a partial block that had to be
// restarted ends the message too, because the sender's answer resends the
// same tail and file transition.
#include <string>

#include "compress/decompressor.h"
#include "display/receive_status.h"
#include "link/byte_slots.h"
#include "link/control_message.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "receive/partial_files.h"
#include "receive/receiver.h"
#include "receive/time_stamp.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"

namespace tarnwick::receive {

namespace {

using link::link_block;
using namespace display;

// The text after the item's letter. Each number is read at the width its
// field is kept in: one beyond it is invalid where a wrong value has its own
// handling (a file number, a check, a size), else the nearest value it holds.
std::string_view fields(std::string_view item) {
    return item.substr(1);
}

void restart_block() {
    link_block.bytes_in_block = static_cast<int16_t>(link_block.block_length);
    link::data_crc = 0;
    link::data_sum = 0;
}

// Data since the last checked block that no partial block item covered:
// they cannot count as received.
bool uncovered_data() {
    return link_block.bytes_in_block != static_cast<int16_t>(link_block.block_length) ||
           receiver_state.file_bytes_written != receiver_state.confirmed_offset;
}

// Completes the open file at the end of its data; such a file is closed as
// failed (deleted, logged as not completed) and the batch goes on. False when
// completing it failed on disk.
bool complete_file() {
    if (uncovered_data()) {
        close_received_file(RECEIVE_EVENT_DATA_LOST);
        return true;
    }
    return close_received_file(RECEIVE_EVENT_NONE) != 0;
}

// The final answer to the sender's end (E) or cancel (X).
int16_t final_answer(bool end) {
    link::message_begin('c');
    link::message_add_item(
        link::final_answer_item(static_cast<int16_t>(link_block.current_file_number + 1)).c_str());
    serial::ring_reset(serial::receive_ring);
    link::message_send(REPORT_COPIES, link::CHECK_SUM, link::BACKSPACE_ERASE);
    receiver_state.final_answer_given = true;
    link_block.total_elapsed = serial::elapsed_tenths(link_block.start_time);
    set_receive_status(end ? RECEIVE_STATUS_COMPLETED : RECEIVE_STATUS_CANCELLED);
    if (link_block.current_file_number > 0 && link_block.open_stream != nullptr) {
        if (end) {
            if (!complete_file()) return RECEIVE_DISK_ERROR;
        } else {
            close_received_file(receiver_state.end_reason);
        }
    }
    return RECEIVE_COMPLETE;
}

// A file that cannot be created for want of space says so.
int16_t opening_failure_event() {
    return receiver_state.file_failure == platform::dos::FileError::NoSpace
               ? RECEIVE_EVENT_NOT_ENOUGH_SPACE
               : RECEIVE_EVENT_CANT_OPEN_FILE;
}

int16_t file_start(std::string_view item) {
    auto& rs = receiver_state;
    if (link_block.current_file_number != 0 && link_block.open_stream != nullptr) {
        if (!complete_file()) return RECEIVE_DISK_ERROR;
    }
    rs.confirmed_offset = 0;
    rs.file_bytes_written = 0;
    rs.announced_size = -1;
    rs.sender_stamp.year = -1;
    rs.sender_stamp.hour = -1;
    ++link_block.current_file_number;
    if (link::read_within<int16_t>(fields(item)) != link_block.current_file_number) {
        return RECEIVE_MALFORMED;
    }
    const auto name = link::after_comma(item);
    if (!name) return RECEIVE_MALFORMED;
    rs.remote_name = std::string(*name);
    if (open_received_file() != 0) {
        const int16_t reason = opening_failure_event();
        log_refused_file(reason);
        if (!request_cancel(reason)) return RECEIVE_DISK_ERROR;
    }
    show_receive_compression(false);
    show_receive_file_start(link_block.current_file_number, rs.remote_name.c_str(),
                            rs.local_name.c_str());
    restart_block();
    link::byte_sink = link_block.open_stream != nullptr ? write_file_byte : discard_byte;
    return RECEIVE_CONTINUE;
}

// Compressed data follow: the decompressor goes in front of the file writer.
int16_t compressed_data(std::string_view item) {
    if (item.size() == 1 &&
        compress::decompress_install(&link::byte_sink, run_form_of(link::byte_sink)) == 0) {
        return RECEIVE_DISK_ERROR;
    }
    show_receive_compression(true);
    receiver_state.decompressing = 1;
    set_receive_status(RECEIVE_STATUS_RECEIVING);
    return RECEIVE_CONTINUE;
}

int16_t files_announced(std::string_view item) {
    auto& rs = receiver_state;
    if (rs.announced_files != 0) return RECEIVE_CONTINUE;
    rs.announced_files = link::read_saturated<int16_t>(fields(item));
    if (rs.announced_files > 1 && rs.destination_is_file &&
        !request_cancel(RECEIVE_EVENT_TOO_MANY_FILES)) {
        return RECEIVE_MALFORMED;
    }
    show_files_announced(rs.announced_files);
    return RECEIVE_CONTINUE;
}

// A partial last block: accepted when exactly that many bytes of the current
// block have arrived and the check matches. -1: restarted, end the message.
int16_t partial_block(std::string_view item) {
    auto& rs = receiver_state;
    const auto count = link::read_within<uint16_t>(fields(item));
    const auto check = link::after_comma(item);
    const uint16_t expected_check = link_block.use_crc ? link::data_crc : link::data_sum;
    const bool fits = count && link_block.block_length - *count == link_block.bytes_in_block &&
                      check && link::read_within<uint16_t>(*check) == expected_check;
    if (!fits && !request_restart(RECEIVE_EVENT_DATA_ERROR)) return RECEIVE_NO_SYNC;
    rs.confirmed_offset = rs.file_bytes_written;
    restart_block();
    return fits ? RECEIVE_CONTINUE : -1;
}

void batch_size(std::string_view item) {
    auto& rs = receiver_state;
    if (rs.announced_total != -1) return;
    rs.announced_total = link::read_within<int32_t>(fields(item)).value_or(-1);
    if (rs.announced_total <= 0) {
        rs.announced_total = -1;
    } else {
        show_batch_total(rs.announced_total);
    }
}

bool check_type(std::string_view item) {
    const auto value = link::read_within<int16_t>(fields(item));
    if (value != 1 && value != 2) return false;
    link_block.use_crc = value == 2 ? 1 : 0;
    return true;
}

void file_size(std::string_view item) {
    auto& rs = receiver_state;
    rs.announced_size = link::read_within<int32_t>(fields(item)).value_or(-1);
    if (rs.announced_size > 0) show_receive_file_size(rs.announced_size);
}

void sender_cancel() {
    auto& rs = receiver_state;
    if (rs.end_reason == 0) rs.end_reason = RECEIVE_EVENT_REMOTE_ABORTED;
    set_receive_event(rs.end_reason);
}

void remote_abort() {
    set_receive_event(RECEIVE_EVENT_REMOTE_ABORTED);
    if (link_block.open_stream != nullptr) close_received_file(RECEIVE_EVENT_REMOTE_ABORTED);
}

// One item; `remembered` collects the results that wait for the message's
// end. Returns -1 to go on, else the result that ends the message at once.
int16_t handle_item(std::string_view item, int16_t& remembered) {
    switch (item[0]) {
        case 'A':
            remote_abort();
            break;
        case 'B':
            link_block.block_length = clamped_block_length(link::read_number(fields(item)));
            break;
        case 'C':
            if (compressed_data(item) != RECEIVE_CONTINUE) remembered = RECEIVE_DISK_ERROR;
            break;
        case 'D':
            link_block.timeout_tenths = link::read_saturated<int16_t>(fields(item)) * 10;
            break;
        case 'E':
            return final_answer(true);
        case 'F': {
            const int16_t result = file_start(item);
            if (result != RECEIVE_CONTINUE) return result;
            break;
        }
        case 'I':
            send_progress_report(true, false);
            break;
        case 'N': {
            const int16_t result = files_announced(item);
            if (result != RECEIVE_CONTINUE) return result;
            break;
        }
        case 'P': {
            const int16_t result = partial_block(item);
            if (result == -1) return RECEIVE_CONTINUE;
            if (result != RECEIVE_CONTINUE) return result;
            break;
        }
        case 'S':
            batch_size(item);
            break;
        case 'T':
            if (!check_type(item)) remembered = RECEIVE_MALFORMED;
            break;
        case 'V':
            if (!link::after_comma(item)) return RECEIVE_MALFORMED;
            break;
        case 'X':
            sender_cancel();
            return final_answer(false);
        case 's':
            file_size(item);
            break;
        case 't':
            receiver_state.sender_stamp =
                read_time_stamp(item.substr(1), receiver_state.sender_stamp);
            break;
        default:
            break;
    }
    return -1;
}

}  // namespace

int16_t parse_sender_message(std::string_view items) {
    // A request made by one of the items reads the sender's answer into the
    // same message area, so the items are read from a copy.
    const std::string text(items);
    std::string_view rest = text;
    int16_t remembered = RECEIVE_CONTINUE;
    std::string_view item;
    while (link::next_item(rest, item)) {
        const int16_t result = handle_item(item, remembered);
        if (result != -1) return result;
    }
    if (remembered != RECEIVE_CONTINUE) return remembered;
    return take_partial_file();
}

}  // namespace tarnwick::receive
