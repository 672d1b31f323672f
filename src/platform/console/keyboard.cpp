// key_ready / key_read over the test queue or the host terminal, and the
// calendar clock. Each terminating signal is one Esc, so the first takes the
// module's own cancel path and a second its immediate one. Once a signal has
// come, a read that would wait for a key (the closing box, after the
// transfer) gets Enter; so does one while a board's caller holds the line,
// for a board cannot wait on a key pressed at its own console.
#include "platform/console/keyboard.h"

#include <ctime>

#include "platform/console/console_state.h"
#include "platform/line/com_mapping.h"
#include "platform/pc/pc.h"

namespace platform::console {

namespace {

// How long the rest of an escape sequence may take to arrive.
constexpr int SEQUENCE_WAIT_MS = 40;
constexpr int KEY_WAIT_MS = 10;

void keyboard_start() {
    auto& t = console_state.terminal;
    if (t.keyboard_started) return;
    t.keyboard_started = true;
    terminal_probe();
    if (!t.present) return;
    terminal_keyboard_raw();
    load_key_table();
    if (t.input_fd >= 0) platform::pc::add_wake_fd(t.input_fd);
}

void decode_waiting_bytes() {
    auto& s = console_state;
    while (s.keys.empty() && !s.input_bytes.empty()) {
        if (decode_key(s.input_bytes, s.keys, true) != 0) continue;
        if (!terminal_read_bytes(SEQUENCE_WAIT_MS)) decode_key(s.input_bytes, s.keys, false);
    }
}

bool signal_esc_waiting() {
    return console_state.signal_count > console_state.signal_escs_given;
}

int signal_esc() {
    ++console_state.signal_escs_given;
    return KEY_ESC;
}

}  // namespace

bool key_ready() {
    platform::pc::service();
    auto& s = console_state;
    if (signal_esc_waiting()) return true;
    if (s.test) return !s.test->keys.empty();
    keyboard_start();
    if (!s.terminal.present) return false;
    terminal_check_resize();
    if (!s.keys.empty()) return true;
    terminal_read_bytes(0);
    decode_waiting_bytes();
    return !s.keys.empty();
}

int key_read() {
    auto& s = console_state;
    if (signal_esc_waiting()) return signal_esc();
    if (s.signal_count > 0) return KEY_ENTER;
    if (s.test) {
        if (s.test->keys.empty()) {
            ++s.test->reads_past_end;
            return KEY_ENTER;
        }
        const int code = s.test->keys.front();
        s.test->keys.pop_front();
        return code;
    }
    keyboard_start();
    const bool keyboard = s.terminal.present && s.terminal.input_fd >= 0;
    if (!keyboard) return KEY_ENTER;
    if (!key_ready() && platform::line::connection_handed()) return KEY_ENTER;
    // The machine goes on running between the looks at the keyboard; the
    // short wait on the terminal keeps this loop from spinning.
    while (!key_ready())
        terminal_read_bytes(KEY_WAIT_MS);
    if (signal_esc_waiting()) return signal_esc();
    const int code = s.keys.front();
    s.keys.pop_front();
    return code;
}

int64_t calendar_seconds() {
    platform::pc::service();
    auto& s = console_state;
    if (s.test) {
        const int64_t now = s.test->calendar;
        s.test->calendar += s.test->calendar_step;
        ++s.test->calendar_reads;
        return now;
    }
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace platform::console
