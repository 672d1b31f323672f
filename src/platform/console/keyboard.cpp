// key_ready / key_read over the test queue or the host terminal, and the
// calendar clock. After a terminating signal the keyboard reports Esc and
// Enter by turns, so that any wait ends through the module's own cancel path
// and a closing box that waits for Enter gets it.
#include "platform/console/keyboard.h"

#include <ctime>

#include "platform/console/console_state.h"
#include "platform/pc/pc.h"

namespace platform::console {

namespace {

constexpr int KEY_ESC = 27;
constexpr int KEY_ENTER = 13;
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

int interrupt_key() {
    return (console_state.interrupt_keys_given++ % 2 == 0) ? KEY_ESC : KEY_ENTER;
}

}  // namespace

bool key_ready() {
    platform::pc::service();
    auto& s = console_state;
    if (s.signal_count > 0) return true;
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
    if (s.test && s.signal_count == 0) {
        if (s.test->keys.empty()) {
            ++s.test->reads_past_end;
            return KEY_ENTER;
        }
        const int code = s.test->keys.front();
        s.test->keys.pop_front();
        return code;
    }
    if (!s.test) keyboard_start();
    const bool keyboard = s.terminal.present && s.terminal.input_fd >= 0;
    if (s.signal_count == 0 && !keyboard) return KEY_ENTER;
    // The machine goes on running between the looks at the keyboard; the
    // short wait on the terminal keeps this loop from spinning.
    while (!key_ready())
        terminal_read_bytes(KEY_WAIT_MS);
    if (s.signal_count > 0) return interrupt_key();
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
