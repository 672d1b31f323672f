// Bytes leave the PC by polling the UART (single bytes, short messages) or
// from a buffer that the interrupt handler sends byte by byte. The sending
// side fills a double buffer: one buffer fills while the other is on the
// line; the decision to hand over is taken once per 75-byte chunk.
#pragma once

#include <cstdint>

namespace tarnwick::serial {

inline constexpr int16_t TRANSMIT_BUFFER_SIZE = 1024;
inline constexpr int16_t TX_CHUNK = 75;

// tx_state bits.
inline constexpr uint8_t TX_ACTIVE = 0x01;       // a buffer transmission is active
inline constexpr uint8_t TX_IRQ_ENABLED = 0x02;  // the UART's THRE interrupt is on

struct TransmitState {
    uint8_t tx_state = 0;
    const uint8_t* tx_pointer = nullptr;  // next byte of the buffer to go out
    uint16_t tx_count = 0;                // bytes of the buffer still to go
    uint8_t gate_timed_out = 0;           // the last polled send gave up
    // The sending side's periodic poll, called while txbuf_flush waits.
    void (*flush_poll)() = nullptr;
    // Told when a held transmitter has kept a full pipeline waiting for over
    // a second (true), and when the wait then ends (false).
    void (*flush_report)(bool held) = nullptr;
};

extern TransmitState transmit_state;

struct TransmitBuffers {
    uint8_t* fill_buffer = nullptr;   // being filled now
    uint8_t* other_buffer = nullptr;  // handed to the transmitter last
    uint8_t* fill_pos = nullptr;      // where the next byte goes
    int16_t buffer_size = TRANSMIT_BUFFER_SIZE;
    int16_t remaining = 0;   // room beyond the current chunk
    int16_t chunk_left = 0;  // bytes left in the current chunk
    // Buffers handed to the transmitter so far. Each hand-over waits for the
    // buffer before it to be sent, so everything in buffer n has left once
    // this is past n.
    uint32_t handed_over = 0;
};

extern TransmitBuffers transmit_buffers;

// Sends one byte by polling; waits up to 100 tenths for a closed modem gate.
void send_byte_polled(uint8_t byte);
bool tx_active();
// True when nothing the side sent is still on its way out: no buffer
// transmission, no flow-control byte waiting, the UART's shift register empty.
bool transmitter_empty();
// 1 when transmission of length bytes from buffer has started; 0 (nothing
// done) while another is active. buffer must stay untouched until
// tx_active() turns false.
int tx_start(const uint8_t* buffer, uint16_t length);
// Ends any transmission at once; unsent bytes are dropped.
void tx_abort();
// Stops the buffer transmission after the byte now on the line (the rest of
// the buffer is dropped) unless the last byte it sent from `buffer`, one of
// the double buffer's, was `byte`: then it goes on and false is returned.
// With `force` it stops in any case. The look and the stop are made with
// interrupts masked, so that no byte slips out in between.
bool tx_stop_unless_last_sent(const uint8_t* buffer, uint8_t byte, bool force);

// Hooks the sending side installs: its periodic poll (it may leave the wait
// by throwing its resume point) and the "Pipeline is full" report.
void set_flush_poll(void (*poll)());
void set_flush_report(void (*report)(bool held));

// Sets the double buffer up over two buffers of TRANSMIT_BUFFER_SIZE bytes
// owned by the caller, and resets it.
void txbuf_init(uint8_t* first, uint8_t* second);
// The chunk-boundary path of txbuf_put.
void txbuf_chunk_end(uint8_t byte);

// Appends one byte to the fill buffer.
inline void txbuf_put(uint8_t byte) {
    TransmitBuffers& b = transmit_buffers;
    if (--b.chunk_left != 0) {
        *b.fill_pos++ = byte;
        return;
    }
    txbuf_chunk_end(byte);
}

// Hands what the fill buffer holds to the transmitter (waiting while the
// other buffer is still going out) and swaps the buffers.
void txbuf_flush();
// Drops what the fill buffer holds, resets the counts, calls tx_abort().
void txbuf_reset();

}  // namespace tarnwick::serial
