// The byte slots through which data flow on each side. A filter (compressor,
// decompressor, message store) puts itself in by keeping the slot's operation
// as its inner one and storing its own; it takes itself out by putting the
// inner one back. Every operation returns 0..255, or -1 for "none" (end of
// data, refused byte).
#pragma once

namespace tarnwick::link {

// Yields the next byte, or -1 at the end of the data.
using SourceOperation = int (*)();
// Takes one byte (0..255) and returns it, or -1 when it cannot take it.
using SinkOperation = int (*)(int byte);

// The sending side's source of data bytes (file reader, compressor, end of data).
extern SourceOperation byte_source;
// The receiving side's sink for data bytes (file writer, decompressor, discard).
extern SinkOperation byte_sink;

}  // namespace tarnwick::link
