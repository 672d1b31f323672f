// The LZW compressor. Codes are packed least significant bit first; the
// width grows right after the code whose creation made next code pass the
// threshold, and a miss with a full table either clears the dictionary or,
// when the data have not compressed, ends the stream (the ratio watch).
// Input is taken in runs when the inner side offers them: the bytes taken
// ahead and not yet coded are handed on after the end code, and the byte
// count is kept by the compressor for exactly the bytes it has consumed.
#include "compress/compressor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "compress/lzw_layout.h"
#include "compress/string_run.h"

namespace tarnwick::compress {

namespace {

constexpr int MAX_WIDTH = 12;

void reset_dictionary() {
    auto& c = lzw_table.coder;
    c.width = LZW_START_WIDTH;
    c.threshold = LZW_FIRST_LIMIT;
    c.next_code = LZW_FIRST_CODE;
    c.nodes->slot.fill(CODER_EMPTY_SLOT);
}

// Adds a code to the output, its whole bytes to those waiting.
void emit(int code) {
    auto& c = lzw_table.coder;
    c.accumulator |= static_cast<uint64_t>(code) << c.pending_bits;
    c.pending_bits += c.width;
    while (c.pending_bits >= 8) {
        c.output[c.output_end++] = static_cast<uint8_t>(c.accumulator);
        c.accumulator >>= 8;
        c.pending_bits -= 8;
    }
}

// Adds codes kept scattered, all at the current width. Writes eight bytes
// at a time and advances by the whole ones, so there is no branch a code.
void emit_scattered(const uint16_t* code, const uint16_t* end) {
    auto& c = lzw_table.coder;
    uint64_t accumulator = c.accumulator;
    auto pending = static_cast<uint32_t>(c.pending_bits);
    const auto width = static_cast<uint32_t>(c.width);
    uint8_t* out = c.output.data() + c.output_end;
    for (; code != end; ++code) {
        accumulator |= static_cast<uint64_t>(gather(*code)) << pending;
        pending += width;
        std::memcpy(out, &accumulator, sizeof accumulator);
        out += pending / 8;
        accumulator >>= pending & ~7u;
        pending &= 7;
    }
    c.output_end = static_cast<uint16_t>(out - c.output.data());
    c.accumulator = accumulator;
    c.pending_bits = static_cast<int>(pending);
}

void end_stream(int16_t state) {
    auto& c = lzw_table.coder;
    emit(LZW_END);
    *c.source_slot = compress_drain;
    lzw_table.compression_state = state;
}

bool counts_input() {
    const auto& c = lzw_table.coder;
    return c.input_run != nullptr && c.byte_count != nullptr;
}

void count_input(int32_t bytes) {
    if (counts_input()) *lzw_table.coder.byte_count += bytes;
}

// Takes the next run of input; false at its end. Without a run form the
// inner source gives one byte a call (it counts its own calls).
bool refill() {
    auto& c = lzw_table.coder;
    if (c.input_ended) return false;
    if (c.input_run != nullptr) {
        const std::size_t taken = c.input_run(c.run_buffer.data(), c.run_buffer.size());
        c.run_next = c.run_buffer.data();
        c.run_end = c.run_next + taken;
        c.input_ended = taken == 0;
        return taken != 0;
    }
    const int byte = c.inner_source();
    c.input_ended = byte == -1;
    if (c.input_ended) return false;
    c.run_buffer[0] = static_cast<uint8_t>(byte);
    c.run_next = c.run_buffer.data();
    c.run_end = c.run_next + 1;
    return true;
}

// The end of the input: the last string, then the end code. The reader's
// call that found the end counts as one, as it does byte by byte.
void code_last_string() {
    auto& c = lzw_table.coder;
    count_input(1);
    emit(c.lookahead);
    c.lookahead = -1;
    end_stream(COMPRESSION_IDLE);
}

uint32_t bytes_since_reset() {
    const auto& c = lzw_table.coder;
    return static_cast<uint32_t>(*c.byte_count) - c.count_at_reset;
}

void grow_or_watch() {
    auto& c = lzw_table.coder;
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

// Codes strings from the input taken ahead, up to its end (or a run's
// length of it) or the code that passes the threshold, then adds their
// codes to the output. The one miss with the table full writes a useless
// word into the table, which the clear or the end that follows it makes
// harmless. Bytes count as consumed when their string is coded.
void code_strings() {
    auto& c = lzw_table.coder;
    // No more bytes than codes left before the threshold: each byte makes at
    // most one code, so the code that passes it, if any, is the last.
    const std::size_t length =
        std::min({static_cast<std::size_t>(c.run_end - c.run_next), INPUT_RUN_BYTES,
                  static_cast<std::size_t>(c.threshold + 1 - c.next_code)});
    std::array<uint16_t, INPUT_RUN_BYTES> codes;
    StringRun run;
    run.next = c.run_next;
    run.end = c.run_next + length;
    run.code_end = codes.data();
    run.prefix = scatter(static_cast<uint32_t>(c.lookahead));
    run.next_code = static_cast<uint32_t>(c.next_code);
    code_string_run(c.nodes->slot.data(), run);
    c.next_code = static_cast<int>(run.next_code);
    c.lookahead = static_cast<int>(gather(run.prefix));
    if (counts_input()) *c.byte_count += static_cast<int32_t>(length);
    c.run_next = run.end;
    emit_scattered(codes.data(), run.code_end);
}

// Fills the output with at least one byte: codes strings run by run until
// one is complete, then a new width, a clear or the end of the stream when
// next code has passed the threshold, or the last string and the end code
// at the end of the input.
void produce_codes() {
    auto& c = lzw_table.coder;
    c.output_next = c.output_end = 0;
    while (c.output_next == c.output_end) {
        if (c.run_next == c.run_end && !refill()) return code_last_string();
        code_strings();
        if (c.next_code > c.threshold) return grow_or_watch();
    }
}

// Out of line, so that handing out a byte already coded needs no frame.
[[gnu::noinline]] int produce_and_hand_out() {
    produce_codes();
    auto& c = lzw_table.coder;
    return c.output[c.output_next++];
}

// The stream's start: a fresh dictionary and the clear code, the first byte
// already taken as the lookahead.
void begin_stream(link::SourceOperation* source_slot, uint32_t count_at_install) {
    auto& c = lzw_table.coder;
    c.source_slot = source_slot;
    c.count_at_reset = count_at_install;
    c.lookahead = *c.run_next++;
    count_input(1);
    *source_slot = compress_next;
    reset_dictionary();
    emit(LZW_CLEAR);
    lzw_table.compression_state = COMPRESSION_ACTIVE;
}

int no_more_input() {
    return -1;
}

std::size_t no_input_run(uint8_t*, std::size_t) {
    return 0;
}

}  // namespace

int16_t compress_install(link::SourceOperation* source_slot, int32_t* byte_count, InputRun run) {
    if (lzw_acquire() == 0) return 0;
    auto& c = lzw_table.coder;
    link::SourceOperation inner = *source_slot;
    // Put in again over itself, it stays in front of the same reader.
    const bool over_itself = inner == compress_next || inner == compress_drain;
    if (over_itself) inner = c.inner_source;
    const uint32_t count_at_install =
        byte_count != nullptr ? static_cast<uint32_t>(*byte_count) : 0;
    c = {};
    c.inner_source = inner;
    c.input_run = run;
    c.byte_count = byte_count;
    c.nodes = place_nodes<CoderNodes>();
    if (!refill()) {
        count_input(1);
        // The old stream's state is gone: the reader takes the slot again.
        if (over_itself) *source_slot = inner;
        return 0;
    }
    begin_stream(source_slot, count_at_install);
    return 1;
}

int compress_next() {
    auto& c = lzw_table.coder;
    if (c.output_next == c.output_end) return produce_and_hand_out();
    return c.output[c.output_next++];
}

int compress_drain() {
    auto& c = lzw_table.coder;
    if (c.output_next != c.output_end) return c.output[c.output_next++];
    if (c.pending_bits > 0) {
        // The last byte, filled up with zero bits.
        c.pending_bits = 0;
        return static_cast<int>(c.accumulator & 0xFF);
    }
    const bool run_left = c.run_next != c.run_end;
    if (c.lookahead != -1) {
        const int byte = c.lookahead;
        c.lookahead = -1;
        if (!run_left) *c.source_slot = c.inner_source;
        return byte;
    }
    if (run_left) {
        count_input(1);
        const int byte = *c.run_next++;
        if (c.run_next == c.run_end) *c.source_slot = c.inner_source;
        return byte;
    }
    *c.source_slot = c.inner_source;
    // At the end of the input the reader keeps saying so; after a stream that
    // ended before coding anything, it has every byte still to give.
    return c.input_ended ? -1 : c.inner_source();
}

void compress_install_ended(link::SourceOperation* source_slot) {
    auto& c = lzw_table.coder;
    link::SourceOperation inner = *source_slot;
    if (inner == compress_next || inner == compress_drain) inner = c.inner_source;
    c = {};
    c.inner_source = inner;
    c.source_slot = source_slot;
    c.width = LZW_START_WIDTH;
    emit(LZW_END);
    *source_slot = compress_drain;
    lzw_table.compression_state = COMPRESSION_ABANDONED;
}

bool compression_shrinks(const uint8_t* bytes, std::size_t length) {
    if (length == 0 || lzw_acquire() == 0) return false;
    auto& c = lzw_table.coder;
    const int16_t state = lzw_table.compression_state;
    link::SourceOperation slot = no_more_input;
    int32_t count = 0;
    c = {};
    c.inner_source = no_more_input;
    c.input_run = no_input_run;
    c.byte_count = &count;
    c.nodes = place_nodes<CoderNodes>();
    c.run_next = bytes;
    c.run_end = bytes + length;
    begin_stream(&slot, 0);
    std::size_t coded = 0;
    while (coded < length && slot() != -1)
        ++coded;
    c = {};
    lzw_table.compression_state = state;
    return coded < length;
}

}  // namespace tarnwick::compress
