// The host's monotonic clock, in nanoseconds: the time the machine steps its
// UARTs and line ends by, and the cable tool paces its two directions by.
#pragma once

#include <cstdint>

namespace platform::line {

int64_t monotonic_ns();

}  // namespace platform::line
