// The sender's records for one transfer: taking them, their starting values,
// and giving them back with the last display.
#pragma once

#include <cstdint>

namespace tarnwick::send {

// Bytes of the records the set-up takes besides the file table.
inline constexpr uint32_t LINK_BLOCK_BYTES = 302;
inline constexpr uint32_t SENDER_STATE_BYTES = 64;
inline constexpr uint32_t TRANSMIT_BUFFER_BYTES = 1024;

// 1 with the records taken and the first display made; 0 when memory is short
// ("Insufficient memory to run" printed, exit status 1).
int16_t sender_setup(uint16_t file_count, int32_t total_bytes);

// The starting values of a transfer, set after the set-up.
void set_initial_values(uint16_t file_count, int32_t total_bytes);

// Stops transmission, frees the records, sets the exit status and makes the
// last display.
void sender_teardown(int16_t result);

}  // namespace tarnwick::send
