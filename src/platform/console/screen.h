// The text screen as a DOS text-mode library offers it: a 25 x 80 screen,
// positions counted from 1, a current text colour (0-7 normal, 8-15 bright,
// +16 blinking), text given as code page 437 bytes. On the host it is drawn on
// the terminal of the program's screen stream (standard output, or standard
// error when a COM port is mapped to "stdio") on its alternate screen. Without
// a terminal every operation does nothing. Tests draw into a grid instead
// (tests/support/test_console.h).
#pragma once

#include <string>

namespace platform::console {

inline constexpr int SCREEN_ROWS = 25;
inline constexpr int SCREEN_COLUMNS = 80;
// 80 x 24 is what most terminal programs open with. There the screen is
// shown without its row 23: a blank row above the panel's notice box (on
// the one-file sending panel, the last information line), blank on the
// information page too.
inline constexpr int MIN_TERMINAL_ROWS = 24;
inline constexpr int ROW_LEFT_OUT = 23;

// True when the screen stream is a terminal (or a test grid is installed):
// only then can the full-screen panel be shown and keys be read.
bool has_terminal();

// False when the screen stream is a terminal smaller than 24 x 80, with the
// reason in why (one line, no newline): the panel would not fit on it. A
// terminal that grows or shrinks later gets the screen centred again, or a
// notice while it is too small.
bool screen_has_room(std::string& why);

// The width of the terminal line mode writes to (the program's standard
// output stream), or 0 when that is no terminal: a pipe, a file, the window
// a terminal program shows a protocol's output in through a pipe.
int line_columns();

// Sets the text window (rows top..bottom, columns left..right, 1-based); text
// positions are relative to it. The terminal is taken over (alternate screen,
// raw keyboard) on the first screen operation.
void screen_set_window(int top, int left, int bottom, int right);
// Wrapping on: text reaching the window's right edge goes on in the next row.
// Off: it is cut off there.
void screen_set_wrap(bool on);
// Sets the text position within the window.
void screen_goto(int row, int column);
// Writes code page 437 text at the text position in the current colour and
// moves the position on.
void screen_write(const char* text);
int screen_get_color();
void screen_set_color(int color);
// Clears the whole window (blanks in the current colour's background, black).
void screen_clear_all();

// Gives the terminal back as it was (normal screen, its own modes). Also runs
// at exit and after a signal; safe to call more than once.
void screen_end();

// True once SIGINT, SIGTERM or SIGHUP has arrived. Each such signal is one
// Esc for key_ready() and key_read(), so the first ends the transfer through
// its ordinary cancel path and a second through the immediate one; once a
// signal has come, a key_read() that would wait gets Enter. A third signal,
// or 10 seconds after the second (on the emulated clock), restores the
// terminal and the line and ends the process with status 1.
bool interrupt_requested();

}  // namespace platform::console
