// Stopping the sender's stream for a restart answer without leaving the line
// on a lone 0x01.
#pragma once

namespace tarnwick::send {

// Lets the transmitter go on until the last byte on the line is not 0x01,
// then stops it. Gives up (and stops at once) while the transmitter is held
// or after a short wait. txbuf_reset follows.
void stop_stream_clear_of_escape();

}  // namespace tarnwick::send
