// Standard input and output as the line, as when a terminal program starts
// the program as an external transfer protocol. prepare_host_streams() keeps
// the line's own copies of both and points the program's standard output at
// standard error, so nothing the program prints lands on the line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/stream_end.h"

namespace platform::line {

// The line end on the copies prepare_host_streams() kept, or on descriptors
// 0 and 1 when it has not run. A terminal there is put in raw mode.
std::unique_ptr<StreamEnd> open_stdio_line(uint32_t speed_factor, std::string& why);

// A terminal that carries a line as it comes: raw, 0xFF unmarked, its
// settings put back when the guard goes. Empty with why when it refuses.
TerminalGuard take_terminal_raw(int fd, std::string& why);

// Keeps the line's copies of descriptors 0 and 1, then makes descriptor 1
// output_fd (standard error unless told) and descriptor 0 /dev/null. Safe
// to call more than once.
bool hand_over_stdio(std::string& why, int output_fd = 2);

}  // namespace platform::line
