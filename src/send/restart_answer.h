// Answering a start or restart request and putting the data stream where the
// receiver asks for it.
#pragma once

#include <cstdint>

namespace tarnwick::send {

// Discards everything queued, answers with an 'R' message (sequence 0, always
// CRC-16) and resumes at file_number and offset. Never returns: it ends at
// the restart point, or at the abort point with 7 (no such file in the table)
// or 4 (the same request too many times in a row).
[[noreturn]] void answer_restart_request(int16_t file_number, uint32_t offset,
                                         int16_t request_sequence);

// Puts a fresh compressor in front of the file reader; true when it is in.
bool install_compressor();

}  // namespace tarnwick::send
