// The interrupt handler's side of the driver: the receive ring it fills, the
// flow control it does in both directions, and the carrier test built on the
// modem status it keeps. Delivery is synchronous (interrupts arrive only at
// platform calls), so the fields the handler writes need no atomics; the
// masking that the shared updates need stays in the code.
#pragma once

#include <cstdint>

#include "platform/pc/pc.h"
#include "serial/tick_clock.h"

namespace tarnwick::serial {

inline constexpr uint16_t RECEIVE_RING_SIZE = 3000;
inline constexpr uint16_t FLOW_STOP_FREE = 500;
inline constexpr uint16_t FLOW_RESUME_FREE = 2500;
inline constexpr tenths CARRIER_GRACE_TENTHS = 100;
inline constexpr uint8_t XOFF = 0x13;
inline constexpr uint8_t XON = 0x11;

// Reasons why interrupt transmission pauses.
inline constexpr uint8_t HOLD_XOFF = 0x01;
inline constexpr uint8_t HOLD_MODEM = 0x04;

// A byte ring over storage its creator owns. Both positions advance before
// use and wrap from end to start; empty when they are equal; it holds at
// most (end - start) - 1 bytes.
struct RingBuffer {
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    uint8_t* write_pos = nullptr;  // the byte stored last (handler only)
    uint8_t* read_pos = nullptr;   // the byte removed last (main line only)
    uint16_t free_count = 0;       // changed by both sides, indivisibly
};

// Filled by the handler from the first port selection to the end.
extern RingBuffer receive_ring;

struct DriverState {
    uint8_t flow_stopped = 0;    // set by the handler, cleared by flow_resume_check
    uint8_t xoff_sent = 0;       // an XON is owed (handler sets)
    uint8_t lines_dropped = 0;   // the raise lines must go up again (handler sets)
    uint8_t transmit_hold = 0;   // HOLD_XOFF | HOLD_MODEM (handler; masked release)
    uint8_t modem_status = 0;    // MSR at the last modem change (handler only)
    int16_t priority_byte = -1;  // sent ahead of any buffer; -1 none (handler only)
    // Times the far side has stopped our sending, by XOFF or the modem gate.
    uint32_t holds = 0;
    // -1 carrier never seen; 0 present; otherwise when it was found absent.
    TickTime carrier_lost_since = -1;
};

extern DriverState driver_state;

// The handler and its interrupt-sharing header, installed at line + 8.
void uart_interrupt();
extern const platform::pc::SharingHeader uart_interrupt_header;

void ring_reset(RingBuffer& ring);
// The oldest byte (0..255), removed; -1 when the ring is empty.
int ring_get(RingBuffer& ring);
// The oldest byte (0..255), left in place; -1 when the ring is empty.
inline int ring_peek(const RingBuffer& ring) {
    if (ring.write_pos == ring.read_pos) return -1;
    const uint8_t* next = ring.read_pos + 1;
    if (next == ring.end) next = ring.start;
    return *next;
}
inline bool ring_empty(const RingBuffer& ring) {
    return ring.write_pos == ring.read_pos;
}
// Removes the byte ring_peek showed, without masking interrupts: the position
// first, then the free count, each a single step the handler cannot split.
// The ring must not be empty.
inline void ring_skip(RingBuffer& ring) {
    uint8_t* next = ring.read_pos + 1;
    if (next == ring.end) next = ring.start;
    ring.read_pos = next;
    ++ring.free_count;
}

// Lets a throttled remote resume once the main line has drained the ring to
// more than FLOW_RESUME_FREE free bytes.
void flow_resume_check();
// Sends XON again while the remote is not being throttled: an XON lost on the
// line, or a noise byte the remote took for XOFF, would otherwise hold it for
// good. For the moments the remote must answer or has fallen silent.
void flow_resume_repeat();
// Lifts a hold that an XOFF from the remote put on transmission. For the
// moments the remote shows it is listening (a message of its own with a good
// check): a noise byte taken for XOFF would otherwise hold the line for good.
void xoff_hold_release();
// True when the carrier has been absent for more than CARRIER_GRACE_TENTHS
// after having been seen present.
bool carrier_lost();

}  // namespace tarnwick::serial
