// Reading data blocks from the receive ring. A lone 0x01 starts a frame and
// stays the caller's business; a doubled one is a data byte. The byte after a
// lone 0x01 is left in the ring for receive_message.
#include "link/frame_reception.h"

#include "link/crc16.h"
#include "link/reception_hooks.h"
#include "serial/esc_pressed.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"

namespace tarnwick::link {

namespace {

// Trailer bytes after the last data byte: sequence, check low, check high.
struct Trailer {
    int bytes_seen = 0;
    uint8_t sequence = 0;
    uint16_t check = 0;
};

// A stream quiet this long, while this side holds no one, is asked once to
// go on: a noise byte the sender took for XOFF would otherwise hold it until
// the time-out.
constexpr int32_t QUIET_XON_TENTHS = 10;

// Waits until the ring holds a byte. The remote may be held by our own XOFF
// while the ring is empty, so every pass lets it resume.
LinkResult wait_for_byte(int32_t timeout_tenths) {
    const auto t0 = serial::tick_now();
    bool asked = false;
    while (serial::ring_empty(serial::receive_ring)) {
        serial::flow_resume_check();
        if (serial::esc_pressed()) return LINK_USER_ABORT;
        if (serial::carrier_lost()) return LINK_CARRIER_LOST;
        const int32_t waited = serial::elapsed_tenths(t0);
        if (!asked && waited >= QUIET_XON_TENTHS) {
            serial::flow_resume_repeat();
            asked = true;
        }
        if (waited > timeout_tenths) {
            if (reception_hooks.sender_stopped != nullptr) reception_hooks.sender_stopped();
            return LINK_TIMEOUT;
        }
    }
    return LINK_OK;
}

LinkResult check_block(const Trailer& trailer) {
    if (link_block.use_crc != 0) {
        if (data_crc != 0) return LINK_CHECK_ERROR;
    } else if (data_sum != trailer.check) {
        return LINK_CHECK_ERROR;
    }
    if (trailer.sequence != link_block.expected_sequence) return LINK_SEQUENCE_ERROR;
    link_block.expected_sequence = static_cast<uint16_t>((link_block.expected_sequence + 1) & 0xFF);
    return LINK_OK;
}

LinkResult sink_failure() {
    const auto decode_failed = reception_hooks.sink_decode_failed;
    return decode_failed != nullptr && decode_failed() ? LINK_DECOMPRESS_ERROR : LINK_SINK_ERROR;
}

}  // namespace

LinkResult receive_frame(int16_t& count, bool check_trailer, int32_t timeout_tenths) {
    if (count <= 0 && !check_trailer) return LINK_OK;
    bool escape = false;
    Trailer trailer;
    auto& ring = serial::receive_ring;
    for (;;) {
        if (serial::ring_empty(ring)) {
            const LinkResult waited = wait_for_byte(timeout_tenths);
            if (waited != LINK_OK) return waited;
        }
        const auto byte = static_cast<uint8_t>(serial::ring_peek(ring));
        if (!escape && byte == SOH) {
            serial::ring_skip(ring);
            escape = true;
            continue;
        }
        if (escape && byte != SOH) return LINK_FRAME_START;
        escape = false;
        serial::ring_skip(ring);
        if (link_block.use_crc != 0) crc16_update(byte);
        if (count > 0) {
            data_sum = static_cast<uint16_t>(data_sum + byte);
            if (byte_sink(byte) == -1) return sink_failure();
            --count;
            if (count == 0 && !check_trailer) return LINK_OK;
            continue;
        }
        switch (trailer.bytes_seen++) {
            case 0:
                trailer.sequence = byte;
                data_sum = static_cast<uint16_t>(data_sum + byte);
                break;
            case 1:
                trailer.check = byte;
                break;
            default:
                trailer.check = static_cast<uint16_t>(trailer.check | (byte << 8));
                return check_block(trailer);
        }
    }
}

}  // namespace tarnwick::link
