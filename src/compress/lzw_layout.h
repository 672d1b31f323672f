// How each coder lays out its nodes in the shared table. Only one coder runs
// at a time, so each places its layout over the same memory when put in.
#pragma once

#include <array>
#include <cstdint>
#include <new>

#include "compress/lzw_table.h"

namespace tarnwick::compress {

// The compressor's dictionary: an open-addressed table of words, each packing
// a string's key (prefix << 8 | byte, 20 bits) above its code (12 bits), so a
// probe is one load and one compare. A string's first word is its prefix's
// code exclusive-or a hash of its byte, in the table's first 4096 words; its
// second word is in the 2048 behind them, by the prefix and another hash of
// the byte, so that strings sharing a first word part there. Both are read at
// once; past them a miss probes on, by a step its byte chooses, up to an
// empty word. The table is never more than 63% full (3838 strings in 6147
// words). Codes are kept scattered (times an odd number, modulo 4096, a
// one-to-one mapping), so that the codes in use spread over the first words.
// An empty word holds the key of prefix 256, which no string has.
inline constexpr std::size_t CODER_SLOTS = LZW_TABLE_BYTES / sizeof(uint32_t);
inline constexpr uint32_t CODER_CODE_BITS = 12;
inline constexpr uint32_t CODER_CODE_MASK = (1u << CODER_CODE_BITS) - 1;
inline constexpr uint32_t CODER_SCATTER = 0x9E3;  // odd: a one-to-one mapping of 12 bits

constexpr uint32_t scatter(uint32_t code) {
    return (code * CODER_SCATTER) & CODER_CODE_MASK;
}

// The inverse of CODER_SCATTER modulo 4096.
inline constexpr uint32_t CODER_GATHER = [] {
    uint32_t inverse = 1;
    for (uint32_t i = 1; i < 4096; i += 2)
        if (scatter(i) == 1) inverse = i;
    return inverse;
}();

constexpr uint32_t gather(uint32_t scattered) {
    return (scattered * CODER_GATHER) & CODER_CODE_MASK;
}

static_assert(gather(scatter(4095)) == 4095 && gather(scatter(258)) == 258);

inline constexpr uint32_t CODER_EMPTY_SLOT = scatter(LZW_CLEAR) << (8 + CODER_CODE_BITS);
inline constexpr uint32_t CODER_KEY_SHIFT = 8 + CODER_CODE_BITS;
inline constexpr std::size_t CODER_FIRST_WORDS = std::size_t{1} << CODER_CODE_BITS;
static_assert(CODER_FIRST_WORDS + CODER_FIRST_WORDS / 2 <= CODER_SLOTS);

// A string's words from its prefix (scattered) and its byte's two hashes.
constexpr std::size_t first_word(uint32_t prefix, uint32_t home) {
    return prefix ^ home;
}

constexpr std::size_t second_word(uint32_t prefix, uint32_t second_home) {
    return CODER_FIRST_WORDS + ((prefix ^ second_home) >> 1);
}

struct CoderNodes {
    std::array<uint32_t, CODER_SLOTS> slot;
};

// The decompressor's strings: each code's prefix, length and last byte, in
// arrays of their own, so that a step of the spelling waits only for the load
// of the prefix before it, and its start is known before it; and room to
// spell the longest string backwards (one byte more for a code that equals
// next code). No string is longer than the codes there are.
struct DecoderNodes {
    std::array<uint16_t, LZW_CODE_LIMIT> prefix;
    std::array<uint16_t, LZW_CODE_LIMIT> length;
    std::array<uint8_t, LZW_CODE_LIMIT> last;
    std::array<uint8_t, LZW_CODE_LIMIT + 1> spelling;
};

static_assert(sizeof(CoderNodes) <= LZW_TABLE_BYTES);
static_assert(sizeof(DecoderNodes) <= LZW_TABLE_BYTES);

// Begins the lifetime of a layout over the table; the contents are left as
// they are, each coder resets what it reads.
template <typename Nodes>
Nodes* place_nodes() {
    return new (lzw_table.memory.get()) Nodes;
}

}  // namespace tarnwick::compress
