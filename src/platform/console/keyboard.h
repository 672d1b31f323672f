// The keyboard and the calendar clock as a DOS program reads them. Key codes
// are DOS codes: Enter 13, Esc 27, an extended key as 0 or 224 followed by its
// scan code (F1 is 0, 59; cursor up, down, left, right 224 with 72, 80, 75, 77).
// The keyboard is the screen stream's terminal in raw, non-echoing mode;
// Ctrl-C typed there is Esc.
#pragma once

#include <cstdint>

namespace platform::console {

// Key codes the module tests for.
inline constexpr int KEY_ENTER = 13;
inline constexpr int KEY_ESC = 27;
// The first code of an extended key (its scan code follows).
inline constexpr int KEY_EXTENDED = 0;
inline constexpr int KEY_EXTENDED_E0 = 224;

// True when a key code is waiting. Also lets the emulated machine catch up.
// False without a terminal, except after a terminating signal (screen.h).
bool key_ready();
// Takes one key code without echo, waiting for one if none is there. With no
// keyboard at all (no terminal) it returns 13 at once, so no wait can hang.
int key_read();

// The calendar clock in whole seconds.
int64_t calendar_seconds();

}  // namespace platform::console
