// Helpers the two sides' status routines share.
#pragma once

#include <cstdint>

namespace tarnwick::display {

// True when the panel is in use: DISPLAY is on and there is a screen.
bool full_screen();
// True while the compressor or the decompressor is installed.
bool coder_active();
// Tenths for the elapsed field: the whole transfer's at PROGRESS_TRANSFER_END, else since
// the start time.
int32_t transfer_elapsed_tenths(int16_t mode);

// printf into a small buffer, then the writes of panel.h.
void write_value(int row, int column, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void write_value_ending_at(int row, int end_column, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Line-mode text on the program's standard output, flushed.
// Line mode's word, once at the start, that the blocks are checked by sums
// only; below the status line, which ends in a carriage return.
inline constexpr const char* SUMS_NOTICE = "\nChecked by 16-bit sums\n";

void line_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What line-mode output has left on the terminal.
struct LineOutput {
    bool open = false;  // the last text printed did not end its line
};
extern LineOutput line_output;

// Percentage of part in whole, computed wide enough for any file size.
int percent_of(int32_t part, int32_t whole);

// The timer fields shared by both panels.
void write_elapsed(int16_t mode, int32_t elapsed_tenths);
void write_rate(int32_t bits_per_second);
void write_remaining(int32_t seconds);

}  // namespace tarnwick::display
