// The console's one state record: the text position, window and colour both
// screens share, the installed test grid (if any), the host terminal's
// handles and saved modes, and the keyboard's byte and key queues.
// The signal counter is written by the signal handler.
#pragma once

#include <termios.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace platform::console {

// The in-memory screen and keyboard of TestConsole.
struct TestGrid {
    std::array<std::array<uint8_t, 80>, 25> bytes{};
    std::array<std::array<uint8_t, 80>, 25> colors{};
    std::deque<int> keys;
    int reads_past_end = 0;
    int64_t calendar = 0;
    int64_t calendar_step = 1;
    int line_columns = 0;
    int64_t calendar_reads = 0;
};

// A key's byte sequence and the DOS codes it stands for.
struct KeySequence {
    std::string bytes;
    int first = 0;
    int second = 0;
};

// One cell of the 25 x 80 screen as the module last wrote it.
struct ScreenCell {
    uint8_t byte = ' ';
    uint8_t color = 7;
};

struct TerminalState {
    bool probed = false;
    bool present = false;  // the screen stream is a terminal
    int screen_fd = -1;    // the screen stream's descriptor (not owned)
    int input_fd = -1;     // the terminal opened for reading (owned)
    bool original_saved = false;
    termios original{};  // the terminal's modes as found
    bool keyboard_raw = false;
    bool curses_active = false;
    bool curses_failed = false;
    void* curses_screen = nullptr;  // SCREEN*
    void* terminfo = nullptr;       // TERMINAL* of the description we loaded
    std::FILE* curses_out = nullptr;
    std::FILE* curses_in = nullptr;
    bool many_colors = false;  // 16 colours, else bold for the bright ones
    bool colors = false;
    bool utf8 = false;
    std::array<char, 64> leave_screen{};  // rmcup for the emergency exit
    bool exit_hook_set = false;
    std::vector<KeySequence> key_table;
    bool key_table_loaded = false;
    bool keyboard_started = false;
    // Every cell, so that a resized terminal gets the whole screen again.
    std::array<std::array<ScreenCell, 80>, 25> cells{};
    int origin_row = 0, origin_column = 0;  // terminal cell (0-based) of (1, 1)
    bool fits = true;                       // the terminal holds 24 or 25 x 80
    int row_left_out = 0;                   // the screen row not shown, or 0
    int rows = 25, columns = 80;
    bool resize_watched = false;
    volatile std::sig_atomic_t resize_pending = 0;  // written by the SIGWINCH handler
};

struct ConsoleState {
    int window_top = 1, window_left = 1, window_bottom = 25, window_right = 80;
    bool wrap = true;
    int row = 1, column = 1;  // within the window
    int color = 7;
    std::unique_ptr<TestGrid> test;
    TerminalState terminal;
    std::deque<uint8_t> input_bytes;  // read from the terminal, not yet decoded
    std::deque<int> keys;             // decoded key codes
    volatile std::sig_atomic_t signal_count = 0;
    int signal_escs_given = 0;  // signals already handed out as Esc
    // Seconds after a second signal until the process ends regardless
    // (shorter on a faster emulated clock); read by the signal handler.
    volatile std::sig_atomic_t second_signal_grace_s = 10;
};

extern ConsoleState console_state;

// Terminal side (terminal_screen.cpp, terminal_keys.cpp, terminal_modes.cpp).
void terminal_probe();
bool terminal_start_screen();
void terminal_put(int row, int column, uint8_t byte, int color);
void terminal_clear(int top, int left, int bottom, int right);
void terminal_flush();
void terminal_end_screen();
void terminal_keyboard_raw();
void terminal_restore_modes();
bool terminal_read_bytes(int wait_ms);
int decode_key(std::deque<uint8_t>& bytes, std::deque<int>& keys, bool more_may_come);
void load_key_table();
// Placement on the terminal (terminal_layout.cpp).
void terminal_watch_resize();
void terminal_layout();
void terminal_check_resize();
void terminal_redraw();

}  // namespace platform::console
