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

constexpr std::size_t around_table(std::size_t slot) {
    return slot >= CODER_SLOTS ? slot - CODER_SLOTS : slot;
}

// What a lookup needs of its byte, in one place of eight bytes: the offsets
// of the first two words of its probe sequences, the byte as a scattered
// code (the next string's prefix when the lookup misses), and its step.
struct ByteProbe {
    uint16_t first;
    uint16_t second;
    uint16_t scattered;
    uint16_t step;
};

constexpr std::array<ByteProbe, 256> BYTE_PROBES = [] {
    std::array<ByteProbe, 256> probes{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        probes[byte].first = BYTE_OFFSETS[byte];
        probes[byte].second =
            static_cast<uint16_t>(around_table(BYTE_OFFSETS[byte] + BYTE_STEPS[byte]));
        probes[byte].scattered = static_cast<uint16_t>(scatter(byte));
        probes[byte].step = BYTE_STEPS[byte];
    }
    return probes;
}();

// A word compared with a key shifted into its key bits leaves the word's
// code when the keys are equal, and a number above the codes when not.
constexpr uint32_t CODER_NO_MATCH = CODER_CODE_MASK;

// Whether a string is in the dictionary changes from byte to byte without a
// pattern a branch predictor could learn, so the choices on that path are
// made by conditional moves, which the compiler would otherwise turn back
// into branches. found, if a key matched (at most CODER_NO_MATCH), else
// otherwise.
inline uint32_t code_if_found(uint32_t found, uint32_t otherwise) {
#if defined(__x86_64__)
    asm("cmpl %2, %1\n\tcmovbe %1, %0" : "+r"(otherwise) : "r"(found), "i"(CODER_NO_MATCH) : "cc");
    return otherwise;
#else
    return found <= CODER_NO_MATCH ? found : otherwise;
#endif
}

template <typename T>
T choose(uint32_t condition, T if_true, T if_false) {
#if defined(__x86_64__)
    asm("testl %2, %2\n\tcmovnz %1, %0" : "+r"(if_false) : "r"(if_true), "r"(condition) : "cc");
    return if_false;
#else
    return condition ? if_true : if_false;
#endif
}

// The condition as one value, so that its parts make one branch and not one
// each.
inline bool all_in_one_test(bool condition) {
    asm("" : "+r"(condition));
    return condition;
}

// The rest of a probe sequence, past its first two words: the word that
// holds the key, or the empty word where it goes.
[[gnu::noinline]] std::size_t probe_on(const uint32_t* slots, std::size_t slot, uint32_t step,
                                       uint32_t key_bits) {
    for (;;) {
        slot = around_table(slot + step);
        const uint32_t word = slots[slot];
        if ((word ^ key_bits) <= CODER_NO_MATCH || word == CODER_EMPTY_SLOT) return slot;
    }
}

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
// codes to the output. A lookup looks at the first two words of its key's
// probe sequence at once and decides from them, without a branch, in all
// but a few cases in a hundred. A hit writes its word to a spare place; the
// one miss with the table full writes a useless word into the table, which
// the clear or the end that follows it makes harmless. Bytes count as
// consumed when their string is coded. The loop keeps its state in locals
// and puts it back at its end.
void code_strings() {
    auto& c = lzw_table.coder;
    uint32_t* const slots = c.nodes->slot.data();
    const uint8_t* next = c.run_next;
    auto next_code = static_cast<uint32_t>(c.next_code);
    // No more bytes than codes left before the threshold: each byte makes at
    // most one code, so the code that passes it, if any, is the last.
    const std::size_t length =
        std::min({static_cast<std::size_t>(c.run_end - next), INPUT_RUN_BYTES,
                  static_cast<std::size_t>(c.threshold + 1) - next_code});
    const uint8_t* const end = next + length;
    uint32_t prefix = scatter(static_cast<uint32_t>(c.lookahead));
    std::array<uint16_t, INPUT_RUN_BYTES> codes;
    uint16_t* code_end = codes.data();
    uint32_t spare = 0;
    while (next != end) {
        const uint32_t byte = *next++;
        const ByteProbe& probe = BYTE_PROBES[byte];
        const uint32_t key_bits = (prefix << 8 | byte) << CODER_CODE_BITS;
        const std::size_t first = around_table(std::size_t{prefix} + probe.first);
        const std::size_t second = around_table(std::size_t{prefix} + probe.second);
        const uint32_t first_word = slots[first];
        const uint32_t second_word = slots[second];
        // A key is in one word at most, so the smaller comparison is the
        // one that found it, if either did.
        uint32_t found = std::min(first_word ^ key_bits, second_word ^ key_bits);
        const uint32_t first_empty = first_word == CODER_EMPTY_SLOT;
        // A key is never past an empty word of its sequence: the first two
        // words settle it unless both hold other keys.
        const bool settled =
            (found <= CODER_NO_MATCH) | first_empty | (second_word == CODER_EMPTY_SLOT);
        // Where a miss puts its string (a hit writes to the spare place).
        std::size_t slot = 0;
        if (__builtin_expect(all_in_one_test(settled), 1)) {
            slot = choose(first_empty, first, second);
        } else {
            slot = probe_on(slots, second, probe.step, key_bits);
            found = slots[slot] ^ key_bits;
        }
        const uint32_t miss = found > CODER_NO_MATCH;
        *choose(miss, slots + slot, &spare) = key_bits | scatter(next_code);
        *code_end = static_cast<uint16_t>(prefix);
        code_end += miss;
        next_code += miss;
        // The byte that missed begins the next string.
        prefix = code_if_found(found, probe.scattered);
    }
    c.next_code = static_cast<int>(next_code);
    c.lookahead = static_cast<int>(gather(prefix));
    if (counts_input()) *c.byte_count += static_cast<int32_t>(next - c.run_next);
    c.run_next = next;
    emit_scattered(codes.data(), code_end);
}

// Fills the output with at least one byte: codes strings run by run until
// one is complete, then a new width, a clear or the end of the stream when
// next code has passed the threshold, or the last string and the end code
// at the end of the input.
[[gnu::noinline]] void produce_codes() {
    auto& c = lzw_table.coder;
    c.output_next = c.output_end = 0;
    while (c.output_next == c.output_end) {
        if (c.run_next == c.run_end && !refill()) return code_last_string();
        code_strings();
        if (c.next_code > c.threshold) return grow_or_watch();
    }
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
    if (c.output_next == c.output_end) produce_codes();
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
