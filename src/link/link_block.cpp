// The link layer's shared state: the control block, the block checks and the
// two byte slots.
#include "link/link_block.h"
#include "link/byte_slots.h"

namespace tarnwick::link {

LinkControlBlock link_block;
uint16_t data_sum = 0;
uint16_t data_crc = 0;
SourceOperation byte_source = nullptr;
SinkOperation byte_sink = nullptr;

}  // namespace tarnwick::link
