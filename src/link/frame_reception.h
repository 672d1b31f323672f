// Reading the sender's stream from the receive ring: data bytes go one by one
// to byte_sink and each block's trailer is tested (receive_frame); a control
// message met inside the stream is read into link_block.message_area
// (receive_message). Only raw framing is read here.
#pragma once

#include <cstdint>

#include "link/byte_slots.h"
#include "link/link_block.h"

namespace tarnwick::link {

enum LinkResult : int16_t {
    LINK_OK = 1,
    LINK_TIMEOUT = 2,      // "Sender stopped" has been set as the last event
    LINK_FRAME_START = 3,  // the lone 0x01 is taken, the byte after it is not
    LINK_USER_ABORT = 4,
    LINK_SINK_ERROR = 5,
    LINK_CHECK_ERROR = 7,
    LINK_MALFORMED = 8,
    LINK_SEQUENCE_ERROR = 9,
    LINK_DECOMPRESS_ERROR = 10,
    LINK_CARRIER_LOST = 11,
};

// Reads `count` data bytes into byte_sink, then with check_trailer the
// sequence and check bytes of the block, which are tested against data_crc or
// data_sum and link_block.expected_sequence (advanced when it matches). count
// is written back on every return; data_sum and data_crc keep running across
// a frame start. timeout_tenths bounds the wait for any one byte.
LinkResult receive_frame(int16_t& count, bool check_trailer, int32_t timeout_tenths);

// Reads the control message whose frame start receive_frame has just met.
// `type` gets its type character, `items` its NUL-terminated item text inside
// link_block.message_area. byte_sink, data_sum and data_crc are as before
// on return.
LinkResult receive_message(char& type, const char*& items, int32_t timeout_tenths);

// The sink receive_message installs: stores the byte at the next position of
// link_block.message_area and returns it (-1 once the area is full).
int message_store(int byte);

}  // namespace tarnwick::link
