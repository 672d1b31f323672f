// The adaptive LZW compressor (9..12-bit codes, clear and end codes, a ratio
// watch) as a filter on the sending side's byte source: it reads its input
// from the operation it found in the slot and yields one output byte a call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compress/lzw_table.h"
#include "link/byte_slots.h"

namespace tarnwick::compress {

// Puts the compressor in front of the operation in source_slot. byte_count,
// when given, is the count of bytes taken from the current file (for the
// ratio watch). run, when given, is the run form of the slot's operation:
// input is then taken from it, and the compressor raises byte_count as the
// slot's operation would (each byte it consumes, and the call that finds the
// end). Returns 0 and leaves the slot alone without the table or when the
// source has no byte at all.
int16_t compress_install(link::SourceOperation* source_slot, int32_t* byte_count,
                         InputRun run = nullptr);
// The slot's operation while compressing: the next compressed byte.
int compress_next();
// The slot's operation after the end code: the remaining bits, then the first
// byte not coded, handing the slot back to the inner source.
int compress_drain();

// Puts in a stream that holds only the end code, in front of the operation
// in source_slot: the bytes after it follow uncompressed. For data already
// found not to compress; needs no table.
void compress_install_ended(link::SourceOperation* source_slot);

// True when the coder's own stream of these bytes (clear and end codes, and
// the tail the ratio watch leaves uncompressed, included) is shorter than
// they are. Runs in the table with the compressor's state: call it only
// while no compressor is in a slot. False without the table.
bool compression_shrinks(const uint8_t* bytes, std::size_t length);

}  // namespace tarnwick::compress
