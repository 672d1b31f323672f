// The link layer's shared state: the control block, the block checks and the
// two byte slots, and the hooks of reception.
#include "link/link_block.h"
#include "link/byte_slots.h"
#include "link/reception_hooks.h"

namespace tarnwick::link {

LinkControlBlock link_block;
uint16_t data_sum = 0;
uint16_t data_crc = 0;
SourceOperation byte_source = nullptr;
SinkOperation byte_sink = nullptr;
ReceptionHooks reception_hooks;

}  // namespace tarnwick::link
