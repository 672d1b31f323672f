// The compressor's inner loop.
#include "compress/string_run.h"

#include "compress/byte_probes.h"
#include "compress/lzw_layout.h"

namespace tarnwick::compress {

void code_string_run(uint32_t* slots, StringRun& run) {
    uint32_t prefix = run.prefix;
    for (const uint8_t* next = run.next; next != run.end; ++next) {
        const uint32_t byte = *next;
        const ByteProbe& probe = BYTE_TABLES.probe[byte];
        const uint32_t key_bits = prefix << CODER_KEY_SHIFT | probe.key_bits;
        std::size_t slot = first_word(prefix, probe.home);
        // Exclusive-or cancels equal keys and leaves just the word's scattered code, at most 4095;
        // a differing key leaves a bit set above that.
        if (slots[slot] != CODER_EMPTY_SLOT && (slots[slot] ^ key_bits) > CODER_CODE_MASK) {
            slot = second_word(prefix, BYTE_TABLES.second_home[byte]);
            while (slots[slot] != CODER_EMPTY_SLOT && (slots[slot] ^ key_bits) > CODER_CODE_MASK)
                slot = next_word(slot, BYTE_TABLES.step[byte]);
        }
        if (slots[slot] != CODER_EMPTY_SLOT) {
            prefix = slots[slot] ^ key_bits;
            continue;
        }
        // Code 4096, given when the table is full, is masked to 0 here, the same as scattered code
        // 0.
        slots[slot] = key_bits | scatter(run.next_code++);
        *run.code_end++ = static_cast<uint16_t>(prefix);
        // The emitted code does not cover the byte that missed, so that byte begins the next
        // string.
        prefix = probe.scattered;
    }
    // This last string has no code out yet; the caller keeps it as the lookahead for the next run.
    run.prefix = prefix;
    run.next = run.end;
}

}  // namespace tarnwick::compress
