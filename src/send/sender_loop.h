// The sender's two phases between set-up and ending: the wait for the start
// request and the main loop that streams blocks and file transitions.
#pragma once

#include <cstdint>

namespace tarnwick::send {

// Waits up to 600 tenths for the start request. Never returns: the answered
// request reaches the restart point, Esc the abort point with 2, silence the
// abort point with 5.
[[noreturn]] void wait_for_start_request();

// Streams data without end; the transfer ends only through a resume point.
[[noreturn]] void run_main_loop(uint16_t file_count, int32_t total_bytes);

}  // namespace tarnwick::send
