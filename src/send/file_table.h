// The table of files in flight: acknowledgement marks, refusals, and the
// retiring of acknowledged entries from its front into the transfer log.
#pragma once

#include <cstdint>

#include "send/sender_state.h"

namespace tarnwick::send {

// Clears entry 0 to the start negotiation (file number 0, all else empty).
void clear_start_entry();

// The entry the sender is on. Between the end of a file and the choice of the
// next one current_index is one past last_index, which may be one past the
// table's end; everything reached from a poll uses this index instead.
int16_t current_entry_index();
FileTableEntry& current_entry();

// Marks every entry below file number n as acknowledged.
void mark_acknowledged(int32_t n);

// Gives the entries with file_number the result 1 (refused by the remote).
void mark_refused(int32_t file_number);

// Logs and removes entries from the front: all of them when final is set,
// else acknowledged ones while the entry before the current one stays.
void retire_entries(bool final);

}  // namespace tarnwick::send
