// The text screen on the host terminal through ncursesw: 25 x 80 cells of the
// alternate screen, placed by terminal_layout.cpp, code page 437 glyphs as
// Unicode (line-drawing characters where the locale has no UTF-8), DOS
// colours on black. Curses only draws; keys are read and decoded in
// terminal_keys.cpp.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/console/console_state.h"
#include "platform/console/cp437.h"
#include "platform/console/screen.h"
#include "platform/console/terminfo.h"

namespace platform::console {

namespace {

// DOS colour numbers 0-7 in curses' order.
constexpr std::array<short, 8> dos_to_curses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                COLOR_YELLOW, COLOR_WHITE};

// Registers one pair per DOS foreground, all on black, numbered from 1 because curses reserves
// pair 0 for the default colours. DOS colour 12 is index 4 (red) plus 8 where there are 16
// colours, stored as pair 13.
void init_colors(TerminalState& t) {
    if (!has_colors()) return;
    start_color();
    t.colors = true;
    t.many_colors = COLORS >= 16 && COLOR_PAIRS > 16;
    for (short i = 0; i < 16; ++i) {
        short fg = dos_to_curses[i & 7];
        if (t.many_colors && i >= 8) fg = static_cast<short>(fg + 8);
        init_pair(static_cast<short>(i + 1), fg, COLOR_BLACK);
    }
}

// Collects the bytes that undo the screen while terminfo can still be asked, because
// emergency_exit writes them from a signal handler. A first byte other than zero also tells
// terminal_restore_modes that curses has run.
void remember_leave_sequence(TerminalState& t) {
    std::string leave;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) {
        if (const char* s = terminfo_string(cap)) leave += s;
    }
    // Strictly smaller, so the terminating zero fits too; a longer sequence is not stored, never
    // cut short.
    if (leave.size() < t.leave_screen.size()) {
        std::memcpy(t.leave_screen.data(), leave.c_str(), leave.size() + 1);
    }
}

// Must pick pairs as init_colors numbered them. Colour 12 gives pair 13 without bold on 16
// colours, but pair 5 with bold on 8, where bold stands for the bright half.
attr_t attributes_of(const TerminalState& t, int color, short& pair) {
    const int fg = color & 15;
    attr_t attrs = A_NORMAL;
    pair = 0;
    if (t.colors) pair = static_cast<short>((t.many_colors ? fg : (fg & 7)) + 1);
    if (fg >= 8 && !(t.colors && t.many_colors)) attrs |= A_BOLD;
    // Without colours, black text would show up on the black background, so it is hidden by
    // attribute instead.
    if (!t.colors && fg == 0) attrs |= A_INVIS;
    if ((color & 16) != 0) attrs |= A_BLINK;
    return attrs;
}

chtype line_drawing(uint8_t byte) {
    switch (byte) {
        case 0xC4:
            return ACS_HLINE;
        case 0xB3:
            return ACS_VLINE;
        case 0xDA:
            return ACS_ULCORNER;
        case 0xBF:
            return ACS_URCORNER;
        case 0xC0:
            return ACS_LLCORNER;
        case 0xD9:
            return ACS_LRCORNER;
        case 0xC3:
            return ACS_LTEE;
        case 0xB4:
            return ACS_RTEE;
        case 0xC1:
            return ACS_BTEE;
        case 0xB1:
            return ACS_CKBOARD;
        case 0xDB:
        case 0xDD:
            return ACS_BLOCK;
        default:
            return '?';
    }
}

// Draws one cell of the screen at its place on the terminal.
void draw_cell(int row, int column, uint8_t byte, int color) {
    const auto& t = console_state.terminal;
    if (row == t.row_left_out) return;
    // Rows below the omitted one move up by one. With 24 terminal rows and origin 0, row 22 lands
    // on y 21, row 23 is skipped and row 24 lands on y 22.
    const int y = t.origin_row + row - 1 - (t.row_left_out != 0 && row > t.row_left_out ? 1 : 0);
    const int x = t.origin_column + column - 1;
    short pair = 0;
    const attr_t attrs = attributes_of(t, color, pair);
    if (byte >= 0x80 && !t.utf8) {
        mvaddch(y, x, line_drawing(byte) | attrs | COLOR_PAIR(pair));
        return;
    }
    const wchar_t glyph[2] = {static_cast<wchar_t>(cp437_to_unicode(byte)), L'\0'};
    cchar_t cell;
    setcchar(&cell, glyph, attrs, pair, nullptr);
    mvadd_wch(y, x, &cell);
}

