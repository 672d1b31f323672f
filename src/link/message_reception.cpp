// Reading one raw-framed control message after its frame start, through the
// byte sink slot: the message store stands in for the data sink meanwhile,
// and the block checks in progress are kept aside.
#include "link/frame_reception.h"

#include <algorithm>

namespace tarnwick::link {

namespace {

constexpr int16_t TYPE_AND_LENGTH_BYTES = 2;
constexpr uint8_t SHORTEST_MESSAGE = 3;  // type, length and sequence bytes

// Tests the check over the n message bytes; the two check bytes stand in the
// area behind them (area positions n and n + 1, counted from the type).
LinkResult check_message(uint8_t n) {
    const auto& area = link_block.message_area;
    const uint8_t check_low = area[n];
    const uint8_t check_high = area[n + 1];
    if (link_block.use_crc != 0) return data_crc == 0 ? LINK_OK : LINK_CHECK_ERROR;
    const auto sum = static_cast<uint16_t>(data_sum - check_low - check_high);
    return sum == (check_low | (check_high << 8)) ? LINK_OK : LINK_CHECK_ERROR;
}

LinkResult read_message(char& type, int32_t timeout_tenths) {
    auto& area = link_block.message_area;
    int16_t count = TYPE_AND_LENGTH_BYTES;
    LinkResult result = receive_frame(count, false, timeout_tenths);
    if (result != LINK_OK) return result;
    type = static_cast<char>(area[0]);
    const uint8_t n = area[1];
    if (n < SHORTEST_MESSAGE) return LINK_MALFORMED;
    count = n;
    result = receive_frame(count, false, timeout_tenths);
    if (result != LINK_OK) return result;
    result = check_message(n);
    area[n] = 0;
    return result;
}

}  // namespace

int message_store(int byte) {
    auto& position = link_block.message_store_position;
    auto& area = link_block.message_area;
    // The last place stays free for the NUL that ends the item text.
    if (position >= area.size() - 1) return -1;
    area[position++] = static_cast<uint8_t>(byte);
    return byte;
}

LinkResult receive_message(char& type, const char*& items, int32_t timeout_tenths) {
    const SinkOperation saved_sink = byte_sink;
    const uint16_t saved_sum = data_sum;
    const uint16_t saved_crc = data_crc;
    byte_sink = message_store;
    link_block.message_store_position = 0;
    data_sum = 0;
    data_crc = 0;
    LinkResult result = read_message(type, timeout_tenths);
    // Met at once, the 0x01 was the second of a doubled data byte.
    link_block.message_cut_by_frame_start =
        result == LINK_FRAME_START && link_block.message_store_position > 0;
    if (result == LINK_FRAME_START) result = LINK_MALFORMED;
    // Whatever ended the message, the item text ends inside the area.
    if (result != LINK_OK) {
        link_block.message_area[std::max<std::size_t>(link_block.message_store_position, 3)] = 0;
    }
    byte_sink = saved_sink;
    data_sum = saved_sum;
    data_crc = saved_crc;
    items = reinterpret_cast<const char*>(link_block.message_area.data() + 3);
    if (result != LINK_OK) return result;
    if (link_block.message_area[2] != link_block.expected_sequence) return LINK_SEQUENCE_ERROR;
    link_block.expected_sequence = static_cast<uint16_t>((link_block.expected_sequence + 1) & 0xFF);
    return result;
}

}  // namespace tarnwick::link
