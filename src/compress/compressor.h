// The adaptive LZW compressor (9..12-bit codes, clear and end codes, a ratio
// watch) as a filter on the sending side's byte source: it reads its input
// from the operation it found in the slot and yields one output byte a call.
#pragma once

#include <cstdint>

#include "compress/lzw_table.h"
#include "link/byte_slots.h"

namespace tarnwick::compress {

// Puts the compressor in front of the operation in source_slot. byte_count,
// when given, is the count of bytes taken from the current file (for the
// ratio watch). Returns 0 and leaves the slot alone without the table or
// when the source has no byte at all.
int16_t compress_install(link::SourceOperation* source_slot, const int32_t* byte_count);
// The slot's operation while compressing: the next compressed byte.
int compress_next();
// The slot's operation after the end code: the remaining bits, then the first
// byte not coded, handing the slot back to the inner source.
int compress_drain();

}  // namespace tarnwick::compress
