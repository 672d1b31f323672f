// A restart throws away whatever was queued and starts a new numbering at 0.
// Entries that failed or were cancelled since are never sent with data again;
// the main loop then goes straight to the next file transition.
#include "send/sender.h"

#include <algorithm>

#include "compress/compressor.h"
#include "compress/lzw_table.h"
#include "display/send_status.h"
#include "link/byte_slots.h"
#include "link/control_message.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "platform/dos/dos.h"
#include "send/sender_state.h"
#include "serial/transmit.h"
#include "settings/settings.h"

namespace tarnwick::send {

namespace {

void send_restart_answer(int16_t file_number, uint32_t offset, int16_t request_sequence) {
    auto& lb = link::link_block;
    stop_stream_clear_of_escape();
    serial::txbuf_reset();
    link::set_message_sequence(-1);
    link::message_begin('R');
    const bool crc = settings::program_settings.check_type == settings::CHECK_CRC ||
                     sender_state.requested_check == 2;
    lb.use_crc = crc ? 1 : 0;
    link::message_add_item(
        link::restart_answer_item(static_cast<uint8_t>(request_sequence + link::PRINTABLE_OFFSET))
            .c_str());
    link::message_add_item(link::check_type_item(crc ? 2 : 1).c_str());
    if (file_number > 0) {
        lb.block_length = MIN_BLOCK_LENGTH;
        link::message_add_item(link::block_length_item(MIN_BLOCK_LENGTH).c_str());
        link::message_add_item(link::file_number_item(file_number).c_str());
        link::message_add_item(link::offset_item(offset).c_str());
    }
    link::message_send(1, link::CHECK_CRC16, link::NO_ERASE);
    display::show_send_check(crc);
}

// The search runs down from the entry the sender is on. When no entry has the
// number the index stays where it started, so that the ending marks that
// entry rather than a place before the table.
void find_restart_entry(int16_t file_number) {
    SenderState& s = sender_state;
    for (int16_t i = current_entry_index(); i >= 0; --i) {
        if (s.file_table[i].file_number == file_number) {
            s.current_index = i;
            return;
        }
    }
    s.current_index = current_entry_index();
    display::set_event(display::SEND_EVENT_ILLEGAL_MESSAGE);
    reach_abort_point(display::TRANSFER_MESSAGE_FORMAT);
}

// Counts identical requests in a row. The first one for a place stores it with count 0 and the
// next makes it 1, so the transfer ends when the repeats, not counting the first, reach
// MAX_REPEATED_RESTARTS. Another file or offset starts the count again.
void count_repeats(int16_t file_number, uint32_t offset) {
    SenderState& s = sender_state;
    const auto offset_value = static_cast<int32_t>(offset);
    if (file_number == s.repeat_file && offset_value == s.repeat_offset) {
        if (++s.repeat_count >= MAX_REPEATED_RESTARTS) {
            current_entry().result = display::TRANSFER_ERROR_LIMIT;
            display::set_event(display::SEND_EVENT_ERROR_LIMIT);
            reach_abort_point(display::TRANSFER_ERROR_LIMIT);
        }
        return;
    }
    s.repeat_file = file_number;
    s.repeat_offset = offset_value;
    s.repeat_count = 0;
}

// What follows the restart point goes out again, from the restarted file on.
void unmark_sent_entries() {
    SenderState& s = sender_state;
    for (int16_t i = s.current_index; i <= s.last_index; ++i) {
        s.file_table[i].flags &= static_cast<uint8_t>(~ENTRY_DATA_QUEUED);
        s.file_table[i].closed_in_buffer = 0;
    }
}

// Marks the entry restarted from and those after it; earlier ones keep their results. When both
// sides have cancelled, the local user's cancel is the one recorded.
void mark_cancelled_entries() {
    SenderState& s = sender_state;
    const auto& lb = link::link_block;
    if (lb.user_cancel == 0 && s.remote_cancel == 0) return;
    const uint8_t result =
        lb.user_cancel != 0 ? display::TRANSFER_USER_CANCELLED : display::TRANSFER_REMOTE_CANCELLED;
    for (int16_t i = s.current_index; i <= s.last_index; ++i)
        s.file_table[i].result = result;
}

void reopen_entry(FileTableEntry& entry) {
    SenderState& s = sender_state;
    close_open_stream();
    s.open_index = s.current_index;
    int32_t size = 0;
    if (open_send_file(link::link_block.open_stream, entry.path, size) != 0) {
        entry.result = open_failure_result(entry.path);
        s.open_index = -1;
    }
    display::show_file_start(entry.file_number, entry.path.c_str(), size);
}

// An offset past the file's end is no place in it: positioning fails.
bool seek_to(std::FILE* stream, uint32_t offset) {
    return stream != nullptr && offset <= platform::dos::file_length(stream) &&
           std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0;
}

void set_read_counts(int32_t place) {
    sender_state.file_position = place;
    sender_state.file_bytes_read = place;
}

void reposition_stream(uint32_t offset) {
    SenderState& s = sender_state;
    auto& lb = link::link_block;
    FileTableEntry& entry = s.file_table[s.current_index];
    // Counted no further than the file's size until the stream is placed: a
    // receiver's offset past the end leaves no count that a later sum of
    // counts could carry past 32 bits.
    set_read_counts(static_cast<int32_t>(std::min<int64_t>(offset, std::max(entry.size, 0))));
    lb.sizes_before_file = entry.sizes_before;
    lb.bytes_before_file = entry.bytes_before;
    if (s.open_index != s.current_index) reopen_entry(entry);
    if (entry.result == display::TRANSFER_OK && !seek_to(lb.open_stream, offset))
        entry.result = display::TRANSFER_DISK_ERROR;
    if (entry.result != display::TRANSFER_OK) {
        link::byte_source = end_of_data;
        return;
    }
    set_read_counts(static_cast<int32_t>(offset));
    link::byte_source = read_file_byte;
    if ((entry.flags & ENTRY_COMPRESSED) == 0) {
        display::show_compression(false);
        return;
    }
    // The receiver puts a decompressor in again; a stream that ends at once
    // takes it out, and the data that did not compress follow as they are.
    if ((entry.flags & ENTRY_COMPRESSION_ABANDONED) != 0) {
        compress::compress_install_ended(&link::byte_source);
        display::show_compression(false);
        return;
    }
    install_compressor();
    display::show_compression(true);
    display::set_status(display::SEND_STATUS_SENDING);
}

}  // namespace

// Keeps the compressor's state in the entry's flags, where a later restart of the same file finds
// it. It goes by open_index, since current_index may already be past the file whose data were
// compressed.
void note_abandoned_compression() {
    SenderState& s = sender_state;
    if (s.open_index < 0 || compress::compression_state() != compress::COMPRESSION_ABANDONED) {
        return;
    }
    FileTableEntry& entry = s.file_table[s.open_index];
    if ((entry.flags & ENTRY_COMPRESSED) != 0) entry.flags |= ENTRY_COMPRESSION_ABANDONED;
}

bool install_compressor() {
    return compress::compress_install(&link::byte_source, &sender_state.file_bytes_read,
                                      read_file_run) == 1;
}

void answer_restart_request(int16_t file_number, uint32_t offset, int16_t request_sequence) {
    SenderState& s = sender_state;
    auto& lb = link::link_block;
    s.final_message_sent = 0;
    s.end_message_sent = 0;
    note_abandoned_compression();
    send_restart_answer(file_number, offset, request_sequence);
    find_restart_entry(file_number);
    lb.current_file_number = file_number;
    count_repeats(file_number, offset);
    unmark_sent_entries();
    mark_cancelled_entries();
    if (file_number == 0 || s.file_table[s.current_index].result != display::TRANSFER_OK) {
        link::byte_source = end_of_data;
    } else {
        reposition_stream(offset);
    }
    lb.bytes_in_block = 0;
    link::data_sum = 0;
    link::data_crc = 0;
    reach_restart_point();
}

}  // namespace tarnwick::send
