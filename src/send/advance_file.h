// The file transition: closing a file's data, aborting failed files, finding,
// opening and announcing the next file, or ending or cancelling the transfer.
#pragma once

#include <cstdint>

namespace tarnwick::send {

// Files above this size may be sent compressed.
inline constexpr int32_t COMPRESS_MIN_SIZE = 4000;

// Returns after the next file has been announced; leaves through a resume
// point instead when the transfer ends or is cancelled.
void advance_file(uint16_t file_count, int32_t total_bytes);

}  // namespace tarnwick::send
