// Arbitrary bytes into the decompressor through the byte_sink slot, as
// receive_frame passes them; and, for the other half of the inputs, the
// input compressed and expanded again, which must give it back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/compressor.h"
#include "compress/decompressor.h"
#include "compress/lzw_table.h"
#include "link/byte_slots.h"

namespace {

// Drives the decompressor from one fuzz input whose first byte is only a selector: its top bit
// picks a round trip, otherwise the remaining bytes are decoded as they stand. Both paths share
// the global streams, which the entry point resets first because the slot operations are plain
// functions without a context argument.
struct FuzzStreams {
    const uint8_t* input = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    int32_t bytes_read = 0;
    std::vector<uint8_t> written;
    std::size_t refuse_after = SIZE_MAX;
};

FuzzStreams streams;

int read_input() {
    // The call that finds the end counts too, as the compressor's byte count expects; no run form
    // is passed, so the count is kept here.
    ++streams.bytes_read;
    return streams.position < streams.size ? streams.input[streams.position++] : -1;
}

int write_output(int byte) {
    if (streams.written.size() >= streams.refuse_after) return -1;
    streams.written.push_back(static_cast<uint8_t>(byte));
    return byte;
}

void decode_arbitrary(const uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    // Selectors 0 to 15 make the sink refuse after 0 to 960 bytes, so 3 stops it at 192; 16 to 127
    // set no limit.
    streams.refuse_after = data[0] < 16 ? data[0] * 64u : SIZE_MAX;
    link::byte_sink = write_output;
    compress::decompress_install(&link::byte_sink);
    for (std::size_t i = 1; i < size; ++i) {
        if (link::byte_sink(data[i]) == -1 && link::byte_sink == write_output) {
            // Removed after an error: start afresh, as a restart does.
            compress::decompress_install(&link::byte_sink);
        }
    }
}

void round_trip(const uint8_t* data, std::size_t size) {
    using namespace tarnwick;
    streams.input = data + 1;
    streams.size = size - 1;
    link::byte_source = read_input;
    std::vector<uint8_t> line;
    if (compress::compress_install(&link::byte_source, &streams.bytes_read) == 1) {
        // Once drained, the compressor hands the slot back to read_input, so this loop also
        // collects a tail left uncompressed.
        for (int b = link::byte_source(); b != -1; b = link::byte_source()) {
            line.push_back(static_cast<uint8_t>(b));
        }
    } else {
        line.assign(streams.input, streams.input + streams.size);
    }
    link::byte_sink = write_output;
    // A lone selector byte leaves line empty, and two empty vectors then compare equal.
    if (!line.empty()) compress::decompress_install(&link::byte_sink);
    for (uint8_t b : line) {
        if (link::byte_sink(b) == -1) std::abort();
    }
    if (streams.written != std::vector<uint8_t>(streams.input, streams.input + streams.size)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    streams = {};
    if (data[0] & 0x80) {
        round_trip(data, size);
    } else {
        decode_arbitrary(data, size);
    }
    return 0;
}
