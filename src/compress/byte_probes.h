// What a dictionary lookup needs of the byte it adds to a string, in tables
// the compressor's string loops share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "compress/lzw_layout.h"

namespace tarnwick::compress {

// Its hash, the byte as a scattered code (the next string's prefix when the
// lookup misses), and the byte in its place in a key: eight bytes, one load
// each.
struct ByteProbe {
    uint16_t home;
    uint16_t scattered;
    uint32_t key_bits;
};

// The probes, and behind them each byte's hash for its second words and its
// step from one word to the next past those two, so that one base reaches
// all. No step is a multiple of 3, and all are below 683, the table's other
// prime factor, so every probe sequence passes every word and finds an empty
// one.
struct ByteTables {
    std::array<ByteProbe, 256> probe;
    std::array<uint16_t, 256> second_home;
    std::array<uint16_t, 256> step;
};

inline constexpr ByteTables BYTE_TABLES = [] {
    static_assert(CODER_SLOTS == 3 * 3 * 683);
    ByteTables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        tables.probe[byte].home =
            static_cast<uint16_t>((byte * 2654435761u) >> (32 - CODER_CODE_BITS));
        tables.probe[byte].scattered = static_cast<uint16_t>(scatter(byte));
        tables.probe[byte].key_bits = byte << CODER_CODE_BITS;
        tables.second_home[byte] =
            static_cast<uint16_t>(((byte + 77) * 0x85EBCA6Bu) >> (32 - CODER_CODE_BITS));
        uint32_t step = 1 + byte * 37 % 61;
        if (step % 3 == 0) ++step;
        tables.step[byte] = static_cast<uint16_t>(step);
    }
    return tables;
}();

// The word after this one in a probe sequence.
constexpr std::size_t next_word(std::size_t slot, uint32_t step) {
    slot += step;
    return slot >= CODER_SLOTS ? slot - CODER_SLOTS : slot;
}

}  // namespace tarnwick::compress
