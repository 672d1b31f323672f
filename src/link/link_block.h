// The link control block shared by the link layer and the running side, and
// the running checks of the current data block. One block per transfer: the
// running side resets it with `link_block = {};` at its set-up.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "serial/tick_clock.h"

namespace tarnwick::link {

using LinkTickTime = serial::TickTime;

inline constexpr uint8_t SOH = 0x01;  // frame start
inline constexpr uint8_t BS = 0x08;   // backspace
inline constexpr std::size_t MESSAGE_TEXT_LIMIT = 253;
// Room for the longest text (254), its two check bytes and the NUL.
inline constexpr std::size_t MESSAGE_TEXT_BYTES = 258;
// A received message: sequence, up to 252 item bytes and two check bytes.
inline constexpr std::size_t MESSAGE_AREA_BYTES = 258;

struct LinkControlBlock {
    uint16_t block_length = 0;
    int16_t current_file_number = 0;
    // Sending side: data bytes already in the block; receiving side: data
    // bytes still expected, counted down by receive_frame.
    int16_t bytes_in_block = 0;
    int32_t timeout_tenths = 0;
    int16_t retry_count = 0;
    int32_t bytes_before_file = 0;
    int32_t sizes_before_file = 0;
    int16_t user_cancel = 0;
    int16_t use_crc = 0;  // 1: CRC-16 checks, 0: 16-bit sums
    LinkTickTime start_time = 0;
    int32_t total_elapsed = 0;
    // Type, length byte, sequence byte, items, NUL; the check bytes stand
    // behind the text only while message_send runs.
    std::array<char, MESSAGE_TEXT_BYTES> message_text{};
    int16_t message_sequence = 0;
    int16_t printable_framing = 0;
    int16_t buffered_output = 0;
    LinkTickTime last_send_time = 0;
    std::FILE* open_stream = nullptr;

    // The receiving side's reception fields. They live here rather than in
    // the receiver's record so that the link layer owns what it advances.
    // Sequence (0..255) expected in the next block or sender message.
    uint16_t expected_sequence = 0;
    // Where receive_message stores a sender message.
    std::array<uint8_t, MESSAGE_AREA_BYTES> message_area{};
    // Next position of message_store in message_area.
    uint16_t message_store_position = 0;
    // The last receive_message ran into a lone 0x01 after its first byte:
    // that 0x01 is taken and the frame it starts follows in the ring.
    bool message_cut_by_frame_start = false;
};

extern LinkControlBlock link_block;

// A running 32-bit figure (bytes, sizes) plus more, stopped at the ends of 32
// bits: the sizes a peer announces can add up beyond them.
constexpr int32_t figure_plus(int32_t figure, int64_t more) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{figure} + more, INT32_MIN, INT32_MAX));
}

// Running checks of the current data block, outside the block because only
// one data stream runs at a time: the 16-bit arithmetic sum and the CRC-16.
extern uint16_t data_sum;
extern uint16_t data_crc;

}  // namespace tarnwick::link
