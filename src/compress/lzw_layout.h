// How each coder lays out its nodes in the shared table. Only one coder runs
// at a time, so each places its layout over the same memory when put in.
#pragma once

#include <array>
#include <cstdint>
#include <new>

#include "compress/lzw_table.h"

namespace tarnwick::compress {

// The compressor's dictionary: a hash of (prefix code, byte) chained through
// the codes themselves. Each code's entry packs its key (prefix << 8 | byte,
// 20 bits) above the next code of its bucket (12 bits), so a step along a
// chain is one load. Code 0 ends a chain (no string code is below 258).
inline constexpr uint32_t CODER_BUCKET_BITS = 12;
inline constexpr std::size_t CODER_BUCKETS = std::size_t{1} << CODER_BUCKET_BITS;
inline constexpr uint32_t CODER_NEXT_BITS = 12;
inline constexpr uint32_t CODER_NEXT_MASK = (1u << CODER_NEXT_BITS) - 1;

struct CoderNodes {
    std::array<uint16_t, CODER_BUCKETS> bucket_head;
    std::array<uint32_t, LZW_CODE_LIMIT> entry;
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
