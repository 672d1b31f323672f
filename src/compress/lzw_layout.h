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
// probe is one load and one compare. A miss probes the following words up to
// an empty one; the table is never more than 63% full (3838 strings in 6147
// words). An empty word holds the key of prefix 256, which no string has.
inline constexpr std::size_t CODER_SLOTS = LZW_TABLE_BYTES / sizeof(uint32_t);
inline constexpr uint32_t CODER_CODE_BITS = 12;
inline constexpr uint32_t CODER_CODE_MASK = (1u << CODER_CODE_BITS) - 1;
inline constexpr uint32_t CODER_EMPTY_SLOT = uint32_t{LZW_CLEAR} << (8 + CODER_CODE_BITS);

struct CoderNodes {
    std::array<uint32_t, CODER_SLOTS> slot;
};

// The decompressor's strings: each code's prefix and last byte, and room to
// spell the longest string backwards (one byte more for a code that equals
// next code).
struct DecoderNodes {
    std::array<uint16_t, LZW_CODE_LIMIT> prefix;
    std::array<uint8_t, LZW_CODE_LIMIT> last_byte;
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
