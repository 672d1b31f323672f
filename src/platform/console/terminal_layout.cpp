// Where the 25 x 80 screen sits on the host terminal: centred in a larger
// one, with the rest blank. A resize (SIGWINCH) only sets a flag; the next
// screen operation or key poll places the screen again and draws it whole
// from the cells kept in the console state; a terminal of 24 rows shows it
// without one row. A terminal too small for it shows a one-line notice
// instead, until it is large enough again.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "platform/console/console_state.h"
#include "platform/console/screen.h"

namespace platform::console {

namespace {

extern "C" void on_resize_signal(int) {
    console_state.terminal.resize_pending = 1;
}

// The terminal's size, or false when the terminal cannot tell.
bool query_size(int fd, int& rows, int& columns) {
    winsize size{};
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return false;
    }
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

}  // namespace

void terminal_watch_resize() {
    auto& t = console_state.terminal;
    if (t.resize_watched) return;
    t.resize_watched = true;
    struct sigaction action {};
    action.sa_handler = on_resize_signal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a resize must not fail a write to a received file.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

void terminal_layout() {
    auto& t = console_state.terminal;
    int rows = t.rows, columns = t.columns;
    if (!query_size(t.screen_fd, rows, columns) && t.curses_active) {
        rows = LINES;
        columns = COLS;
    }
    if (t.curses_active && (rows != LINES || columns != COLS)) resizeterm(rows, columns);
    t.rows = rows;
    t.columns = columns;
    t.fits = rows >= MIN_TERMINAL_ROWS && columns >= SCREEN_COLUMNS;
    t.row_left_out = rows < SCREEN_ROWS ? ROW_LEFT_OUT : 0;
    const int shown_rows = rows < SCREEN_ROWS ? SCREEN_ROWS - 1 : SCREEN_ROWS;
    t.origin_row = t.fits ? (rows - shown_rows) / 2 : 0;
    t.origin_column = t.fits ? (columns - SCREEN_COLUMNS) / 2 : 0;
}

void terminal_check_resize() {
    auto& t = console_state.terminal;
    if (t.resize_pending == 0 || !t.curses_active) return;
    t.resize_pending = 0;
    terminal_layout();
    terminal_redraw();
}

int line_columns() {
    if (console_state.test) return console_state.test->line_columns;
    int rows = 0, columns = 0;
    return query_size(STDOUT_FILENO, rows, columns) ? columns : 0;
}

bool screen_has_room(std::string& why) {
    if (console_state.test) return true;
    terminal_probe();
    auto& t = console_state.terminal;
    int rows = 0, columns = 0;
    if (!t.present || !query_size(t.screen_fd, rows, columns)) return true;
    if (rows >= MIN_TERMINAL_ROWS && columns >= SCREEN_COLUMNS) return true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the terminal is %d x %d, smaller than the panel's %d x %d: the transfer "
                  "is shown in line mode",
                  columns, rows, SCREEN_COLUMNS, MIN_TERMINAL_ROWS);
    why = text;
    return false;
}

}  // namespace platform::console
