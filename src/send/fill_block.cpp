// A block is never stored anywhere but the transmit buffer: every byte is
// summed, fed to the CRC and doubled when it is 0x01 as it is put.
#include "send/sender.h"

#include "compress/lzw_table.h"
#include "display/send_status.h"
#include "link/byte_slots.h"
#include "link/control_message.h"
#include "link/crc16.h"
#include "link/link_block.h"
#include "send/sender_state.h"
#include "serial/transmit.h"

namespace tarnwick::send {

namespace {

// The second 0x01 belongs to the line only: it takes room in the transmit buffer but counts
// neither in the block length nor in the checks.
void put_escaped(uint8_t byte) {
    if (byte == link::SOH) serial::txbuf_put(byte);
    serial::txbuf_put(byte);
}

void put_checked(uint8_t byte, bool crc) {
    link::data_sum = static_cast<uint16_t>(link::data_sum + byte);
    if (crc) link::crc16_update(byte);
    put_escaped(byte);
}

}  // namespace

// Goes on from bytes_in_block, so a block can be filled over several calls. With a length of 512
// and 100 bytes in place n starts at 412; if the source ends after 12 more, n is 400 and 112 is
// stored for the next call.
int16_t fill_block() {
    auto& lb = link::link_block;
    const bool crc = lb.use_crc != 0;
    int32_t n = lb.block_length - lb.bytes_in_block;
    while (n > 0) {
        const int byte = link::byte_source();
        if (byte < 0) {
            lb.bytes_in_block = static_cast<int16_t>(lb.block_length - n);
            return 0;
        }
        put_checked(static_cast<uint8_t>(byte), crc);
        --n;
    }
    lb.bytes_in_block = static_cast<int16_t>(lb.block_length);
    display::show_compression(compress::compression_state() == compress::COMPRESSION_ACTIVE);
    return 1;
}

void write_block_trailer() {
    auto& lb = link::link_block;
    const bool crc = lb.use_crc != 0;
    // Wraps from 255 to 0, and the -1 set by a restart gives 0.
    const auto sequence = static_cast<int16_t>((link::message_sequence() + 1) % 256);
    link::set_message_sequence(sequence);
    link::data_sum = static_cast<uint16_t>(link::data_sum + sequence);
    if (crc) link::crc16_update(static_cast<uint8_t>(sequence));
    // Taken only after the sequence number has entered the checks. The check bytes themselves are
    // not summed, and the low byte goes first.
    const uint16_t check = crc ? link::data_crc : link::data_sum;
    put_escaped(static_cast<uint8_t>(sequence));
    put_escaped(static_cast<uint8_t>(check & 0xFF));
    put_escaped(static_cast<uint8_t>(check >> 8));
    display::show_progress(display::PROGRESS_PERIODIC);
    lb.bytes_in_block = 0;
    link::data_sum = 0;
    link::data_crc = 0;
}

}  // namespace tarnwick::send
