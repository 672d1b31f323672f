// Both sides of the loopback. They meet by bytes alone: the receiver offers
// its start byte until data arrives, the sender answers the first one with
// the stream, and the receiver ends with its done byte.
#include "loopback_sides.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "serial/port.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace tarnwick::loopback {

namespace {

using namespace tarnwick::serial;

// Runs either end of a checked transfer over the serial driver. The receiver repeats its start
// byte until data comes, compares each byte with pattern_byte and answers with the done byte; the
// sender waits for the start byte, fills the transmit buffers, drains them and waits for the done
// byte. All waiting is polling against the tick clock, with a limit on how long the other side may
// stay silent. Once the port is open, the exits from either side release it first.
constexpr tenths START_REPEAT_TENTHS = 5;
constexpr tenths SETTLE_TENTHS = 5;

// The sender's flush hook has no arguments, so what it watches lives here.
struct LoopbackState {
    tenths wait_limit = 0;
    uint16_t last_count = 0;
    TickTime last_progress = 0;
};
LoopbackState loopback_state;

PortFlags flags_for(const LoopbackOptions& o, bool sending) {
    // With RTS/CTS both sides use the same flags. With XOFF the roles differ: the receiver sends
    // the stop and the sender obeys it.
    if (o.handshake == Handshake::RtsCts) return RAISE_RTS | GATE_CTS;
    return sending ? FLOW_OBEY_XOFF : FLOW_SEND_XOFF;
}

bool open_port(const LoopbackOptions& o, bool sending) {
    const PortResult result =
        port_open(o.port, -1, o.baud, PARITY_NONE, 8, 1, flags_for(o, sending));
    if (result == PORT_OK) return true;
    std::fprintf(stderr, "tarnwick-loopback: COM%d cannot be used (result %d)\n", o.port, result);
    return false;
}

void release_port() {
    port_open(0, 0, 0, 0, 0, 0, 0);
}

void settle(tenths how_long) {
    const TickTime t0 = tick_now();
    while (elapsed_tenths(t0) < how_long) {
    }
}

bool await_byte(uint8_t wanted, tenths limit) {
    const TickTime t0 = tick_now();
    while (elapsed_tenths(t0) <= limit)
        if (ring_get(receive_ring) == wanted) return true;
    return false;
}

// A transmitter that makes no progress for the wait limit means the
// receiver has gone: give up rather than wait for ever.
void watch_flush() {
    LoopbackState& s = loopback_state;
    // Any change of the count is progress, whether up or down.
    if (transmit_state.tx_count != s.last_count) {
        s.last_count = transmit_state.tx_count;
        s.last_progress = tick_now();
    } else if (elapsed_tenths(s.last_progress) > s.wait_limit) {
        std::fprintf(stderr, "tarnwick-loopback: the transmitter has been held too long\n");
        release_port();
        // The hook returns nothing, so it cannot pass a failure back to run_sender and ends the
        // process itself.
        std::exit(1);
    }
}

int fail(const char* what) {
    std::fprintf(stderr, "tarnwick-loopback: %s\n", what);
    release_port();
    return 1;
}

}  // namespace

int run_sender(const LoopbackOptions& o) {
    if (!open_port(o, true)) return 1;
    if (!await_byte(START_BYTE, o.wait_tenths)) return fail("no start byte from the receiver");
    // Set before the hook is installed: with the zero wait_limit and last_progress it starts with,
    // watch_flush could give up on its first call.
    loopback_state = {o.wait_tenths, 0, tick_now()};
    set_flush_poll(watch_flush);
    // The driver is given pointers into these vectors, so they must live until the drain loop
    // below has ended.
    std::vector<uint8_t> first(TRANSMIT_BUFFER_SIZE), second(TRANSMIT_BUFFER_SIZE);
    txbuf_init(first.data(), second.data());
    const TickTime t0 = tick_now();
    for (uint32_t i = 0; i < o.length_bytes; ++i)
        txbuf_put(pattern_byte(i));
    txbuf_flush();
    // Polls the watch directly, so the wait limit also holds while the last bytes drain.
    while (tx_active())
        watch_flush();
    const tenths took = elapsed_tenths(t0);
    if (!await_byte(DONE_BYTE, o.wait_tenths)) return fail("no done byte from the receiver");
    std::printf("sent bytes=%u line_tenths=%d\n", o.length_bytes, took);
    release_port();
    return 0;
}

