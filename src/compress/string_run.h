// The compressor's inner loop: codes the strings of a run of input against
// the dictionary, adding each new string and collecting the codes of those
// it ends. Thresholds, clears and packing are the caller's.
#pragma once

#include <cstdint>

namespace tarnwick::compress {

struct StringRun {
    const uint8_t* next = nullptr;  // the input not yet coded
    const uint8_t* end = nullptr;
    uint16_t* code_end = nullptr;  // where the next code goes, scattered
    uint32_t prefix = 0;           // the string so far, as a scattered code
    uint32_t next_code = 0;        // the code the next new string gets
};

// Codes the whole run. Each byte adds at most one string to the table and
// one code at code_end, which must have room for as many codes as the run
// has bytes.
void code_string_run(uint32_t* slots, StringRun& run);

}  // namespace tarnwick::compress
