// The text-screen operations over either screen: the window, the text
// position, wrapping and the colour are kept here; a screen only puts cells.
#include "platform/console/screen.h"

#include <algorithm>

#include "platform/console/console_state.h"

namespace platform::console {

ConsoleState console_state;

namespace {

// True when a screen is there to draw on; takes the terminal over the first
// time.
bool screen_ready() {
    if (console_state.test) return true;
    terminal_probe();
    if (!console_state.terminal.present) return false;
    if (!terminal_start_screen()) return false;
    terminal_check_resize();
    return true;
}

void put_cell(int row, int column, uint8_t byte) {
    if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) return;
    auto& s = console_state;
    if (s.test) {
        s.test->bytes[row - 1][column - 1] = byte;
        s.test->colors[row - 1][column - 1] = static_cast<uint8_t>(s.color);
        return;
    }
    terminal_put(row, column, byte, s.color);
}

// Moves the position to the next row of the window when wrapping is on and
// the text has reached the right edge; false when there is no room left.
bool fit_position() {
    auto& s = console_state;
    const int width = s.window_right - s.window_left + 1;
    if (s.column <= width) return true;
    if (!s.wrap) return false;
    s.column = 1;
    ++s.row;
    return true;
}

}  // namespace

bool has_terminal() {
    if (console_state.test) return true;
    terminal_probe();
    return console_state.terminal.present;
}

void screen_set_window(int top, int left, int bottom, int right) {
    auto& s = console_state;
    s.window_top = std::clamp(top, 1, SCREEN_ROWS);
    s.window_left = std::clamp(left, 1, SCREEN_COLUMNS);
    s.window_bottom = std::clamp(bottom, s.window_top, SCREEN_ROWS);
    s.window_right = std::clamp(right, s.window_left, SCREEN_COLUMNS);
    s.row = 1;
    s.column = 1;
    screen_ready();
}

void screen_set_wrap(bool on) {
    console_state.wrap = on;
}

void screen_goto(int row, int column) {
    auto& s = console_state;
    s.row = std::max(row, 1);
    s.column = std::max(column, 1);
}

void screen_write(const char* text) {
    if (!screen_ready()) return;
    auto& s = console_state;
    const int height = s.window_bottom - s.window_top + 1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (fit_position() && s.row <= height) {
            put_cell(s.window_top + s.row - 1, s.window_left + s.column - 1,
                     static_cast<uint8_t>(*p));
        }
        ++s.column;
    }
    if (!s.test) terminal_flush();
}

int screen_get_color() {
    return console_state.color;
}

void screen_set_color(int color) {
    console_state.color = color & 0xFF;
}

void screen_clear_all() {
    if (!screen_ready()) return;
    auto& s = console_state;
    if (s.test) {
        for (int r = s.window_top; r <= s.window_bottom; ++r) {
            for (int c = s.window_left; c <= s.window_right; ++c) {
                s.test->bytes[r - 1][c - 1] = ' ';
                s.test->colors[r - 1][c - 1] = static_cast<uint8_t>(s.color);
            }
        }
    } else {
        terminal_clear(s.window_top, s.window_left, s.window_bottom, s.window_right);
        terminal_flush();
    }
    s.row = 1;
    s.column = 1;
}

void screen_end() {
    terminal_end_screen();
    terminal_restore_modes();
}

bool interrupt_requested() {
    return console_state.signal_count > 0;
}

}  // namespace platform::console
