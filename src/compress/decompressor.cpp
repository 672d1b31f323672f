// The LZW decompressor. Its next code runs one behind the compressor's (a
// string's entry is made when the following code arrives), so it widens when
// next code reaches the threshold, where the compressor widens when its next
// code passes it: both switch at the same place in the stream.
#include "compress/decompressor.h"

#include "compress/lzw_layout.h"
#include "link/reception_hooks.h"

namespace tarnwick::compress {

namespace {

constexpr int MAX_WIDTH = 12;
constexpr int NO_CODE_YET = -1;

// A fresh dictionary: the start width, and the roots, each one byte long.
// The roots are written again at every clear code, so that a stream needs
// only its own start to find them, whatever used the table before it.
void reset_dictionary() {
    auto& d = lzw_table.decoder;
    d.width = LZW_START_WIDTH;
    d.threshold = LZW_FIRST_LIMIT;
    d.mask = LZW_FIRST_LIMIT - 1;
    d.next_code = LZW_FIRST_CODE;
    for (uint32_t code = 0; code < 256; ++code) {
        d.nodes->prefix[code] = 0;
        d.nodes->length[code] = 1;
        d.nodes->last[code] = static_cast<uint8_t>(code);
    }
}

// Adds one received byte to the bits; the code they complete, if any. A code
// has at least 9 bits, so one byte never completes two.
int gather_code(int byte) {
    auto& d = lzw_table.decoder;
    d.accumulator |= static_cast<uint32_t>(byte) << d.pending_bits;
    d.pending_bits += 8;
    if (d.pending_bits < d.width) return NO_CODE_YET;
    const int code = static_cast<int>(d.accumulator & d.mask);
    d.accumulator >>= d.width;
    d.pending_bits -= d.width;
    return code;
}

// Puts the inner sink back; for a corrupt stream, also says so.
void remove_decompressor(bool failed) {
    auto& d = lzw_table.decoder;
    d.failed = failed;
    *d.sink_slot = d.inner_sink;
    lzw_table.compression_state = COMPRESSION_IDLE;
}

// Steps of a spelling taken whatever the string's length: most strings are
// this short, and a loop whose end varies from code to code would cost a
// mispredicted branch each. Steps past a root follow code 0 and write below
// the string's start, where nothing is read.
constexpr int SPELLING_STEPS = 4;

// Spells the code's string into the end of the spelling area; returns where
// it begins. A code equal to next code is the previous string followed by
// its own first byte.
const uint8_t* spell(int code) {
    auto& d = lzw_table.decoder;
    DecoderNodes& nodes = *d.nodes;
    uint8_t* at = nodes.spelling.data() + nodes.spelling.size();
    if (code == d.next_code) {
        *--at = static_cast<uint8_t>(d.first_byte);
        code = d.previous_code;
    }
    auto at_code = static_cast<std::size_t>(code);
    const uint8_t* const begin = at - nodes.length[at_code];
    const auto step = [&] {
        *--at = nodes.last[at_code];
        at_code = nodes.prefix[at_code];
    };
    for (int i = 0; i < SPELLING_STEPS; ++i)
        step();
    while (at > begin)
        step();
    d.first_byte = *begin;
    return begin;
}

// Writes the string to the inner sink, as one run when it takes runs.
// False when it refused a byte.
bool write_string(const uint8_t* byte, const uint8_t* end) {
    auto& d = lzw_table.decoder;
    if (d.output_run != nullptr) return d.output_run(byte, static_cast<std::size_t>(end - byte));
    for (; byte != end; ++byte) {
        if (d.inner_sink(*byte) == -1) return false;
    }
    return true;
}

// Records the new string, then writes the code's string to the inner sink
// (the record does not depend on whether the sink takes it). False when the
// inner sink refused a byte.
bool decode(int code) {
    auto& d = lzw_table.decoder;
    const uint8_t* begin = spell(code);
    const uint8_t* end = d.nodes->spelling.data() + d.nodes->spelling.size();
    if (d.next_code < LZW_CODE_LIMIT) {
        const auto previous = static_cast<std::size_t>(d.previous_code);
        const auto added = static_cast<std::size_t>(d.next_code);
        d.nodes->prefix[added] = static_cast<uint16_t>(previous);
        d.nodes->length[added] = static_cast<uint16_t>(d.nodes->length[previous] + 1);
        d.nodes->last[added] = static_cast<uint8_t>(d.first_byte);
        ++d.next_code;
    }
    d.previous_code = code;
    if (d.next_code >= d.threshold && d.width < MAX_WIDTH) {
        ++d.width;
        d.mask = (d.mask << 1) | 1;
        d.threshold *= 2;
    }
    return write_string(begin, end);
}

}  // namespace

int16_t decompress_install(link::SinkOperation* sink_slot, OutputRun run) {
    if (lzw_acquire() == 0) return 0;
    auto& d = lzw_table.decoder;
    link::SinkOperation inner = *sink_slot;
    // Put in again over itself, it stays in front of the same writer.
    if (inner == decompress_put || inner == decompress_first) inner = d.inner_sink;
    d = {};
    d.nodes = place_nodes<DecoderNodes>();
    reset_dictionary();
    d.inner_sink = inner;
    d.output_run = run;
    d.sink_slot = sink_slot;
    link::reception_hooks.sink_decode_failed = decompress_failed;
    *sink_slot = decompress_put;
    lzw_table.compression_state = COMPRESSION_ACTIVE;
    return 1;
}

int decompress_put(int byte) {
    auto& d = lzw_table.decoder;
    const int code = gather_code(byte);
    if (code == NO_CODE_YET) return byte;
    if (code == LZW_END) {
        remove_decompressor(false);
        return byte;
    }
    if (code == LZW_CLEAR) {
        reset_dictionary();
        *d.sink_slot = decompress_first;
        return byte;
    }
    if (code > d.next_code) {
        remove_decompressor(true);
        return -1;
    }
    if (!decode(code)) {
        d.failed = false;
        return -1;
    }
    return byte;
}

int decompress_first(int byte) {
    auto& d = lzw_table.decoder;
    const int code = gather_code(byte);
    if (code == NO_CODE_YET) return byte;
    if (code > 255) {
        remove_decompressor(true);
        return -1;
    }
    d.previous_code = code;
    d.first_byte = code;
    *d.sink_slot = decompress_put;
    const int written = d.inner_sink(code);
    if (written == -1) d.failed = false;
    return written;
}

bool decompress_failed() {
    return lzw_table.decoder.failed;
}

}  // namespace tarnwick::compress
