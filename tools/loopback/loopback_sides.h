// The two sides of the loopback, written against the module's serial driver
// only: port_open, the transmit double buffer, receive_ring and its flow
// control. The byte at position i is pattern_byte(i) on both sides.
#pragma once

#include <cstdint>

#include "loopback_options.h"

namespace tarnwick::loopback {

inline constexpr uint8_t START_BYTE = 'S';
inline constexpr uint8_t DONE_BYTE = 'D';

constexpr uint8_t pattern_byte(uint32_t i) {
    return static_cast<uint8_t>((i * 2654435761u) >> 24 ^ i);
}

// Each returns the program's exit status: 0 when every byte arrived in order.
int run_sender(const LoopbackOptions& options);
int run_receiver(const LoopbackOptions& options);

}  // namespace tarnwick::loopback
