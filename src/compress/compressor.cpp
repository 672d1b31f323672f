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

// The home of a key: the scattered prefix plus its byte's offset, around the
// table. One add on the way from one probe to the next.
std::size_t home_slot(uint32_t scattered_prefix, uint32_t byte) {
    std::size_t slot = scattered_prefix + BYTE_OFFSETS[byte];
    if (slot >= CODER_SLOTS) slot -= CODER_SLOTS;
    return slot;
}

// The slot holding the key, or the empty slot where it would go.
std::size_t probe(const uint32_t* slots, uint32_t key, std::size_t slot) {
    for (;;) {
        const uint32_t word = slots[slot];
        if (word >> CODER_CODE_BITS == key || word == CODER_EMPTY_SLOT) return slot;
        if (++slot == CODER_SLOTS) slot = 0;
    }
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
    c.accumulator |= static_cast<uint32_t>(code) << c.pending_bits;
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
void code_last_string(int prefix, int32_t taken) {
    auto& c = lzw_table.coder;
    count_input(taken + 1);
    c.run_next = c.run_end;
    c.lookahead = -1;
    emit(prefix);
    end_stream(COMPRESSION_IDLE);
}

// Extends the match as far as the dictionary allows and emits one code.
// The loop keeps its state in locals: the inner source may touch any global.
void produce_code() {
    auto& c = lzw_table.coder;
    uint32_t* const slots = c.nodes->slot.data();
    const uint8_t* next = c.run_next;
    const uint8_t* end = c.run_end;
    uint32_t prefix = scatter(static_cast<uint32_t>(c.lookahead));
    int32_t taken = 0;
    for (;;) {
        if (next == end) {
            if (!refill()) return code_last_string(static_cast<int>(gather(prefix)), taken);
            next = c.run_next;
            end = c.run_end;
        }
        const uint32_t byte = *next++;
        ++taken;
        const uint32_t key = prefix << 8 | byte;
        const std::size_t slot = probe(slots, key, home_slot(prefix, byte));
        const uint32_t word = slots[slot];
        if (word != CODER_EMPTY_SLOT) {
            prefix = word & CODER_CODE_MASK;
            continue;
        }
        c.run_next = next;
        c.lookahead = static_cast<int>(byte);
        if (c.next_code < LZW_CODE_LIMIT) {
            slots[slot] = key << CODER_CODE_BITS | scatter(static_cast<uint32_t>(c.next_code));
        }
        ++c.next_code;
        emit(static_cast<int>(gather(prefix)));
        count_input(taken);
        return;
    }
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
