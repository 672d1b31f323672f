// CRC-16 with the reflected CCITT polynomial (0x8408), initial 0, no final
// inversion, computed a nibble at a time with the constant 0x1081. A receiver
// that feeds the two check bytes (low first) through the same register ends
// with 0 when nothing was damaged.
#pragma once

#include <cstdint>

#include "link/link_block.h"

namespace tarnwick::link {

constexpr uint16_t crc16_next(uint16_t crc, uint8_t byte) {
    unsigned q = (crc ^ byte) & 0x0Fu;
    crc = static_cast<uint16_t>((crc >> 4) ^ (q * 0x1081u));
    q = (crc ^ (byte >> 4)) & 0x0Fu;
    return static_cast<uint16_t>((crc >> 4) ^ (q * 0x1081u));
}

// Feeds one byte into data_crc.
inline void crc16_update(uint8_t byte) {
    data_crc = crc16_next(data_crc, byte);
}

}  // namespace tarnwick::link
