// Byte operations for the coder tests: a file reader that counts its calls
// the way the sender's reader does, a file writer that can be made to refuse,
// and helpers that run the coders through the slots as the two sides do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "compress/compressor.h"
#include "compress/decompressor.h"
#include "link/byte_slots.h"

namespace lzw_test {

struct Streams {
    std::vector<uint8_t> input;
    std::size_t read_position = 0;
    int32_t bytes_read = 0;  // raised on every call, the one that finds the end too
    std::vector<uint8_t> written;
    std::size_t refuse_after = SIZE_MAX;  // the writer refuses once it holds this many
};

inline Streams streams;

inline int read_file_byte() {
    ++streams.bytes_read;
    if (streams.read_position >= streams.input.size()) return -1;
    return streams.input[streams.read_position++];
}

// The reader's run form: the same bytes, uncounted (the compressor counts).
// Gives at most run_limit bytes a call, so that runs end at odd places.
inline std::size_t run_limit = SIZE_MAX;
inline std::size_t read_file_run(uint8_t* into, std::size_t room) {
    const std::size_t left = streams.input.size() - streams.read_position;
    const std::size_t taken = std::min({room, left, run_limit});
    std::copy_n(streams.input.begin() + static_cast<long>(streams.read_position), taken, into);
    streams.read_position += taken;
    return taken;
}

inline int write_file_byte(int byte) {
    if (streams.written.size() >= streams.refuse_after) return -1;
    streams.written.push_back(static_cast<uint8_t>(byte));
    return byte;
}

// The writer's run form: takes the bytes up to a refusal.
inline bool write_file_run(const uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (write_file_byte(bytes[i]) == -1) return false;
    }
    return true;
}

// Sends the input through the byte_source slot as the sender's block filler
// does, with or without the compressor (taking the file in runs or byte by
// byte); returns the bytes on the line.
inline std::vector<uint8_t> send_through_source(const std::vector<uint8_t>& input, bool compress,
                                                int16_t* installed = nullptr, bool runs = false) {
    streams = {};
    streams.input = input;
    tarnwick::link::byte_source = read_file_byte;
    const int16_t ok = compress ? tarnwick::compress::compress_install(
                                      &tarnwick::link::byte_source, &streams.bytes_read,
                                      runs ? read_file_run : nullptr)
                                : 0;
    if (installed != nullptr) *installed = ok;
    std::vector<uint8_t> line;
    for (int byte = tarnwick::link::byte_source(); byte != -1;
         byte = tarnwick::link::byte_source()) {
        line.push_back(static_cast<uint8_t>(byte));
    }
    return line;
}

// Passes line bytes through the byte_sink slot with the decompressor in
// front of the writer (written to byte by byte or in runs), as the receiver
// does; stops at the first refusal.
// Returns the index of a refused byte, or -1 when all were taken.
inline long receive_through_sink(const std::vector<uint8_t>& line, bool runs = false) {
    streams.written.clear();
    tarnwick::link::byte_sink = write_file_byte;
    tarnwick::compress::decompress_install(&tarnwick::link::byte_sink,
                                           runs ? write_file_run : nullptr);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (tarnwick::link::byte_sink(line[i]) == -1) return static_cast<long>(i);
    }
    return -1;
}

// Packs codes least significant bit first, each at its given width.
struct CodeWriter {
    std::vector<uint8_t> bytes;
    uint32_t accumulator = 0;
    int pending = 0;
    void put(int code, int width) {
        accumulator |= static_cast<uint32_t>(code) << pending;
        pending += width;
        while (pending >= 8) {
            bytes.push_back(static_cast<uint8_t>(accumulator & 0xFF));
            accumulator >>= 8;
            pending -= 8;
        }
    }
    std::vector<uint8_t> finish() {
        if (pending > 0) bytes.push_back(static_cast<uint8_t>(accumulator & 0xFF));
        pending = 0;
        return bytes;
    }
};

// Test inputs shared by the coder's tests.
inline std::vector<uint8_t> random_bytes(std::size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(generator());
    return bytes;
}

inline std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace lzw_test
