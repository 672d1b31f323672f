// The main line's side of the receive ring and of flow control, and the
// carrier test.
#include "serial/receive_ring.h"

#include "platform/pc/pc.h"
#include "serial/port.h"
#include "serial/transmit.h"

namespace tarnwick::serial {

// Takes received bytes out of the ring the interrupt handler fills, lets a throttled remote send
// again and times a missing carrier. The handler throttles at 500 free bytes or fewer. Removing
// bytes only raises the free count; flow_resume_check lifts the throttle, above 2500 free, so it
// must be called as the ring drains.
RingBuffer receive_ring;
DriverState driver_state;

void ring_reset(RingBuffer& ring) {
    ring.write_pos = ring.start;
    ring.read_pos = ring.start;
    // One slot stays unused so that equal positions can only mean empty: 3000 bytes of storage
    // give 2999 free.
    ring.free_count = static_cast<uint16_t>(ring.end - ring.start - 1);
}

int ring_get(RingBuffer& ring) {
    if (ring.write_pos == ring.read_pos) return -1;
    // The handler decrements the same count, so position and count change together under the mask.
    platform::pc::disable();
    uint8_t* next = ring.read_pos + 1;
    if (next == ring.end) next = ring.start;
    ring.read_pos = next;
    int byte = *next;
    ++ring.free_count;
    platform::pc::enable();
    return byte;
}

void flow_resume_check() {
    DriverState& d = driver_state;
    if (!d.flow_stopped || receive_ring.free_count <= FLOW_RESUME_FREE) return;
    d.flow_stopped = 0;
    if (d.xoff_sent && port_settings.send_xoff) {
        send_byte_polled(XON);
        d.xoff_sent = 0;
    }
    if (d.lines_dropped) {
        const uint16_t mcr_port = port_register(reg::MCR);
        platform::pc::port_out(mcr_port, static_cast<uint8_t>(platform::pc::port_in(mcr_port) |
                                                              port_settings.raise_lines));
        d.lines_dropped = 0;
    }
}

void flow_resume_repeat() {
    if (driver_state.flow_stopped || !port_settings.send_xoff) return;
    send_byte_polled(XON);
}

bool carrier_lost() {
    DriverState& d = driver_state;
    bool dcd = (d.modem_status & msr::Dcd) != 0;
    if (d.carrier_lost_since == 0) {
        if (!dcd) d.carrier_lost_since = tick_now();
        return false;
    }
    if (dcd) {
        d.carrier_lost_since = 0;
        return false;
    }
    if (d.carrier_lost_since == -1) return false;
    // Counted from the call that noticed the loss; 183 ticks still give 100 tenths, 184 give 101
    // and report it.
    return elapsed_tenths(d.carrier_lost_since) > CARRIER_GRACE_TENTHS;
}

}  // namespace tarnwick::serial
