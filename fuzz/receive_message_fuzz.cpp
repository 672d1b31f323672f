// Arbitrary line bytes in the receive ring, read the way the receiving side
// reads them: blocks with receive_frame, and a message with receive_message
// whenever a frame start is met. Nothing may be read or written outside the
// ring, the message area or the item text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/frame_reception.h"
#include "link/link_block.h"
#include "link_world.h"

namespace {

struct Sink {
    std::vector<uint8_t> written;
};
Sink sink;

int keep_byte(int byte) {
    sink.written.push_back(static_cast<uint8_t>(byte));
    return byte;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace tarnwick::link;
    if (size < 2) return 0;
    link_test::reset_world();
    link_block = {};
    link_block.use_crc = data[0] & 1;
    link_block.expected_sequence = data[1];
    data_sum = data_crc = 0;
    sink = {};
    byte_sink = keep_byte;
    link_test::ring_store(std::span(data + 2, size - 2));
    const int16_t block_length = static_cast<int16_t>(1 + (data[0] >> 1) * 16);
    int16_t count = block_length;
    for (int passes = 0; passes < 4096; ++passes) {
        const LinkResult r = receive_frame(count, true, 0);
        if (r == LINK_OK || r == LINK_CHECK_ERROR || r == LINK_SEQUENCE_ERROR) {
            count = block_length;
            data_sum = data_crc = 0;
            continue;
        }
        if (r != LINK_FRAME_START) break;
        char type = ' ';
        const char* items = nullptr;
        receive_message(type, items, 0);
        const auto* area = reinterpret_cast<const char*>(link_block.message_area.data());
        if (items != area + 3) __builtin_trap();
        if (std::strlen(items) > MESSAGE_AREA_BYTES - 4) __builtin_trap();
        if (byte_sink != keep_byte) __builtin_trap();
    }
    link_test::end_world();
    return 0;
}
