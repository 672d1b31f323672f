// Selecting and programming the COM port from the start-up settings, and
// letting the line settle before release.
#pragma once

#include <cstdint>

#include "shell/options.h"

namespace tarnwick::shell {

inline constexpr int32_t SETTLE_TENTHS = 40;
inline constexpr int32_t SETTLE_QUIET_TENTHS = 5;

// The flow-control flags for port_open from HANDSHAKE and the direction.
uint8_t flow_flags(const Settings& settings);

// Selects the port and makes sure the line runs with 8 data bits; every
// failure is fatal with its message.
void select_port(const Settings& settings);

// Lets the line settle before the port is put back: until everything sent
// has left the UART and nothing has arrived for half a second, four seconds
// at most. Bytes that still arrive are taken and dropped.
void settle_line();

// Puts the port back as it was found (nothing when none is selected).
void release_port();

}  // namespace tarnwick::shell
