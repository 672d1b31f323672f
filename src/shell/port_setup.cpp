// The port calls of start-up: select with the settings' port, line and rate,
// keeping the word format found; then force 8 data bits without parity.
#include "shell/port_setup.h"

#include "serial/port.h"
#include "serial/receive_ring.h"
#include "serial/tick_clock.h"
#include "serial/transmit.h"

namespace tarnwick::shell {

// RTS/CTS takes precedence: once rts_cts is set, xon_xoff is not looked at. For XON/XOFF the
// direction decides, so a receiver gets the flag for sending XOFF and a sender the one for obeying
// it. The default settings with no files to send give FLOW_SEND_XOFF; with send_file_count 3 they
// give FLOW_OBEY_XOFF.
uint8_t flow_flags(const Settings& settings) {
    if (settings.rts_cts) return serial::RAISE_RTS | serial::GATE_CTS;
    if (!settings.xon_xoff) return 0;
    return settings.send_file_count == 0 ? serial::FLOW_SEND_XOFF : serial::FLOW_OBEY_XOFF;
}

void select_port(const Settings& settings) {
    const auto result =
        serial::port_open(settings.port, settings.irq, settings.baud, serial::KEEP_PARITY,
                          serial::KEEP_DATA_BITS, serial::KEEP_STOP_BITS, flow_flags(settings));
    // The failing cases have no break and rely on fatal_error not returning; if it did, control
    // would run on into the next case.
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
    // The first open kept the word format it found, so a line left at 7 data bits with even parity
    // gets here and is opened again.
    if (data_bits != 8) {
        serial::port_open(serial::PORT_KEEP, serial::IRQ_DEFAULT, serial::KEEP_BAUD,
                          serial::PARITY_NONE, 8, serial::KEEP_STOP_BITS, serial::KEEP_FLAGS);
    }
}

void settle_line() {
    const serial::TickTime since = serial::tick_now();
    serial::TickTime quiet_since = since;
    while (serial::elapsed_tenths(since) < SETTLE_TENTHS) {
        bool busy = !serial::transmitter_empty();
        while (serial::ring_get(serial::receive_ring) != -1)
            busy = true;
        // A remote throttled at the end may still have its last bytes to send.
        serial::flow_resume_check();
        // A busy pass restarts the quiet period, while `since` stays fixed as the overall limit.
        // If the last byte is taken at 1.2 seconds, the loop ends at about 1.7.
        if (busy) {
            quiet_since = serial::tick_now();
        } else if (serial::elapsed_tenths(quiet_since) >= SETTLE_QUIET_TENTHS) {
            return;
        }
    }
}

void release_port() {
    serial::port_open(serial::PORT_RELEASE, 0, 0, 0, 0, 0, 0);
}

}  // namespace tarnwick::shell
