// Every item goes into one 'C' message under construction; an entry that must
// be announced and aborted at once closes that message and opens the next with
// its 'A'. Each new file's data start on a block boundary: the partial block of
// the file before is closed by the 'P' item here.
#include "send/sender.h"

#include <array>
#include <string>

#include "compress/compressor.h"
#include "display/send_status.h"
#include "link/byte_slots.h"
#include "link/control_message.h"
#include "link/link_block.h"
#include "link/protocol_items.h"
#include "send/sender_state.h"
#include "serial/transmit.h"
#include "settings/settings.h"

namespace tarnwick::send {

namespace {

void add_item(const std::string& item) {
    link::message_add_item(item.c_str());
}

void send_message() {
    link::message_send(1, link::link_block.use_crc, link::NO_ERASE);
}

void close_partial_block() {
    auto& lb = link::link_block;
    if (lb.bytes_in_block <= 0) return;
    const uint16_t check = lb.use_crc != 0 ? link::data_crc : link::data_sum;
    add_item(link::partial_block_item(static_cast<uint16_t>(lb.bytes_in_block), check));
    lb.bytes_in_block = 0;
    link::data_sum = 0;
    link::data_crc = 0;
}

void add_batch_header(uint16_t file_count, int32_t total_bytes) {
    const auto& lb = link::link_block;
    add_item(link::identification_item());
    add_item(link::block_length_item(static_cast<int16_t>(lb.block_length)));
    add_item(link::timing_item(static_cast<int16_t>(lb.timeout_tenths / 10)));
    add_item(link::file_count_item(file_count));
    add_item(link::batch_size_item(static_cast<uint32_t>(total_bytes)));
}

// The entry's data are over: they close here, or the entry is abandoned.
void close_ended_file() {
    FileTableEntry& entry = sender_state.file_table[sender_state.current_index];
    std::FILE* stream = link::link_block.open_stream;
    if (stream != nullptr && std::ferror(stream) != 0) entry.result = display::TRANSFER_DISK_ERROR;
    if (entry.result != display::TRANSFER_OK) {
        add_item(link::FILE_ABANDONED_ITEM);
    } else {
        entry.flags |= ENTRY_DATA_QUEUED;
    }
}

void add_file_start(const FileTableEntry& entry) {
    add_item(link::file_start_item(entry.file_number, wire_name(entry.path)));
    add_item(link::file_size_item(static_cast<uint32_t>(entry.size)));
}

// Entries announced before a restart that have failed or been cancelled since
// go out announced and aborted at once, without data.
void skip_failed_entries() {
    SenderState& s = sender_state;
    ++s.current_index;
    while (s.current_index <= s.last_index &&
           s.file_table[s.current_index].result != display::TRANSFER_OK) {
        const FileTableEntry& entry = s.file_table[s.current_index];
        link::link_block.current_file_number = entry.file_number;
        add_file_start(entry);
        send_message();
        link::message_begin('C');
        add_item(link::FILE_ABANDONED_ITEM);
        ++s.current_index;
    }
}

// The entry keeps the size it was first announced with when it cannot be
// opened again; the last directory search may have been for another file.
void open_entry_file(FileTableEntry& entry) {
    SenderState& s = sender_state;
    int32_t size = 0;
    if (open_send_file(link::link_block.open_stream, entry.path, size) == 0) {
        entry.size = size;
        return;
    }
    entry.result = open_failure_result(entry.path);
    link::byte_source = end_of_data;
    s.open_index = -1;
}

// An entry announced before a restart is sent again in full.
void resend_entry() {
    SenderState& s = sender_state;
    auto& lb = link::link_block;
    FileTableEntry& entry = s.file_table[s.current_index];
    lb.current_file_number = entry.file_number;
    s.file_position = 0;
    s.file_bytes_read = 0;
    if (s.open_index == s.current_index && lb.open_stream != nullptr) {
        std::rewind(lb.open_stream);
        return;
    }
    close_open_stream();
    s.open_index = s.current_index;
    lb.sizes_before_file = entry.sizes_before;
    lb.bytes_before_file = entry.bytes_before;
    open_entry_file(entry);
}

void add_new_entry(const std::string& path) {
    SenderState& s = sender_state;
    auto& lb = link::link_block;
    close_open_stream();
    const FileTableEntry& previous = s.file_table[s.last_index];
    FileTableEntry entry;
    entry.path = path;
    entry.file_number = ++lb.current_file_number;
    is_precompressed_name(entry);
    entry.sizes_before = previous.sizes_before + previous.size;
    entry.bytes_before = previous.bytes_before + s.file_bytes_read;
    lb.sizes_before_file = entry.sizes_before;
    lb.bytes_before_file = entry.bytes_before;
    s.file_table[s.current_index] = std::move(entry);
    s.open_index = s.current_index;
    s.last_index = s.current_index;
    s.file_position = 0;
    s.file_bytes_read = 0;
    FileTableEntry& placed = s.file_table[s.current_index];
    if (open_send_file(lb.open_stream, placed.path, placed.size) != 0) {
        placed.result = open_failure_result(placed.path);
        s.open_index = -1;
        link::byte_source = end_of_data;
    }
}

[[noreturn]] void end_transfer() {
    SenderState& s = sender_state;
    close_open_stream();
    s.open_index = -1;
    --s.current_index;
    display::set_event(display::SEND_EVENT_DONE_SENDING);
    add_item(link::END_ITEM);
    await_final_answer(true);
}

// A restart answered while the sender waits for room starts the main loop
// afresh: the path taken for the next file is held for that pass, so that
// no file of the batch is lost.
void choose_new_file() {
    std::string path;
    if (next_send_path(path) == 0) end_transfer();
    if (sender_state.last_index >= sender_state.capacity) {
        hold_send_path(path);
        wait_for_room();
        next_send_path(path);
    }
    add_new_entry(path);
}

void add_time_stamp(std::FILE* stream) {
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (file_date_time(stream, year, month, day, hour, minute, second) == 0) return;
    add_item(link::file_time_stamp_item(year, month, day, hour, minute, second));
}

bool compression_wanted(const FileTableEntry& entry) {
    constexpr uint8_t not_worth = ENTRY_PRECOMPRESSED | ENTRY_COMPRESSION_ABANDONED;
    return sender_state.receiver_decompresses != 0 &&
           settings::program_settings.compress_enabled != 0 && (entry.flags & not_worth) == 0 &&
           entry.size > COMPRESS_MIN_SIZE;
}

// The file's start through the coder in memory; the stream goes back to the
// start afterwards. A stream that cannot go back loses no byte unnoticed:
// the entry fails as with a read error.
bool sample_shrinks(FileTableEntry& entry, std::FILE* stream) {
    std::array<uint8_t, COMPRESS_SAMPLE_BYTES> sample;
    const std::size_t length = std::fread(sample.data(), 1, sample.size(), stream);
    if (std::fseek(stream, 0, SEEK_SET) != 0) {
        entry.result = display::TRANSFER_DISK_ERROR;
        link::byte_source = end_of_data;
        return false;
    }
    return compress::compression_shrinks(sample.data(), length);
}

void decide_compression(FileTableEntry& entry) {
    if (compression_wanted(entry) && sample_shrinks(entry, link::link_block.open_stream) &&
        install_compressor()) {
        display::show_compression(true);
        add_item(link::COMPRESSED_DATA_ITEM);
        entry.flags |= ENTRY_COMPRESSED;
        return;
    }
    display::show_compression(false);
    entry.flags &= static_cast<uint8_t>(~ENTRY_COMPRESSED);
}

}  // namespace

void advance_file(uint16_t file_count, int32_t total_bytes) {
    SenderState& s = sender_state;
    auto& lb = link::link_block;
    link::message_begin('C');
    close_partial_block();
    if (lb.user_cancel != 0 || s.remote_cancel != 0) {
        add_item(link::identification_item());
        add_item(link::CANCEL_ITEM);
        await_final_answer(false);
    }
    if (lb.current_file_number == 0) {
        add_batch_header(file_count, total_bytes);
    } else {
        close_ended_file();
    }
    skip_failed_entries();
    link::byte_source = read_file_byte;
    if (s.current_index <= s.last_index) {
        resend_entry();
    } else {
        choose_new_file();
    }
    FileTableEntry& entry = s.file_table[s.current_index];
    add_file_start(entry);
    if (lb.open_stream != nullptr) {
        add_time_stamp(lb.open_stream);
        decide_compression(entry);
    }
    send_message();
    serial::txbuf_flush();
    note_closings_handed_over();
    display::show_file_start(entry.file_number, entry.path.c_str(), entry.size);
    display::show_progress(display::PROGRESS_PERIODIC);
}

}  // namespace tarnwick::send
