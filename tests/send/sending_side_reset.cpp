/*
 * Overwrites the global records with value-initialized ones, zeroes both running checks and
 * releases the LZW table. It closes no port itself; the fixture's destructor calls port_open
 * before clearing the driver record.
 */
#include "send/sending_side_reset.h"

#include "compress/lzw_table.h"
#include "display/send_status.h"
#include "link/link_block.h"
#include "platform/dos/dos.h"
#include "send/sender_state.h"
#include "serial/receive_ring.h"
#include "settings/settings.h"

namespace tarnwick::send {

void reset_sending_side() {
    serial::driver_state = {};
    sender_state = {};
    link::link_block = {};
    link::data_sum = 0;
    link::data_crc = 0;
    display::sender_display = {};
    settings::program_settings = {};
    platform::dos::dos_state = {};
    compress::lzw_release();
}

}  // namespace tarnwick::send
