// The data stream: data bytes and block trailers written straight into the
// transmit buffer with their running checks.
#pragma once

#include <cstdint>

namespace tarnwick::send {

// 1 when the current block is full, 0 when the byte source ended first.
int16_t fill_block();

// Closes a full block: sequence number (the message counter's next value)
// and check, each byte doubled when it is 0x01.
void write_block_trailer();

}  // namespace tarnwick::send
