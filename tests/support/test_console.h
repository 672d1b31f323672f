// A screen and keyboard in memory for tests: a 25 x 80 grid of code page 437
// characters with their colours, a queue of key codes and a calendar clock
// that moves on by a set step at every read. While a TestConsole exists every
// screen and keyboard operation of console/ works on it; has_terminal() is
// true.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>

#include "platform/console/cp437.h"

namespace platform::console {

class TestConsole {
public:
    TestConsole();   // installs itself, blank grid in colour 7
    ~TestConsole();  // puts the host console back
    TestConsole(const TestConsole&) = delete;
    TestConsole& operator=(const TestConsole&) = delete;

    // The character byte (code page 437) and colour of a cell, 1-based.
    uint8_t byte_at(int row, int column) const;
    int color_at(int row, int column) const;
    // length cells from (row, column) as UTF-8 (frame characters as Unicode).
    std::string text(int row, int column, int length) const;
    // The whole row, 80 cells, as UTF-8.
    std::string row_text(int row) const;
    // Current text position and colour.
    int cursor_row() const;
    int cursor_column() const;
    int current_color() const;

    void push_key(int code);
    void push_keys(std::initializer_list<int> codes);
    std::size_t keys_waiting() const;
    // Reads made while the queue was empty (each returned 13).
    int reads_past_end() const;

    void set_calendar(int64_t seconds, int64_t step_seconds);
    // The width line_columns() reports; 0 (the start) stands for a pipe.
    void set_line_columns(int columns);
    int64_t calendar_reads() const;
};

}  // namespace platform::console
