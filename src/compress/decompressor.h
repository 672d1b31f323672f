// The LZW decompressor, the mirror of the compressor, as a filter on the
// receiving side's byte sink: it takes compressed bytes and passes the
// expanded bytes to the operation it found in the slot. At the end code or a
// decoding error it puts that operation back.
#pragma once

#include "compress/lzw_table.h"
#include "link/byte_slots.h"

namespace tarnwick::compress {

// Puts a freshly reset decompressor in front of the operation in sink_slot.
// When the slot already holds the decompressor, it is reset in front of the
// same inner sink instead of becoming its own inner sink. run, when given, is
// the run form of the slot's operation: each string is then written with one
// call. 0 without the table.
int16_t decompress_install(link::SinkOperation* sink_slot, OutputRun run = nullptr);
// The slot's operation: takes one compressed byte; -1 when the byte was not
// taken (decoding error, or the inner sink refused a byte).
int decompress_put(int byte);
// The slot's operation for the one code after a clear code.
int decompress_first(int byte);
// True when the last failure was a decoding error, not the inner sink.
bool decompress_failed();

}  // namespace tarnwick::compress