namespace {

struct ReceiveCounts {
    uint32_t position = 0;
    uint32_t flow_stops = 0;
    bool stopped = false;
};

void note_flow(ReceiveCounts& counts) {
    // Counts only the change from running to stopped, so one stop seen by a thousand polls counts
    // once.
    if (driver_state.flow_stopped && !counts.stopped) ++counts.flow_stops;
    counts.stopped = driver_state.flow_stopped != 0;
}

void pause_reading(tenths how_long, ReceiveCounts& counts) {
    const TickTime t0 = tick_now();
    // The ring is left unread so that it fills; the flow state is sampled meanwhile because this
    // is when a stop is likely.
    while (elapsed_tenths(t0) < how_long)
        note_flow(counts);
}

}  // namespace

// Bytes waiting in the ring are taken without reading the clock: the clock
// is read, and the machine may wait, only once the ring is empty.
int run_receiver(const LoopbackOptions& o) {
    if (!open_port(o, false)) return 1;
    ReceiveCounts counts;
    send_byte_polled(START_BYTE);
    TickTime last_start = tick_now();
    TickTime last_byte = last_start;
    TickTime t0 = last_start;
    bool took_some = false;
    while (counts.position < o.length_bytes) {
        const int c = ring_get(receive_ring);
        if (c < 0) {
            // Read once per run of bytes, at the first empty poll after it; the silence limit
            // counts from there.
            if (took_some) last_byte = tick_now();
            took_some = false;
            // Repeated every half second until data arrives, so a sender started later still finds
            // a start byte.
            if (counts.position == 0 && elapsed_tenths(last_start) >= START_REPEAT_TENTHS) {
                send_byte_polled(START_BYTE);
                last_start = tick_now();
            }
            // Before any data last_byte is still the time of the first start byte, so this also
            // covers a sender that never comes.
            if (elapsed_tenths(last_byte) > o.wait_tenths) {
                std::fprintf(stderr, "tarnwick-loopback: %u of %u bytes arrived\n", counts.position,
                             o.length_bytes);
                return fail("the sender went silent");
            }
            note_flow(counts);
            continue;
        }
        // Timing starts at the first byte, which keeps the wait for the sender out of the rate.
        if (counts.position == 0) t0 = tick_now();
        if (c != pattern_byte(counts.position)) {
            std::fprintf(stderr,
                         "tarnwick-loopback: byte %u is 0x%02X, not 0x%02X (flow_stops=%u "
                         "ring_overflows=%u)\n",
                         counts.position, c, pattern_byte(counts.position), counts.flow_stops,
                         port_settings.ring_overflows);
            return fail("bytes arrived damaged or out of order");
        }
        ++counts.position;
        took_some = true;
        flow_resume_check();
        note_flow(counts);
        // With the defaults, 1048576 / 16384 gives 64 pauses of 5 tenths, the last one after the
        // final byte. These 320 tenths are part of the time reported.
        if (counts.position % o.pause_every_bytes == 0) pause_reading(o.pause_tenths, counts);
    }
    const tenths took = elapsed_tenths(t0);
    send_byte_polled(DONE_BYTE);
    // Holds the port open for half a second so that it is not released right behind the done byte.
    settle(SETTLE_TENTHS);
    const uint16_t overflows = port_settings.ring_overflows;
    // The factor 10 turns tenths into seconds: 1048576 bytes in 1200 tenths print as 8738 per
    // second. A time of 0 prints 0 rather than dividing by it.
    std::printf(
        "received bytes=%u in_order=yes flow_stops=%u ring_overflows=%u line_tenths=%d "
        "line_bytes_per_s=%.0f\n",
        counts.position, counts.flow_stops, overflows, took,
        took > 0 ? counts.position * 10.0 / took : 0.0);
    release_port();
    // A ring overflow fails the run even though the bytes counted were all in order.
    return overflows == 0 ? 0 : 1;
}

}  // namespace tarnwick::loopback
