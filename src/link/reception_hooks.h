// What block and message reception tell the layers above them. The link layer
// knows neither the display nor the coder: the receiving side and the
// decompressor fill these in.
#pragma once

namespace tarnwick::link {

struct ReceptionHooks {
    // A wait for the sender's next byte has timed out (the receiving side
    // shows "Sender stopped").
    void (*sender_stopped)() = nullptr;
    // Asked when byte_sink refused a byte: true when a filter in the slot
    // refused it for a decoding error of its own, not the sink behind it.
    bool (*sink_decode_failed)() = nullptr;
};
extern ReceptionHooks reception_hooks;

}  // namespace tarnwick::link
