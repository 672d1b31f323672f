// The sender's two resume points. Waits nested at any depth (the poll, the
// transmit-buffer flush, the wait for room, the final wait) leave through them
// to send_files; everything that must survive lives in the records, never in
// the calls that are abandoned. They are the only exceptions in the module.
#pragma once

#include <cstdint>

namespace tarnwick::send {

// The transfer ends with a result code.
struct AbortPoint {
    int16_t code = 0;
};

// A start or restart request has been answered: the main loop starts afresh.
struct RestartPoint {};

// The code with which the receiver's final answer ends a transfer that no
// cancel touched; the ending turns it into result 0.
inline constexpr int16_t TRANSFER_COMPLETE_SIGNAL = 14;

[[noreturn]] inline void reach_abort_point(int16_t code) {
    throw AbortPoint{code};
}
[[noreturn]] inline void reach_restart_point() {
    throw RestartPoint{};
}

}  // namespace tarnwick::send
