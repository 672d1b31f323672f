// The port calls of start-up: select with the settings' port, line and rate,
// keeping the word format found; then force 8 data bits without parity.
#include "shell/port_setup.h"

#include <algorithm>

#include "receive/receive_files.h"
#include "send/send_files.h"
#include "serial/port.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace tarnwick::shell {

// Turns the start-up settings into port calls and, once a transfer is over, drains the line before
// the port is given back. select_port takes its flags from flow_flags, where RTS/CTS wins over
// XON/XOFF, and a side with no files to send is the receiver, which sends XOFF where a sender
// obeys it. Both settle_after functions run settle_line with their own test of what is still owed.
// All calls work on the one selected port, so select_port comes first and release_port last.
uint8_t flow_flags(const Settings& settings) {
    if (settings.rts_cts) return serial::RAISE_RTS | serial::GATE_CTS;
    if (!settings.xon_xoff) return 0;
    return settings.send_file_count == 0 ? serial::FLOW_SEND_XOFF : serial::FLOW_OBEY_XOFF;
}

void select_port(const Settings& settings) {
    const auto result =
        serial::port_open(settings.port, settings.irq, settings.baud, serial::KEEP_PARITY,
                          serial::KEEP_DATA_BITS, serial::KEEP_STOP_BITS, flow_flags(settings));
    // The failing cases carry no break, so they rely on fatal_error not returning.
    switch (result) {
        case serial::PORT_OK:
            break;
        case serial::PORT_NONE_IN_USE:
            settings::fatal_error("Tarnwick cannot find a port currently in use");
        case serial::PORT_NOT_FOUND:
            settings::fatal_error("Tarnwick port parameter does not specify a valid port");
        case serial::PORT_IRQ_RANGE:
            settings::fatal_error("Tarnwick interrupt level is out of range");
    }
    const auto data_bits = serial::port_data_bits();
    if (data_bits == -1) settings::fatal_error("Tarnwick requires a valid port to operate");
    if (data_bits != 8) {
        serial::port_open(serial::PORT_KEEP, serial::IRQ_DEFAULT, serial::KEEP_BAUD,
                          serial::PARITY_NONE, 8, serial::KEEP_STOP_BITS, serial::KEEP_FLAGS);
    }
}

int32_t short_quiet_ticks(int32_t baud) {
    constexpr int64_t BITS_PER_CHAR = 10;
    // At 300 baud four characters of 10 bits take 133,333 microseconds; above 800 baud the result
    // drops below 50,000 and the floor decides. Raising the rate to at least 1 avoids a division
    // by zero.
    const int64_t chars_us =
        SETTLE_SHORT_QUIET_CHARS * BITS_PER_CHAR * 1'000'000 / std::max<int32_t>(baud, 1);
    const int64_t quiet_us = std::max<int64_t>(chars_us, SETTLE_SHORT_QUIET_FLOOR_US);
    return static_cast<int32_t>(1 + (quiet_us + serial::TICK_MICROSECONDS - 1) /
                                        serial::TICK_MICROSECONDS);
}

void settle_line(DueArrived due_arrived) {
    const serial::TickTime since = serial::tick_now();
    const int32_t short_ticks = short_quiet_ticks(serial::port_baud());
    serial::TickTime quiet_since = since;
    // Asked before any byte is read, so a side that is owed nothing can use the short quiet from
    // the start.
    bool all_due = due_arrived != nullptr && due_arrived(-1);
    while (serial::elapsed_tenths(since) < SETTLE_TENTHS) {
        bool busy = !serial::transmitter_empty();
        for (int byte = serial::ring_get(serial::receive_ring); byte != -1;
             byte = serial::ring_get(serial::receive_ring)) {
            busy = true;
            if (due_arrived != nullptr) all_due = due_arrived(byte);
        }
        // A remote throttled at the end may still have its last bytes to send.
        serial::flow_resume_check();
        // Sending and receiving both restart the quiet time, but not `since`, so a line that never
        // falls silent still ends the settle.
        if (busy) {
            quiet_since = serial::tick_now();
        } else if (all_due ? serial::elapsed_ticks(quiet_since) >= short_ticks
                           : serial::elapsed_tenths(quiet_since) >= SETTLE_QUIET_TENTHS) {
            return;
        }
    }
}

void settle_after_receive() {
    settle_line([](int) { return receive::final_answer_given(); });
}

void settle_after_send() {
    settle_line(send::final_answer_complete);
}

void release_port() {
    serial::port_open(serial::PORT_RELEASE, 0, 0, 0, 0, 0, 0);
}

}  // namespace tarnwick::shell