void draw_too_small_notice() {
    const auto& t = console_state.terminal;
    char text[128];
    std::snprintf(text, sizeof text, "Panel needs %d x %d; terminal is %d x %d", SCREEN_COLUMNS,
                  MIN_TERMINAL_ROWS, t.columns, t.rows);
    mvaddnstr(0, 0, text, t.columns);
}

}  // namespace

bool terminal_start_screen() {
    auto& t = console_state.terminal;
    if (t.curses_active) return true;
    if (t.curses_failed || !t.present) return false;
    // Assume failure until the end: each early return below leaves this set, so later screen
    // operations don't try again.
    t.curses_failed = true;
    terminal_restore_modes();  // curses must save the modes as they were found
    std::setlocale(LC_CTYPE, "");
    t.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    if (!terminfo_load(t.screen_fd, t.terminfo)) return false;
    // Curses gets duplicates, so closing these streams in terminal_end_screen leaves screen_fd and
    // input_fd open for restoring modes and reading keys.
    t.curses_out = fdopen(dup(t.screen_fd), "w");
    t.curses_in = fdopen(dup(t.input_fd >= 0 ? t.input_fd : t.screen_fd), "r");
    SCREEN* screen = nullptr;
    if (t.curses_out != nullptr && t.curses_in != nullptr) {
        screen = newterm(nullptr, t.curses_out, t.curses_in);
    }
    if (screen == nullptr) {
        if (t.curses_out) std::fclose(t.curses_out);
        if (t.curses_in) std::fclose(t.curses_in);
        t.curses_out = t.curses_in = nullptr;
        return false;
    }
    terminal_watch_resize();  // before curses looks, so it leaves SIGWINCH to us
    set_term(screen);
    // Raw mode delivers Ctrl-C as byte 3, which plain_key turns into Esc, instead of raising
    // SIGINT.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    curs_set(0);
    init_colors(t);
    remember_leave_sequence(t);
    t.curses_screen = screen;
    // Must be set before the two calls below: terminal_redraw returns at once without it, and
    // terminal_layout would not resize curses.
    t.curses_active = true;
    t.curses_failed = false;
    terminal_layout();
    terminal_redraw();
    return true;
}

void terminal_put(int row, int column, uint8_t byte, int color) {
    auto& t = console_state.terminal;
    if (!t.curses_active) return;
    // The cell is kept even when the terminal is too small to draw it, so that terminal_redraw can
    // show it once there is room.
    t.cells[row - 1][column - 1] = {byte, static_cast<uint8_t>(color)};
    if (t.fits) draw_cell(row, column, byte, color);
}

void terminal_redraw() {
    const auto& t = console_state.terminal;
    if (!t.curses_active) return;
    erase();
    if (t.fits) {
        for (int r = 1; r <= SCREEN_ROWS; ++r) {
            for (int c = 1; c <= SCREEN_COLUMNS; ++c) {
                const ScreenCell& cell = t.cells[r - 1][c - 1];
                draw_cell(r, c, cell.byte, cell.color);
            }
        }
    } else {
        draw_too_small_notice();
    }
    // The terminal may hold anything after a resize: paint it all.
    clearok(stdscr, TRUE);
    refresh();
}

// Goes through terminal_put so the kept cells are blanked as well; otherwise the next redraw would
// bring the old text back.
void terminal_clear(int top, int left, int bottom, int right) {
    for (int r = top; r <= bottom; ++r) {
        for (int c = left; c <= right; ++c)
            terminal_put(r, c, ' ', console_state.color);
    }
}

void terminal_flush() {
    if (console_state.terminal.curses_active) refresh();
}

// May be called repeatedly or without a started screen. The streams are closed only after
// delscreen, since the curses screen uses them until then.
void terminal_end_screen() {
    auto& t = console_state.terminal;
    if (t.curses_active) {
        endwin();
        delscreen(static_cast<SCREEN*>(t.curses_screen));
        std::fclose(t.curses_out);
        std::fclose(t.curses_in);
        t.curses_out = t.curses_in = nullptr;
        t.curses_screen = nullptr;
        t.curses_active = false;
    }
    // Outside the condition because terminal_probe loads the description even when curses never
    // starts.
    terminfo_free(t.terminfo);
}

}  // namespace platform::console
