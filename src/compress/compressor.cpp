// The LZW compressor. Codes are packed least significant bit first; the
// width grows right after the code whose creation made next code pass the
// threshold, and a miss with a full table either clears the dictionary or,
// when the data have not compressed, ends the stream (the ratio watch).
// Input is taken in runs when the inner side offers them: the bytes taken
// ahead and not yet coded are handed on after the end code, and the byte
// count is kept by the compressor for exactly the bytes it has consumed.
#include "compress/compressor.h"

#include <array>

#include "compress/lzw_layout.h"

namespace tarnwick::compress {

namespace {

constexpr int MAX_WIDTH = 12;

// Each byte's offset into the table, spread over it by a multiplicative hash.
constexpr std::array<uint16_t, 256> BYTE_OFFSETS = [] {
    std::array<uint16_t, 256> offsets{};
    for (uint32_t byte = 0; byte < 256; ++byte)
        offsets[byte] = static_cast<uint16_t>((uint64_t{byte * 2654435761u} * CODER_SLOTS) >> 32);
    return offsets;
}();

// Each byte's step from one probe to the next. Keys that share a home but
// not their byte part ways at once, which shortens the runs of full words a
// single step builds (about 0.1 probe a byte fewer on text). No step is a
// multiple of 3, and all are below 683, the table's other prime factor, so
// every probe sequence passes every word and finds an empty one.
constexpr std::array<uint16_t, 256> BYTE_STEPS = [] {
    static_assert(CODER_SLOTS == 3 * 3 * 683);
    std::array<uint16_t, 256> steps{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t step = 1 + byte * 37 % 61;
        if (step % 3 == 0) ++step;
        steps[byte] = static_cast<uint16_t>(step);
    }
    return steps;
}();

// The home of a key: the scattered prefix plus its byte's offset, around the
// table. One add on the way from one probe to the next.
std::size_t home_slot(uint32_t scattered_prefix, uint32_t byte) {
    std::size_t slot = scattered_prefix + BYTE_OFFSETS[byte];
    if (slot >= CODER_SLOTS) slot -= CODER_SLOTS;
    return slot;
}

void reset_dictionary() {
    auto& c = lzw_table.coder;
    c.width = LZW_START_WIDTH;
    c.threshold = LZW_FIRST_LIMIT;
    c.next_code = LZW_FIRST_CODE;
    c.nodes->slot.fill(CODER_EMPTY_SLOT);
}

void emit(int code) {
    auto& c = lzw_table.coder;
    c.accumulator |= static_cast<uint64_t>(code) << c.pending_bits;
    c.pending_bits += c.width;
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
void code_last_string(int prefix) {
    auto& c = lzw_table.coder;
    count_input(1);
    c.run_next = c.run_end;
    c.lookahead = -1;
    emit(prefix);
    end_stream(COMPRESSION_IDLE);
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

// Room left in the accumulator for one more string: its code and a clear or
// end code behind it.
constexpr int ACCUMULATOR_ROOM = 64 - 2 * MAX_WIDTH;

// Codes strings until the accumulator is nearly full, so that most calls
// merely hand out pending bits and the work of many codes is done in one
// loop. The loop keeps its state in locals (the inner source may touch any
// global) and puts it back for a new run and at its end. Bytes count as
// consumed when their string is coded, a few codes ahead of the output.
[[gnu::noinline]] void produce_codes() {
    auto& c = lzw_table.coder;
    uint32_t* const slots = c.nodes->slot.data();
    const bool counting = counts_input();
    const uint8_t* next = c.run_next;
    const uint8_t* end = c.run_end;
    const uint8_t* uncounted = next;
    uint64_t accumulator = c.accumulator;
    int pending = c.pending_bits;
    int next_code = c.next_code;
    const int width = c.width;
    const int threshold = c.threshold;
    uint32_t prefix = scatter(static_cast<uint32_t>(c.lookahead));
    const auto put_back = [&] {
        if (counting) *c.byte_count += static_cast<int32_t>(next - uncounted);
        uncounted = next;
        c.run_next = next;
        c.accumulator = accumulator;
        c.pending_bits = pending;
        c.next_code = next_code;
    };
    while (pending <= ACCUMULATOR_ROOM) {
        // Extend the match as far as the dictionary allows.
        uint32_t key = 0;
        std::size_t slot = 0;
        for (;;) {
            if (next == end) {
                put_back();
                if (!refill()) return code_last_string(static_cast<int>(gather(prefix)));
                next = uncounted = c.run_next;
                end = c.run_end;
            }
            const uint32_t byte = *next++;
            key = prefix << 8 | byte;
            slot = home_slot(prefix, byte);
            uint32_t word = slots[slot];
            // A hit at home, the common case, tests the key alone.
            while (word >> CODER_CODE_BITS != key) {
                if (word == CODER_EMPTY_SLOT) goto new_string;
                slot += BYTE_STEPS[byte];
                if (slot >= CODER_SLOTS) slot -= CODER_SLOTS;
                word = slots[slot];
            }
            prefix = word & CODER_CODE_MASK;
        }
    new_string:
        if (next_code < LZW_CODE_LIMIT) {
            slots[slot] = key << CODER_CODE_BITS | scatter(static_cast<uint32_t>(next_code));
        }
        ++next_code;
        accumulator |= static_cast<uint64_t>(gather(prefix)) << pending;
        pending += width;
        // The byte that missed begins the next string.
        prefix = scatter(key & 0xFF);
        // A new width, a clear or the end of the stream: the call ends with
        // the code that caused it.
        if (next_code > threshold) break;
    }
    put_back();
    c.lookahead = static_cast<int>(gather(prefix));
    if (next_code > threshold) grow_or_watch();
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
    c.accumulator = LZW_CLEAR;
    c.pending_bits = LZW_START_WIDTH;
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
    if (lzw_table.coder.pending_bits < 8) produce_codes();
    return take_output_byte();
}

int compress_drain() {
    auto& c = lzw_table.coder;
    if (c.pending_bits > 0) {
        const int byte = take_output_byte();
        if (c.pending_bits < 0) c.pending_bits = 0;
        return byte;
    }
    c.pending_bits = 0;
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
