// Selecting and programming the COM port from the start-up settings, and
// letting the line settle before release.
#pragma once

#include <cstdint>

#include "shell/options.h"

namespace tarnwick::shell {

inline constexpr int32_t SETTLE_TENTHS = 40;
inline constexpr int32_t SETTLE_QUIET_TENTHS = 5;
// Once nothing more is due, the quiet that ends the settle: a few character
// times, and never less than a host's scheduling may hold a byte back.
inline constexpr int32_t SETTLE_SHORT_QUIET_CHARS = 4;
inline constexpr int32_t SETTLE_SHORT_QUIET_FLOOR_US = 50'000;

// What the side that ran knows of the line at its end: takes each byte the
// settle drains (and -1 before the first) and tells whether everything the
// other side still owes has arrived.
using DueArrived = bool (*)(int byte);

// The flow-control flags for port_open from HANDSHAKE and the direction.
uint8_t flow_flags(const Settings& settings);

// Selects the port and makes sure the line runs with 8 data bits; every
// failure is fatal with its message.
void select_port(const Settings& settings);

// Ticks of quiet that end the settle at this rate once nothing is due: the
// count must move on one tick more than the time takes, since the first may
// come at once.
int32_t short_quiet_ticks(int32_t baud);

// Lets the line settle before the port is put back: until everything sent
// has left the UART and the line has been quiet for short_quiet_ticks once
// due_arrived tells that nothing more is due, for half a second while that is
// not known (no due_arrived, or it says no); four seconds at most. Bytes that
// still arrive are taken and dropped.
void settle_line(DueArrived due_arrived = nullptr);
// The settle after each side, with what that side knows of its end.
void settle_after_receive();
void settle_after_send();

// Puts the port back as it was found (nothing when none is selected).
void release_port();

}  // namespace tarnwick::shell
