// The shared LZW table: taken from DOS memory once, given back at the end of
// a transfer. Each coder lays out its own nodes in it when it is put in.
#include "compress/lzw_table.h"

#include "platform/dos/dos.h"

namespace tarnwick::compress {

LzwTable lzw_table;

int16_t lzw_acquire() {
    if (lzw_table.memory) return 1;
    if (platform::dos::free_memory() < LZW_TABLE_BYTES) return 0;
    lzw_table.memory = std::make_unique<uint8_t[]>(LZW_TABLE_BYTES);
    return 1;
}

void lzw_release() {
    lzw_table.memory.reset();
    lzw_table.compression_state = COMPRESSION_IDLE;
}

int16_t compression_state() {
    return lzw_table.compression_state;
}

}  // namespace tarnwick::compress
