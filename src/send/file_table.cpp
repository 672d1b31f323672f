// The window of files in flight. Entries hold consecutive file numbers from
// index 0; they leave only from the front, and only after an acknowledgement
// (or at the end of the transfer), each with its one log line.
#include "send/sender.h"

#include <algorithm>
#include <utility>

#include "link/link_block.h"
#include "serial/transmit.h"
#include "settings/log.h"

namespace tarnwick::send {

void clear_start_entry() {
    sender_state.file_table.at(0) = FileTableEntry{};
}

int16_t current_entry_index() {
    return std::min(sender_state.current_index, sender_state.last_index);
}

FileTableEntry& current_entry() {
    return sender_state.file_table[current_entry_index()];
}

void mark_acknowledged(int32_t n) {
    auto& table = sender_state.file_table;
    for (int16_t i = 0; i <= current_entry_index(); ++i) {
        if (table[i].file_number < n) table[i].flags |= ENTRY_ACKNOWLEDGED;
    }
}

void mark_refused(int32_t file_number) {
    auto& table = sender_state.file_table;
    for (int16_t i = current_entry_index(); i >= 0; --i) {
        if (table[i].file_number == file_number)
            table[i].result = display::TRANSFER_REMOTE_CANCELLED;
    }
}

namespace {

bool front_may_leave(bool final) {
    const SenderState& s = sender_state;
    if (s.last_index < 0) return false;
    if (final) return true;
    return s.current_index > 1 && (s.file_table[0].flags & ENTRY_ACKNOWLEDGED) != 0;
}

bool acknowledged(const FileTableEntry& entry) {
    return (entry.flags & ENTRY_ACKNOWLEDGED) != 0;
}

// A file the receiver never confirmed: sent in full, its receipt is unknown.
void log_front_entry() {
    FileTableEntry& front = sender_state.file_table[0];
    if (front.file_number <= 0) return;
    if (front.result == display::TRANSFER_OK && !acknowledged(front)) {
        front.result = (front.flags & ENTRY_DATA_QUEUED) != 0 ? settings::LOG_REASON_NOT_CONFIRMED
                                                              : display::TRANSFER_ERROR_LIMIT;
    }
    if (front.result != display::TRANSFER_OK) ++sender_state.files_not_completed;
    settings::log_entry(settings::LOG_SENT, front.path, "", front.result,
                        front.result == display::TRANSFER_OK ? front.size : -1);
    if (link::link_block.use_crc == 0) settings::log_checked_by_sums();
}

}  // namespace

bool all_files_acknowledged() {
    const SenderState& s = sender_state;
    for (int16_t i = 0; i <= s.last_index; ++i) {
        if (s.file_table[i].file_number > 0 && !acknowledged(s.file_table[i])) return false;
    }
    return true;
}

void note_closings_handed_over() {
    SenderState& s = sender_state;
    for (int16_t i = 0; i <= s.last_index; ++i) {
        FileTableEntry& entry = s.file_table[i];
        if ((entry.flags & ENTRY_DATA_QUEUED) != 0 && entry.closed_in_buffer == 0)
            entry.closed_in_buffer = serial::transmit_buffers.handed_over;
    }
}

// The final answer to a cancel acknowledges the file it cut short: only the
// data that went out in full count, and data still in a transmit buffer when
// the line failed never left.
void mark_unfinished_entries(uint8_t code) {
    SenderState& s = sender_state;
    const uint32_t handed_over = serial::transmit_buffers.handed_over;
    for (int16_t i = 0; i <= s.last_index; ++i) {
        FileTableEntry& entry = s.file_table[i];
        const uint32_t closed = entry.closed_in_buffer;
        const bool left = (entry.flags & ENTRY_DATA_QUEUED) != 0 && closed != 0 &&
                          (handed_over > closed || serial::transmitter_empty());
        if (entry.file_number > 0 && entry.result == display::TRANSFER_OK && !left)
            entry.result = code;
    }
}

void retire_entries(bool final) {
    SenderState& s = sender_state;
    while (front_may_leave(final)) {
        log_front_entry();
        std::move(s.file_table.begin() + 1, s.file_table.begin() + s.last_index + 1,
                  s.file_table.begin());
        s.file_table[s.last_index] = FileTableEntry{};
        --s.last_index;
        --s.current_index;
        if (s.open_index >= 0) --s.open_index;
    }
}

}  // namespace tarnwick::send
