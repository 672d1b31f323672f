// The one LZW table shared by the compressor and the decompressor (only one
// side runs at a time), its codes, and the state of both coders. The table is
// taken once per transfer and given back at its end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/byte_slots.h"

namespace tarnwick::compress {

inline constexpr int LZW_CLEAR = 256;
inline constexpr int LZW_END = 257;
inline constexpr int LZW_FIRST_CODE = 258;
inline constexpr int LZW_CODE_LIMIT = 4096;
// Both coders start, and start again after a clear code, with 9-bit codes,
// widening when the next code reaches the first limit.
inline constexpr int LZW_START_WIDTH = 9;
inline constexpr int LZW_FIRST_LIMIT = 1 << LZW_START_WIDTH;
inline constexpr std::size_t LZW_TABLE_BYTES = 24588;
// Bytes taken from a file since the last reset below which a full table
// means the data do not compress.
inline constexpr uint32_t RATIO_WATCH_BYTES = 4300;

// compression_state values.
inline constexpr int16_t COMPRESSION_IDLE = 0;
inline constexpr int16_t COMPRESSION_ACTIVE = 1;
inline constexpr int16_t COMPRESSION_ABANDONED = 2;

struct CoderNodes;
struct DecoderNodes;

// Run forms of a filter's inner operations, for an inner side that can move
// many bytes a call. An input run takes up to room bytes from the same place
// as the slot's operation and returns how many, 0 at the end of the data; it
// counts nothing (the compressor keeps the byte count). An output run takes
// length bytes and returns false when one was refused.
using InputRun = std::size_t (*)(uint8_t* into, std::size_t room);
using OutputRun = bool (*)(const uint8_t* bytes, std::size_t length);

inline constexpr std::size_t INPUT_RUN_BYTES = 256;
// Room for the codes of one run of input at the widest width, a clear or end
// code behind them, and the eight bytes the packer writes at a time.
inline constexpr std::size_t OUTPUT_BYTES = INPUT_RUN_BYTES * 12 / 8 + 16;

struct CompressorState {
    CoderNodes* nodes = nullptr;     // the table as the compressor lays it out
    int next_code = LZW_FIRST_CODE;  // keeps counting past 4096 when full
    int width = LZW_START_WIDTH;
    int threshold = LZW_FIRST_LIMIT;
    int prefix = 0;
    int lookahead = -1;
    // Coded bytes not yet handed out, and the bits of a byte not yet full.
    std::array<uint8_t, OUTPUT_BYTES> output{};
    uint16_t output_next = 0;
    uint16_t output_end = 0;
    uint64_t accumulator = 0;
    int pending_bits = 0;
    link::SourceOperation inner_source = nullptr;
    link::SourceOperation* source_slot = nullptr;
    int32_t* byte_count = nullptr;
    uint32_t count_at_reset = 0;
    // Input taken ahead and not yet coded: from input_run into run_buffer, or
    // one byte at a time from inner_source without one.
    InputRun input_run = nullptr;
    const uint8_t* run_next = nullptr;
    const uint8_t* run_end = nullptr;
    bool input_ended = false;
    std::array<uint8_t, INPUT_RUN_BYTES> run_buffer{};
};

struct DecompressorState {
    DecoderNodes* nodes = nullptr;  // the table as the decompressor lays it out
    int next_code = LZW_FIRST_CODE;
    int width = LZW_START_WIDTH;
    int threshold = LZW_FIRST_LIMIT;
    uint32_t mask = LZW_FIRST_LIMIT - 1;
    int previous_code = 0;
    int first_byte = 0;
    uint32_t accumulator = 0;
    int pending_bits = 0;
    link::SinkOperation inner_sink = nullptr;
    link::SinkOperation* sink_slot = nullptr;
    OutputRun output_run = nullptr;  // the inner sink's run form, if any
    bool failed = false;
};

struct LzwTable {
    // LZW_TABLE_BYTES, laid out by whichever coder runs.
    std::unique_ptr<uint8_t[]> memory;
    int16_t compression_state = COMPRESSION_IDLE;
    CompressorState coder;
    DecompressorState decoder;
};

extern LzwTable lzw_table;

// 1 when the table exists or could be allocated, else 0.
int16_t lzw_acquire();
// Frees the table; compression_state becomes 0.
void lzw_release();
// 0 idle or ended, 1 compressing or decompressing, 2 abandoned by the ratio watch.
int16_t compression_state();

}  // namespace tarnwick::compress
