// The LZW compressor. Codes are packed least significant bit first; the
// width grows right after the code whose creation made next code pass the
// threshold, and a miss with a full table either clears the dictionary or,
// when the data have not compressed, ends the stream (the ratio watch).
#include "compress/compressor.h"

#include "compress/lzw_layout.h"

namespace tarnwick::compress {

namespace {

constexpr int MAX_WIDTH = 12;

uint32_t key_of(int prefix, int byte) {
    return static_cast<uint32_t>(prefix) << 8 | static_cast<uint32_t>(byte);
}

uint32_t bucket_of(uint32_t key) {
    return (key * 2654435761u) >> (32 - CODER_BUCKET_BITS);
}

void reset_dictionary() {
    auto& c = lzw_table.coder;
    c.width = LZW_START_WIDTH;
    c.threshold = LZW_FIRST_LIMIT;
    c.next_code = LZW_FIRST_CODE;
    c.nodes->bucket_head.fill(0);
}

void emit(int code) {
    auto& c = lzw_table.coder;
    c.accumulator |= static_cast<uint32_t>(code) << c.pending_bits;
    c.pending_bits += c.width;
}

// The code of the string with this key, or 0 when it is not known.
int find_string(const CoderNodes& nodes, uint32_t key) {
    uint32_t code = nodes.bucket_head[bucket_of(key)];
    while (code != 0) {
        const uint32_t entry = nodes.entry[code];
        if (entry >> CODER_NEXT_BITS == key) break;
        code = entry & CODER_NEXT_MASK;
    }
    return static_cast<int>(code);
}

void add_string(CoderNodes& nodes, uint32_t key, int code) {
    const uint32_t bucket = bucket_of(key);
    nodes.entry[code] = key << CODER_NEXT_BITS | nodes.bucket_head[bucket];
    nodes.bucket_head[bucket] = static_cast<uint16_t>(code);
}

void end_stream(int16_t state) {
    auto& c = lzw_table.coder;
    emit(LZW_END);
    *c.source_slot = compress_drain;
    lzw_table.compression_state = state;
}

// Extends the match as far as the dictionary allows and emits one code.
// The loop keeps its state in locals: the inner source may touch any global.
void produce_code() {
    auto& c = lzw_table.coder;
    CoderNodes& nodes = *c.nodes;
    const link::SourceOperation inner = c.inner_source;
    int prefix = c.lookahead;
    int byte = 0;
    uint32_t key = 0;
    for (;;) {
        byte = inner();
        if (byte == -1) {
            c.lookahead = -1;
            emit(prefix);
            end_stream(COMPRESSION_IDLE);
            return;
        }
        key = key_of(prefix, byte);
        const int longer = find_string(nodes, key);
        if (longer == 0) break;
        prefix = longer;
    }
    c.lookahead = byte;
    if (c.next_code < LZW_CODE_LIMIT) add_string(nodes, key, c.next_code);
    ++c.next_code;
    emit(prefix);
}

uint32_t bytes_since_reset() {
    const auto& c = lzw_table.coder;
    return static_cast<uint32_t>(*c.byte_count) - c.count_at_reset;
}

void grow_or_watch() {
    auto& c = lzw_table.coder;
    if (c.next_code <= c.threshold) return;
    if (c.width < MAX_WIDTH) {
        ++c.width;
        c.threshold *= 2;
        return;
    }
    if (c.byte_count != nullptr && bytes_since_reset() < RATIO_WATCH_BYTES) {
        end_stream(COMPRESSION_ABANDONED);
        return;
    }
    emit(LZW_CLEAR);
    reset_dictionary();
    if (c.byte_count != nullptr) c.count_at_reset = static_cast<uint32_t>(*c.byte_count);
}

int take_output_byte() {
    auto& c = lzw_table.coder;
    const int byte = static_cast<int>(c.accumulator & 0xFF);
    c.accumulator >>= 8;
    c.pending_bits -= 8;
    return byte;
}

// Only a new code moves next code, so the width and the ratio watch need a
// look only in a call that produced one. Kept out of line so that the calls
// that merely hand out pending bits stay cheap.
[[gnu::noinline]] int next_with_new_code() {
    produce_code();
    const int byte = take_output_byte();
    if (lzw_table.compression_state == COMPRESSION_ACTIVE) grow_or_watch();
    return byte;
}

}  // namespace

int16_t compress_install(link::SourceOperation* source_slot, const int32_t* byte_count) {
    if (lzw_acquire() == 0) return 0;
    auto& c = lzw_table.coder;
    link::SourceOperation inner = *source_slot;
    // Put in again over itself, it stays in front of the same reader.
    if (inner == compress_next || inner == compress_drain) inner = c.inner_source;
    const uint32_t count_at_install =
        byte_count != nullptr ? static_cast<uint32_t>(*byte_count) : 0;
    const int first = inner();
    if (first == -1) return 0;
    c = {};
    c.inner_source = inner;
    c.source_slot = source_slot;
    c.byte_count = byte_count;
    c.count_at_reset = count_at_install;
    c.lookahead = first;
    c.nodes = place_nodes<CoderNodes>();
    *source_slot = compress_next;
    reset_dictionary();
    c.accumulator = LZW_CLEAR;
    c.pending_bits = LZW_START_WIDTH;
    lzw_table.compression_state = COMPRESSION_ACTIVE;
    return 1;
}

int compress_next() {
    if (lzw_table.coder.pending_bits >= 8) return take_output_byte();
    return next_with_new_code();
}

int compress_drain() {
    auto& c = lzw_table.coder;
    if (c.pending_bits > 0) {
        const int byte = take_output_byte();
        if (c.pending_bits < 0) c.pending_bits = 0;
        return byte;
    }
    *c.source_slot = c.inner_source;
    c.pending_bits = 0;
    return c.lookahead;
}

}  // namespace tarnwick::compress
