// The sending side's double buffer: one buffer fills while the other is on
// the line; every TX_CHUNK bytes it decides whether to hand over.
#include "platform/pc/pc.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace tarnwick::serial {

TransmitBuffers transmit_buffers;

namespace {
constexpr tenths PIPELINE_REPORT_TENTHS = 10;

void start_fill() {
    TransmitBuffers& b = transmit_buffers;
    b.fill_pos = b.fill_buffer;
    b.chunk_left = TX_CHUNK;
    b.remaining = static_cast<int16_t>(b.buffer_size - TX_CHUNK);
}

// Waits until the transmitter takes the fill buffer.
void hand_over(const uint8_t* buffer, uint16_t length) {
    TickTime t0 = tick_now();
    bool reported = false;
    while (!tx_start(buffer, length)) {
        if (transmit_state.flush_poll) transmit_state.flush_poll();
        // Read the clock in every pass: it is also what lets the machine run.
        tenths waited = elapsed_tenths(t0);
        if (!reported && driver_state.transmit_hold && waited > PIPELINE_REPORT_TENTHS) {
            if (transmit_state.flush_report) transmit_state.flush_report(true);
            reported = true;
        }
    }
    if (reported && transmit_state.flush_report) transmit_state.flush_report(false);
}
}  // namespace

void txbuf_init(uint8_t* first, uint8_t* second) {
    TransmitBuffers& b = transmit_buffers;
    b.fill_buffer = first;
    b.other_buffer = second;
    b.buffer_size = TRANSMIT_BUFFER_SIZE;
    b.handed_over = 0;
    start_fill();
}

void txbuf_chunk_end(uint8_t byte) {
    TransmitBuffers& b = transmit_buffers;
    *b.fill_pos++ = byte;
    if (tx_active() && b.remaining != 0) {
        b.chunk_left = b.remaining < TX_CHUNK ? b.remaining : TX_CHUNK;
        b.remaining = static_cast<int16_t>(b.remaining - b.chunk_left);
        return;
    }
    txbuf_flush();
}

void txbuf_flush() {
    TransmitBuffers& b = transmit_buffers;
    if (b.fill_pos == b.fill_buffer) return;
    hand_over(b.fill_buffer, static_cast<uint16_t>(b.fill_pos - b.fill_buffer));
    ++b.handed_over;
    uint8_t* handed = b.fill_buffer;
    b.fill_buffer = b.other_buffer;
    b.other_buffer = handed;
    start_fill();
}

void txbuf_reset() {
    start_fill();
    tx_abort();
}

}  // namespace tarnwick::serial
