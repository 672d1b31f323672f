// The sending side's entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

namespace tarnwick::send {

// Hands the SEND command's file specifications to next_send_path and places
// its cursor before the first entry. counted: what each specification matched
// when the files were counted, so that a file gone by its turn is still
// accounted for; empty when not known.
void send_paths_begin(const std::vector<std::string>& specs,
                      std::vector<std::vector<platform::dos::FindData>> counted = {});

// Runs one whole send; returns the transfer result code (the exit status is
// set in the tear-down).
int16_t send_files(uint16_t file_count, int32_t total_bytes);

// For the settle after a send: takes a byte that arrived since the transfer
// ended (-1 for none) and tells whether every copy of the receiver's final
// answer has now arrived. False after an end without a final answer: what may
// still come is not known then.
bool final_answer_complete(int byte);

}  // namespace tarnwick::send
