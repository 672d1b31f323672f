// Stand-ins for what the status routines read from the other subsystems:
// the records they take figures from, the coder state, a settable elapsed
// time and the DISPLAY setting. This test program links only the display
// and the platform.
#include "compress/lzw_table.h"
#include "display/display_fixture.h"
#include "link/link_block.h"
#include "receive/receiver_state.h"
#include "send/sender_state.h"
#include "serial/tick_clock.h"

namespace tarnwick {

namespace link {
LinkControlBlock link_block;
}
namespace receive {
ReceiverState receiver_state;
}
namespace send {
SenderState sender_state;
}
namespace display_test {
Doubles doubles;
}

namespace compress {
int16_t compression_state() {
    return display_test::doubles.compression_state;
}
}  // namespace compress

namespace serial {
TickTime tick_now() {
    return 0;
}
tenths elapsed_tenths(TickTime since) {
    display_test::doubles.elapsed_since = since;
    return display_test::doubles.elapsed_tenths;
}
}  // namespace serial

}  // namespace tarnwick
